#pragma once
// The automatic test player: while it exists it keeps gold and lives at
// 1000, spawns random enemies on random paths and builds, upgrades, maxes
// and sells towers at random, so a stage can be played without a plan.
// As a player would, it taps the stage objects that mark themselves with
// `auto_player_taps` while they answer taps, buys the powers of the
// towers the stage places and takes their other ring offers: it repairs a
// broken one, buys a paid call or bet (a side its `tower_action.args`
// lists) and fires each priced aimed shot at an enemy.
// Its settings are the free record `auto_player` of its entity:
// `enemies` (per terrain number, lists of enemy templates),
// `override_enemies`, `override_towers`, `spawn_enemy_interval`,
// `tower_update_interval`, `excluded_towers` and `tower_sell_chance`.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The terrain number (1 to 8) of a stage index, which picks the enemy list.
int auto_player_terrain(double level_idx);

/// The routine: one pass per tick until the entity is removed.
Task<> tool_auto_player_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers `tool_auto_player`.
void register_auto_player(EntityDb& db);

}  // namespace zq::game
