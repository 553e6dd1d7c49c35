#pragma once
// What the files of stage 12 share: the elevator's roads, its wave events
// and the records each file registers.

#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

inline constexpr std::string_view k_s12_elevator = "controller_stage_12_elevator";
/// The roads the elevator joins: down on the right it opens path 8, on the
/// left path 9; closed, their walkers go on along roads 12 and 13.
inline constexpr int k_s12_path_right = 8;
inline constexpr int k_s12_path_left = 9;
inline constexpr int k_s12_road_right = 12;
inline constexpr int k_s12_road_left = 13;
/// The wave sheet's events: lower (direction "l", "left", "r" or "right") and rise.
inline constexpr std::string_view k_s12_lower_event = "stage_12_elevator_lower";
inline constexpr std::string_view k_s12_rise_event = "stage_12_elevator_rise";

/// The stage script of level12.
StageScript stage_12_script();
/// Records of the elevator and of the stage's smaller objects.
void register_stage_12_behaviours(EntityDb& db);
/// Records of the rappelling trolls, the tap decorations, the vases and their tracker.
void register_stage_12_object_behaviours(EntityDb& db);
/// Binds the elevator's two wave events to its template.
void bind_stage_12_events(EntityDb& db);

}  // namespace zq::game
