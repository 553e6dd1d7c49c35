#pragma once
// Stage 8's boss and its two companions. The boss pushes its cart up its
// road hurt but harmless, rages (untargetable, immune, faster) when its
// health falls below `rage_hp` of its maximum or it nears the gate, and
// when the cart explodes near the gate is thrown back `nodes_knockback`
// nodes, lands, gets up, starts the manual wave "BOSS1" and fights on foot:
// blockable, with its melee attack and a war cry that strengthens the
// enemies around it. Its death ends the waves and the rest of the army.
// The steps controller plays its footsteps in time with its walk; the path
// controller lays the cart's trail, plays its rumble and keeps the road
// closed a few nodes ahead of it.

#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The boss's path.
inline constexpr int k_stage_08_boss_path = 6;
/// The manual wave the boss starts when it has got up.
inline constexpr std::string_view k_stage_08_boss_wave = "BOSS1";
/// The path controller keeps the boss's road closed from this many nodes ahead of it.
inline constexpr int k_stage_08_open_ahead = 6;

/// Registers the boss, its steps controller and its path controller.
void register_stage_08_boss_behaviours(EntityDb& db);

}  // namespace zq::game
