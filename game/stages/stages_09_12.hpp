#pragma once
// What the stages 9 to 12 share between their files: each stage's script
// and records, the group's registration, and the steps their scripts repeat.

#include <optional>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// The stage script of level09.
StageScript stage_09_script();
/// Records of the stage-9 duel.
void register_stage_09_behaviours(EntityDb& db);

/// The stage script of level10.
StageScript stage_10_script();
/// Records of the stage-10 door, icicles, grab, boss and decorations.
void register_stage_10_behaviours(EntityDb& db);

/// The stage script of level11.
StageScript stage_11_script();
/// Records of the stage-11 camp, darkness, spider and boss.
void register_stage_11_behaviours(EntityDb& db);
/// Templates of stage 11 and the camp's goal-line handler.
void register_stage_11_templates(EntityDb& db);

/// Logs a stage's lines under its own name ("level09"); a store without a
/// log hub drops them.
template <typename... A>
void s912_log(const Store& store, int stage, LogLevel level, std::string_view fmt, const A&... args) {
    if (!store.services.logs) return;
    char name[8] = "level00";
    name[5] = static_cast<char>('0' + stage / 10);
    name[6] = static_cast<char>('0' + stage % 10);
    Logger(*store.services.logs, name).log(level, fmt, args...);
}

/// The campaign and the first-edition mode play a stage's story.
bool s912_story_mode(const Store& store);

/// Yields until the waves are finished and no enemy is left, then logs
/// "-- WON" under the stage's name.
Task<> y_s912_until_won(Store& store, int stage);

/// Adds the scripts of stages 9 to 12 to `table`.
void add_stage_scripts_09_12(StageScriptTable& table);
/// Records of stages 9 to 12.
void register_stage_behaviours_09_12(EntityDb& db);
/// Templates of stages 9 to 12.
void register_stage_templates_09_12(EntityDb& db);

}  // namespace zq::game
