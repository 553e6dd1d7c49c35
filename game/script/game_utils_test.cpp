/*
 * Checks the game's utility functions against a running behaviour stage. Tests that need a store
 * build a UtilStage of their own, so spawned entities, logs and terrain changes do not carry over
 * from one test to another. Random helpers are checked through properties that hold for any draw,
 * such as ranges, counts and completeness, or through a scripted generator where an exact result
 * is wanted. Fixed inputs with hand-computed results cover the rest.
 */
#include "game/script/game_utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// Starts the stage on construction, so a test can use the store straight away.
struct UtilStage {
    BehaviourStage b{{}};
    UtilStage() { b.start(); }
    Store& store() { return b.store(); }
};

TEST(RoundRobin, EachValueOfTheRangeComesOnceBeforeAnyComesAgain) {
    struct Case {
        const char* name;
        int n;
        std::optional<int> m;
        std::vector<double> range;
    };
    const Case cases[] = {
        {"1..3", 3, std::nullopt, {1, 2, 3}},
        {"4..8", 4, 8, {4, 5, 6, 7, 8}},
        {"one value", 2, 2, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UtilStage s;
        // The bag outlives the rounds: each round draws exactly as many values as the range holds,
        // so it ends empty and the next round's first call must refill it.
        std::vector<double> bag;
        for (int round = 0; round < 3; ++round) {
            std::vector<double> drawn;
            for (std::size_t i = 0; i < c.range.size(); ++i) drawn.push_back(*get_random_round_robin(s.store(), bag, c.n, c.m));
            // The draw order is random, so the values are sorted before the comparison.
            std::sort(drawn.begin(), drawn.end());
            EXPECT_EQ(drawn, c.range);
            EXPECT_TRUE(bag.empty());
        }
    }
}

TEST(RoundRobin, ABackwardRangeLogsAndDrawsNothingFromAnEmptyBag) {
    UtilStage s;
    std::vector<double> bag;
    // With n = 8 and m = 4 the refill is skipped, and the empty bag gives no value.
    EXPECT_FALSE(get_random_round_robin(s.store(), bag, 8, 4));
    EXPECT_TRUE(bag.empty());
    const auto errors = s.b.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Random round robin needs M to be bigger or equal than N"), std::string::npos);
    // A bag the caller filled is still drawn from.
    bag = {9};
    // The range is still backward, so 9 can only come from the caller's own element.
    EXPECT_EQ(get_random_round_robin(s.store(), bag, 8, 4), 9.0);
}

TEST(RoundRobin, ACallerBagGivesEachElementOnce) {
    UtilStage s;
    std::vector<std::string> bag{"tower_a", "tower_b"};
    std::set<std::string> seen;
    seen.insert(*draw_from_bag(s.store(), bag));
    seen.insert(*draw_from_bag(s.store(), bag));
    EXPECT_EQ(seen, (std::set<std::string>{"tower_a", "tower_b"}));
    // draw_from_bag never refills, so a third draw from two elements gives nothing.
    EXPECT_FALSE(draw_from_bag(s.store(), bag));
}

TEST(BlueNoise, CountsAndSpreadFollowTheBestCandidateRule) {
    UtilStage s;
    int calls = 0;
    const PointGenerator gen = [&calls](Store& st) {
        ++calls;
        return random_point_in_rectangle(st, 0, 0, 100, 100);
    };
    // The first point is drawn before the count is looked at, so even a count of 0 costs one call
    // and returns one point.
    EXPECT_EQ(generate_blue_noise_cluster(s.store(), 0, 10, gen).size(), 1u);
    EXPECT_EQ(calls, 1);
    calls = 0;
    // One call for the first point and one candidate for each of the other four make the 5 calls
    // expected below.
    EXPECT_EQ(generate_blue_noise_cluster(s.store(), 5, 1, gen).size(), 5u);
    EXPECT_EQ(calls, 5);  // one candidate each: plain random points

    // Of a scripted line of candidates, the one farthest from the first point wins.
    std::vector<Vec2> line{{0, 0}, {10, 0}, {90, 0}, {50, 0}};
    std::size_t next = 0;
    const PointGenerator scripted = [&](Store&) { return line[next++]; };
    // The first call takes (0, 0) and the three candidates use up the rest of the line. Their
    // squared distances are 100, 8100 and 2500, so (90, 0) wins although it is neither the first
    // nor the last drawn.
    const std::vector<Vec2> two = generate_blue_noise_cluster(s.store(), 2, 3, scripted);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].x, 90);
}

TEST(RandomPoints, StayInsideTheirShapes) {
    UtilStage s;
    // Half-axes of 0 shrink the ellipse to its centre, which makes the result exact whatever is
    // drawn.
    EXPECT_EQ(random_point_in_ellipse(s.store(), 30, 40, 0, 0), (Vec2{30, 40}));
    for (int i = 0; i < 500; ++i) {
        const Vec2 p = random_point_in_ellipse(s.store(), 100, 100, 50, 35);
        const double dx = (p.x - 100) / 50;
        const double dy = (p.y - 100) / 35;
        // Dividing by the half-axes maps the ellipse to the unit circle; the small margin allows
        // for rounding at the edge.
        EXPECT_LE(dx * dx + dy * dy, 1 + 1e-9);
        // A small range that crosses zero, so 500 draws are likely to reach both inclusive ends.
        const Vec2 q = random_point_in_rectangle(s.store(), -2, 3, 2, 5);
        EXPECT_EQ(q.x, std::floor(q.x));
        EXPECT_GE(q.x, -2);
        EXPECT_LE(q.x, 2);
        EXPECT_GE(q.y, 3);
        EXPECT_LE(q.y, 5);
    }
}

TEST(DifficultyField, PicksTheEntryOfTheDifficultyOrTheLastOne) {
    struct Case {
        double difficulty;
        Value field;
        double expected;
    };
    const Case cases[] = {
        {1, Value(7.0), 7},
        {3, Value(Table::make({10, 20, 30, 40})), 30},
        {4, Value(Table::make({10, 20})), 20},  // short list: its last entry
    };
    for (const Case& c : cases) {
        UtilStage s;
        s.store().level_difficulty = c.difficulty;
        EXPECT_EQ(get_difficulty_field_value(s.store(), c.field), c.expected);
    }
    UtilStage s;
    // Text is neither a number nor a table, so the call falls through to the logged error and
    // returns 0.
    EXPECT_EQ(get_difficulty_field_value(s.store(), Value("ten")), 0);
    EXPECT_EQ(s.b.logs(LogLevel::error).size(), 1u);
}

TEST(Bezier, ResolutionSixGivesSevenPointsFromEndToEnd) {
    const std::vector<CurvePoint> pts{{0, 0, 1}, {50, 100, 2}, {100, 0, 1}};
    const std::vector<Vec2> curve = generate_bezier_curve(pts, 6);
    ASSERT_EQ(curve.size(), 7u);
    EXPECT_EQ(curve.front(), (Vec2{0, 0}));
    // The end point is a quotient of weighted sums, so it is compared with a tolerance.
    EXPECT_NEAR(curve.back().x, 100, 1e-9);
    EXPECT_NEAR(curve.back().y, 0, 1e-9);
    // A heavier middle point pulls the apex above the plain curve's 50.
    EXPECT_GT(curve[3].y, 50);
    // Equal weights: the plain quadratic curve, apex at half the control height.
    const std::vector<Vec2> plain = generate_bezier_curve({{0, 0, 1}, {50, 100, 1}, {100, 0, 1}}, 2);
    // Resolution 2 puts t = 0.5 at index 1, where the terms are 0.25, 0.5 and 0.25: x = 0.5 * 50 +
    // 0.25 * 100 = 50 and y = 0.5 * 100 = 50.
    EXPECT_NEAR(plain[1].x, 50, 1e-9);
    EXPECT_NEAR(plain[1].y, 50, 1e-9);
    EXPECT_TRUE(generate_bezier_curve(pts, 0).empty());
}

TEST(PointInValidPath, NeedsAWalkableCellAnActivePathAndAValidNode) {
    UtilStage s;
    // The default lane runs along y = 300 from x = 100.
    EXPECT_TRUE(point_in_valid_path(s.store(), 200, 310));
    EXPECT_FALSE(point_in_valid_path(s.store(), 200, 400));  // beyond the path's width
    (void)s.b.grid.set_cell_type(204, 300, TERRAIN_LAND | TERRAIN_NOWALK);
    // Close enough to the path to pass the width test, so the no-walk cell under its nearest node
    // is what refuses it.
    EXPECT_FALSE(point_in_valid_path(s.store(), 202, 300));
    // Another spot on the same lane still passes, which shows that the mark is local and that the
    // refusal after the deactivation comes from the path alone.
    EXPECT_TRUE(point_in_valid_path(s.store(), 400, 300));
    s.b.path_db.deactivate_path(1);
    EXPECT_FALSE(point_in_valid_path(s.store(), 400, 300));
}

TEST(CenterOfGroup, AveragesSearchedPositionsAndSkipsEmptyElements) {
    UtilStage s;
    EntityPtr a = s.b.spawn_at("enemy", {100, 300});
    EntityPtr c = s.b.spawn_at("enemy", {200, 300});
    s.b.ticks(1);
    // The searched positions differ from the spawn points, so the expected mean can only come from
    // them: (10 + 30) / 2 = 20 and (20 + 40) / 2 = 30. Counting the empty element would divide by
    // three instead.
    a->extra.set(FFE_POS, Codec<Vec2>::get(Vec2{10, 20}));
    c->extra.set(FFE_POS, Codec<Vec2>::get(Vec2{30, 40}));
    EXPECT_EQ(find_center_of_group(s.store(), {a, EntityPtr(), c}), (Vec2{20, 30}));
    EXPECT_FALSE(find_center_of_group(s.store(), {}));
    EXPECT_FALSE(find_center_of_group(s.store(), {EntityPtr()}));
}

TEST(MostPopulatedPath, CountsByPathLargestFirst) {
    UtilStage s;
    std::vector<EntityPtr> enemies;
    // Path 2 comes up three times and path 1 once, so the expected pairs are {2, 3} and {1, 1}.
    for (int pi : {2, 1, 2, 2}) {
        EntityPtr e = s.b.db().create_entity("enemy");
        e->nav_path->pi = pi;
        enemies.push_back(e);
    }
    EXPECT_EQ(find_most_populated_path(enemies), (std::vector<PathCount>{{2, 3}, {1, 1}}));
    EXPECT_FALSE(find_most_populated_path({}));
}

TEST(DelayedCooldowns, OnlyReadyThrottledAttacksWaitTheDelay) {
    UtilStage s;
    s.b.ticks(90);  // 3 s
    const double now = s.store().tick_ts;
    auto attack = [](double ts, bool throttled) {
        Ref<Attack> a = Ref<Attack>::make();
        // With 3 s on the clock, a 2 s cooldown started at 0 has run out, while one started 0.5 s
        // ago has not.
        a->cooldown = 2;
        a->ts = ts;
        if (throttled) a->extra.set("throttle_cooldown_on_skill_use", true);
        return a;
    };
    const Ref<Attack> ready = attack(0, true);
    const Ref<Attack> cooling = attack(now - 0.5, true);
    // Ready but without the flag, so its ts must stay 0.
    const Ref<Attack> free_one = attack(0, false);
    apply_delayed_cooldowns(s.store(), 1, {ready, cooling, free_one});
    EXPECT_DOUBLE_EQ(ready->ts + 2, now + 1);  // ready exactly 1 s from now
    EXPECT_DOUBLE_EQ(cooling->ts, now - 0.5);
    EXPECT_EQ(free_one->ts, 0);
}

TEST(IsDisabled, BlockersOrAStunModifierDisable) {
    UtilStage s;
    EntityPtr e = s.b.spawn_at("enemy", {300, 300});
    s.b.ticks(1);
    EXPECT_FALSE(is_disabled(s.store(), e));
    // Only whether the list is empty matters, so the id need not belong to a real entity.
    e->enemy->blockers = {42};
    EXPECT_TRUE(is_disabled(s.store(), e));
    // Cleared so that the stun modifier alone has to account for the last result.
    e->enemy->blockers.clear();
    EntityPtr stun = s.b.db().create_entity("modifier");
    stun->modifier->target_id = e->id;
    stun->modifier->type = Name(MOD_TYPE_STUN);
    // Placed straight into the entity map, where the scan finds it without a tick to process an
    // insert.
    s.store().entities[stun->id] = stun;
    EXPECT_TRUE(is_disabled(s.store(), e));
}

TEST(FindAllT, MatchesByNameOrContainedText) {
    UtilStage s;
    (void)s.b.spawn_at("enemy", {300, 300});
    (void)s.b.spawn_at("soldier", {300, 300});
    s.b.ticks(1);
    EXPECT_EQ(find_all_t(&s.store(), "enemy").size(), 1u);
    // "ier" is part of "soldier" but not of "enemy", so one match is expected.
    EXPECT_EQ(find_all_t(&s.store(), "ier", true).size(), 1u);
    EXPECT_TRUE(find_all_t(nullptr, "enemy").empty());
    // The name matches here, so the empty result comes from the filter alone.
    EXPECT_TRUE(find_all_t(&s.store(), "enemy", false, [](EntityId, const EntityPtr&) { return false; }).empty());
}

TEST(HeroAnimation, AStunnedHeroBreaksOffInTheTickOfTheStart) {
    struct Case {
        const char* name;
        bool stunned;
        bool interrupt;
        bool expected;
        int min_ticks;
    };
    const Case cases[] = {
        {"stunned, interruptible", true, true, true, 0},
        {"stunned, not interruptible", true, false, false, 9},
        {"free", false, true, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UtilStage s;
        EntityPtr hero = s.b.spawn_at("hero", {300, 300});
        s.b.ticks(1);
        // Set directly on the unit, without a stun modifier, because the animation routine asks
        // about the unit's state.
        hero->unit->is_stunned = c.stunned;
        HeroAnimation play;
        play.name = Name("attack");
        play.ts = s.store().tick_ts;
        play.interrupt = c.interrupt;
        int yields = 0;
        const std::optional<bool> broke =
            play_task(s.b.stage, y_hero_animation_play(s.store(), hero, play), [](int) {}, 100, &yields);
        ASSERT_TRUE(broke);
        EXPECT_EQ(*broke, c.expected);
        // No yields means that the stun was seen before the routine first waited for a tick.
        if (c.expected) EXPECT_EQ(yields, 0);
        else EXPECT_GE(yields, c.min_ticks);
    }
}

}  // namespace
}  // namespace zq::game
