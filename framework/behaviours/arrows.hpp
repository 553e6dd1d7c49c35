#pragma once
// The `arrow` record: a projectile that flies a fixed-time ballistic arc to
// one target and then decides whether it struck. The shooter fills the
// bullet (from, to, target, source, damage) and queues it; from its insertion
// on this record owns it. Also the arc set-up and the trail that the bomb
// records share.
//
// Bullet fields the component does not declare are read from its free
// fields: `hit_distance`, `hit_chance`, `reset_to_target_pos`,
// `extend_particles_cutoff`, `hit_blood_fx`, `miss_fx`, `miss_fx_water`,
// `miss_decal_anchor`.

#include "framework/sim/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers the `arrow`, `bomb` and `enemy_bomb` records on the shared table.
void register_bullet_behaviours(EntityDb& db);

/// Accepts the bullet when its target is in the world: corrects the aim
/// (target's position, lead with an optional error) and sets up the arc.
bool arrow_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies the arc, tests the hit on arrival, deals the damage or leaves the
/// miss effects, delivers the payload, lets the trail fade and removes itself.
Task<> arrow_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// The arc's launch: `speed` from `from` to `to` in `flight_time` under `g`,
/// `ts` now and `last_pos` at `from`. Without a positive flight time the
/// speed is 0, so the bullet resolves where it stands instead of failing.
void launch_bullet(Store& store, Bullet& bullet, double flight_time);

/// Creates and queues the bullet's particle trail (`particles_name`), which
/// follows it; none without a trail or for an unknown template.
EntityPtr start_bullet_trail(Store& store, const EntityPtr& self);

}  // namespace zq
