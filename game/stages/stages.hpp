#pragma once
// The game's stages: each level's stage script, and the records and
// templates of the objects its stage brings. Stages come in groups, one
// source file set per group, and this header gathers them for the program.

#include <string>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Every stage script of the game by level name ("level01" ...).
StageScriptTable game_stage_scripts();
/// Registers the records of every stage's own objects.
void register_stage_behaviours(EntityDb& db);
/// Registers the templates of every stage's own objects.
void register_stage_templates(EntityDb& db);

/// Stages 1 and 2.
void add_stage_scripts_01_02(StageScriptTable& table);
/// Records of stages 1 and 2.
void register_stage_behaviours_01_02(EntityDb& db);
/// Templates of stages 1 and 2.
void register_stage_templates_01_02(EntityDb& db);
/// Stages 3 to 5.
void add_stage_scripts_03_05(StageScriptTable& table);
/// Records of stages 3 to 5.
void register_stage_behaviours_03_05(EntityDb& db);
/// Templates of stages 3 to 5.
void register_stage_templates_03_05(EntityDb& db);
/// Stages 6 to 8.
void add_stage_scripts_06_08(StageScriptTable& table);
/// Records of stages 6 to 8.
void register_stage_behaviours_06_08(EntityDb& db);
/// Templates of stages 6 to 8.
void register_stage_templates_06_08(EntityDb& db);

/// Template text of `name`, a plain build spot with the terrain sprite, for
/// the stage groups that bring their own while the game registers none.
std::string plain_build_spot_template(std::string_view name);

}  // namespace zq::game
