#pragma once
// Stages 1 and 2: what their scripts and objects share with each other and
// with their tests, and the group's entry points (stages.cpp gathers them).

#include <string>
#include <string_view>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"
#include "game/balance/tower_menus.hpp"

namespace zq::game {

/// Whether the active slot holds a campaign result for stage `stage`: its
/// `levels` list has a record there with an entry at the campaign index.
bool campaign_passed(const Store& store, int stage);

/// The stage-1 tutorial's menus: a copy of `menus` in which every entry is
/// inert ("tw_none") but the knights build entry; `menus` itself is left
/// alone, so a later stage reads the table's own actions again.
TowerMenuTable stage_01_tutorial_menus(const TowerMenuTable& menus);

/// The level01 stage script.
StageScript level01_script();
/// Its `init` hook, for tests that wrap it.
void level01_init(StageScript& level, Store& store);
/// The level02 stage script.
StageScript level02_script();
/// Its `init` hook, for tests that wrap it.
void level02_init(StageScript& level, Store& store);

/// Registers the records of the stage-1 objects.
void register_stage_01_behaviours(EntityDb& db);
/// Registers the records of the stage-2 objects.
void register_stage_02_behaviours(EntityDb& db);

/// The template files of stages 1 and 2 under `data_dir`.
std::vector<std::string> stage_01_02_template_files(const std::string& data_dir);

/// Adds the scripts of stages 1 and 2 to `table`.
void add_stage_scripts_01_02(StageScriptTable& table);
/// Records of stages 1 and 2.
void register_stage_behaviours_01_02(EntityDb& db);
/// Templates of stages 1 and 2.
void register_stage_templates_01_02(EntityDb& db);

}  // namespace zq::game
