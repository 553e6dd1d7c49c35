#pragma once
// Stage 23, the druid's grove.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stage 23 to `table`.
void add_stage_scripts_23(StageScriptTable& table);
/// The behaviours of stage 23.
void register_stage_23_behaviours(EntityDb& db);
/// The templates of stage 23.
void register_stage_23_templates(EntityDb& db);

}  // namespace zq::game
