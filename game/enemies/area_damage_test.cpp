/*
 * Checks the area blast at three levels: the damage formula and the list of modifiers as plain
 * functions, blasts on made-up templates in a small scene, and auras from the game's own templates
 * with its balance values. The scene tests place units at chosen distances, run a few ticks, then
 * compare lost health, count modifiers by target and make sure the aura is gone. The last test
 * covers the insertion test for easter eggs with its switch off and on.
 */
#include "game/enemies/area_damage.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;

// Stand-ins: no template of the game's data binds a mod beside a mods list,
// an area that hits enemies and soldiers alike, or an easter egg today.
void blast_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_blast", "aura")
        .set([](Entity& e) {
            // With this radius a horizontal offset in hundredths is the distance factor itself,
            // and the damage below has a spread of 20.
            e.aura->radius = 100;
            e.aura->damage_min = 10;
            e.aura->damage_max = 30;
            e.aura->damage_type = DAMAGE_PHYSICAL;
        })
        .main_script({"aura_utils.update"});
    // The two modifiers carry nothing but a duration, since the tests only count how many were
    // made.
    c.t("t_mark", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
    c.t("t_burn", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
    c.t("t_egg", "decal").comps({"main_script"}).main_script({"decal_utils.insert"});
}

TEST(AreaDamage, ValueFallsFromTheCentreToTheEdgeAndTheFactorRoundsUp) {
    struct Case {
        const char* name;
        double damage_min, damage_max, dist_factor;
        bool full;
        std::optional<double> damage_factor;
        double expected;
    };
    // At factor 0.45 the value is 30 - 20 x 0.45 = 21. The last case has no spread, so only the
    // factor is at work: 7 x 1.5 = 10.5, rounded up to 11.
    const Case cases[] = {
        {"centre", 10, 30, 0, false, {}, 30},
        {"edge", 10, 30, 1, false, {}, 10},
        {"between, rounded down", 10, 30, 0.45, false, {}, 21},
        {"full damage far out", 10, 30, 0.9, true, {}, 30},
        {"factor rounds up", 7, 7, 0, false, 1.5, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(area_damage_value(c.damage_min, c.damage_max, c.dist_factor, c.full, c.damage_factor), c.expected);
    }
}

// The exalted blades' smoke puts every modifier of its list on what it
// covers, each as its own bans allow: an enemy gets the dodge and cannot be
// picked, a soldier only cannot be picked.
TEST(AreaDamage, TheModsOfAnAreasListAreAllPutOn) {
    GameEnemyScene s;
    // Both units stand 20 from the smoke's centre, one on each side, so a difference between them
    // comes from the bans and not from the distance.
    EntityPtr soldier = s.unit_at("scene_soldier", {320, 300});
    EntityPtr enemy = s.unit_at("scene_enemy", {280, 300});
    s.b.spawn_at("aura_exalted_shadow_blades_smoke", {300, 300});
    s.run(0.5);
    const struct {
        const char* mod;
        std::size_t on_enemy, on_soldier;
    } cases[] = {{"mod_exalted_shadow_blades_smoke", 1, 0}, {"mod_exalted_shadow_blades_smoke_make_unselectable", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod);
        std::size_t on_enemy = 0;
        std::size_t on_soldier = 0;
        for (const EntityPtr& m : s.b.made(c.mod)) {
            // Adding the comparison counts one for each modifier whose target matches.
            on_enemy += m->modifier->target_id == enemy->id;
            on_soldier += m->modifier->target_id == soldier->id;
        }
        EXPECT_EQ(on_enemy, c.on_enemy);
        EXPECT_EQ(on_soldier, c.on_soldier);
    }
}

// The game's one-shot blast, the demon lord's fall: every soldier in its
// reach is hit once, harder near the centre; enemies and soldiers beyond
// are spared; the blast leaves at once, also when it finds nobody.
TEST(AreaDamage, HitsEverySoldierInReachOnceAndLeaves) {
    GameEnemyScene s;
    // Reads the numbers from the balance data, so the test keeps holding when they are tuned.
    const auto record = [](const char* key) {
        return enemy_test::balance(std::string("enemies.demons.demon_lord.death_explosion.") + key);
    };
    const double reach = record("damage_radius");
    const Vec2 at{300, 300};
    EntityPtr centre = s.unit_at("scene_soldier", at);
    // Offset along x only, so the distance factor is exactly the share of the reach, 0.4.
    EntityPtr between = s.unit_at("scene_soldier", at + Vec2{reach * 0.4, 0});
    EntityPtr beyond = s.unit_at("scene_soldier", at + Vec2{reach + 10, 0});
    // Nearly at the centre, so only the kind of unit can spare it.
    EntityPtr enemy = s.unit_at("scene_enemy", at + Vec2{5, 0});
    EntityPtr blast = s.b.spawn_at("aura_demon_lord_death_explosion", at);
    s.b.ticks(3);
    EXPECT_FALSE(s.b.in_world(blast));
    // Health that was never set counts as full, which makes the loss 0.
    const auto lost = [](const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); };
    EXPECT_EQ(lost(centre), record("damage_max"));
    // The expected value comes from the same formula the blast uses, so this line checks the
    // distance factor and the balance values that go into it.
    EXPECT_EQ(lost(between), area_damage_value(record("damage_min"), record("damage_max"), 0.4, false, {}));
    EXPECT_LT(lost(between), lost(centre));
    EXPECT_EQ(lost(beyond), 0);
    EXPECT_EQ(lost(enemy), 0);
    // More ticks would show a second hit if the blast repeated.
    s.b.ticks(3);
    EXPECT_EQ(lost(centre), record("damage_max"));  // once

    EntityPtr empty = s.b.spawn_at("aura_demon_lord_death_explosion", {900, 100});
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(empty));
}

TEST(AreaDamage, AModAndAModsListAreJoinedAsAList) {
    Aura a;
    a.mod = Name("t_mark");
    a.extra.set("mods", Value(Table::make({"t_burn", "t_mark"})));
    // The single mod comes first, then the list in its order; t_mark is in both and so appears
    // twice.
    EXPECT_EQ(area_mod_names(a), (std::vector<Name>{Name("t_mark"), Name("t_burn"), Name("t_mark")}));
    Aura only_list;
    only_list.extra.set("mods", Value(Table::make({"t_burn"})));
    EXPECT_EQ(area_mod_names(only_list), std::vector<Name>{Name("t_burn")});
}

TEST(AreaDamage, HitsEveryTargetOnceWithItsModsAndLeaves) {
    EnemyScene s({&blast_templates});
    EntityPtr near = s.unit_at("scene_enemy", {300, 300});
    EntityPtr soldier = s.unit_at("scene_soldier", {340, 300});
    EntityPtr far = s.unit_at("scene_enemy", {600, 300});
    // Created by hand instead of spawned, so that the position and modifiers can be set before the
    // entity is queued for insertion.
    EntityPtr blast = s.b.db().create_entity("t_blast");
    blast->pos->x = 300;
    blast->pos->y = 300;
    blast->aura->mod = Name("t_mark");
    blast->aura->extra.set("mods", Value(Table::make({"t_burn"})));
    s.b.stage.sim.queue_insert_entity(blast);
    s.b.ticks(3);
    EXPECT_FALSE(s.b.in_world(blast));
    // The enemy at the centre takes the full 30 out of 100.
    EXPECT_EQ(near->health->hp, 70);
    EXPECT_EQ(soldier->health->hp.value_or(1000), 1000 - 22);  // 30 - 20 x 0.4, rounded down
    // 300 away with a radius of 100, so it is not reached.
    EXPECT_EQ(far->health->hp.value_or(100), 100);
    // One for each of the two units hit. A blast that dropped either the mod or the list would
    // leave one of these counts at 0.
    EXPECT_EQ(s.b.made("t_mark").size(), 2u);
    EXPECT_EQ(s.b.made("t_burn").size(), 2u);

    // Nobody stands near this one; it must leave all the same.
    EntityPtr empty = s.b.db().create_entity("t_blast");
    empty->pos->x = 900;
    empty->pos->y = 100;
    s.b.stage.sim.queue_insert_entity(empty);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(empty));
}

TEST(CensorTest, AnEasterEggIsRefusedOnlyWhileTheSwitchIsOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        EnemyScene s({&blast_templates});
        // Set before the egg is placed, because the switch is read when the egg is inserted.
        s.store().services.features = Table::make_record({{"no_copyrighted_easter_eggs", on}});
        EntityPtr egg = s.unit_at("t_egg", {200, 200});
        s.b.ticks(1);
        EXPECT_EQ(s.b.in_world(egg), !on);
    }
}

}  // namespace
}  // namespace zq::game
