#pragma once
// What the stages 16 to 18 share between their files: the group's
// registration and each stage's script and records.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stages 16 to 18 to `table`.
void add_stage_scripts_16_18(StageScriptTable& table);
/// Records of stages 16 to 18.
void register_stage_behaviours_16_18(EntityDb& db);
/// Templates of stages 16 to 18.
void register_stage_templates_16_18(EntityDb& db);

}  // namespace zq::game
