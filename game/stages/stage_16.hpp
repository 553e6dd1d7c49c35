#pragma once
// What the files of stage 16 share: the names its objects find each other
// by, the corruption decal's final state and the mask rectangle on screen.

#include <array>
#include <optional>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

inline constexpr std::string_view k_s16_corrupt_1 = "decal_stage_16_bg_corrupt";
inline constexpr std::string_view k_s16_corrupt_2 = "decal_stage_16_bg_corrupt_2";
inline constexpr std::string_view k_s16_killer = "tower_stage_16_treant_killer";
inline constexpr std::string_view k_s16_tree_cut = "controller_stage_16_tree_cut";
inline constexpr std::string_view k_s16_corrupt_event = "corromper_tree";
inline constexpr std::string_view k_s16_overlay = "decal_stage_16_corrupt_overlay";
inline constexpr std::string_view k_s16_throw_event = "stage_16_tirar";
inline constexpr std::string_view k_s16_tree_cut_event = "stage_16_tree_cut";
inline constexpr std::string_view k_s16_eaten_signal = "last-march-of-the-treants-stage16";

/// Where a sprite's trimmed image lies on the 1024 x 768 screen (left, top,
/// width, height, y downwards); none when the image database lacks it.
std::optional<std::array<double, 4>> quad_screen_rect(const Store& store, Vec2 pos, const Sprite& s);

/// Puts a corruption decal into its final state at once (inserting it when
/// it is not in the world yet) and corrupts all of its trees; a second call
/// does nothing.
void s16_apply_final(Store& store, const EntityPtr& decal);

/// The stage script of stage 16.
StageScript stage_16_script();
/// Records of the corruption (its decals and the riders' fog).
void register_stage_16_corruption_behaviours(EntityDb& db);
/// Records of the treant killers, their bombs and the editor's oak.
void register_stage_16_killer_behaviours(EntityDb& db);
/// The treant killers' corruption and throw events.
void bind_stage_16_killer_events(EntityDb& db);
/// Records of the forest's fall, the treants and their swaps.
void register_stage_16_treant_behaviours(EntityDb& db);
/// Records of the sprout.
void register_stage_16_sprout_behaviour(EntityDb& db);
/// The wave-event handlers of the treant killers and the forest.
void bind_stage_16_events(EntityDb& db);

}  // namespace zq::game
