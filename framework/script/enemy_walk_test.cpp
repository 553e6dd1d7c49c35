/*
 * Plays the enemy walking routines tick by tick on a small stage and checks what they return and
 * how often they yielded. A test prepares the components of the fixture's `enemy`, hands a routine
 * to `play`, and changes the world from a callback that runs at each yield with its number,
 * counted from 1. The figures rest on a tick of 0.125 s, a start at (60, 300) at speed 16, so 2
 * units a tick, and path nodes 6 units apart, node `ni` lying at x = 6 * (ni - 1). Two of the
 * later tests walk the same way twice, by the long walk and by single steps or the path database,
 * and compare positions bit for bit. Yield counts are part of what is checked, so a routine that
 * yields once more fails here even if it ends in the right place.
 */
#include "framework/script/enemy_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_test_stage.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq {
namespace {

using enemy_test::EnemyStage;

// Appends a ranged attack to the enemy and returns the same shared component, so a test can still
// set `ts`, `hold_advance` or `disabled` after the call. The inner radius and the vis masks are
// zeroed to leave range and cooldown as the only limits until a test adds others.
Ref<Attack> add_shot(EnemyStage& t, double cooldown, double max_range) {
    Ref<Attack> a = t.stage.db.clone_c<Attack>("bullet_attack");
    a->cooldown = cooldown;
    a->max_range = max_range;
    a->min_range = 0;
    a->vis_flags = 0;
    a->vis_bans = 0;
    t.enemy->ranged->attacks.push_back(a);
    return a;
}

using EnemyWaits = EnemyStage;

// The kill callback runs while the routine is suspended after yield `kill_at`; the wait sees the
// death on resuming, before it would yield again, so a death at yield 2 gives exactly 2 yields.
TEST_F(EnemyWaits, WaitEndsOnTimeOrInterruption) {
    struct Case {
        const char* name;
        double time;
        bool stunned_before;
        int kill_at;  // yield after which the enemy dies; 0: never
        bool result;
        int yields;
    };
    for (const Case& c : {
             // Stunned and out of time at once: the result is false, so the time is tested ahead
             // of the interruption. The next case has the same stun with time left and gives true.
             Case{"zero time", 0, true, 0, false, 0},
             Case{"stunned at the call", 1, true, 0, true, 0},
             Case{"time runs out", 0.5, false, 0, false, 4},
             Case{"death mid-way", 1, false, 2, true, 2},
         }) {
        SCOPED_TRACE(c.name);
        // The enemy is shared by all the cases, so both states are written anew each time;
        // otherwise the death of one case would end the next wait early.
        enemy->unit->is_stunned = c.stunned_before;
        enemy->health->dead = false;
        int yields = 0;
        const bool r = play(
            y_enemy_wait(stage.store, enemy, c.time),
            [&](int n) {
                if (n == c.kill_at) enemy->health->dead = true;
            },
            &yields);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(yields, c.yields);
    }
}

// Covers the three ways out: already finished, finished by running its length, and cut short by a
// stun.
TEST_F(EnemyWaits, AnimationWaitReturnsAtOnceWhenFinishedOrInterrupted) {
    Sprite& s = sprite_at(enemy, 1);
    // A finished animation here is one that does not loop and has completed a run, so `runs` alone
    // switches the sprite between finished and playing.
    s.loop = false;
    s.runs = 1;
    int yields = -1;
    EXPECT_FALSE(play(y_enemy_animation_wait(stage.store, enemy), &yields));
    EXPECT_EQ(yields, 0);

    // Restarts the animation from this tick: no run completed and its start time set to now. At
    // 0.125 s a tick, the 0.5 s length then takes 4 yields.
    s.runs = 0;
    s.ts = now();
    EXPECT_FALSE(play(y_enemy_animation_wait(stage.store, enemy), &yields));
    EXPECT_EQ(yields, 4);  // anim_len 0.5 s

    s.runs = 0;
    s.ts = now();
    // The animation has been restarted and would need 4 yields again; ending after 1 shows that
    // the stun cut it short.
    EXPECT_TRUE(play(
        y_enemy_animation_wait(stage.store, enemy), [&](int) { enemy->unit->is_stunned = true; }, &yields));
    EXPECT_EQ(yields, 1);
}

TEST_F(EnemyWaits, StunFacesLeftOnlyForADestinationToTheLeft) {
    struct Case {
        double dest_x;
        bool flip_before;
        bool flip_after;
    };
    // The enemy stands at x = 60. Only a destination at 10 turns it left; one at 100 keeps the
    // flip whichever way it was, and one at exactly 60 counts as not left, so the flip stays as
    // well.
    for (const Case& c :
         {Case{10, false, true}, Case{100, true, true}, Case{100, false, false}, Case{60, true, true}}) {
        SCOPED_TRACE(c.dest_x);
        enemy->motion->dest = {c.dest_x, 300};
        sprite_at(enemy, 1).flip_x = c.flip_before;
        int yields = 0;
        // Wraps the step, which returns nothing, in a task with a result like the others given to
        // `play`. It takes its arguments as parameters and captures nothing, because the captures
        // of a lambda coroutine live in the closure and not in the coroutine frame.
        auto stun = [](Store& store, EntityPtr e) -> Task<bool> {
            co_await y_enemy_stun(store, e);
            co_return true;
        };
        play(stun(stage.store, enemy), &yields);
        EXPECT_EQ(yields, 1);
        EXPECT_EQ(sprite_at(enemy, 1).flip_x, c.flip_after);
        EXPECT_EQ(sprite_at(enemy, 1).name, Name("idle"));
        EXPECT_TRUE(sprite_at(enemy, 1).loop);
    }
}

using EnemyWalking = EnemyStage;

// One tick at speed 16 covers 16 * 0.125 = 2 units, from 60 to 62. The callback reads the speed
// while the step is suspended, the only time it can be seen, since resuming resets it to zero.
TEST_F(EnemyWalking, StepWalksAlongThePathAndClearsTheSpeedOnResume) {
    Vec2 seen_speed{};
    int yields = 0;
    EXPECT_TRUE(play(
        y_enemy_walk_step(stage.store, enemy), [&](int) { seen_speed = enemy->motion->speed; }, &yields));
    EXPECT_EQ(yields, 1);
    EXPECT_DOUBLE_EQ(enemy->pos->x, 62);
    EXPECT_DOUBLE_EQ(enemy->pos->y, 300);
    EXPECT_DOUBLE_EQ(seen_speed.x, 16);  // visible between the step and the resume
    EXPECT_EQ(enemy->motion->speed, (Vec2{0, 0}));
    EXPECT_EQ(sprite_at(enemy, 1).name, Name("walk"));
    EXPECT_TRUE(sprite_at(enemy, 1).loop);
}

// Six steps cover 12 units, enough to pass nodes 6 units apart. Changes of `ni` are counted from
// outside and must match the queued sounds one for one, so a step that keeps its node may not
// queue any.
TEST_F(EnemyWalking, ANewNodeQueuesTheNewNodeSound) {
    enemy->sound_events->new_node = Value("step");
    enemy->sound_events->new_node_args = Value(2.0);
    int new_nodes = 0;
    for (int i = 0; i < 6; ++i) {
        const double ni = enemy->nav_path->ni;
        play(y_enemy_walk_step(stage.store, enemy));
        if (enemy->nav_path->ni != ni) ++new_nodes;
    }
    // Checked first, because with no node change the counts would agree at zero and the reads of
    // `requests[0]` would have nothing to read.
    ASSERT_GT(new_nodes, 0);
    ASSERT_EQ(sounds.requests.size(), static_cast<std::size_t>(new_nodes));
    EXPECT_EQ(sounds.requests[0].id, "step");
    EXPECT_EQ(sounds.requests[0].options, Value(2.0));
}

TEST_F(EnemyWalking, AForcedWaypointIsSnappedOntoWithinTwoTicksOfTheClampedSpeed) {
    // `clamp` goes into `max_speed_clamp`; when set, it and not `max_speed` decides the reach.
    struct Case {
        const char* name;
        double max_speed;
        std::optional<double> clamp;
        bool snapped;
    };
    // The waypoint lies 4 units away; two ticks' walk is 0.25 s of speed.
    for (const Case& c : {Case{"fast", 100, std::nullopt, true}, Case{"clamped", 100, 10.0, false},
                          Case{"slow", 10, std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        // Earlier cases have moved the enemy, and the distance of 4 units holds only from x = 60.
        enemy->pos->x = 60;
        enemy->pos->y = 300;
        enemy->motion->max_speed = c.max_speed;
        enemy->motion->max_speed_clamp = c.clamp;
        enemy->motion->forced_waypoint = Vec2{64, 300};
        int yields = -1;
        const bool walked = play(y_enemy_walk_step(stage.store, enemy), &yields);
        // Snapping returns false without a yield and clears the waypoint; walking returns true
        // after one yield and keeps it for the next call.
        EXPECT_EQ(walked, !c.snapped);
        EXPECT_EQ(yields, c.snapped ? 0 : 1);
        EXPECT_EQ(enemy->motion->forced_waypoint.has_value(), !c.snapped);
        if (c.snapped) {
            EXPECT_DOUBLE_EQ(enemy->pos->x, 64);
            // The next call walks the path again.
            EXPECT_TRUE(play(y_enemy_walk_step(stage.store, enemy), &yields));
            EXPECT_EQ(yields, 1);
        }
    }
}

// The enemy is put on node 100, at x = 594, with nothing after it. The single yield sets this
// false apart from that of a reached waypoint, which comes without any, and hands the tick back to
// a caller that loops on the step.
TEST_F(EnemyWalking, NoNodeLeftLogsAndYieldsOnce) {
    enemy->nav_path->ni = 100;
    enemy->pos->x = 6 * 99;
    int yields = 0;
    EXPECT_FALSE(play(y_enemy_walk_step(stage.store, enemy), &yields));
    EXPECT_EQ(yields, 1);
    const std::vector<std::string> lines = stage.logs(LogLevel::debug);
    EXPECT_NE(std::ranges::find(lines, "enemy " + std::to_string(enemy->id) + " ran out of nodes to walk"),
              lines.end());
}

// Single steps keep each enemy's node, heading and facing from call to call;
// a write to the facing tables or the path address in between, and another
// enemy's steps, must still be seen as a fresh step would see them.
TEST_F(EnemyWalking, SingleStepsSeeWritesAndOtherWalkersBetweenCalls) {
    // Builds a walk table whose first entry is the name for moving sideways; each enemy gets its
    // own name there, so a facing taken from the wrong enemy would show.
    const auto angles = [](const char* side) {
        return Value(Table::make_record({{"walk", Value(Table::make({side, "up", "down"}))}}));
    };
    // The second walker starts on node 51, at x = 6 * 50 = 300, and goes down the path, so its
    // node, heading and flip all differ from the first one's.
    EntityPtr other = put("enemy", {300, 300});
    other->nav_path->ni = 51;
    other->nav_path->dir = -1;
    sprite_at(enemy, 1).angles = angles("side");
    sprite_at(other, 1).angles = angles("flank");
    struct Step {
        Name name;
        bool flip;
        double x;
        bool operator==(const Step&) const = default;
    };
    // Drives exactly one step and returns what it left behind: the animation name, the flip and
    // the new x.
    const auto step = [&](const EntityPtr& e) {
        play(y_enemy_walk_step(stage.store, e));
        return Step{sprite_at(e, 1).name, sprite_at(e, 1).flip_x, e->pos->x};
    };
    EXPECT_EQ(step(enemy), (Step{"side", false, 62}));
    EXPECT_EQ(step(other), (Step{"flank", true, 298}));
    EXPECT_EQ(step(enemy), (Step{"side", false, 64}));
    // Rewritten in place, as a stage script turns a unit's walk.
    sprite_at(enemy, 1).angles.as_table()->get("walk").as_table()->set(Key(1), Value("turned"));
    // The table object is still the same one and only its first entry changed, so keeping the
    // facing by the table's identity alone would still give "side" here.
    EXPECT_EQ(step(enemy), (Step{"turned", false, 66}));
    enemy->nav_path->dir = -1;
    // The reversed heading shows in the very next step: x goes from 66 back to 64 and the sprite
    // flips.
    EXPECT_EQ(step(enemy), (Step{"turned", true, 64}));
    EXPECT_EQ(step(other), (Step{"flank", true, 296}));
}

using WalkUntilBlocked = EnemyStage;

// The block is made at yield 3, after three steps of 2 units. On resuming, the walk finds the
// blocker before stepping again, so the enemy stays at 66 and no fourth yield follows.
TEST_F(WalkUntilBlocked, ABlockerStopsTheWalkInTheTickItIsFound) {
    EntityPtr s = soldier({80, 300});
    int yields = 0;
    const EnemyWalkResult r = play(
        y_enemy_walk_until_blocked(stage.store, enemy, false),
        [&](int n) {
            if (n == 3) block_enemy(stage.store, *s, *enemy);
        },
        &yields);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.blocker, s);
    EXPECT_FALSE(r.ranged_target);
    EXPECT_EQ(yields, 3);
    EXPECT_DOUBLE_EQ(enemy->pos->x, 66);
    EXPECT_EQ(sprite_at(enemy, 1).name, Name("idle"));
}

TEST_F(WalkUntilBlocked, ABlockerThatLeftTheStoreIsDroppedBeforeItIsTaken) {
    EntityPtr gone = soldier({80, 300});
    EntityPtr s = soldier({90, 300});
    block_enemy(stage.store, *gone, *enemy);
    block_enemy(stage.store, *s, *enemy);
    // Erased straight from the store, the soldier leaves its id behind in `blockers`, at the front
    // of the list. The walk must clear that id away and then pick the soldier who is still there.
    stage.store.entities.erase(gone->id);
    const EnemyWalkResult r = play(y_enemy_walk_until_blocked(stage.store, enemy, false));
    EXPECT_EQ(r.blocker, s);
    EXPECT_EQ(enemy->enemy->blockers, std::vector<EntityId>{s->id});
}

TEST_F(WalkUntilBlocked, StunDeathBreakAndTerrainChangeEndItUnstopped) {
    // `at` is the yield at which `act` runs; `with_break` adds a break test that begins to answer
    // true at that same yield.
    struct Case {
        const char* name;
        int at;
        void (*act)(WalkUntilBlocked&);
        bool with_break;
    };
    const std::vector<Case> cases = {
        {"stun", 2, [](WalkUntilBlocked& t) { t.enemy->unit->is_stunned = true; }, false},
        {"death", 2, [](WalkUntilBlocked& t) { t.enemy->health->dead = true; }, false},
        {"break", 2, [](WalkUntilBlocked&) {}, true},
        {"water", 2, [](WalkUntilBlocked& t) { t.grid.set_cell_type(t.enemy->pos->x, 300, TERRAIN_WATER); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh stage, since the cases leave behind a stun, a death or water.
        // The calls come on top of the ones the test framework makes around the whole test, so
        // `SetUp` and `TearDown` have to bear running more than once.
        SetUp();
        bool breaking = false;
        EnemyBreakFn stop;
        // The test reads `breaking` by reference, so the callback can switch it on while the walk
        // is suspended.
        if (c.with_break) stop = [&breaking](Store&, const EntityPtr&) { return breaking; };
        int yields = 0;
        const EnemyWalkResult r = play(
            y_enemy_walk_until_blocked(stage.store, enemy, true, stop),
            [&](int n) {
                if (n == c.at) {
                    c.act(*this);
                    breaking = true;
                }
            },
            &yields);
        EXPECT_FALSE(r.stopped);
        EXPECT_FALSE(r.blocker);
        EXPECT_FALSE(r.ranged_target);
        // The terrain change is seen right after the step that reached it.
        EXPECT_EQ(yields, 2);
        TearDown();
    }
}

TEST_F(WalkUntilBlocked, TheFacingFollowsTheHeadingWhenItTurnsMidWalk) {
    sprite_at(enemy, 1).angles = Value(Table::make_record({{"walk", Value(Table::make({"side", "up", "down"}))}}));
    std::vector<bool> flips;
    // The flip is recorded before the heading changes, so the turn made at yield 3 first shows in
    // the fourth entry. The stun at yield 6 ends the walk with six entries.
    play(y_enemy_walk_until_blocked(stage.store, enemy, true), [&](int n) {
        flips.push_back(sprite_at(enemy, 1).flip_x);
        if (n == 3) enemy->nav_path->dir = -1;
        if (n == 6) enemy->unit->is_stunned = true;
    });
    EXPECT_EQ(flips, (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_EQ(sprite_at(enemy, 1).name, Name("side"));
}

// The walk keeps its node, heading and facing in its own frame, single steps
// in the enemy's kept slot. Both must leave the unit on the same bits, also
// when its path address, speed or the paths themselves change under it.
TEST_F(WalkUntilBlocked, AKeptWalkEndsEveryTickWhereSingleStepsDo) {
    struct Tick {
        // Positions are held as raw bits, so that even a difference in the last place, which a
        // tolerant comparison would let through, counts as a mismatch.
        std::uint64_t x, y, dest_x;
        double ni;
        Name name;
        bool flip;
        bool operator==(const Tick&) const = default;
    };
    const auto seen = [this] {
        const Sprite& s = sprite_at(enemy, 1);
        return Tick{std::bit_cast<std::uint64_t>(enemy->pos->x), std::bit_cast<std::uint64_t>(enemy->pos->y),
                    std::bit_cast<std::uint64_t>(enemy->motion->dest.x), enemy->nav_path->ni, s.name, s.flip_x};
    };
    // Applies the same upsets at the same tick to both runs. It is called after the tick was
    // recorded, so a change made at n first shows in tick n + 1.
    const auto change = [this](int n) {
        NavPath& nav = *enemy->nav_path;
        if (n == 3) nav.ni -= 2;                 // sent back
        if (n == 6) nav.dir = -1;                // turned
        if (n == 8) nav.spi = 2;                 // onto a side lane
        if (n == 10) nav.dir = 0.5;              // not a whole step
        if (n == 12) nav.dir = 1;                // and back
        // Speed 60 covers 7.5 units a tick, more than the 6 between two nodes.
        if (n == 14) enemy->motion->max_speed = 60;  // within reach of a node every tick
        if (n == 17) {
            // Loads the paths again in the middle of the walk, so nothing kept from the earlier
            // load may be relied on afterwards.
            ASSERT_TRUE(paths.load("stage", std::nullopt, {}));
        }
    };
    constexpr int ticks = 20;
    const auto walk_setup = [this] {
        sprite_at(enemy, 1).angles = Value(Table::make_record({{"walk", Value(Table::make({"side", "up", "down"}))}}));
    };

    walk_setup();
    std::vector<Tick> kept;
    play(y_enemy_walk_until_blocked(stage.store, enemy, true), [&](int n) {
        kept.push_back(seen());
        change(n);
        // The stun closes the long walk after tick 20, so both runs record the same number of
        // ticks.
        if (n == ticks) enemy->unit->is_stunned = true;
    });
    // Rebuilds the stage so the single steps start from the same state; the angles belong to the
    // old enemy and have to be set again.
    SetUp();
    walk_setup();
    std::vector<Tick> single;
    for (int n = 1; n <= ticks; ++n) {
        play(y_enemy_walk_step(stage.store, enemy));
        single.push_back(seen());
        change(n);
    }
    // Must hold before the loop, which indexes `single` by the size of `kept`.
    ASSERT_EQ(kept.size(), single.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], single[i]) << "tick " << i + 1;
}

// While the enemy stays on its lane the walk answers for the path database's
// step; an enemy stepped by the database itself must go the same way to the
// bit, at speeds that reach a node now and then, every tick or never, and up
// to either end of the lane.
TEST_F(WalkUntilBlocked, TheWalkStepsAlongItsLaneAsThePathDatabaseDoes) {
    struct Case {
        double speed;
        double ni;
        double dir;
    };
    // The steps are 2, 0.625, 5.875 and 7.5 units against a node spacing of 6. From node 90 the
    // lane's last node is 60 units away, or 30 ticks of 2 units; from node 8 downward, node 1 is
    // 42 units away, under 6 ticks of 7.5. Both ends are thus reached within the 40 ticks.
    for (const Case& c : {Case{16, 11, 1}, Case{5, 11, 1}, Case{47, 11, 1}, Case{60, 11, 1}, Case{16, 90, 1},
                          Case{60, 8, -1}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed << " from node " << c.ni << " way " << c.dir);
        const Vec2 at{6 * (c.ni - 1), 300};
        EntityPtr walker = put("enemy", at);
        EntityPtr ref = put("enemy", at);
        for (const EntityPtr& e : {walker, ref}) {
            e->motion->max_speed = c.speed;
            e->nav_path->ni = c.ni;
            e->nav_path->dir = c.dir;
        }
        // Only the walker gets the sound; `ref` is moved by hand in the callback, so each queued
        // request stands for one node change of the walker.
        walker->sound_events->new_node = Value("step");
        sounds.requests.clear();
        std::size_t ref_new_nodes = 0;
        constexpr int ticks = 40;
        // Each callback gives `ref` one tick of movement after the walker has made its own, so
        // both have walked equally far whenever they are compared.
        play(y_enemy_walk_until_blocked(stage.store, walker, true), [&](int n) {
            const NextNode next = paths.next_entity_node(*ref, stage.store.tick_length);
            // Past the lane's end the walk stops before its new node's sound.
            if (next.node) {
                if (next.changed) ++ref_new_nodes;
                set_destination(*ref->motion, *next.node);
                walk(ref, stage.store.tick_length);
            }
            ASSERT_EQ(std::bit_cast<std::uint64_t>(walker->pos->x), std::bit_cast<std::uint64_t>(ref->pos->x))
                << "tick " << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(walker->pos->y), std::bit_cast<std::uint64_t>(ref->pos->y))
                << "tick " << n;
            ASSERT_EQ(walker->motion->dest, ref->motion->dest) << "tick " << n;
            ASSERT_EQ(walker->nav_path->ni, ref->nav_path->ni) << "tick " << n;
            ASSERT_EQ(sounds.requests.size(), ref_new_nodes) << "tick " << n;
            // Faced from the node left behind towards the next one.
            ASSERT_EQ(sprite_at(walker, 1).flip_x, c.dir < 0) << "tick " << n;
            if (n == ticks) walker->unit->is_stunned = true;
        });
        // Guards against an empty comparison: without a node change, the sound counts would match
        // at zero.
        EXPECT_GT(ref_new_nodes, 0u);
    }
}

TEST_F(WalkUntilBlocked, IgnoringSoldiersWalksPastBlockersAndShooters) {
    // A blocker and a shot in reach are both present, and either would stop an ordinary walk. Ten
    // ticks of 2 units must still bring the enemy to 80, where the stun ends the walk.
    EntityPtr s = soldier({64, 300});
    block_enemy(stage.store, *s, *enemy);
    add_shot(*this, 1, 100)->ts = 0;
    const EnemyWalkResult r = play(y_enemy_walk_until_blocked(stage.store, enemy, true), [&](int n) {
        if (n == 10) enemy->unit->is_stunned = true;
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_DOUBLE_EQ(enemy->pos->x, 80);
}

TEST_F(WalkUntilBlocked, OnAnInvalidNodeTheEnemyWalksPastSoldiers) {
    // Node 11, where the enemy starts, lies in the invalid range, so the blocker that holds it
    // from the start may not be taken yet.
    ASSERT_TRUE(paths.add_invalid_range(1, 1, 14));
    EntityPtr s = soldier({64, 300});
    block_enemy(stage.store, *s, *enemy);
    int yields = 0;
    const EnemyWalkResult r = play(y_enemy_walk_until_blocked(stage.store, enemy, false), &yields);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.blocker, s);
    EXPECT_GT(yields, 0);
    // The stop comes on the first valid node: the one just before the current `ni` is still
    // invalid.
    EXPECT_FALSE(paths.is_node_valid(1, static_cast<int>(enemy->nav_path->ni) - 1));
}

TEST_F(WalkUntilBlocked, ARangedAttackStopsTheWalkOnlyWhenStrictlyCooled) {
    EntityPtr s = soldier({100, 300});
    Ref<Attack> a = add_shot(*this, 0.5, 60);
    // The soldier is 40 units away, within the range of 60 from the start, so only the cooldown
    // delays the stop. Elapsed time is 0.25 at the call, then 0.375, 0.5 and 0.625 after yields 1
    // to 3; 0.5 equals the cooldown and does not count yet.
    a->ts = now() - 0.25;  // elapsed exactly 0.5 two ticks later
    int yields = 0;
    const EnemyWalkResult r = play(y_enemy_walk_until_blocked(stage.store, enemy, false), &yields);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.ranged_target, s);
    EXPECT_FALSE(r.blocker);
    EXPECT_EQ(yields, 3);
    EXPECT_DOUBLE_EQ(now() - a->ts, 0.625);
}

// With none of the 10 s cooldown elapsed, the soldier in reach still stops the walk before its
// first step, hence zero yields.
TEST_F(WalkUntilBlocked, HoldAdvanceStopsTheWalkDuringTheCooldown) {
    EntityPtr s = soldier({100, 300});
    Ref<Attack> a = add_shot(*this, 10, 60);
    a->ts = now();
    a->hold_advance = true;
    int yields = -1;
    const EnemyWalkResult r = play(y_enemy_walk_until_blocked(stage.store, enemy, false), &yields);
    EXPECT_EQ(r.ranged_target, s);
    EXPECT_EQ(yields, 0);
    EXPECT_TRUE(can_range_soldier(stage.store, *enemy, s));
}

// Both attacks have no cooldown and reach the soldier, so either would stop the walk if the search
// did not pass over it. The walk therefore goes on until the stun.
TEST_F(WalkUntilBlocked, DisabledAndMagicAttacksAreSkippedInTheSearch) {
    soldier({100, 300});
    Ref<Attack> off = add_shot(*this, 0, 60);
    off->disabled = true;
    Ref<Attack> magic = add_shot(*this, 0, 60);
    magic->requires_magic = true;
    enemy->enemy->can_do_magic = false;
    const EnemyWalkResult r = play(y_enemy_walk_until_blocked(stage.store, enemy, false), [&](int n) {
        if (n == 3) enemy->unit->is_stunned = true;
    });
    EXPECT_FALSE(r.stopped);
}

using BlockerTests = EnemyStage;

TEST_F(BlockerTests, WaitForBlockerEndsOnArrivalOrWhenTheFightIsOff) {
    EntityPtr s = soldier({70, 300});
    block_enemy(stage.store, *s, *enemy);
    int yields = -1;
    // A soldier placed by the fixture counts as arrived, so the wait ends without a yield.
    EXPECT_TRUE(play(y_wait_for_blocker(stage.store, enemy, s), &yields));
    EXPECT_EQ(yields, 0);

    // Puts the blocker back on its way; the block itself stays, and only `arrived` decides when
    // the wait ends.
    s->motion->arrived = false;
    s->motion->dest = {40, 300};
    EXPECT_TRUE(play(
        y_wait_for_blocker(stage.store, enemy, s),
        [&](int n) {
            if (n == 2) s->motion->arrived = true;
        },
        &yields));
    EXPECT_EQ(yields, 2);

    s->motion->arrived = false;
    // The stun hits the blocker and not the enemy. The wait gives up on resuming and undoes the
    // block on both sides: the enemy's list and the soldier's target.
    EXPECT_FALSE(play(
        y_wait_for_blocker(stage.store, enemy, s), [&](int) { s->unit->is_stunned = true; }, &yields));
    EXPECT_EQ(yields, 1);
    EXPECT_TRUE(enemy->enemy->blockers.empty());  // released
    EXPECT_FALSE(s->soldier->target_id);
}

TEST_F(BlockerTests, WaitForBlockerFacesItsDestination) {
    EntityPtr s = soldier({90, 300});
    block_enemy(stage.store, *s, *enemy);
    s->motion->arrived = false;
    // The soldier stands to the right at 90 but is bound for 20, left of the enemy at 60. The flip
    // therefore shows that the enemy faces the slot and not the soldier's present place.
    s->motion->dest = {20, 300};
    play(y_wait_for_blocker(stage.store, enemy, s), [&](int) { s->motion->arrived = true; });
    EXPECT_TRUE(sprite_at(enemy, 1).flip_x);
    EXPECT_EQ(sprite_at(enemy, 1).name, Name("idle"));
}

TEST_F(BlockerTests, CanMeleeBlockerNeedsBothFreeAndTheBlockStanding) {
    struct Case {
        const char* name;
        // Each function breaks one condition of the fight and leaves the others standing, so a
        // failing case points to the one test that let it through.
        void (*spoil)(BlockerTests&, const EntityPtr&);
        bool can;
    };
    const std::vector<Case> cases = {
        {"standing", [](BlockerTests&, const EntityPtr&) {}, true},
        {"enemy dead", [](BlockerTests& t, const EntityPtr&) { t.enemy->health->dead = true; }, false},
        {"enemy stunned", [](BlockerTests& t, const EntityPtr&) { t.enemy->unit->is_stunned = true; }, false},
        {"blocker dead", [](BlockerTests&, const EntityPtr& s) { s->health->dead = true; }, false},
        {"not a blocker", [](BlockerTests& t, const EntityPtr&) { t.enemy->enemy->blockers.clear(); }, false},
        {"left the store", [](BlockerTests& t, const EntityPtr& s) { t.stage.store.entities.erase(s->id); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enemy->health->dead = false;
        enemy->unit->is_stunned = false;
        EntityPtr s = soldier({70, 300});
        // Written directly, so the list holds this case's soldier alone and none from earlier
        // cases.
        enemy->enemy->blockers = {s->id};
        c.spoil(*this, s);
        EXPECT_EQ(can_melee_blocker(stage.store, *enemy, s) == s, c.can);
    }
    EXPECT_FALSE(can_melee_blocker(stage.store, *enemy, EntityPtr{}));
}

TEST_F(BlockerTests, CanRangeSoldierTable) {
    struct Case {
        const char* name;
        double elapsed;
        bool hold;
        Vec2 at;
        double min_range;
        std::uint32_t soldier_bans;
        bool can;
    };
    // Attack: cooldown 1, max range 50 (vertical semi-axis 35), vis_flags F_RANGED.
    for (const Case& c : {
             // On the horizontal, 40 units lies between the inner 20 and the outer 50 while 10
             // falls inside the inner ring. The point (60, 340) is 40 units straight down: inside
             // a circle of 50, but past the vertical semi-axis of 35.
             Case{"cooled", 1.125, false, {100, 300}, 0, 0, true},
             Case{"exactly the cooldown", 1, false, {100, 300}, 0, 0, false},
             Case{"holding in cooldown", 0.5, true, {100, 300}, 0, 0, true},
             Case{"beyond the ellipse", 2, false, {60, 340}, 0, 0, false},
             Case{"inside the inner ring", 2, false, {70, 300}, 20, 0, false},
             Case{"outside the inner ring", 2, false, {100, 300}, 20, 0, true},
             Case{"banning the attack", 2, false, {100, 300}, 0, F_RANGED, false},
         }) {
        SCOPED_TRACE(c.name);
        // One attack in reach is enough for a yes, so those of earlier cases must go first.
        enemy->ranged->attacks.clear();
        Ref<Attack> a = add_shot(*this, 1, 50);
        a->vis_flags = F_RANGED;
        a->disabled = true;  // not read by the test
        a->ts = now() - c.elapsed;
        a->hold_advance = c.hold;
        a->min_range = c.min_range;
        EntityPtr s = soldier(c.at);
        set_bans(*s->vis, c.soldier_bans);
        EXPECT_EQ(can_range_soldier(stage.store, *enemy, s), c.can);
    }
}

}  // namespace
}  // namespace zq
