#pragma once
// Stage 8's layout in phases and its boss. The phase controller opens the
// paths of each phase (1: the outer wall, 2: the inner wall, 3: the city)
// and, when phase 3 begins, moves the enemies still on earlier paths onto
// the city's paths, as the path fixer then keeps doing. The boss pushes its
// cart up path 6 without fighting, rages when hurt or near the gate, and
// when the cart explodes is thrown back, starts the manual wave "BOSS1" and
// fights on foot; its death ends the waves.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The boss's path.
inline constexpr int k_stage_08_boss_path = 6;
/// The manual wave the cart's explosion starts.
inline constexpr std::string_view k_stage_08_boss_wave = "BOSS1";

/// Moves an enemy onto path `pi` at the node nearest to it, or kills it
/// when that path has no usable node.
void stage_08_change_enemy_path(Store& store, const EntityPtr& enemy, int pi);

/// Registers the phase controller, the path fixer and the boss.
void register_stage_08_object_behaviours(EntityDb& db);

}  // namespace zq::game
