#include "game/enemies/exalted_shadows.hpp"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/script/ranges.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;

// The towers are the game's own, from its tower templates.
constexpr const char* k_tower = "tower_archers_lvl1";

constexpr const char* k_smoke = "aura_exalted_shadow_blades_smoke";
constexpr const char* k_puff = "decal_shadow_blades_smoke";
constexpr const char* k_unselectable = "mod_exalted_shadow_blades_smoke_make_unselectable";

double smokebomb(std::string_view key) {
    return enemy_test::balance(std::string("enemies.dark_army.exalted_shadow_blades.smokebomb.") + std::string(key));
}

// The game's smoke lays its puffs 10 units inside its edge, their loops
// started up to 30 frames early, and fades them out when it ends.
TEST(ExaltedSmoke, TheGamesSmokeSpreadsItsPuffsInsideTheShrunkenEllipseAndFadesThemAtTheEnd) {
    for (int clouds : {1, static_cast<int>(smokebomb("clouds"))}) {
        SCOPED_TRACE(clouds);
        GameEnemyScene s;
        EntityPtr smoke = s.b.db().create_entity(k_smoke);
        smoke->extra.set("amount_of_clouds", clouds);
        smoke->pos->x = 300;
        smoke->pos->y = 300;
        s.b.stage.sim.queue_insert_entity(smoke);
        s.b.ticks(1);
        const std::vector<EntityPtr> puffs = s.b.made(k_puff);
        ASSERT_EQ(puffs.size(), static_cast<std::size_t>(clouds));
        for (const EntityPtr& p : puffs) {
            EXPECT_TRUE(is_inside_ellipse(where(*p), {300, 300}, smokebomb("radius") - 10));
            const double early = (s.b.now() - p->render->sprites[0]->ts) * FPS;
            EXPECT_GE(early, -1e-9);
            EXPECT_LE(early, 30 + 1e-9);
        }
        s.run(smokebomb("duration") + 0.2);
        EXPECT_FALSE(s.b.in_world(smoke));
        for (const EntityPtr& p : puffs) EXPECT_TRUE(p->tween->reverse && p->tween->remove);
    }
}

// Inside the game's smoke towers cannot be clicked or picked, and the dead
// are reached too (their own insertion decides); once it is gone each
// switch is back as it was.
TEST(ExaltedSmoke, InTheGamesSmokeTowersAndTheDeadBecomeUnselectableUntilTheirOwnSwitchesReturn) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game});
    EntityPtr tower = s.unit_at(k_tower, {300, 300});
    tower->ui->can_hover = false;
    EntityPtr soldier = s.unit_at("scene_soldier", {320, 300});
    soldier->ui->can_hover = true;
    soldier->health->dead = true;
    EntityPtr outside = s.unit_at("scene_soldier", {500, 300});
    s.b.spawn_at(k_smoke, {300, 300});
    s.b.ticks(2);
    EXPECT_FALSE(tower->ui->can_click);
    EXPECT_FALSE(tower->ui->can_select);
    bool soldier_reached = false;
    for (const EntityPtr& m : s.b.made(k_unselectable)) {
        if (m->modifier->target_id == soldier->id) soldier_reached = true;
        EXPECT_NE(m->modifier->target_id, outside->id);
    }
    EXPECT_TRUE(soldier_reached);
    s.run(smokebomb("duration") + 1);
    EXPECT_TRUE(s.b.made(k_unselectable).empty());
    EXPECT_TRUE(tower->ui->can_click);
    EXPECT_TRUE(tower->ui->can_select);
    EXPECT_FALSE(tower->ui->can_hover);  // put back as it was, not set
    EXPECT_TRUE(outside->ui->can_click);
}

TEST(ExaltedSmoke, TheGamesSmokeOnlyClosesTheInformationPanelOfTheSelectedTarget) {
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        GameEnemyScene s;
        int hidden = 0;
        Subscription sub = s.b.stage.signals.subscribe("hide-bottom-info", [&](std::span<const Value>) { ++hidden; });
        EntityPtr soldier = s.unit_at("scene_soldier", {300, 300});
        if (selected) s.store().ephemeral->set(SELECTED_ENTITY_KEY, Value(static_cast<double>(soldier->id)));
        EntityPtr mod = s.b.db().create_entity(k_unselectable);
        mod->modifier->target_id = soldier->id;
        s.b.stage.sim.queue_insert_entity(mod);
        s.b.ticks(2);
        EXPECT_EQ(hidden, selected ? 1 : 0);
    }
}

// The game's archer draws its reach once, within its record's variance (none
// in the game's record; a variant may give one), and binds its shadow.
TEST(ExaltedArcher, TheGamesArcherDrawsItsReachOnceAndBindsItsShadow) {
    const double max_range = enemy_test::balance("enemies.dark_army.exalted_shadow_archer.ranged_attack.max_range");
    for (double variance : {0.0, 20.0}) {
        SCOPED_TRACE(variance);
        GameEnemyScene s;
        if (variance > 0) {
            s.b.db().find_template("enemy_exalted_shadow_archer")->ranged->attacks[0]->extra.set("max_range_variance",
                                                                                               variance);
        }
        EntityPtr archer = s.enemy_at_node("enemy_exalted_shadow_archer", 10);
        const double reach = *archer->ranged->attacks[0]->max_range;
        EXPECT_GE(reach, max_range);
        EXPECT_LE(reach, max_range + variance);
        const std::vector<EntityPtr> shadows = s.b.made("decal_exalted_shadow_archer_shadow");
        ASSERT_EQ(shadows.size(), 1u);
        EXPECT_EQ(shadows[0]->extra.get("target_id").as_number(), archer->id);
    }
}

// The game's archer shoots its volley of three at a soldier in reach, and its
// shadow walks with it and fades out when it dies.
TEST(ExaltedArcher, TheGamesArcherShootsThreeArrowsAVolleyAndItsShadowGoesWithIt) {
    GameEnemyScene s;
    EntityPtr archer = s.enemy_at_node("enemy_exalted_shadow_archer", 10);
    ASSERT_EQ(s.b.made("decal_exalted_shadow_archer_shadow").size(), 1u);
    const EntityPtr shadow = s.b.made("decal_exalted_shadow_archer_shadow")[0];
    s.run(2);
    EXPECT_GT(archer->pos->x, 200);
    EXPECT_EQ(where(*shadow), where(*archer));
    EntityPtr soldier = s.unit_at("scene_soldier", where(*archer) + Vec2{120, 0});
    // the arrows of the first volley, before the cooldown allows a second
    std::set<EntityId> arrows;
    for (int t = s.ticks_of(2.5); t > 0; --t) {
        s.b.ticks(1);
        for (const EntityPtr& a : s.b.made("arrow_exalted_shadow_archer")) arrows.insert(a->id);
    }
    EXPECT_EQ(arrows.size(), 3u);
    EXPECT_LT(soldier->health->hp.value_or(1000), 1000);
    archer->health->hp = 0;
    s.run(0.1);
    EXPECT_TRUE(s.b.in_world(shadow));
    s.run(3);
    EXPECT_FALSE(s.b.in_world(shadow));
}

struct SmokeCase {
    const char* blade;
    const char* smoke;
    bool soldier_unselectable;  ///< the exalted cloud blinds everything in it
};

// Either blade's cloud makes the enemies in it dodge, never the player's
// soldiers; the exalted cloud also makes a tower in it impossible to pick.
TEST(ShadowBladeSmokes, TheGamesCloudsCoverTheEnemiesInThemNotTheSoldiers) {
    const SmokeCase cases[] = {
        {"enemy_shadow_blades", "aura_shadow_blades_smoke", false},
        {"enemy_exalted_shadow_blades", "aura_exalted_shadow_blades_smoke", true},
    };
    for (const SmokeCase& c : cases) {
        SCOPED_TRACE(c.smoke);
        GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game});
        EntityPtr blade = s.enemy_at_node(c.blade, 40);
        blade->motion->max_speed = 0;
        EntityPtr other = s.enemy_at_node("scene_enemy", 41);
        EntityPtr soldier = s.unit_at("scene_soldier", where(*blade) + Vec2{0, 12});
        EntityPtr tower = s.unit_at(k_tower, where(*blade) + Vec2{20, 0});
        tower->ui->can_click = true;
        soldier->ui->can_click = true;
        blade->health->hp = 1;
        s.b.ticks_until([&] { return !s.b.made(c.smoke).empty(); }, s.ticks_of(3));
        ASSERT_FALSE(s.b.made(c.smoke).empty());
        s.run(0.2);
        ASSERT_TRUE(other->dodge);
        EXPECT_EQ(other->dodge->chance, 1);
        EXPECT_FALSE(soldier->dodge && soldier->dodge->chance == 1);
        EXPECT_EQ(tower->ui->can_click, !c.soldier_unselectable);
        EXPECT_EQ(soldier->ui->can_click, !c.soldier_unselectable);
    }
}

}  // namespace
}  // namespace zq::game
