#pragma once
// Stages 19 and 20, the bandit camps.

#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// The knight of the stage-19 barracks, whom the intro finds and raises.
inline constexpr std::string_view k_s19_knight = "soldier_black_knight_barracks_stage_19";

/// The stage scripts of stages 19 and 20.
StageScript stage_19_script();
StageScript stage_20_script();

/// Adds the scripts of stages 19 and 20 to `table`.
void add_stage_scripts_19(StageScriptTable& table);
/// The behaviours of stages 19 and 20.
void register_stage_19_behaviours(EntityDb& db);
/// The templates of stages 19 and 20.
void register_stage_19_templates(EntityDb& db);

}  // namespace zq::game
