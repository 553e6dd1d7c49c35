#include "game/stages/stages_06_08.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "framework/templates/template_files.hpp"
#include "framework/world/level_entities.hpp"
#include "game/balance/balance_table.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/heroes/heroes.hpp"
#include "game/stages/build_spot_template.hpp"
#include "game/stages/stage_07_bushes.hpp"
#include "game/stages/stage_08_crows.hpp"
#include "game/stages/stage_08_goblins.hpp"
#include "game/stages/stage_08_templars.hpp"
#include "game/stages/stage_68_decals.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {
namespace {

// The pop of a dodge, which the game's enemies name but nothing registers yet.
constexpr std::string_view k_dodge_pop = R"(return {
    pop_miss = {base = "pop"},
})";

}  // namespace

void stage_68_insert_locations(StageScript& level, Store& store) {
    stage_68_insert_holders(level, store);
    const Table* loc = level.locations.get();
    insert_defend_points(store, loc ? loc->get("exits") : Value(), 0);
}

void stage_68_insert_holders(StageScript& level, Store& store) {
    const Table* loc = level.locations.get();
    // Each spot gets the group's own build-spot template, which selling a
    // tower brings back as well.
    TablePtr templates = Table::make();
    if (const Table* holders = loc ? loc->get("holders").if_table() : nullptr) {
        for (const Value& h : holders->array())
            if (const Table* t = h.if_table(); t && !t->get("id").is_nil())
                templates->set(Key::from(t->get("id")), Value("tower_holder_stages_68"));
    }
    insert_holders(store, loc ? loc->get("holders") : Value(), Value(templates));
}

Task<> y_stage_68_until_won(Store& store) {
    while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
    level_log(store, LogLevel::debug, "-- WON");
}

// Every stage file may hold enemies whose numbers go by difficulty, so each
// is read by the enemies' loader: the plain one would leave their lists unread.
void register_stage_68_template_file(EntityDb& db, const char* file) {
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const TemplateFileLoad load =
        load_enemy_templates(db, {game_data_dir() / "templates" / "stages" / file}, balance_lookup(*balance->root));
    if (!load.ok()) throw std::runtime_error("template files refused:\n" + load.report());
}

void add_stage_scripts_06_08(StageScriptTable& table) {
    table.insert_or_assign("level06", stage_06_script());
    table.insert_or_assign("level07", stage_07_script());
    table.insert_or_assign("level08", stage_08_script());
}

void register_stage_behaviours_06_08(EntityDb& db) {
    register_stage_06_behaviours(db);
    register_stage_07_behaviours(db);
    register_stage_08_behaviours(db);
    register_stage_68_decal_behaviours(db);
}

// Nothing else registers a build spot for these stages or the pop of a
// dodge, so the group adds them unless another registration did.
void register_missing_game_templates(EntityDb& db) {
    const std::string holder = plain_build_spot_template("tower_holder_stages_68");
    const std::pair<const char*, std::string_view> own[] = {{"tower_holder_stages_68", holder},
                                                             {"pop_miss", k_dodge_pop}};
    for (const auto& [name, text] : own) {
        if (db.find_template(name)) continue;
        const TemplateFileLoad load = load_template_text(db, text, name, {});
        if (!load.ok()) throw std::runtime_error(load.report());
    }
}

void register_stage_templates_06_08(EntityDb& db) {
    register_missing_game_templates(db);
    register_stage_68_template_file(db, "stage_06.tbl");
    register_stage_68_template_file(db, "stage_07.tbl");
    bind_stage_07_bush_event(db);
    // The boss reads its hit points by difficulty, as the enemies' files do;
    // the roster's crow clouds run stage 8's cloud routine.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const std::filesystem::path dir = game_data_dir() / "templates" / "stages";
    const TemplateFileLoad boss = load_enemy_templates(
        db, {dir / "stage_08.tbl", dir / "stage_08_objects.tbl", dir / "crow_clouds.tbl"}, balance_lookup(*balance->root));
    if (!boss.ok()) throw std::runtime_error(boss.report());
    bind_stage_08_crow_events(db);
    bind_stage_08_goblin_events(db);
    bind_stage_08_templar_filters(db);
}

}  // namespace zq::game
