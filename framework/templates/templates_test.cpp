// The base template catalogue: its forest of names and bases, the values the
// unit templates carry, the values that depend on the build target and the
// feature switches, hook binding, and the list of hooks no behaviour
// provides yet.

#include "framework/templates/templates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/sim/main_script_system.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// The forest: every template of the catalogue with its base ("" for none).
const std::map<std::string, std::string> k_forest = {
    {"damage", ""},
    {"unit", ""},
    {"soldier", "unit"},
    {"enemy", "unit"},
    {"boss", "unit"},
    {"soldier_militia", "soldier"},
    {"hero", "soldier"},
    {"soldier_footmen", "soldier_militia"},
    {"soldier_knight", "soldier_militia"},
    {"stage_hero", "hero"},
    {"tower", ""},
    {"tower_build", ""},
    {"bullet", ""},
    {"arrow", "bullet"},
    {"shotgun", "bullet"},
    {"bomb", "bullet"},
    {"bolt", "bullet"},
    {"power_fireball", "bullet"},
    {"arrow_legionnaire", "arrow"},
    {"bomb_dynamite", "bomb"},
    {"bomb_black", "bomb"},
    {"bolt_enemy", "bolt"},
    {"spell", ""},
    {"modifier", ""},
    {"mod_blood", "modifier"},
    {"mod_poison", "modifier"},
    {"mod_slow", "modifier"},
    {"mod_stun", "modifier"},
    {"mod_lava", "modifier"},
    {"mod_track_target_fx", "modifier"},
    {"mod_damage", "modifier"},
    {"mod_teleport", "modifier"},
    {"mod_freeze", "modifier"},
    {"mod_polymorph", "modifier"},
    {"mod_pestilence", "mod_poison"},
    {"mod_slow_oil", "mod_slow"},
    {"mod_slow_virura", "mod_slow"},
    {"mod_shock_and_awe", "mod_stun"},
    {"aura", ""},
    {"lava", "aura"},
    {"tunnel", "aura"},
    {"aura_screen_shake", "aura"},
    {"power_scorched_water", "aura"},
    {"power_scorched_earth", "power_scorched_water"},
    {"power_fireball_control", ""},
    {"power_reinforcements_control", ""},
    {"user_item", ""},
    {"decal", ""},
    {"decal_timed", "decal"},
    {"decal_tween", "decal"},
    {"decal_scripted", "decal"},
    {"decal_static", "decal"},
    {"decal_loop", "decal"},
    {"decal_delayed_play", "decal"},
    {"decal_delayed_click_play", "decal"},
    {"decal_click_play", "decal"},
    {"decal_click_pause", "decal"},
    {"decal_sequence", "decal"},
    {"decal_delayed_sequence", "decal"},
    {"decal_background", "decal"},
    {"decal_defense_flag", "decal"},
    {"decal_defense_flag_water", "decal"},
    {"decal_entity_marker_small", "decal"},
    {"decal_rally_range", "decal"},
    {"decal_hero_tombstone", "decal"},
    {"decal_rally_feedback", "decal"},
    {"decal_path_marching_ant", "decal"},
    {"decal_freeze_enemy", "decal"},
    {"decal_fireball_shadow", "decal"},
    {"decal_ground_hit", "decal_timed"},
    {"decal_defend_point", "decal_tween"},
    {"decal_bomb_crater", "decal_tween"},
    {"decal_blood_pool", "decal_tween"},
    {"fx_coin_shower", "decal_scripted"},
    {"decal_entity_marker_med", "decal_entity_marker_small"},
    {"decal_entity_marker_big", "decal_entity_marker_small"},
    {"decal_entity_marker_soldier_small", "decal_entity_marker_small"},
    {"decal_tower_range", "decal_rally_range"},
    {"entity_marker_controller", ""},
    {"clickable_hover_controller", ""},
    {"clickable_hover_circle_controller", ""},
    {"path_marching_ants_controller", ""},
    {"fx", ""},
    {"fx_unit_explode", "fx"},
    {"fx_soldier_desintegrate", "fx"},
    {"fx_enemy_desintegrate_air", "fx"},
    {"fx_spider_explode", "fx"},
    {"fx_bleeding", "fx"},
    {"fx_blood_splat", "fx"},
    {"fx_explosion_big", "fx"},
    {"fx_explosion_fragment", "fx"},
    {"fx_explosion_air", "fx"},
    {"fx_explosion_water", "fx"},
    {"fx_splash_small", "fx"},
    {"fx_enemy_splash", "fx"},
    {"fx_smoke_bullet", "fx"},
    {"fx_rifle_smoke", "fx"},
    {"fx_tower_buy_dust", "fx"},
    {"fx_tower_sell_dust", "fx"},
    {"fx_bolt_hit", "fx"},
    {"fx_coin_jump", "fx"},
    {"fx_ground_hit", "fx"},
    {"fx_fireball_explosion", "fx"},
    {"fx_explosion_small", "fx_explosion_big"},
    {"fx_fade", ""},
    {"fx_enemy_desintegrate", "fx_fade"},
    {"pop", ""},
    {"pop_aack", "pop"},
    {"pop_bzzt", "pop"},
    {"pop_instakill", "pop"},
    {"pop_kapow", "pop"},
    {"pop_kboom", "pop"},
    {"pop_oof", "pop"},
    {"pop_pow", "pop"},
    {"pop_puff", "pop"},
    {"pop_shunt", "pop"},
    {"pop_shunt_violet", "pop"},
    {"pop_sishh", "pop"},
    {"pop_slurp", "pop"},
    {"pop_sok", "pop"},
    {"pop_splat", "pop"},
    {"pop_thunk", "pop"},
    {"pop_whaam", "pop"},
    {"pop_zap", "pop"},
    {"pop_zap_arcane", "pop"},
    {"pop_zap_sorcerer", "pop"},
    {"pop_zapow", "pop"},
    {"particle_system", ""},
    {"ps_power_fireball", "particle_system"},
    {"ps_water_trail", "particle_system"},
    {"ps_missile", ""},
    {"debug_damage_text", ""},
    {"mega_spawner", ""},
    {"background_sounds", ""},
    {"editor_wave_flag", ""},
    {"editor_spawner_arrow", ""},
    {"editor_shape_square_blue", ""},
    {"editor_shape_triangle_blue", ""},
    {"editor_rally_point", ""},
};


// The registry carries the target and the features for the run; the load
// list's one-argument form reads them.
void register_phone_templates(EntityDb& db) {
    // The target is stored before the registration call because that call reads it from the
    // registry while it picks values. With the two lines swapped, the phone rows of the target
    // test would be checked against templates registered for the unset target.
    db.target = BuildTarget{"zq6", "phone", "", ""};
    register_framework_templates(db);
}
void register_console_templates(EntityDb& db) {
    // The same steps as for the phone. The console rows of the target test expect the desktop
    // click rectangle and portrait, so this registration shows that those phone values are tied to
    // the phone and not to any target that happens to be set.
    db.target = BuildTarget{"zq6", "console", "", ""};
    register_framework_templates(db);
}
void register_hidden_pop_templates(EntityDb& db) {
    // A new table replaces whatever feature table the registry held, so pops_hidden is the one
    // switch set for this registration. As with the target, it has to be in place before the
    // templates register.
    db.features = Table::make();
    db.features->set("pops_hidden", true);
    register_framework_templates(db);
}

// The tests compare values through their notation text, so numbers, strings, vectors and nested
// tables all go through one string comparison and a failure prints both sides in readable form.
std::string show(const Value& v) {
    try {
        return write_notation(v);
    } catch (const NotationWriteError& e) {
        // A value that the notation cannot write turns into its error text in angle brackets. The
        // caller then has something to compare and print, and the rest of a case table still runs
        // instead of being cut off by the exception.
        return std::string("<") + e.what() + ">";
    }
}

// Reads one property of an entity by its path. A path that get_property reports as an error fails
// the test by itself, whatever value comes back. That matters for a row such as bolt_enemy's
// bullet.pop_conds, which wants an empty value: a mistyped path must not pass for a field that was
// cleared.
Value at(const EntityPtr& e, std::string_view path) {
    std::string error;
    Value v = get_property(entity_node(e), path, &error);
    EXPECT_TRUE(error.empty()) << path << ": " << error;
    return v;
}

// Components the entity carries, by field name.
std::set<std::string> components_of(const EntityPtr& e) {
    std::set<std::string> out;
    // The component list comes from the Entity schema, so a component added to the schema is
    // covered here without a change. Fields that hold no record have no get_record, and the first
    // half of the condition keeps that empty accessor from being called. A null record means that
    // the entity lacks the component.
    for (const FieldInfo& f : schema_of<Entity>().fields) {
        if (f.get_record && f.get_record(e.get())) out.insert(std::string(f.name));
    }
    return out;
}

// GoogleTest builds a new fixture object for each TEST_F, so every test gets its own registry and
// a change such as debug_info cannot reach the next one. No behaviours are in the registration
// list, hence the hooks named by the templates have nothing to bind to, and the flag lets the load
// succeed all the same.
struct TemplateCatalogue : ::testing::Test {
    TestStage stage{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
};

TEST_F(TemplateCatalogue, LoadsWithoutErrors) {
    stage.db.load();
    // Comparing with an empty list, rather than testing the size, makes a failure print the logged
    // messages themselves.
    EXPECT_EQ(stage.logs(LogLevel::error), std::vector<std::string>{});
    EXPECT_EQ(stage.logs(LogLevel::warning), std::vector<std::string>{});
}

TEST_F(TemplateCatalogue, ForestHasExactlyTheNamesWithTheirBases) {
    // A std::map silently keeps one entry when its initializer lists the same name twice. The
    // fixed count catches that, and it also makes adding or removing a template a deliberate
    // change in two places: the table and this number.
    ASSERT_EQ(k_forest.size(), 139u);
    // Switched on ahead of load(), so that the templates registered by it record the traces
    // checked further down.
    stage.db.debug_info = true;
    stage.db.load();
    EXPECT_EQ(stage.db.template_count(), k_forest.size());
    std::vector<std::string> expected;
    // The map hands out its keys in sorted order and the vectors are compared element by element,
    // so the check below also requires search_entity to return its names sorted.
    for (const auto& [name, base] : k_forest) expected.push_back(name);
    EXPECT_EQ(stage.db.search_entity(""), expected);

    // With debug_info each template records its base's trace and its name.
    auto trace = [&](const std::string& name) {
        EntityPtr t = stage.db.find_template(name);
        return t ? std::string(t->extra.get("hierarchy_debug").string_or("<none>")) : std::string("<missing>");
    };
    for (const auto& [name, base] : k_forest) {
        // For soldier_knight the base's trace is "unit|soldier|soldier_militia", so the wanted
        // text is "unit|soldier|soldier_militia|soldier_knight". The base's part is read from the
        // registry and not rebuilt from the table; it is still verified, because the base has its
        // own entry in k_forest and is checked in its own round.
        const std::string want = base.empty() ? name : trace(base) + "|" + name;
        EXPECT_EQ(trace(name), want) << name;
    }
}

// Creating an entity of "damage" yields the damage record and nothing else.
TEST_F(TemplateCatalogue, DamageRecordCarriesTheDamageFieldsAlone) {
    EntityPtr d = stage.db.create_entity("damage");
    ASSERT_TRUE(d);
    // Ids are handed out from 1, and this is the first entity that the fixture's fresh registry
    // creates. Creating another one ahead of it in this test would break the check.
    EXPECT_EQ(d->id, 1);
    EXPECT_EQ(d->template_name, Name("damage"));
    // The whole set is compared, so a component that slips into the template fails here just as
    // the loss of the damage component would.
    EXPECT_EQ(components_of(d), std::set<std::string>{"damage"});
    EXPECT_TRUE(d->extra.empty());
    const Damage& r = *d->damage;
    EXPECT_EQ(r.damage_type, DAMAGE_TRUE);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.reduce_armor, 0);
    EXPECT_EQ(r.reduce_magic_armor, 0);
    EXPECT_EQ(r.damage_result, 0u);
    // These fields have to be unset in a fresh record, so that whoever fills in a damage entity
    // starts with no target, source, sound or pop left over from the template.
    EXPECT_FALSE(r.sfx || r.pop_chance || r.pop_conds || r.target_id || r.source_id || r.damage_applied ||
                 r.xp_dest_id || r.xp_gain_factor);
    EXPECT_TRUE(r.pop.empty());
    EXPECT_FALSE(r.track_kills || r.track_damage);
}

// The catalogue's values, read back from created entities by property path.
TEST_F(TemplateCatalogue, UnitAndTowerValuesReadBack) {
    // One row means: create an entity of template t, read path from it, and compare the result
    // with want. Because want is a Value, numbers, flags, strings, vectors and lists can share one
    // table.
    struct Case {
        const char* t;
        const char* path;
        Value want;
    };
    // Indexes in the paths count from 1, so sprites[1] is the first sprite. Several wants are
    // written as the sum they come from: the knight's cooldown 1 + 11.0 / 30 is about 1.367, and
    // the militia's marker offset 8 - 0.17 * 52 is -0.84. Militia, footmen and knight form a base
    // with two derived templates, and their hp_max of 50, 100 and 150 shows that each derivative
    // keeps its own value. For tower_build, the build_duration and the time of the second tween
    // key are both 0.8 and have to change together.
    const Case cases[] = {
        {"soldier_knight", "health.hp_max", 150},
        {"soldier_knight", "health.armor", 0.3},
        {"soldier_knight", "regen.health", 10},
        {"soldier_knight", "regen.cooldown", 1},
        {"soldier_knight", "melee.attacks[1].cooldown", 1 + 11.0 / 30},
        {"soldier_knight", "melee.attacks[1].damage_min", 6},
        {"soldier_knight", "melee.attacks[1].damage_max", 10},
        {"soldier_knight", "melee.attacks[1].hit_time", 5.0 / 30},
        {"soldier_knight", "melee.attacks[1].sound", "MeleeSword"},
        {"soldier_knight", "melee.range", 60},
        {"soldier_knight", "motion.max_speed", 75},
        {"soldier_knight", "health.dead_lifetime", 10},
        {"soldier_knight", "render.sprites[1].prefix", "soldierknight"},
        {"soldier_knight", "info.portrait", "info_portraits_soldiers_0003"},
        {"soldier_footmen", "health.hp_max", 100},
        {"soldier_footmen", "health.armor", 0.15},
        {"soldier_footmen", "regen.health", 7},
        {"soldier_footmen", "melee.attacks[1].damage_min", 3},
        {"soldier_footmen", "melee.attacks[1].damage_max", 4},
        {"soldier_militia", "health.hp_max", 50},
        {"soldier_militia", "health.armor", 0},
        {"soldier_militia", "melee.attacks[1].cooldown", 1},
        {"soldier_militia", "melee.attacks[1].vis_bans", F_CLIFF},
        {"soldier_militia", "melee.attacks[1].vis_flags", F_BLOCK},
        {"soldier_militia", "unit.fade_time_after_death", 9},
        {"soldier_militia", "unit.fade_duration_after_death", 0.3},
        {"soldier_militia", "unit.marker_offset", vec(0, 8 - 0.17 * 52)},
        {"soldier_militia", "unit.mod_offset", vec(0, 21 - 0.17 * 52)},
        {"soldier_militia", "nav_rally.delay_max", 0.25},
        {"soldier_militia", "info.random_name_count", 40},
        {"soldier_militia", "info.random_name_format", "SOLDIER_RANDOM_%i_NAME"},
        {"soldier_militia", "health_bar.offset", vec(0, 25.16)},
        {"soldier", "vis.flags", F_FRIEND},
        {"enemy", "vis.flags", F_ENEMY},
        {"enemy", "unit.fade_time_after_death", 3},
        {"enemy", "unit.fade_duration_after_death", 0.3},
        {"enemy", "sound_events.death", "DeathHuman"},
        {"enemy", "render.sprites[1].angles_stickiness.walk", 10},
        {"boss", "vis.flags", F_ENEMY | F_BOSS},
        {"hero", "vis.flags", F_HERO | F_FRIEND},
        {"hero", "vis.bans", F_POLYMORPH | F_DISINTEGRATED | F_CANNIBALIZE | F_SKELETON},
        {"hero", "regen.last_hit_standoff_time", 1},
        {"hero", "health_bar.hidden", true},
        {"hero", "ui.z", 2},
        {"tower", "tower.level", 1},
        {"tower", "render.sprites[1].z", Z_TOWER_BASES},
        {"tower", "sound_events.sell", "GUITowerSell"},
        {"tower", "editor.props",
         list({list({"tower.terrain_style", PT_NUMBER}), list({"tower.default_rally_pos", PT_COORDS}),
               list({"tower.holder_id", PT_STRING}), list({"ui.nav_mesh_id", PT_STRING}),
               list({"editor.game_mode", PT_NUMBER})})},
        {"tower_build", "tower.type", "build_animation"},
        {"tower_build", "build_duration", 0.8},
        {"tower_build", "render.sprites[4].name", "buildbar"},
        {"tower_build", "render.sprites[4].anchor", vec(0, 0.5)},
        {"tower_build", "tween.props[1].sprite_id", 4},
        {"tower_build", "tween.props[1].keys[2]", key(0.8, vec(1, 1))},
    };
    for (const Case& c : cases) {
        EntityPtr e = stage.db.create_entity(c.t);
        // The assertion ends the test at the first template that cannot be created, since the next
        // line needs the entity. A wrong value is a mere EXPECT, so the remaining rows still run
        // and one pass reports every wrong value.
        ASSERT_TRUE(e) << c.t;
        EXPECT_EQ(show(at(e, c.path)), show(c.want)) << c.t << " " << c.path;
    }
    // The militia's own fields sit on its info record, not on the component's schema.
    EXPECT_FALSE(schema_of<Info>().find("random_name_count"));
}

// A sample of the other families' values, where a slip would change play.
TEST_F(TemplateCatalogue, FamilyValuesReadBack) {
    // Rows work as in the unit and tower test: template, path, wanted value.
    struct Case {
        const char* t;
        const char* path;
        Value want;
    };
    // Many rows pair a base with a derivative to show that an override took effect: mod_poison
    // never kills while mod_pestilence, built on it, does, and bolt_enemy wants an empty
    // pop_conds. Times given in frames appear as seconds, so frames(3) on mod_poison is 0.1 and
    // frames(10) on mod_slow_virura is 10.0 / 30. The bomb's rotation_speed is 600 degrees in
    // radians, about 10.47. In tint_color[2] the index picks 234.0 / 255, the second of the four
    // numbers in the template. The wave flag's line is drawn one step below its first sprite,
    // hence Z_OBJECTS - 1.
    const Case cases[] = {
        {"arrow", "bullet.flight_time", 22.0 / 30},
        {"arrow", "bullet.hit_distance", 22},
        {"arrow", "bullet.pop_conds", DR_KILL},
        {"arrow_legionnaire", "bullet.damage_max", 30},
        {"bomb", "bullet.rotation_speed", 600 * 3.14159265358979323846 / 180},
        {"bomb", "bullet.damage_radius", 62.4},
        {"bomb", "sound_events.hit_water", "RTWaterExplosion"},
        {"bomb_black", "bullet.align_with_trajectory", true},
        {"bomb_black", "bullet.damage_radius", 67.2},
        {"bomb_dynamite", "bullet.align_with_trajectory", false},
        {"bolt_enemy", "bullet.damage_type", DAMAGE_PHYSICAL},
        {"bolt_enemy", "bullet.pop_conds", Value()},
        {"bolt_enemy", "bullet.max_speed", 300},
        {"power_fireball", "bullet.max_speed", 450},
        {"mod_blood", "dps.damage_inc", 15},
        {"mod_poison", "dps.kill", false},
        {"mod_poison", "dps.damage_every", 0.1},
        {"mod_pestilence", "dps.kill", true},
        {"mod_slow_virura", "modifier.duration", 10.0 / 30},
        {"mod_teleport", "modifier.resets_same", false},
        {"mod_teleport", "hold_time", 0.3},
        {"decal_freeze_enemy", "shader_args.tint_color[2]", 234.0 / 255},
        {"lava", "aura.vis_bans", F_FRIEND | F_FLYING},
        {"aura_screen_shake", "aura.amplitude", 1},
        {"power_scorched_earth", "tween.props[2].loop", true},
        {"power_scorched_earth", "render.sprites[2].z", Z_DECALS},
        {"fx_fade", "tween.props[1].keys[2]", key(1.5, 0)},
        {"fx_enemy_desintegrate", "render.sprites[1].size_names", list({"small", "small", "big"})},
        {"fx_explosion_small", "render.sprites[1].name", "big"},
        {"fx_explosion_small", "render.sprites[1].scale", vec(0.9, 0.9)},
        {"fx_bleeding", "render.sprites[1].use_blood_color", true},
        {"fx_blood_splat", "use_blood_color", true},
        {"fx_coin_jump", "tween.props[1].keys[3]", key(0.8, 0)},
        {"fx_coin_shower", "coin_delay", 5.0 / 30},
        {"pop", "pop_y_offset", 30},
        {"pop_kapow", "pop_y_offset", 40},
        {"pop_splat", "pop_over_target", true},
        {"pop", "render.sprites[1].hidden", false},
        {"decal_bomb_crater", "tween.props[1].keys[2]", key(2.5, 0)},
        {"decal_defend_point", "tween.props[1].sprite_id", 2},
        {"decal_defend_point", "editor.exit_id", 1},
        {"decal_rally_range", "render.sprites[4].scale", vec(-1, -1)},
        {"decal_tower_range", "render.sprites[3].name", "range_circle"},
        {"clickable_hover_controller", "render.sprites[1].z", 1299},
        {"editor_wave_flag", "render.sprites[3].z", Z_OBJECTS - 1},
        {"editor_wave_flag", "editor.len", 240},
        {"debug_damage_text", "texts.list[1].font_name", "hud"},
    };
    for (const Case& c : cases) {
        // Each row creates its own entity, so rows can be added, dropped or reordered without
        // affecting one another.
        EntityPtr e = stage.db.create_entity(c.t);
        ASSERT_TRUE(e) << c.t;
        EXPECT_EQ(show(at(e, c.path)), show(c.want)) << c.t << " " << c.path;
    }
}

// Compares the two templates as whole records instead of field by field, so a value later given to
// hero's derivative alone shows up without a new check. The parts that must differ are levelled
// out first.
TEST_F(TemplateCatalogue, StageHeroEqualsHeroButForItsMark) {
    EntityPtr hero = stage.db.create_entity("hero");
    EntityPtr stage_hero = stage.db.create_entity("stage_hero");
    ASSERT_TRUE(hero && stage_hero);
    EXPECT_FALSE(hero->hero->stage_hero);
    // The mark is the one intended difference, so it is cleared on the second entity. This has to
    // come before record_to_table, which turns the record as it then stands into the table being
    // compared.
    stage_hero->hero->stage_hero = false;
    TablePtr a = record_to_table(schema_of<Entity>(), hero.get());
    TablePtr b = record_to_table(schema_of<Entity>(), stage_hero.get());
    // Two entities from one registry have different ids, and each records the name of its own
    // template. Both fields are emptied on both sides; otherwise the texts could never match.
    a->set("id", Value());
    b->set("id", Value());
    a->set("template_name", Value());
    b->set("template_name", Value());
    EXPECT_EQ(show(a), show(b));
}

// Values that depend on the build target: desktop is also the unset target's.
TEST(TemplateTargets, ClickRectanglesAndPortraitsFollowTheTarget) {
    // Each row brings its own registration function, which sets the target and then registers the
    // whole catalogue for it.
    struct Case {
        Registration registration;
        const char* t;
        const char* path;
        Value want;
    };
    // The wanted rectangles pass through Codec<Rect>::get so that they have the same Value form as
    // the one read from the entity. The militia's 20 by 25 area grows to 40 by 40 on the phone and
    // stays as it is on the console. The knight's phone row checks that the derivative ends up
    // with the militia's enlarged area, and the boss has the same 40 by 90 area with and without a
    // target.
    const Case cases[] = {
        {&register_framework_templates, "soldier_militia", "ui.click_rect", Codec<Rect>::get(rect(-10, -2, 20, 25))},
        {&register_phone_templates, "soldier_militia", "ui.click_rect", Codec<Rect>::get(rect(-20, -5, 40, 40))},
        {&register_console_templates, "soldier_militia", "ui.click_rect", Codec<Rect>::get(rect(-10, -2, 20, 25))},
        {&register_phone_templates, "soldier_knight", "ui.click_rect", Codec<Rect>::get(rect(-20, -5, 40, 40))},
        {&register_framework_templates, "unit", "ui.click_rect", Codec<Rect>::get(rect(-15, 0, 30, 30))},
        {&register_phone_templates, "unit", "ui.click_rect", Codec<Rect>::get(rect(-20, -5, 40, 40))},
        {&register_phone_templates, "hero", "ui.click_rect", Codec<Rect>::get(rect(-35, -15, 70, 70))},
        {&register_phone_templates, "enemy", "ui.click_rect", Codec<Rect>::get(rect(-25, -10, 50, 50))},
        {&register_phone_templates, "boss", "ui.click_rect", Codec<Rect>::get(rect(-20, -5, 40, 90))},
        {&register_framework_templates, "boss", "ui.click_rect", Codec<Rect>::get(rect(-20, -5, 40, 90))},
        {&register_phone_templates, "soldier_footmen", "info.portrait", "portraits_sc_0002"},
        {&register_console_templates, "soldier_footmen", "info.portrait", "info_portraits_soldiers_0002"},
    };
    for (const Case& c : cases) {
        // The target takes effect while the templates register, so a row needs a registry of its
        // own; changing the target on a shared stage would not test the choice made at
        // registration.
        TestStage stage{{&register_components, c.registration}, /*allow_unbound_hooks=*/true};
        EntityPtr e = stage.db.create_entity(c.t);
        ASSERT_TRUE(e) << c.t;
        EXPECT_EQ(show(at(e, c.path)), show(c.want)) << c.t << " " << c.path;
    }
}

// A build whose features hide pops registers every pop hidden; they are
// still registered with the same bounce.
TEST(TemplatePops, FeatureSwitchHidesEveryPop) {
    TestStage stage{{&register_components, &register_hidden_pop_templates}, /*allow_unbound_hooks=*/true};
    std::size_t pops = 0;
    // The pattern is anchored at the start of the name, and the loop takes its names from the
    // registry, so a new pop template is checked as soon as it is registered.
    for (const std::string& name : stage.db.search_entity("^pop")) {
        EntityPtr e = stage.db.create_entity(name);
        ASSERT_TRUE(e) << name;
        EXPECT_TRUE(sprite(*e).hidden) << name;
        // Hiding changes the sprite and must leave the tween alone: the six keys of the bounce are
        // expected whether or not the pop is shown.
        EXPECT_EQ(tween_prop(*e).keys.size(), 6u) << name;
        ++pops;
    }
    // The base template pop and its 20 derivatives make 21. Without this count the test would pass
    // on an empty search result, as the loop would have nothing to check.
    EXPECT_EQ(pops, 21u);
}

// --- Binding

int g_fixture_inserts = 0;
// The binding test compares this function's address with the hook that the enemy template ended up
// with. Its true result accepts the entity, where the wave flag's hook further down returns false
// to refuse it.
bool fixture_insert(const EntityPtr&, Store&, MainScript&) {
    ++g_fixture_inserts;
    return true;
}
// An update hook is a coroutine, unlike the insert hook, which is a plain function. The co_return
// is what makes this body a coroutine; it finishes without ever waiting. The entity comes by
// value, so the coroutine's frame owns a copy of the pointer, while the store is a reference and
// has to outlive the task.
Task<> fixture_update(EntityPtr, Store&, Ref<MainScript>) {
    co_return;
}
TablePtr fixture_info(const EntityPtr&, const Store&) {
    return Table::make();
}

// Fills just part of the table on purpose. The enemy template draws on two records, enemy_basic
// and enemy_mixed, and soldier_barrack gets an update but no insert, remove or get_info, which
// lets the test see what a partly filled record leaves behind.
void register_fixture_behaviours(EntityDb& db) {
    db.scripts()["enemy_basic"].insert = fixture_insert;
    db.scripts()["enemy_basic"].get_info = fixture_info;
    db.scripts()["enemy_mixed"].update = fixture_update;
    db.scripts()["soldier_barrack"].update = fixture_update;
}

// The routines are those the table held when the templates registered.
TEST(TemplateBinds, HooksComeFromTheTableAtRegistration) {
    // The behaviours are listed ahead of the templates. In the reverse order the hooks would be
    // looked up before the fixtures are in the table, and the checks for bound routines would
    // fail.
    TestStage stage{{&register_components, &register_fixture_behaviours, &register_framework_templates},
                    /*allow_unbound_hooks=*/true};
    EntityPtr enemy = stage.db.create_entity("enemy");
    EXPECT_EQ(enemy->main_script->insert, &fixture_insert);
    EXPECT_EQ(enemy->main_script->update, &fixture_update);
    // The enemy template names no remove hook, so the field stays null even though its other hooks
    // are bound.
    EXPECT_EQ(enemy->main_script->remove, nullptr);
    EXPECT_EQ(enemy->info->fn, &fixture_info);
    // A boss binds no behaviour: it neither inserts nor walks by itself.
    EntityPtr boss = stage.db.create_entity("boss");
    EXPECT_EQ(boss->main_script->insert, nullptr);
    EXPECT_EQ(boss->main_script->update, nullptr);
    // The boss shares the enemy's info routine although it has no insert or update, so the info
    // function is bound separately from the main script.
    EXPECT_EQ(boss->info->fn, &fixture_info);
    // A record with some hooks leaves the others empty; derived templates
    // inherit what their base bound.
    EntityPtr knight = stage.db.create_entity("soldier_knight");
    // The update is bound on soldier_militia, the knight's base, and arrives here by inheritance.
    // The militia also names soldier_barrack.insert and soldier_barrack.get_info, which the
    // fixtures leave empty, so both of those fields are null on the knight too.
    EXPECT_EQ(knight->main_script->update, &fixture_update);
    EXPECT_EQ(knight->main_script->insert, nullptr);
    EXPECT_EQ(knight->info->fn, nullptr);
}

// The record exists but has an update alone, so that "fixture_walker.insert" can serve as the case
// of a known record without the named hook.
void register_walker_record(EntityDb& db) {
    db.scripts()["fixture_walker"].update = fixture_update;
}
void register_binding_templates(EntityDb& db) {
    // The catalogue is built straight on the registry, without the framework's templates, so the
    // list of unbound hooks contains nothing but what the two fixtures below cause.
    Catalogue c(db, TemplateOptions{});
    c.t("fixture_bound").comps({"main_script"}).main_script({"fixture_walker.update"});
    // Of the five names bound here just fixture_walker.update exists. The others cover both ways
    // to fail, a record without that hook and a record that does not exist, across main_script,
    // info and editor_script.
    c.t("fixture_unbound")
        .comps({"main_script", "info", "editor_script"})
        .main_script({"fixture_walker.update", "fixture_walker.insert", "no_such_record.remove"})
        .info_fn("fixture_walker.get_info")
        .editor_script({"no_such_record.editor_insert"});
}

// A hook bound by a name that no record provides (a missing record, or a
// record without that hook) fails the load, which names each one; a
// registry that allows them loads, binds the rest and lists them.
TEST(TemplateBinds, HooksNoRecordProvidesFailTheLoadNamingEach) {
    // The vectors are compared in order, so this also fixes the order of the report: main script,
    // info function, editor script, as the template binds them. fixture_walker.update is absent
    // because it was found. The last row shows that a hook called editor_insert lands in the field
    // editor_script.insert.
    const std::vector<UnboundHook> expected{
        {"fixture_unbound", "main_script.insert", "fixture_walker.insert"},
        {"fixture_unbound", "main_script.remove", "no_such_record.remove"},
        {"fixture_unbound", "info.fn", "fixture_walker.get_info"},
        {"fixture_unbound", "editor_script.insert", "no_such_record.editor_insert"},
    };
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        // The refused run logs errors by design, so output to stderr is off and a sink collects
        // the messages for the checks. The hub is declared ahead of the registry that is given it,
        // and is therefore destroyed after it.
        LogHub hub{LogOptions{.to_stderr = false}};
        auto capture = std::make_shared<CaptureSink>();
        hub.add_sink(capture);
        EntityDb db(hub, {&register_components, &register_walker_record, &register_binding_templates});
        // Has to be set before load(), which is where unbound hooks are either let through or
        // turned into an exception.
        db.allow_unbound_hooks = allowed;
        std::string message;
        try {
            // The exception is caught here so that the state of the registry can be examined after
            // a refused load as well. If nothing is thrown, message stays empty, which is what the
            // allowed run expects.
            db.load();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // Checked in both runs: the flag decides whether the load fails, not whether the unbound
        // hooks are recorded.
        EXPECT_EQ(db.unbound_hooks(), expected);
        // Even after a refused load the template with a valid hook can be created and has its
        // routine, so one template's unbound hooks do not undo the binding of another.
        EXPECT_EQ(db.create_entity("fixture_bound")->main_script->update, &fixture_update);
        if (allowed) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(capture->texts(LogLevel::error), std::vector<std::string>{});
            continue;
        }
        // One error is logged per unbound hook, while the single exception gathers them all in its
        // message.
        EXPECT_EQ(capture->texts(LogLevel::error).size(), expected.size());
        for (const UnboundHook& u : expected) {
            // For the first expected hook the text looked for is "fixture_unbound
            // main_script.insert = fixture_walker.insert": template, field and hook name, enough
            // to find the line to correct.
            EXPECT_NE(message.find(u.template_name + " " + u.field + " = " + u.hook), std::string::npos) << message;
        }
    }
}

// The insert hook is a plain function with no access to the test's local variables, so it reports
// through this global list.
std::vector<std::string> g_entrances;
bool fixture_wave_flag_insert(const EntityPtr& self, Store&, MainScript&) {
    // The id is stored as its notation text, which is why the test compares with "2" and "1" and
    // not with numbers.
    g_entrances.push_back(show(self->editor->extra.get("path_id")));
    // A false result refuses the insertion: the hook has done its work by noting the entrance, and
    // the entity must not enter the world.
    return false;
}
void register_wave_flag_behaviour(EntityDb& db) {
    db.scripts()["editor_wave_flag"].insert = fixture_wave_flag_insert;
}

// A wave flag's insertion records its entrance and refuses the entity.
TEST(TemplateBinds, WaveFlagsRegisterAndRefuseInsertion) {
    TestStage stage{{&register_components, &register_wave_flag_behaviour, &register_framework_templates},
                    /*allow_unbound_hooks=*/true};
    // The main script system is the only one started, as it is the one that calls insert hooks;
    // nothing else can add or remove entities during the tick.
    stage.start(SystemTable{{"main_script", make_main_script_system(stage.hub)}}, {"main_script"});
    // The list is global and outlives a single run of the test, so entries from an earlier run in
    // the same process have to go first.
    g_entrances.clear();
    EntityPtr second = stage.spawn("editor_wave_flag");
    // The id is changed after spawn() and still reaches the hook, because a spawned entity waits
    // for the next tick to be inserted. The other flag keeps the template's default path_id of 1.
    second->editor->extra.set("path_id", 2);
    EntityPtr first = stage.spawn("editor_wave_flag");
    stage.ticks(1);
    // The flags are inserted in the order in which they were spawned, not by path_id: the one with
    // id 2 was spawned first and is recorded first.
    EXPECT_EQ(g_entrances, (std::vector<std::string>{"2", "1"}));
    EXPECT_FALSE(stage.in_world(first));
    EXPECT_FALSE(stage.in_world(second));
    EXPECT_TRUE(stage.store.entities.empty());
}

TEST(TemplateBinds, EachBindNamesItsField) {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db(hub, {&register_components});
    // The components are loaded on their own and the templates are registered by a direct call
    // afterwards. That form takes a list to which each bind is added, and since load() does not
    // run again, hooks without a behaviour cannot fail the test.
    db.load();
    std::vector<HookBind> binds;
    register_framework_templates(db, TemplateOptions{}, &binds);
    auto find = [&](std::string_view t, std::string_view field) {
        auto it = std::find_if(binds.begin(), binds.end(),
                               [&](const HookBind& b) { return b.template_name == t && b.field == field; });
        return it == binds.end() ? std::string("<none>") : it->hook;
    };
    // The field is not always spelled like the hook. Here the routine editor_update goes to the
    // field update of editor_script, and further down can_select_point goes to a field ending in
    // _fn. A template can also mix records: mod_slow removes itself with its own routine but
    // updates with that of mod_track_target.
    EXPECT_EQ(find("editor_wave_flag", "editor_script.update"), "editor_wave_flag.editor_update");
    EXPECT_EQ(find("mod_slow", "main_script.update"), "mod_track_target.update");
    EXPECT_EQ(find("mod_slow", "main_script.remove"), "mod_slow.remove");
    EXPECT_EQ(find("power_fireball_control", "user_selection.can_select_point_fn"),
              "power_fireball_control.can_select_point");
    EXPECT_EQ(find("soldier_militia", "info.fn"), "soldier_barrack.get_info");
    EXPECT_EQ(find("clickable_hover_circle_controller", "main_script.remove"), "clickable_hover_controller.remove");
}

// Every bind the base catalogue makes, as the game's design lists it:
// a bind missing, extra, on the wrong field or to the wrong routine shows.
TEST(TemplateBinds, EveryBindIsOneOfTheGameDesign) {
    // Each row is template, field and hook. A derived template has rows only for binds it makes
    // itself: soldier_knight is absent because it inherits the militia's, while bolt_enemy is
    // listed because it replaces both hooks of bolt. When a template gains, loses or renames a
    // hook, its row here has to change with it.
    const std::set<std::tuple<std::string, std::string, std::string>> expected = {
        {"soldier_militia", "info.fn", "soldier_barrack.get_info"},
        {"soldier_militia", "main_script.insert", "soldier_barrack.insert"},
        {"soldier_militia", "main_script.update", "soldier_barrack.update"},
        {"soldier_militia", "main_script.remove", "soldier_barrack.remove"},
        {"hero", "main_script.insert", "hero_basic.insert"},
        {"enemy", "info.fn", "enemy_basic.get_info"},
        {"enemy", "main_script.insert", "enemy_basic.insert"},
        {"enemy", "main_script.update", "enemy_mixed.update"},
        {"boss", "info.fn", "enemy_basic.get_info"},
        {"tower", "info.fn", "tower_common.get_info"},
        {"tower", "editor_script.insert", "editor_tower.insert"},
        {"tower", "editor_script.remove", "editor_tower.remove"},
        {"tower_build", "main_script.update", "tower_build.update"},
        {"arrow", "main_script.insert", "arrow.insert"},
        {"arrow", "main_script.update", "arrow.update"},
        {"shotgun", "main_script.insert", "shotgun.insert"},
        {"shotgun", "main_script.update", "shotgun.update"},
        {"bomb", "main_script.insert", "bomb.insert"},
        {"bomb", "main_script.update", "bomb.update"},
        {"bolt", "main_script.insert", "bolt.insert"},
        {"bolt", "main_script.update", "bolt.update"},
        {"bolt_enemy", "main_script.insert", "bolt_enemy.insert"},
        {"bolt_enemy", "main_script.update", "bolt_enemy.update"},
        {"mod_blood", "main_script.insert", "mod_dps.insert"},
        {"mod_blood", "main_script.update", "mod_dps.update"},
        {"mod_poison", "main_script.insert", "mod_dps.insert"},
        {"mod_poison", "main_script.update", "mod_dps.update"},
        {"mod_lava", "main_script.insert", "mod_dps.insert"},
        {"mod_lava", "main_script.update", "mod_dps.update"},
        {"mod_slow", "main_script.insert", "mod_slow.insert"},
        {"mod_slow", "main_script.remove", "mod_slow.remove"},
        {"mod_slow", "main_script.update", "mod_track_target.update"},
        {"mod_stun", "main_script.insert", "mod_stun.insert"},
        {"mod_stun", "main_script.update", "mod_stun.update"},
        {"mod_stun", "main_script.remove", "mod_stun.remove"},
        {"mod_track_target_fx", "main_script.insert", "mod_track_target.insert"},
        {"mod_track_target_fx", "main_script.update", "mod_track_target.update"},
        {"mod_damage", "main_script.insert", "mod_damage.insert"},
        {"mod_teleport", "main_script.queue", "mod_teleport.queue"},
        {"mod_teleport", "main_script.dequeue", "mod_teleport.dequeue"},
        {"mod_teleport", "main_script.insert", "mod_teleport.insert"},
        {"mod_teleport", "main_script.update", "mod_teleport.update"},
        {"mod_teleport", "main_script.remove", "mod_teleport.remove"},
        {"mod_freeze", "main_script.insert", "mod_freeze.insert"},
        {"mod_freeze", "main_script.update", "mod_freeze.update"},
        {"mod_freeze", "main_script.remove", "mod_freeze.remove"},
        {"mod_polymorph", "main_script.insert", "mod_polymorph.insert"},
        {"lava", "main_script.insert", "aura_apply_mod.insert"},
        {"lava", "main_script.update", "aura_apply_mod.update"},
        {"tunnel", "main_script.update", "tunnel.update"},
        {"aura_screen_shake", "main_script.update", "aura_screen_shake.update"},
        {"power_scorched_water", "main_script.update", "aura_apply_damage.update"},
        {"power_fireball_control", "main_script.update", "power_fireball_control.update"},
        {"power_fireball_control", "user_selection.can_select_point_fn", "power_fireball_control.can_select_point"},
        {"power_fireball", "main_script.update", "power_fireball.update"},
        {"power_reinforcements_control", "main_script.insert", "power_reinforcements_control.insert"},
        {"power_reinforcements_control", "user_selection.can_select_point_fn", "power_reinforcements_control.can_select_point"},
        {"decal_delayed_play", "main_script.update", "delayed_play.update"},
        {"decal_delayed_click_play", "main_script.update", "delayed_play.update"},
        {"decal_click_play", "main_script.update", "click_play.update"},
        {"decal_click_pause", "main_script.update", "click_pause.update"},
        {"decal_sequence", "main_script.update", "sequence.update"},
        {"decal_delayed_sequence", "main_script.update", "delayed_sequence.update"},
        {"decal_defend_point", "main_script.insert", "decal_defend_point.insert"},
        {"entity_marker_controller", "main_script.insert", "entity_marker_controller.insert"},
        {"entity_marker_controller", "main_script.update", "entity_marker_controller.update"},
        {"clickable_hover_controller", "main_script.insert", "clickable_hover_controller.insert"},
        {"clickable_hover_controller", "main_script.update", "clickable_hover_controller.update"},
        {"clickable_hover_controller", "main_script.remove", "clickable_hover_controller.remove"},
        {"clickable_hover_circle_controller", "main_script.insert", "clickable_hover_controller.insert"},
        {"clickable_hover_circle_controller", "main_script.update", "clickable_hover_controller.update"},
        {"clickable_hover_circle_controller", "main_script.remove", "clickable_hover_controller.remove"},
        {"decal_path_marching_ant", "main_script.insert", "decal_path_marching_ant.insert"},
        {"decal_path_marching_ant", "main_script.update", "decal_path_marching_ant.update"},
        {"path_marching_ants_controller", "main_script.update", "path_marching_ants_controller.update"},
        {"fx_coin_shower", "main_script.update", "fx_coin_shower.update"},
        {"mega_spawner", "main_script.insert", "mega_spawner.insert"},
        {"mega_spawner", "main_script.update", "mega_spawner.update"},
        {"mega_spawner", "editor_script.insert", "editor_mega_spawner.insert"},
        {"mega_spawner", "editor_script.remove", "editor_mega_spawner.remove"},
        {"background_sounds", "main_script.update", "background_sounds.update"},
        {"editor_wave_flag", "main_script.insert", "editor_wave_flag.insert"},
        {"editor_wave_flag", "editor_script.update", "editor_wave_flag.editor_update"},
        {"editor_rally_point", "editor_script.update", "editor_rally_point.update"},
        {"editor_rally_point", "editor_script.remove", "editor_rally_point.remove"},
    };
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db(hub, {&register_components});
    db.load();
    std::vector<HookBind> binds;
    // Default options are passed explicitly, so the binds are those of a registration with no
    // target or feature chosen by the test. No behaviour is needed, because the list records the
    // names asked for, whether or not a routine exists.
    register_framework_templates(db, TemplateOptions{}, &binds);
    std::set<std::tuple<std::string, std::string, std::string>> made;
    // Turning the list into a set drops the order of registration, so moving templates around
    // within the catalogue does not disturb the comparison.
    for (const HookBind& b : binds) made.emplace(b.template_name, b.field, b.hook);
    // The comparison runs in both directions, and each difference gets its own message. If
    // mod_slow bound its update to mod_slow.update, this loop would report that
    // mod_track_target.update is lacking, and the next one would report the unlisted bind.
    for (const auto& [t, field, hook] : expected) {
        EXPECT_TRUE(made.count({t, field, hook})) << t << " " << field << " should bind " << hook;
    }
    for (const auto& [t, field, hook] : made) {
        EXPECT_TRUE(expected.count({t, field, hook})) << t << " " << field << " binds " << hook << ", which the design table does not list";
    }
}

}  // namespace
}  // namespace zq
