#pragma once
// Self-propelled projectiles: the steering missiles of towers and heroes
// (`missile`) and of enemies (`enemy_missile`). The group's registration is
// in projectiles.hpp; the steps the group shares are in bullet_kit.hpp.

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `missile` and `enemy_missile` on the shared table.
void register_missile_behaviours(EntityDb& db);

/// Creates the missile's trail (`particles_name`, tracking it) and accepts.
bool missile_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Straight to the launch aim point, then homing on the foremost enemy; an
/// area blast (enemies only, engineer upgrades) or a single hit on arrival.
Task<> missile_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// As missile_update against any unit, re-targeting at random; area damage only.
Task<> enemy_missile_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
