/*
 * Brings stages 9 to 12 into the game through three calls: one puts the scripts into the stage
 * table under their level names, one adds behaviour records, and one loads templates into the
 * entity database and binds event handlers. Two helpers serve the stage scripts themselves: a mode
 * test, and a wait that looks again each tick until the stage is won.
 */
#include "game/stages/stages_09_12.hpp"

#include <filesystem>
#include <stdexcept>

#include "framework/core/constants.hpp"
#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/towers/tower_templates.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stage_12.hpp"
#include "game/stages/stage_rappel.hpp"

namespace zq::game {

bool s912_story_mode(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
}

// Both conditions are needed: the field can be empty between two waves, and enemies can still be
// walking after the last one.
Task<> y_s912_until_won(Store& store, int stage) {
    while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
    s912_log(store, stage, LogLevel::debug, "-- WON");
}

void add_stage_scripts_09_12(StageScriptTable& table) {
    // An entry already under the same name is replaced, so the last call decides a level's script.
    table.insert_or_assign("level09", stage_09_script());
    table.insert_or_assign("level10", stage_10_script());
    table.insert_or_assign("level11", stage_11_script());
    table.insert_or_assign("level12", stage_12_script());
}

void register_stage_behaviours_09_12(EntityDb& db) {
    register_stage_09_behaviours(db);
    register_stage_10_behaviours(db);
    // Drops on strings (stages 11 and 12) and stage 12.
    register_rappel_behaviours(db);
    register_stage_11_behaviours(db);
    register_stage_12_behaviours(db);
}

void register_stage_templates_09_12(EntityDb& db) {
    register_stage_68_template_file(db, "stage_09.tbl");
    // The boss reads its hit points by difficulty, as the enemies' files do.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const std::filesystem::path dir = game_data_dir() / "templates" / "stages";
    const TemplateFileLoad load = load_enemy_templates(db, {dir / "stage_10.tbl"}, balance_lookup(*balance->root));
    // A failed load throws the loader's report, and none of the registrations below it run.
    if (!load.ok()) throw std::runtime_error(load.report());
    constexpr StageEventBinding events[] = {
        {"controller_stage_10_jt_icicles", "stage_10_icicles", "on_event"},
    };
    // Gives the icicle controller its stage_10_icicles event, through which a barrage is asked
    // for.
    bind_stage_event_handlers(db, events);
    // Drops on strings (stages 11 and 12) and stage 12.
    register_stage_68_template_file(db, "rappel.tbl");
    bind_rappel_events(db);
    register_stage_11_templates(db);
    register_stage_68_template_file(db, "stage_12.tbl");
    bind_stage_12_events(db);
}

}  // namespace zq::game
