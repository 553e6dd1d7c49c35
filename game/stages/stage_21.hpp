#pragma once
// Stage 21, the bandit fortress. In the story modes the camp opens in two
// bombings (the intro and wave 6), the wave-5 watchtowers leave when they
// are all that is left, and after the last wave the boss rides in on his
// cart while his throne jumps away; in the other modes the whole camp is
// open from the start. The controller shows what the camp's wave reveals
// and spawns at nodes on the sheet's request (tricksters through trapdoors
// announced by dust); the throne throws barrels that let enemies out,
// calls the trapdoors and buffs the bandits near it.

#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// The wave-sheet events of the stage's objects.
inline constexpr std::string_view k_s21_spawn_event = "stage_21_spawn_on_path";
inline constexpr std::string_view k_s21_barrel_event = "stage_21_throw_barrel";
inline constexpr std::string_view k_s21_trapdoors_event = "stage_21_call_trapdoors";
inline constexpr std::string_view k_s21_buff_event = "stage_21_buff_slaves";

/// The stage script of stage 21.
StageScript stage_21_script();
/// Adds the scripts of stage 21 to `table`.
void add_stage_scripts_21(StageScriptTable& table);
/// The behaviours of stage 21.
void register_stage_21_behaviours(EntityDb& db);
/// The templates of stage 21.
void register_stage_21_templates(EntityDb& db);

}  // namespace zq::game
