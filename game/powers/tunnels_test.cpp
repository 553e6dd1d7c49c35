/*
 * Checks the tunnels on a small stage with two parallel paths, driving the real behaviours tick by
 * tick, and checks the release node arithmetic directly. Each scene places a tunnel from path 1 to
 * path 2 and a walker at its mouth, then looks at the world, the count group and the signals once
 * enough ticks have passed. A trip at the walker's usual speed takes a little over 5 seconds,
 * which is why several tests run for 7.
 */
#include "game/powers/tunnels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/behaviours/tunnels.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/powers/power_templates.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::Lane;
using behaviour_test::SignalLog;

// Only the walker belongs to a count group. The other form has none, so a transformation must
// bring the group's count down to 0.
void walker_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("tunnel_test_walker", "enemy").comps({"count_group"}).set([](Entity& e) {
        e.health->hp_max = 100;
        e.motion->max_speed = 60;
        e.enemy->gold = 10;
        e.count_group->name = Name("walkers");
    });
    c.t("tunnel_test_other", "enemy").set([](Entity& e) {
        e.health->hp_max = 100;
        e.motion->max_speed = 60;
    });
}

// Path 1 ends near x 700; its tunnel comes out at the start of path 2, 200 lower.
struct TunnelScene : BehaviourStage {
    explicit TunnelScene(double tick = 1.0 / 30)
        : BehaviourStage({&register_framework_behaviours, &register_power_behaviours_zq6},
                         {&register_power_templates, &walker_templates},
                         {Lane{{100, 300}, {6, 0}, 100}, Lane{{100, 500}, {6, 0}, 100}}) {
        // Each lane has 100 nodes 6 apart, so path 1 runs from x 100 to 100 + 99 * 6 = 694.
        start(tick);
    }
    EntityPtr tunnel(std::string_view name = "tunnel_zq6") {
        EntityPtr t = stage.db.create_entity(name);
        // Only the paths are given, before the insert runs, so the nodes take their defaults:
        // mouth at 99, exit at 1.
        t->tunnel->pick_pi = 1;
        t->tunnel->place_pi = 2;
        stage.sim.queue_insert_entity(t);
        return t;
    }
    // Position and node are set together, because the tunnel picks by node while the world places
    // by position.
    EntityPtr walker(int ni, double speed = 60) {
        EntityPtr e = spawn_at("tunnel_test_walker", *path_db.node_pos({1, 1, ni}));
        e->nav_path->pi = 1;
        e->nav_path->ni = ni;
        e->motion->max_speed = speed;
        return e;
    }
    double count() const { return count_group_count(stage.store, COUNT_GROUP_CONCURRENT, "walkers"); }
};

TEST(TunnelZq6, HidesTheStretchesNearItsEnds) {
    TunnelScene scene;
    scene.tunnel();
    scene.ticks(1);
    // The first and last hidden nodes are tested against their neighbours, so a range one node too
    // long or too short fails.
    EXPECT_TRUE(scene.path_db.is_node_valid(1, 84));
    EXPECT_FALSE(scene.path_db.is_node_valid(1, 85));
    EXPECT_FALSE(scene.path_db.is_node_valid(2, 16));
    EXPECT_TRUE(scene.path_db.is_node_valid(2, 17));
}

struct Trip {
    const char* name;
    double speed;
    double expected_seconds;  // inside
};

class TunnelTrips : public testing::TestWithParam<double> {};

TEST_P(TunnelTrips, EnemiesTravelByLengthAndSpeedAndAStandingOneStillComesOut) {
    // About 621 units. At speed 60 with a factor of 2 that is 621 / 120, or about 5.18 seconds.
    const double length = std::hypot(98 * 6.0, 200);  // node 99 of path 1 to node 1 of path 2
    const Trip trips[] = {
        {"walking", 60, length / (2 * 60)},
        // Speed 0 would never arrive: bounded, so the stage can still be won.
        {"standing", 0, TUNNEL_ENDLESS_TRIP_TIME},
    };
    for (const Trip& trip : trips) {
        SCOPED_TRACE(trip.name);
        TunnelScene scene(GetParam());
        const EntityPtr tunnel = scene.tunnel();
        const EntityPtr e = scene.walker(99, trip.speed);
        // Time is measured from the tick of the pick, not from the spawn, so the ticks spent
        // entering the world don't count.
        scene.ticks_until([&] { return !tunnel->tunnel->picked_enemies.empty(); }, 60);
        const double picked = scene.now();
        scene.ticks(1);  // the removal the pick queued
        EXPECT_FALSE(scene.in_world(e));
        // The cap is 40 seconds at either rate, 1200 ticks at 30 per second and 2400 at 60.
        scene.ticks_until([&] { return tunnel->tunnel->picked_enemies.empty(); },
                          static_cast<int>(40 / GetParam()));
        // Pick and release both fall on whole ticks, hence a tolerance of two ticks instead of an
        // exact time.
        EXPECT_NEAR(scene.now() - picked, trip.expected_seconds, 2 * GetParam());
        scene.ticks(2);
        EXPECT_TRUE(scene.in_world(e));
        EXPECT_EQ(e->nav_path->pi, 2);
        EXPECT_TRUE(e->main_script->co);
        EXPECT_EQ(scene.count(), 1);  // never counted twice nor lost
    }
}

// Running at two tick rates shows that the trip depends on time and not on the number of ticks.
INSTANTIATE_TEST_SUITE_P(Rates, TunnelTrips, testing::Values(1.0 / 30, 1.0 / 60));

TEST(TunnelZq6, ATransformedEnemyComesOutAsItsNewFormAndLeavesItsGroup) {
    TunnelScene scene;
    SignalLog notices(scene.stage.signals, "wave-notification");
    const EntityPtr tunnel = scene.tunnel();
    tunnel->extra.set("transformer", Table::make_record({{"tunnel_test_walker", "tunnel_test_other"}}));
    const EntityPtr first = scene.walker(99);
    scene.ticks(2);
    // The group still counts the walker here, before its new form comes out.
    EXPECT_EQ(scene.count(), 1);
    // 210 ticks are 7 seconds, enough for the trip of about 5.18.
    scene.ticks(static_cast<int>(7 * 30));
    ASSERT_EQ(scene.made("tunnel_test_other").size(), 1u);
    EXPECT_FALSE(scene.in_world(first));
    EXPECT_EQ(scene.count(), 0);
    ASSERT_EQ(notices.calls.size(), 1u);
    EXPECT_EQ(notices.calls[0].at(1), Value("tunnel_test_other"));
    // A second of the kind shows no second notice.
    scene.walker(99);
    scene.ticks(static_cast<int>(7 * 30));
    EXPECT_EQ(scene.made("tunnel_test_other").size(), 2u);
    EXPECT_EQ(notices.calls.size(), 1u);
    EXPECT_EQ(scene.count(), 0);
}

TEST(TunnelZq6, TheKillSwitchLetsEnemiesOutDeadAndPennilessAndADestroyedTunnelEmptiesAtOnce) {
    {
        TunnelScene scene;
        scene.store().kill_tunnel_releases = true;
        scene.tunnel();
        const EntityPtr e = scene.walker(99);
        scene.ticks(7 * 30);
        // Accepts either sign of death, as the `dead` flag may not be set yet; an unset hp reads
        // as 1 and so doesn't pass for dead.
        EXPECT_TRUE(e->health->dead || e->health->hp.value_or(1) <= 0);
        EXPECT_EQ(e->enemy->gold, 0);
    }
    {
        TunnelScene scene;
        const EntityPtr tunnel = scene.tunnel("tunnel_zq6_destructible");
        const EntityPtr e = scene.walker(99);
        // A third of a second: long enough for the pick, well short of the full trip.
        scene.ticks(10);
        ASSERT_EQ(tunnel->tunnel->picked_enemies.size(), 1u);
        tunnel->extra.set("destroyed", true);
        scene.ticks(3);
        EXPECT_TRUE(scene.in_world(e));
        // The ends lie on different paths, so the early release uses the exit on path 2 and no
        // progress along a path.
        EXPECT_EQ(e->nav_path->pi, 2);
        EXPECT_FALSE(scene.in_world(tunnel));
    }
}

TEST(TunnelZq6, ADestroyedSamePathTunnelLetsOutAtTheProgressRoundedDown) {
    struct Case {
        double now;
        int node;
    };
    // Mouth at node 20, exit at 60, a trip from 0 to 10 s.
    for (const Case c : {Case{0, 20}, Case{5, 40}, Case{7.49, 49}, Case{10, 60}, Case{30, 60}}) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(tunnel_release_node(20, 60, 0, 10, c.now), c.node);
    }
}

}  // namespace
}  // namespace zq::game
