/*
 * Puts stages 1 and 2 into the shared tables: their scripts by level name, their records, and
 * their templates. The templates come from three places, first those built in code, then the two
 * stage files, then stage 1's own enemy file, with numbers looked up in the balance table. A last
 * step sets the teleport modifier's offset from that table.
 */
#include <filesystem>
#include <stdexcept>

#include "framework/templates/template_builder.hpp"
#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/heroes/heroes.hpp"
#include "game/stages/stages_01_02.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {

std::vector<std::string> stage_01_02_template_files(const std::string& data_dir) {
    const std::string dir = data_dir + "/templates/stages/";
    return {dir + "stage_01.tbl", dir + "stage_02.tbl"};
}

void add_stage_scripts_01_02(StageScriptTable& table) {
    table.insert_or_assign("level01", level01_script());
    table.insert_or_assign("level02", level02_script());
}

void register_stage_behaviours_01_02(EntityDb& db) {
    register_stage_01_behaviours(db);
    register_stage_02_behaviours(db);
}

namespace {

void register_code_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    // Fades in where the tutorial points and stays until its step retires
    // it; a retired one plays its fade backwards and goes.
    c.t("stage_01_tower_build_indicator", "decal_tween").set([](Entity& e) {
        // The fade must not remove the entity when it ends, and it waits disabled until something
        // turns it on.
        e.tween->remove = false;
        e.tween->disabled = true;
        Sprite& s = *e.render->sprites.front();
        s.prefix = Name("stage1_tutorial_hand");
        s.name = "indicator";
        s.animated = true;
        s.loop = true;
        s.z = Z_OBJECTS + 10;
        s.offset = Vec2{0, 40};
        // Starts from the first tween property inherited from "decal_tween", or a new one if there
        // is none. The list is then cut to this one, so no other inherited property plays.
        Ref<TweenProp> fade = e.tween->props.empty() ? Ref<TweenProp>::make() : e.tween->props.front();
        fade->name = "alpha";
        // Each key is a time and a value: alpha goes from 0 at time 0 to 255 at time 0.3.
        fade->keys = {Value(Table::make({0.0, 0.0})), Value(Table::make({0.3, 255.0}))};
        e.tween->props = {fade};
    });
    // The tutorial's lesson driver; its spawn and walk points are the hero's.
    c.t("controller_stage_01_lessons", "decal_scripted")
        .set([](Entity& e) {
            // The driver is a decal only to carry its script, so its sprite is never shown.
            e.render->sprites.front()->hidden = true;
            e.render->sprites.front()->animated = false;
            e.extra.set("hero_spawn", Value(Table::make_record({{"x", 410.0}, {"y", 356.0}})));
            e.extra.set("hero_walk", Value(Table::make_record({{"x", 450.0}, {"y", 352.0}})));
        })
        .main_script({"controller_stage_01_lessons.update"});
}

}  // namespace

void register_stage_templates_01_02(EntityDb& db) {
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    // Hands out a copy of the value, or nothing for an unknown path. It holds `balance` by
    // reference, so it is good only until this function returns.
    const BalanceLookup lookup = [&balance](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(*balance->root, path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    };
    register_code_templates(db);
    const std::vector<std::string> names = stage_01_02_template_files(game_data_dir());
    const std::vector<std::filesystem::path> files(names.begin(), names.end());
    register_template_files(db, files, lookup);
    // This file is not in stage_01_02_template_files: it goes through the enemy loader, and a
    // failed load stops registration with its report.
    TemplateFileLoad own_enemies = load_enemy_templates(db, {game_data_dir() / "templates" / "stages" / "stage_01_enemies.tbl"}, lookup);
    if (!own_enemies.ok()) throw std::runtime_error(own_enemies.report());
    // The teleporters send enemies back along their road.
    if (const EntityPtr mod = db.find_template("mod_stage_02_teleport")) {
        // The table holds a count of nodes and the modifier an offset, so the sign turns: 50 would
        // become -50. Without an entry the template keeps the offset it has.
        if (const Value* nodes = balance_find(*balance->root, "specials.stage_02.teleport.nodes_teleport"))
            mod->extra.set("nodes_offset", -nodes->number_or(0));
    }
}

}  // namespace zq::game
