#include "game/enemies/spider_hunters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;

double spiders(std::string_view key) { return enemy_test::balance(std::string("enemies.spiders.") + std::string(key)); }

// The game's stage-11 spider carries its eyes (at the stage's chance, made
// certain here) only in the early wave groups.
TEST(Stage11Spider, TheGamesSpiderCarriesEyesOnlyInTheEarlyWaveGroups) {
    for (double group : {3.0, 10.0}) {
        SCOPED_TRACE(group);
        GameEnemyScene s;
        s.b.db().find_template("enemy_stage_11_spider")->extra.set("chance", 1);
        s.store().wave_group_number = group;
        s.enemy_at_node("enemy_stage_11_spider", 10);
        s.b.ticks(1);
        EXPECT_EQ(s.b.made("decal_stage_11_spider_eyes").size(), group < 10 ? 1u : 0u);
    }
}

// The game's spider's eyes fade out once near the stage's shadow and back in
// once beyond it; the shadow reaches 110 units past its aura along the road.
TEST(Stage11SpiderEyes, TheGamesEyesFadeOutOnceNearTheStagesShadowAndInOnceBeyondIt) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{{100, 300}, {12, 0}, 100}},
                     {&enemy_test::register_rest_of_game});
    s.b.db().find_template("enemy_stage_11_spider")->extra.set("chance", 1);
    s.store().wave_group_number = 1;
    EntityPtr shadow = s.unit_at("aura_stage_11_shadow", {700, 300});
    const double reach = shadow->aura->radius + 110;
    EntityPtr spider = s.enemy_at_node("enemy_stage_11_spider", 2);
    s.b.ticks(1);
    ASSERT_EQ(s.b.made("decal_stage_11_spider_eyes").size(), 1u);
    EntityPtr eyes = s.b.made("decal_stage_11_spider_eyes").front();
    int outs = 0;
    int ins = 0;
    double faded_at = 0;
    double shown_at = 0;
    double last_ts = -1;
    for (int t = 0; t < s.ticks_of(90) && s.b.in_world(spider) && spider->pos->x < 700 + reach + 40; ++t) {
        s.b.ticks(1);
        const double ts = eyes->tween->ts.value_or(-1);
        if (ts == last_ts || eyes->tween->props.empty() || eyes->tween->props[0]->keys.size() < 2) continue;
        last_ts = ts;
        // Where the fade ends: 0 for out, 255 for in.
        const double v = eyes->tween->props[0]->keys.back().if_table()->at(2).number_or(-1);
        if (v == 0) {
            ++outs;
            faded_at = spider->pos->x;
        }
        if (v == 255) {
            ++ins;
            shown_at = spider->pos->x;
        }
    }
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(ins, 1);
    EXPECT_NEAR(faded_at, 700 - reach, 8);
    EXPECT_NEAR(shown_at, 700 + reach, 8);
}

TEST(DroppedGiantSpider, TheGamesSpiderDropsFacingItsWay) {
    for (bool leftwards : {false, true}) {
        SCOPED_TRACE(leftwards);
        const behaviour_test::Lane lane = leftwards ? behaviour_test::Lane{{700, 300}, {-6, 0}, 100} : behaviour_test::Lane{};
        GameEnemyScene s(2, 1.0 / 30, {lane});
        EntityPtr spider = s.enemy_at_node("enemy_giant_spider_dropped", 10);
        EXPECT_EQ(spider->render->sprites[0]->name, Name("drop_1"));
        EXPECT_EQ(spider->render->sprites[0]->flip_x, leftwards);
    }
}

// The game's leaper, standing still 20 nodes from the start, leaps once its
// cooldown is over onto a soldier fighting nobody within its window ahead and
// lands beside it; otherwise it stays where it stands. The game's leaper has
// no lower bound; a stage may give it one.
TEST(LeaperSpider, TheGamesLeaperLeapsOnlyOntoAFreeSoldierAheadWithinItsWindowWhileFree) {
    struct Case {
        const char* name;
        int soldier_node;
        bool engaged;
        bool blocked;
        int min_nodes;
        bool leaps;
    };
    const int window = static_cast<int>(spiders("leaper_spider.leap.nodes"));
    const Case cases[] = {
        {"free soldier 15 nodes ahead", 35, false, false, 0, true},
        {"free soldier 2 nodes ahead", 22, false, false, 0, true},
        {"soldier fighting another enemy", 35, true, false, 0, false},
        {"soldier beyond the window", 20 + window + 3, false, false, 0, false},
        {"soldier behind", 12, false, false, 0, false},
        {"soldier nearer than a stage's lower bound", 22, false, false, 5, false},
        {"spider held by a blocker", 35, false, true, 0, false},
    };
    const double cooldown = spiders("leaper_spider.leap.cooldown");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr spider = s.enemy_at_node("enemy_leaper_spider", 20);
        spider->motion->max_speed = 0;
        if (c.min_nodes) spider->timed_attacks->list[0]->extra.set("min_nodes", c.min_nodes);
        const Vec2 start = where(*spider);
        EntityPtr soldier = s.unit_at("scene_soldier", *s.b.path_db.node_pos({1, 1, c.soldier_node}));
        EntityPtr other = s.enemy_at_node("scene_enemy", 80);
        if (c.engaged) soldier->soldier->target_id = other->id;
        if (c.blocked) {
            EntityPtr holder = s.unit_at("scene_soldier", where(*spider) + Vec2{10, 0});
            block_enemy(s.store(), *holder, *spider);
        }
        // Its first leap waits a full cooldown.
        s.run(cooldown - 0.5);
        EXPECT_EQ(where(*spider), start);
        s.run(0.5 + spiders("leaper_spider.leap.flight_time") + 1.5);
        if (!c.leaps) {
            EXPECT_EQ(where(*spider), start);
            continue;
        }
        // Beside the soldier, on the side it came from, and on the path there.
        EXPECT_NEAR(spider->pos->x, soldier->pos->x - spider->enemy->melee_slot.x, 10);
        EXPECT_GE(spider->nav_path->ni, c.soldier_node - 8);
    }
}

// The game's son of the spider goddess cocoons, once its cooldown is over,
// the first of its blockers that can be stunned: that soldier is held for the
// cocoon's time and no longer blocks it; a soldier that cannot be stunned
// fights on.
TEST(SonOfZedivodi, TheGamesSonCocoonsTheFirstBlockerThatCanBeHeldAndIsFreedOfIt) {
    GameEnemyScene s;
    EntityPtr son = s.enemy_at_node("enemy_son_of_zedivodi", 30);
    son->motion->max_speed = 0;
    EntityPtr immune = s.unit_at("scene_soldier", where(*son) + Vec2{10, 0});
    immune->unit->ignore_stun = true;
    EntityPtr plain = s.unit_at("scene_soldier", where(*son) + Vec2{12, 0});
    block_enemy(s.store(), *immune, *son);
    block_enemy(s.store(), *plain, *son);
    const double cooldown = spiders("son_of_zedivodi.cocoon.cooldown[2]");
    s.run(cooldown - 0.2);
    EXPECT_FALSE(plain->unit->is_stunned);
    // The cast plays its animation, then the web takes the soldier.
    s.run(1.5);
    EXPECT_TRUE(plain->unit->is_stunned);
    EXPECT_FALSE(immune->unit->is_stunned);
    const auto& blockers = son->enemy->blockers;
    EXPECT_EQ(std::find(blockers.begin(), blockers.end(), plain->id), blockers.end());
    EXPECT_NE(std::find(blockers.begin(), blockers.end(), immune->id), blockers.end());
    s.run(spiders("son_of_zedivodi.cocoon.duration") - 1.5);
    EXPECT_TRUE(plain->unit->is_stunned);
    s.run(1.5);
    EXPECT_FALSE(plain->unit->is_stunned);
}

}  // namespace
}  // namespace zq::game
