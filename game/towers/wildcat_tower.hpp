#pragma once
// The wildcat tower: a barrack whose soldiers answer the skill purchases
// themselves (a bouncing blade, a strong strike, an arrow rain that one
// soldier of the squad may start per cooldown), and whose ultimate orders
// its controller to send panthers at the foremost enemy.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the tower routine: purchases to the soldiers, the squad and its
/// door, rally changes and the ultimate's orders.
Task<> tower_wildcat_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] every soldier marked dead and removed, and the ultimate's controller.
bool tower_wildcat_remove(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the barrack soldier's insertion, then the skill fields of every
/// bought power.
bool soldier_wildcat_insert(const EntityPtr& self, Store& store, MainScript& script);
/// The skill attacks of the soldier at its powers' levels.
void soldier_wildcat_apply_skills(const EntityPtr& self);
/// [update] the soldier routine.
Task<> soldier_wildcat_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the wildcat tower's records.
void register_wildcat_tower_behaviours(EntityDb& db);

}  // namespace zq::game
