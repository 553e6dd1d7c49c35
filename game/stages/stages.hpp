#pragma once
// The game's stages: each level's stage script, and the records and
// templates of the objects its stage brings. Stages come in groups, one
// source file set per group with its own header, and this header gathers
// them for the program; the groups never include it.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Every stage script of the game by level name ("level01" ...).
StageScriptTable game_stage_scripts();
/// Registers the records of every stage's own objects.
void register_stage_behaviours(EntityDb& db);
/// Registers the templates of every stage's own objects.
void register_stage_templates(EntityDb& db);

}  // namespace zq::game
