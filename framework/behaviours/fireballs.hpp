#pragma once
// Area fireballs (an arc or a straight flight to a predicted or given aim
// point, then a blast on the ground under it that credits the shooter's
// experience) and illusion bullets (a creature that runs to its target's
// feet and strikes, or misses when the target is lost).

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `fireball` and `bullet_illusion`.
void register_fireball_behaviours(EntityDb& db);

/// Aims (flight time, node prediction), flies, blasts every enemy around
/// the ground point under the aim, shows the effect and decal.
Task<> fireball_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Refuses when the target is missing; else aims at its feet.
bool bullet_illusion_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Runs at a drawn speed to the target's feet, strikes or misses, then
/// plays its miss and death animations.
Task<> bullet_illusion_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
