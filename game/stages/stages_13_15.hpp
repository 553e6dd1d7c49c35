#pragma once
// The entry points of stages 13 to 15 (stages.cpp gathers them) and the
// per-stage functions they call.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// The stage script of stage 14.
StageScript stage_14_script();
/// The behaviours of stage 14's objects.
void register_stage_14_behaviours(EntityDb& db);

/// Adds the scripts of stages 13 to 15 to `table`.
void add_stage_scripts_13_15(StageScriptTable& table);
/// Records of stages 13 to 15.
void register_stage_behaviours_13_15(EntityDb& db);
/// Templates of stages 13 to 15.
void register_stage_templates_13_15(EntityDb& db);

}  // namespace zq::game
