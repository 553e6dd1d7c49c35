#pragma once
// What the stages 19 to 24 share between their files: the group's
// registration and each stage's script and records.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stages 19 to 24 to `table`.
void add_stage_scripts_19_24(StageScriptTable& table);
/// Records of stages 19 to 24.
void register_stage_behaviours_19_24(EntityDb& db);
/// Templates of stages 19 to 24.
void register_stage_templates_19_24(EntityDb& db);

}  // namespace zq::game
