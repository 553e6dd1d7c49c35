/*
 * Checks the zapper from the outside: a case edits what `tpl` returns, launches, runs some ticks
 * and looks up the entities made. The walk is judged by position, as nodes rise with x here and
 * the zapper must go the other way. Times are given in seconds and turned into ticks, so the same
 * expectations serve both tick rates. Template edits come before the launch they are meant to
 * affect.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/thunder_zapper.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

struct ZapperScene : PowerScene {
    using PowerScene::PowerScene;
    // Rounds to the nearest tick instead of cutting off, as the quotient can land just under a
    // whole number: 0.5 s is 15 ticks at 1/30 and 30 at 1/60.
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    EntityPtr zapper() {
        const std::vector<EntityPtr> z = made("thunder_zapper");
        return z.empty() ? EntityPtr() : z[0];
    }
    // Index 0 is the bolt and 1 the strike; the reference points into the template's list, so a
    // change reaches zappers launched later.
    Attack& attack(std::size_t i) { return *tpl("thunder_zapper")->timed_attacks->list[i]; }
};

class ZapperAtTickRate : public testing::TestWithParam<double> {};

TEST_P(ZapperAtTickRate, WalksUpstreamWithItsAuraAndMarkerUntilItsTimeIsUp) {
    ZapperScene scene(GetParam());
    scene.tpl("thunder_zapper")->extra.set("duration", 3);
    const Vec2 at = *scene.path_db.node_pos({1, 1, 60});
    // Launched 6 off the lane in y, so the position check below shows that the zapper is moved
    // onto the node itself.
    const EntityPtr l = scene.launch("thunder_zapper", {at.x, at.y + 6});
    scene.ticks(3);
    const double started = scene.now();
    EXPECT_FALSE(scene.in_world(l));
    const EntityPtr z = scene.zapper();
    ASSERT_TRUE(z);
    EXPECT_EQ(pos_of(*z), at);  // on the centre lane
    EXPECT_EQ(scene.made("aura_thunder_zapper_summon").size(), 1u);

    const EntityPtr aura = scene.made("aura_thunder_zapper").at(0);
    const EntityPtr marker = scene.made("thunder_zapper_aura_range").at(0);
    EXPECT_TRUE(z->health_bar->hidden);
    scene.ticks(scene.seconds(2));
    // Against the enemies' flow, which runs toward higher nodes.
    EXPECT_LT(pos_of(*z).x, at.x - 30);
    EXPECT_EQ(pos_of(*aura), pos_of(*z));
    EXPECT_EQ(pos_of(*marker), pos_of(*z));
    // `started` was read three ticks after the launch, and the check below allows three ticks of
    // slack.
    scene.ticks_until([&] { return !scene.in_world(z); }, scene.seconds(5));
    // Its time, then its "out" of 1/3 s.
    EXPECT_NEAR(scene.now() - started, 3 + 1.0 / 3, 3 * GetParam() + 1e-9);
    scene.ticks(2);
    EXPECT_FALSE(scene.in_world(aura));
    scene.ticks(scene.seconds(0.5));
    EXPECT_FALSE(scene.in_world(marker));
}

INSTANTIATE_TEST_SUITE_P(Rates, ZapperAtTickRate, testing::Values(1.0 / 30, 1.0 / 60));

TEST(ThunderZapper, LeavesAtOnceWhereThePathEndsOrTurnsInvalidForWalkingBack) {
    struct Case {
        const char* name;
        int node;
        int invalid_to;  // last node of a stretch not valid for walking back; 0: none
        int last_node;   // the zapper never walks past it
    };
    // Node 4 goes to 1 with a step of 3, and the next step would leave the path. From 60 the
    // zapper goes to 57; the next step would land on 54, inside the stretch from 30 to 55.
    const Case cases[] = {
        {"near the start", 4, 0, 1},
        {"into a hidden stretch", 60, 55, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZapperScene scene;
        if (c.invalid_to > 0) scene.path_db.add_invalid_range(1, 30, c.invalid_to, NF_NO_BACKWARDS);
        scene.launch("thunder_zapper", *scene.path_db.node_pos({1, 1, c.node}));
        scene.ticks(2);
        const EntityPtr z = scene.zapper();
        ASSERT_TRUE(z);
        const int ticks = scene.ticks_until([&] { return !scene.in_world(z); }, scene.seconds(10));
        EXPECT_LT(ticks, scene.seconds(3));  // its time is 10 s
        // The pointer keeps the removed zapper readable, so its last position can still be
        // compared.
        EXPECT_GE(pos_of(*z).x, scene.path_db.node_pos({1, 1, c.last_node})->x - 1e-9);
    }
}

TEST(ThunderZapper, WalksTheBusiestNearbyPathOrElseTheNearest) {
    struct Case {
        const char* name;
        int enemies_on_path_2;
        int walked;
    };
    const Case cases[] = {{"no enemy near: the nearest path", 0, 1}, {"the busiest path", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZapperScene scene(1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 340}, {6, 0}, 100}});
        for (int i = 0; i < c.enemies_on_path_2; ++i) {
            const EntityPtr e = scene.spawn_at("power_test_enemy", *scene.path_db.node_pos({2, 1, 60}));
            e->nav_path->pi = 2;
            e->nav_path->ni = 60;
        }
        scene.launch("thunder_zapper", *scene.path_db.node_pos({1, 1, 60}));
        scene.ticks(scene.seconds(1.5));
        const EntityPtr z = scene.zapper();
        ASSERT_TRUE(z);
        // The lanes run level, so y alone tells them apart and node 1 can stand for the whole
        // lane.
        EXPECT_NEAR(z->nav_rally->pos->y, scene.path_db.node_pos({c.walked, 1, 1})->y, 1e-9);
    }
}

TEST(ThunderZapper, TheBoltNeedsItsTargetsAndHitsTheNearestWhileStrikesFallOnTheirCooldown) {
    struct Case {
        const char* name;
        std::vector<int> enemies;  // nodes
        bool bolt;
    };
    const Case cases[] = {
        {"one enemy is not enough", {64}, false},
        {"two: the nearer is hit", {66, 63}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZapperScene scene;
        Attack& bolt = scene.attack(0);
        bolt.disabled = false;
        bolt.extra.set("min_targets", 2);
        bolt.extra.set("range", 100);
        std::vector<EntityPtr> foes;
        // In the second case the nearer enemy, at node 63 against 66, is spawned last, so a bolt
        // that simply took the first one would fail.
        for (int ni : c.enemies) foes.push_back(scene.enemy_at(ni));
        scene.launch("thunder_zapper", *scene.path_db.node_pos({1, 1, 60}));
        scene.ticks(scene.seconds(0.5));
        const std::vector<EntityPtr> bolts = scene.made("bolt_thunder_zapper");
        ASSERT_EQ(!bolts.empty(), c.bolt);
        if (c.bolt) {
            EXPECT_EQ(bolts[0]->bullet->target_id, foes[1]->id);
        }
    }
    // Strikes need no target.
    ZapperScene scene;
    Attack& strike = scene.attack(1);
    strike.disabled = false;
    strike.cooldown = 1;
    // Kept in the world, so the test can count them.
    const EntityPtr kept = scene.tpl("aura_thunder_zapper_strike");
    // With no cycle limit and 100 s to live, a strike outlasts the 3.2 s run.
    kept->aura->cycles.reset();
    kept->aura->duration = 100;
    scene.launch("thunder_zapper", *scene.path_db.node_pos({1, 1, 80}));
    scene.ticks(scene.seconds(3.2));
    const std::vector<EntityPtr> strikes = scene.made("aura_thunder_zapper_strike");
    // At a cooldown of 1 s, strikes fall at 1, 2 and 3 s, with a fourth if the first comes at the
    // start.
    EXPECT_GE(strikes.size(), 3u);
    EXPECT_LE(strikes.size(), 4u);
}

}  // namespace
}  // namespace zq::game
