#pragma once
// The `arrow` record: a projectile that flies a fixed-time ballistic arc to
// one target and then decides whether it struck. The shooter fills the
// bullet (from, to, target, source, damage) and queues it; from its insertion
// on this record owns it.
//
// Bullet fields the component does not declare are read from its free
// fields: `hit_distance`, `hit_chance`, `reset_to_target_pos`,
// `extend_particles_cutoff`, `hit_blood_fx`, `miss_fx`, `miss_fx_water`,
// `miss_decal_anchor`.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers the `arrow` record on the shared table.
void register_arrow_behaviours(EntityDb& db);

/// Accepts the bullet when its target is in the world: corrects the aim
/// (target's position, lead with an optional error) and sets up the arc.
bool arrow_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies the arc, tests the hit on arrival, deals the damage or leaves the
/// miss effects, delivers the payload, lets the trail fade and removes itself.
Task<> arrow_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
