/*
 * Drives the jumping troll champion through a simulated scene tick by tick and measures it from
 * outside: sprite height, bans, node and position. The tests of leaping, resuming and dying share
 * one order: `champion` creates the entity, the test may change its free fields, `put_on_node`
 * places and inserts it, and then the clock is advanced until the jump has been seen. The gap test
 * needs no scene and checks the geometry of `in_jump_gap` alone.
 */
#include "game/enemies/troll_jumps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// Builds a script-style array whose keys count from 1, so in `list_of({20, 40, false, gap})` 20
// sits at key 1 and the gap at key 4.
Value list_of(std::initializer_list<Value> items) {
    TablePtr t = Table::make();
    std::size_t i = 1;
    for (const Value& v : items) t->set(i++, v);
    return Value(t);
}

constexpr const char* k_champion = "enemy_troll_champion_jumper";

// The game's champion, its jumps of 0.8 s under a gravity of 1200 as its
// template has them. `two_jumps` gives it the points a stage sets: nodes are
// 6 units apart, a jump from node 20 to 40 covers 120 units with its gap over
// nodes 25 to 35, and the second jump, from 50 to 70, lands over the void.
// Without, it keeps its template's jump from node 30 to 45.
EntityPtr champion(GameEnemyScene& s, bool two_jumps, int pi = 1) {
    EntityPtr j = s.b.db().create_entity(k_champion);
    if (two_jumps) {
        j->extra.set("jump_points",
                     list_of({list_of({20, 40, false, list_of({25, 35})}), list_of({50, 70, true})}));
    }
    j->nav_path->pi = pi;
    return j;
}
// Node and position are separate fields and must be set to agree. The insertion is only queued,
// and the tick after it carries it out. The node must exist on the path.
void put_on_node(GameEnemyScene& s, const EntityPtr& j, int ni) {
    j->nav_path->ni = ni;
    const Vec2 at = *s.b.path_db.node_pos({static_cast<int>(j->nav_path->pi), 1, ni});
    j->pos->x = at.x;
    j->pos->y = at.y;
    s.store().services.simulation->queue_insert_entity(j);
    s.b.ticks(1);
}
// Ticks count from the start of `watch_jump`, and -1 means not seen. `banned_in_air` can only turn
// from true to false, so it also stays true without a flight; it means something only once
// `first_air_tick` is set.
struct Watch {
    int first_air_tick = -1;
    int landed_tick = -1;
    double peak = 0;
    bool banned_in_air = true;
};

// Ticks until the jumper has landed at or past node `landing`.
Watch watch_jump(GameEnemyScene& s, const EntityPtr& j, int landing, int limit) {
    Watch w;
    for (int t = 0; t < limit && w.landed_tick < 0; ++t) {
        s.b.ticks(1);
        const double h = j->render->sprites[0]->offset.y;
        if (h > 0 && w.first_air_tick < 0) w.first_air_tick = t;
        if (h > 0) {
            w.peak = std::max(w.peak, h);
            w.banned_in_air = w.banned_in_air && j->vis->bans == F_ALL;
        }
        // Landed: targetable again.
        if (w.first_air_tick >= 0 && j->vis->bans != F_ALL && j->nav_path->ni >= landing) w.landed_tick = t;
    }
    return w;
}

TEST(TrollJumper, LeapsEachBreakInTheTimeOfItsArcAtAnyRate) {
    struct Case {
        const char* name;
        double clamp;   ///< none when 0: its own clamp of 150 a second holds
        double flight;  ///< seconds in the air
    };
    // The template's jump spans 15 nodes, 90 units. Done in 0.8 s that is 112.5 units a second,
    // below the clamp of 150, so the arc alone sets the time.
    const Case cases[] = {
        {"free", 0, 0.8},
        // Clamped to 60 units a second, the 90-unit jump lasts 1.5 s.
        {"speed clamped", 60, 1.5},
    };
    for (double tick : k_tick_rates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            GameEnemyScene s(2, tick);
            EntityPtr j = champion(s, false);
            if (c.clamp > 0) j->extra.set("max_speed_clamp", c.clamp);
            put_on_node(s, j, 10);
            // The field is negative, so its sign is turned for the peak formula. With 1200 the
            // free jump peaks at 1200 * 0.64 / 8 = 96 and the clamped one at 1200 * 2.25 / 8 =
            // 337.5.
            const double gravity = -free_field(*j, "jump_gravity").number_or(0);
            const Watch w = watch_jump(s, j, 45, s.ticks_of(10));
            ASSERT_GE(w.landed_tick, 0);
            // Take-off and landing are each noticed only at the end of a tick, hence a tolerance
            // of one tick for each.
            EXPECT_NEAR((w.landed_tick - w.first_air_tick) * tick, c.flight, 2 * tick);
            // Peak of the arc: g T^2 / 8, less the error of whole ticks.
            EXPECT_NEAR(w.peak, gravity * c.flight * c.flight / 8, 15);
            EXPECT_TRUE(w.banned_in_air);
            EXPECT_NEAR(j->pos->x, s.b.path_db.node_pos({1, 1, 45})->x, 1e-6);
            EXPECT_DOUBLE_EQ(j->render->sprites[0]->offset.y, 0);
        }
    }
}

TEST(TrollJumper, ResumesAtTheNextJumpAheadOfIt) {
    struct Case {
        const char* name;
        int node;
        int path;
        int lands_on;  ///< 0: no jump
    };
    const Case cases[] = {
        {"before both", 10, 1, 40},
        {"past the first landing", 42, 1, 70},
        {"past the second take-off: leaps from where it stands", 55, 1, 70},
        {"on another path than its first run", 10, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 500}}});
        EntityPtr j = champion(s, true, c.path);
        // Names path 1 as that of its first run while it stands on path 2, so neither jump may
        // start.
        if (c.path != 1) j->extra.set("_jump_pi", 1);
        const Vec2 start = *s.b.path_db.node_pos({c.path, 1, c.node});
        put_on_node(s, j, c.node);
        const Watch w = watch_jump(s, j, c.lands_on, s.ticks_of(6));
        // With no jump expected the watch runs its full six seconds, and the jumper must have
        // walked forward on the ground.
        if (c.lands_on == 0) {
            EXPECT_LT(w.first_air_tick, 0);
            EXPECT_GT(j->pos->x, start.x);
            continue;
        }
        ASSERT_GE(w.first_air_tick, 0);
        EXPECT_NEAR(j->pos->x, s.b.path_db.node_pos({1, 1, c.lands_on})->x, 1);
    }
}

TEST(TrollJumper, KilledInTheAirFallsIntoTheVoidOnlyOverIt) {
    struct Case {
        const char* name;
        int node;       ///< where it starts
        double air;     ///< seconds after take-off it is killed
        bool into_void;
    };
    // The jump from node 20 to 40 lasts 0.8 s: after 0.1 s it is near node 22.5, short of the gap
    // at 25, and after 0.4 s near node 30, inside it. The jump from node 50 has its void flag set
    // instead of a gap.
    const Case cases[] = {
        {"before the gap", 19, 0.1, false},
        {"inside the gap", 19, 0.4, true},
        {"over a void jump", 49, 0.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr j = champion(s, true);
        put_on_node(s, j, c.node);
        const double y_to_die = free_field(*j, "y_to_die").number_or(0);
        s.b.ticks_until([&] { return j->render->sprites[0]->offset.y > 0; }, 300);
        s.run(c.air);
        EntityPtr d = s.b.db().create_entity("damage");
        d->damage->value = 1e6;
        d->damage->damage_type = DAMAGE_TRUE;
        d->damage->target_id = j->id;
        queue_damage(s.store(), d);
        s.b.ticks_until([&] { return j->health->dead; }, 10);
        // Taken at the moment of death: a fall into the void lowers `pos` itself, whereas over
        // ground `pos` stays and only the sprite's offset sinks to 0.
        const double y = j->pos->y;
        s.b.ticks_until([&] { return j->render->sprites[0]->offset.y <= 0 || j->pos->y <= y_to_die + 1; }, 300);
        s.run(0.5);
        EXPECT_EQ(j->unit->show_blood_pool, !c.into_void);
        if (c.into_void) {
            EXPECT_LT(j->pos->y, y - 100);
        } else {
            EXPECT_DOUBLE_EQ(j->pos->y, y);
            EXPECT_DOUBLE_EQ(j->render->sprites[0]->offset.y, 0);
        }
    }
}

TEST(JumpGap, InsideOnlyBetweenItsEndsWhateverTheirDirection) {
    struct Case {
        const char* name;
        Vec2 p, first, last;
        bool inside;
    };
    // The cases fix the rule for the ends: the last point is already outside. A gap flat in one
    // axis is judged along the other, and a gap of zero length holds its single point alone.
    const Case cases[] = {
        {"diagonal, middle", {5, 5}, {0, 0}, {10, 10}, true},
        {"diagonal, at the last node", {10, 10}, {0, 0}, {10, 10}, false},
        {"diagonal, before the first", {-2, -1}, {0, 0}, {10, 10}, false},
        {"horizontal gap, middle", {5, 40}, {0, 40}, {10, 40}, true},
        {"horizontal gap, before it", {-3, 40}, {0, 40}, {10, 40}, false},
        {"vertical gap, middle", {7, 15}, {7, 10}, {7, 20}, true},
        {"vertical gap, past it", {7, 25}, {7, 10}, {7, 20}, false},
        {"backwards gap, middle", {5, 0}, {10, 0}, {0, 0}, true},
        {"backwards gap, before it", {12, 0}, {10, 0}, {0, 0}, false},
        {"one-point gap, on it", {3, 3}, {3, 3}, {3, 3}, true},
        {"one-point gap, off it", {3, 4}, {3, 3}, {3, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_jump_gap(c.p, c.first, c.last), c.inside);
    }
}

// The game's champion: over the gap of its jump its shadow fades out and
// back in (never snapping), and it is drawn only while it flies.
TEST(TrollJumper, TheGamesChampionFadesItsShadowOverTheGap) {
    GameEnemyScene s;
    EntityPtr j = s.enemy_at_node(k_champion, 25);
    const Sprite& shadow = *j->render->sprites[1];
    EXPECT_TRUE(shadow.hidden);
    s.b.ticks_until([&] { return j->render->sprites[0]->offset.y > 0; }, s.ticks_of(5));
    double lowest = 255;
    bool partly = false;
    bool shown = true;
    for (int t = 0; t < s.ticks_of(3) && j->render->sprites[0]->offset.y > 0; ++t) {
        const double alpha = shadow.alpha;
        shown = shown && !shadow.hidden;
        lowest = std::min(lowest, alpha);
        // A value strictly between the ends proves a gradual fade; a snap would show only 0 and
        // 255.
        partly = partly || (alpha > 0 && alpha < 255);
        s.b.ticks(1);
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(lowest, 0);
    EXPECT_TRUE(partly);
    s.run(1);
    EXPECT_TRUE(shadow.hidden);
    EXPECT_EQ(static_cast<double>(shadow.alpha), 255);
}

}  // namespace
}  // namespace zq::game
