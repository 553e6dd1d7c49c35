#pragma once
// The framework's shooting towers and the tower under construction:
// `tower_build`, `tower_common`, `tower_archer`, `tower_mage` and
// `tower_engineer`. Every shooter aims at the foremost enemy (fewest nodes
// to the goal) inside the elliptic range around `tpos`; readiness differs
// on purpose: archer and engineer shoot once the cooldown is reached, the
// mage only once it is exceeded.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers tower_build, tower_common, tower_archer, tower_mage and
/// tower_engineer on the shared table.
void register_shooting_tower_behaviours(EntityDb& db);

/// Shows the build bar for `build_duration` seconds, then asks the tower
/// upgrade system for the tower named by `build_name`.
Task<> tower_build_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Info record of a tower (STATS_TYPE_TOWER): damage of the first attack,
/// or of its bullet template, times the tower's damage factor rounded up;
/// range and cooldown.
TablePtr tower_common_get_info(const EntityPtr& self, const Store& store);
/// tower_common_get_info typed STATS_TYPE_TOWER_MAGE, damage times `loops`.
TablePtr tower_mage_get_info(const EntityPtr& self, const Store& store);

/// Accepts the tower.
bool tower_accept_insert(const EntityPtr& self, Store& store, MainScript& script);

/// Up to three shooters (sprites 3, 4, 5, one per start offset) taking turns.
Task<> tower_archer_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// `loops` bolts per attack, spread over the foremost enemies in order.
Task<> tower_mage_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// A bomb at the point where the foremost enemy is predicted to be.
Task<> tower_engineer_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
