#pragma once
// What the files of stage 10 share: the door's flags, the icicle
// controller's request and the records each file registers.

#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

inline constexpr std::string_view k_s10_door = "decal_stage_10_jt_door";
inline constexpr std::string_view k_s10_swipe = "controller_stage_10_jt_swipe";
inline constexpr std::string_view k_s10_icicles = "controller_stage_10_jt_icicles";
inline constexpr std::string_view k_s10_boss = "enemy_boss_stage_10";
inline constexpr std::string_view k_s10_block = "mod_boss_tower_block";

/// A door flag (`in_use`, `ready`, `boss_fight`) or another boolean field.
bool s10_flag(const Entity& e, std::string_view key);
void s10_set(Entity& e, std::string_view key, bool on);

/// Asks the icicle controller for a barrage of these clusters; a count
/// that is none takes the controller's template default.
void s10_request_icicles(Entity& controller, std::optional<double> random, std::optional<double> allies,
                         std::optional<double> enemies);

/// Records of the icicles, the cluster controller and the level script's helpers.
void register_stage_10_icicle_behaviours(EntityDb& db);
/// Records of the door, the swipe, the walker and the yeti.
void register_stage_10_object_behaviours(EntityDb& db);
/// Records of the puddles and the shadows under the ice.
void register_stage_10_puddle_behaviours(EntityDb& db);
/// Records of the boss and its tower block.
void register_stage_10_boss_behaviours(EntityDb& db);

}  // namespace zq::game
