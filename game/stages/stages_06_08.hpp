#pragma once
// What the files of stages 6 to 8 share: the start every stage script of
// the group makes and the wait for the end of a stage, the group's entry
// points (stages.cpp gathers them) and the per-stage registration functions
// they call.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Inserts the build spots and defend points of the stage's locations file.
void stage_68_insert_locations(StageScript& level, Store& store);
/// Inserts only the build spots; the stage's level data places its own defend points.
void stage_68_insert_holders(StageScript& level, Store& store);
/// Waits until the waves are finished and no enemy is alive or still to
/// come, then logs "-- WON".
Task<> y_stage_68_until_won(Store& store);

/// The stage script of stage 6.
StageScript stage_06_script();
/// The stage script of stage 7.
StageScript stage_07_script();
/// The stage script of stage 8.
StageScript stage_08_script();

/// The behaviours of each stage's objects.
void register_stage_06_behaviours(EntityDb& db);
void register_stage_07_behaviours(EntityDb& db);
void register_stage_08_behaviours(EntityDb& db);

/// Registers `data/templates/stages/<file>` (balance references resolved).
void register_stage_68_template_file(EntityDb& db, const char* file);

/// Adds the scripts of stages 6 to 8 to `table`.
void add_stage_scripts_06_08(StageScriptTable& table);
/// Records of stages 6 to 8.
void register_stage_behaviours_06_08(EntityDb& db);
/// Templates of stages 6 to 8.
void register_stage_templates_06_08(EntityDb& db);

}  // namespace zq::game
