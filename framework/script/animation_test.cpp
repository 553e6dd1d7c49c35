/*
 * Checks the animation helpers on small entities built in memory, with no render system behind
 * them: the tests write `runs`, `ts` and the sprites' tables by hand. Waiting routines are driven
 * by a Ticker, which resumes one, moves the store's clock and calls back, so the number of yields
 * is the measured result. Angle choices are compared with expected names or, for answers kept
 * between calls, with a second unit given the same writes and questions but no memo. A choice with
 * stickiness writes its sector into the sprite, so the order of the questions matters there.
 */
#include "framework/script/animation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/script/kept_angle.hpp"

namespace zq {
namespace {

// An entity with `count` animated sprites looping "idle", started at ts 1,
// with 4 runs behind them.
EntityPtr make_unit(std::size_t count = 1) {
    // Only the clock and run count are set on each sprite below. The name "idle", looping and
    // being animated come from Sprite's own defaults, so a change of those defaults shifts many
    // expectations in these tests.
    EntityPtr e = EntityPtr::make();
    e->id = 7;
    e->pos = Ref<Pos>::make();
    e->render = Ref<Render>::make();
    for (std::size_t i = 0; i < count; ++i) {
        auto s = Ref<Sprite>::make();
        // Neither 1 nor 4 is a value that a restart leaves behind: the tests start at other times
        // and a restart sets `runs` to 0, so a kept clock can be told from a new one.
        s->ts = 1;
        s->runs = 4;
        e->render->sprites.push_back(s);
    }
    return e;
}

// Numbers sprites from 1 like the helpers under test. Index 0 wraps round to the largest size_t,
// so `at` throws for it just as it does for an index past the end.
Sprite& sprite(const EntityPtr& e, std::size_t index) {
    return *e->render->sprites.at(index - 1);
}

// Takes any Values, not only names: the tests also build lists of degree bounds and of per-name
// inversions with it.
TablePtr names(std::initializer_list<Value> list) {
    return Table::make(list);
}

// Resumes a routine once per tick; `before_tick` plays the render system.
struct Ticker {
    // The waiting routines take the store by reference. Declared before `routine`, it is destroyed
    // after this struct has let go of its routine.
    Store store;
    std::shared_ptr<Routine> routine;

    // Returns how often the task suspended; 0 means it finished on the first resume, before
    // `before_tick` was ever called. The callback gets the yield count from 1, and what it writes
    // is seen by the next resume. A task still waiting at yield `limit` + 1 is reported as a
    // failure and abandoned, so a wait that never ends cannot hang the test run.
    template <class F>
    int run(Task<> task, F before_tick, int limit = 100) {
        routine = Routine::start(std::move(task));
        int yields = 0;
        while (routine->resume() == RoutineState::suspended) {
            if (++yields > limit) {
                ADD_FAILURE() << "still waiting after " << limit << " ticks";
                break;
            }
            // The clock moves before the callback, so both the callback and the next resume see
            // the new tick.
            store.tick_ts += store.tick_length;
            before_tick(yields);
        }
        // A routine that failed leaves the loop just like one that finished. Without this check
        // its yield count would pass for a normal result.
        EXPECT_NE(routine->state(), RoutineState::failed) << routine->error();
        return yields;
    }
    // Nothing plays the render system here, so this suits only tasks that finish without a
    // sprite's `runs` rising.
    int run(Task<> task) {
        return run(std::move(task), [](int) {});
    }
};

// --- starting -------------------------------------------------------------

struct LoopCase {
    // Built by implicit conversion from the bool, int or double in the table, so the cases go
    // through each of those LoopMode constructors.
    LoopMode mode;
    bool loops;
    const char* what;
};

TEST(AnimationStart, OnlyTrueAndMinusOneLoop) {
    const std::vector<LoopCase> cases = {
        {true, true, "true"}, {-1, true, "-1"}, {-1.0, true, "-1.0"}, {false, false, "false"},
        {0, false, "0"},      {1, false, "1"},  {2, false, "2"},      {LoopMode{}, false, "absent"},
    };
    // A new unit for each case, since a start changes the loop flag, clock and run count that the
    // next case would begin from.
    for (const LoopCase& c : cases) {
        EntityPtr e = make_unit();
        animation_start(e, "walk", std::nullopt, 5, c.mode);
        const Sprite& s = sprite(e, 1);
        EXPECT_EQ(s.loop, c.loops) << c.what;
        EXPECT_EQ(s.name, Name("walk")) << c.what;
        // A single run restarts; a looping start keeps the running clock.
        EXPECT_EQ(s.ts, c.loops ? 1 : 5) << c.what;
        EXPECT_EQ(s.runs, c.loops ? 4 : 0) << c.what;
    }
}

// The counterpart of the looping cases above: the sprite loops before and after, so only `force`
// can account for the clock going from 1 to 5 and the runs from 4 to 0.
TEST(AnimationStart, ForceRestartsALoopingSprite) {
    EntityPtr e = make_unit();
    animation_start(e, "walk", std::nullopt, 5, true, std::nullopt, true);
    EXPECT_EQ(sprite(e, 1).ts, 5);
    EXPECT_EQ(sprite(e, 1).runs, 0);
}

// The start asks for a single run, but `loop_forced` turns the loop flag back to true before the
// restart is decided. Without force that leaves the clock at 1, while the name is still replaced.
TEST(AnimationStart, LoopForcedSpriteAlwaysLoopsAndKeepsItsClock) {
    EntityPtr e = make_unit();
    sprite(e, 1).loop_forced = true;
    animation_start(e, "attack", std::nullopt, 5, false);
    EXPECT_TRUE(sprite(e, 1).loop);
    EXPECT_EQ(sprite(e, 1).ts, 1);
    EXPECT_EQ(sprite(e, 1).name, Name("attack"));
}

// Pins the order of steps inside a start: `ignore_start` returns before the flip is written, and
// the test for `animated` comes after the flip but before loop, clock and name. Moving the flip
// below that test would leave still sprites, such as a shadow, facing the old way.
TEST(AnimationStart, FlipReachesStillSpritesAndIgnoredSpritesStayAsTheyAre) {
    EntityPtr e = make_unit(3);
    sprite(e, 2).animated = false;
    sprite(e, 2).name = "shadow";
    sprite(e, 3).ignore_start = true;
    // Set explicitly, so that the later check shows the flip of true was withheld and does not
    // rest on the default.
    sprite(e, 3).flip_x = false;
    animation_start(e, "walk", true, 5, false);

    EXPECT_EQ(sprite(e, 1).name, Name("walk"));
    EXPECT_TRUE(sprite(e, 1).flip_x);

    const Sprite& still = sprite(e, 2);
    EXPECT_TRUE(still.flip_x);
    EXPECT_EQ(still.name, Name("shadow"));
    // The start asked for no loop, so true here means the loop flag of a still sprite was not
    // touched.
    EXPECT_TRUE(still.loop);
    EXPECT_EQ(still.ts, 1);

    const Sprite& ignored = sprite(e, 3);
    EXPECT_FALSE(ignored.flip_x);
    EXPECT_EQ(ignored.name, Name("idle"));
    EXPECT_EQ(ignored.ts, 1);
}

// The missing name and flip hold back only those two fields; the single run still restarts the
// clock, from 1 to 5.
TEST(AnimationStart, AbsentFlipAndNameKeepTheSpritesOwn) {
    EntityPtr e = make_unit();
    sprite(e, 1).flip_x = true;
    animation_start(e, std::nullopt, std::nullopt, 5, false);
    EXPECT_TRUE(sprite(e, 1).flip_x);
    EXPECT_EQ(sprite(e, 1).name, Name("idle"));
    EXPECT_EQ(sprite(e, 1).ts, 5);
}

TEST(AnimationStart, IndexTouchesOneSpriteAndOutOfRangeNamesTheIndex) {
    EntityPtr e = make_unit(2);
    animation_start(e, "walk", std::nullopt, 5, false, 2);
    EXPECT_EQ(sprite(e, 1).name, Name("idle"));
    EXPECT_EQ(sprite(e, 2).name, Name("walk"));
    // Both ends just outside a list of two: 0, which would be valid if sprites were counted from
    // 0, and 3, one past the last.
    for (std::size_t bad : {0u, 3u}) {
        try {
            animation_start(e, "walk", std::nullopt, 5, false, bad);
            ADD_FAILURE() << "index " << bad << " accepted";
        } catch (const std::out_of_range& error) {
            // The message must carry the index as the caller gave it, counted from 1, and not the
            // list position derived from it. This is why the exception is caught by hand instead
            // of with EXPECT_THROW, which does not look at the text.
            EXPECT_NE(std::string(error.what()).find("sprite index " + std::to_string(bad)), std::string::npos);
        }
    }
}

// --- finishing --------------------------------------------------------------

struct FinishCase {
    // Whether the sprite loops decides if `runs_asked` matters at all: asked for 3 runs after 1, a
    // single-run sprite has finished and a looping one has not.
    bool loop;
    double runs_done;
    double runs_asked;
    bool finished;
};

TEST(AnimationFinished, LoopingCountsRunsSingleRunNeedsOne) {
    const std::vector<FinishCase> cases = {
        {false, 0, 1, false}, {false, 1, 1, true}, {false, 1, 3, true},  // a single run ends after one
        {true, 0, 1, false},  {true, 1, 1, true},  {true, 2, 3, false}, {true, 3, 3, true},
    };
    Store store;
    for (const FinishCase& c : cases) {
        EntityPtr e = make_unit();
        sprite(e, 1).loop = c.loop;
        sprite(e, 1).runs = c.runs_done;
        EXPECT_EQ(animation_finished(store, e, 1, c.runs_asked), c.finished)
            << (c.loop ? "looping" : "single") << " runs " << c.runs_done << " of " << c.runs_asked;
    }
}

TEST(AnimationFinished, LogsASingleRunAskedOfALoopingSprite) {
    // Declared before the store, which keeps a plain pointer to it, so the hub outlives the store.
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    Store store;
    store.services.logs = &hub;
    EntityPtr e = make_unit();
    // Of the three calls only this one logs: the sprite loops and the default of one run is asked.
    // The next asks for 2 runs, and the last meets a sprite that no longer loops. The debug line
    // does not alter the answer, which is true because 4 runs are done.
    EXPECT_TRUE(animation_finished(store, e));
    EXPECT_TRUE(animation_finished(store, e, 1, 2));
    sprite(e, 1).loop = false;
    EXPECT_TRUE(animation_finished(store, e));
    // Compares the whole list, so it also proves that the other two calls logged nothing. The 7 is
    // the id given by make_unit.
    EXPECT_EQ(capture->texts(LogLevel::debug),
              (std::vector<std::string>{"waiting fTor looping animation for entity 7 - "}));
}

// The looping sprite has 4 runs behind it and 3 are asked, so the condition holds before the first
// yield. A wait that yielded first and tested afterwards would give 1.
TEST(YAnimationWait, ReturnsAtOnceWhenAlreadyFinished) {
    Ticker ticker;
    EntityPtr e = make_unit();
    EXPECT_EQ(ticker.run(y_animation_wait(ticker.store, e, 1, 3)), 0);
}

// The unit begins with 4 runs, more than the 3 asked, so a play that did not reset the count would
// return with 0 yields. After the reset the callback gives tick / 2 in whole numbers: 2 at ticks 4
// and 5, 3 at tick 6, hence 6 yields.
TEST(YAnimationPlay, RestartsLoopingAndWaitsForEveryRun) {
    Ticker ticker;
    ticker.store.tick_ts = 9;
    EntityPtr e = make_unit(2);
    sprite(e, 2).runs = 9;  // a sprite not waited on
    double ts_seen = -1;
    const int yields = ticker.run(y_animation_play(ticker.store, e, "attack", false, 9, 3), [&](int tick) {
        if (tick == 1) ts_seen = sprite(e, 1).ts;
        sprite(e, 1).runs = tick / 2;  // one run every second tick
    });
    EXPECT_EQ(ts_seen, 9);
    EXPECT_EQ(yields, 6);
    EXPECT_TRUE(sprite(e, 1).loop);
    EXPECT_EQ(sprite(e, 2).name, Name("attack"));  // started on every sprite
}

// Asking for one run makes the start a single run, which resets sprite 2 from 4 runs to 0, so the
// wait really begins. It ends on the resume after tick 3, when that sprite gets its first run;
// sprite 1 is neither started nor waited on.
TEST(YAnimationPlay, OneRunDoesNotLoopAndAnIndexIsWaitedOn) {
    Ticker ticker;
    EntityPtr e = make_unit(2);
    const int yields = ticker.run(y_animation_play(ticker.store, e, "cast", std::nullopt, 0, 1, 2), [&](int tick) {
        if (tick == 3) sprite(e, 2).runs = 1;
    });
    EXPECT_EQ(yields, 3);
    EXPECT_FALSE(sprite(e, 2).loop);
    EXPECT_EQ(sprite(e, 1).name, Name("idle"));
}

// --- groups ----------------------------------------------------------------

// Sprites 1 and 3 form the "body" group, sprite 2 is "fx".
EntityPtr make_grouped_unit() {
    EntityPtr e = make_unit(3);
    sprite(e, 1).group = Name("body");
    sprite(e, 2).group = Name("fx");
    sprite(e, 3).group = Name("body");
    // Differs from the 1 of the other sprites, so the two "body" sprites can be told apart by
    // their start time.
    sprite(e, 3).ts = 2;
    return e;
}

// Sprite 1 takes the new name but keeps its start time of 1, because the group start passes no
// force and the sprite loops. The second start asks for a single run, so there the clocks do move,
// to 6.
TEST(AnimationGroup, StartReachesOnlyTheGroupAndNeverForces) {
    EntityPtr e = make_grouped_unit();
    animation_start_group(e, "walk", true, 5, true, Name("body"));
    EXPECT_EQ(sprite(e, 1).name, Name("walk"));
    EXPECT_EQ(sprite(e, 3).name, Name("walk"));
    EXPECT_EQ(sprite(e, 2).name, Name("idle"));
    EXPECT_EQ(sprite(e, 1).ts, 1);  // already looping: clock kept
    EXPECT_TRUE(sprite(e, 3).flip_x);
    EXPECT_FALSE(sprite(e, 2).flip_x);

    animation_start_group(e, "die", std::nullopt, 6, false);  // no group: every sprite
    EXPECT_EQ(sprite(e, 2).name, Name("die"));
    EXPECT_EQ(sprite(e, 2).ts, 6);
}

TEST(AnimationGroup, FinishedWhenAnySpriteOfTheGroupIs) {
    Store store;
    EntityPtr e = make_grouped_unit();
    animation_start_group(e, "die", std::nullopt, 5, false, Name("body"));
    EXPECT_FALSE(animation_finished_group(store, e, Name("body")));
    // One finished sprite is enough, even though sprite 1, the first of the group, still has 0
    // runs.
    sprite(e, 3).runs = 1;
    EXPECT_TRUE(animation_finished_group(store, e, Name("body")));
    EXPECT_FALSE(animation_finished_group(store, e, Name("no_such_group")));
    // Without a group the question goes to sprite 1 alone, so the finished sprite 3 no longer
    // counts.
    EXPECT_FALSE(animation_finished_group(store, e));  // sprite 1
}

// Testing for the end and waiting differ on purpose here: animation_finished_group accepts any
// sprite of the group, while the wait follows the first. If the wait used the same test, sprite 3
// would end it after 1 yield instead of 2.
TEST(AnimationGroup, WaitsOnTheFirstSpriteOfTheGroup) {
    Ticker ticker;
    EntityPtr e = make_grouped_unit();
    const int yields =
        ticker.run(y_animation_play_group(ticker.store, e, "die", std::nullopt, 0, 1, Name("body")), [&](int tick) {
            if (tick == 1) sprite(e, 3).runs = 1;  // not the first of the group
            if (tick == 2) sprite(e, 1).runs = 1;
        });
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(sprite(e, 2).name, Name("idle"));
}

// Unlike y_animation_play, the group version does not force a restart. The callback writes 4 +
// tick, which reaches 6 at tick 2 with or without a restart, so it is the start time still being
// 1, and not the yield count, that shows the clock was kept.
TEST(AnimationGroup, PlayLoopsWithoutForceForSeveralRuns) {
    Ticker ticker;
    EntityPtr e = make_grouped_unit();
    const int yields = ticker.run(y_animation_play_group(ticker.store, e, "walk", std::nullopt, 5, 6, Name("body")),
                                  [&](int tick) { sprite(e, 1).runs = 4 + tick; });
    EXPECT_EQ(yields, 2);  // the kept run count of 4 counts towards the 6
    EXPECT_EQ(sprite(e, 1).ts, 1);
    EXPECT_TRUE(sprite(e, 1).loop);
}

TEST(AnimationGroup, AnEmptyGroupIsNotWaitedFor) {
    Ticker ticker;
    EntityPtr e = make_grouped_unit();
    // Puts sprite 1 in an unfinished single run. Should an empty group fall back to sprite 1, the
    // wait would yield, so the 0 below shows that it does not.
    sprite(e, 1).runs = 0;
    sprite(e, 1).loop = false;
    EXPECT_EQ(ticker.run(y_animation_wait_group(ticker.store, e, Name("no_such_group"))), 0);
    EXPECT_EQ(ticker.run(y_animation_play_group(ticker.store, e, "die", std::nullopt, 0, 1, Name("no_such_group"))), 0);
    // Here no group is given, which is not the same as a group without sprites: the wait goes to
    // sprite 1 and ends after its first run.
    int yields = ticker.run(y_animation_wait_group(ticker.store, e), [&](int) { sprite(e, 1).runs = 1; });
    EXPECT_EQ(yields, 1);  // no group: sprite 1
}

// "body" holds sprite 1 at 3 and sprite 3 at 2, so the answer 3 shows that the first sprite in
// list order is taken and not the earliest start.
TEST(AnimationGroup, TimeStampOfTheFirstSpriteOfTheGroup) {
    EntityPtr e = make_grouped_unit();
    sprite(e, 1).ts = 3;
    sprite(e, 2).ts = 4;
    EXPECT_EQ(get_animation_ts(e, Name("fx")), 4);
    EXPECT_EQ(get_animation_ts(e, Name("body")), 3);
    EXPECT_EQ(get_animation_ts(e), 3);
    EXPECT_EQ(get_animation_ts(e, Name("no_such_group")), std::nullopt);
}

// --- choosing by angle -------------------------------------------------------

struct AngleCase {
    double degrees;
    const char* name;
    bool flip;
    // Expected position of the name in the group's list, counted from 1. It is not the sector
    // number: several sectors can share one name.
    std::size_t index;
};

// Asks the cases in order on the same entity, so with stickiness each row starts from the sector
// the row before it left. A failed ASSERT leaves this helper only; the calling test goes on.
void expect_angles(const EntityPtr& e, Name group, const std::vector<AngleCase>& cases) {
    for (const AngleCase& c : cases) {
        const auto got = animation_name_for_angle(e, group, deg_to_rad(c.degrees));
        ASSERT_TRUE(got) << c.degrees << " degrees";
        EXPECT_EQ(*got, (AngleAnimation{c.name, c.flip, c.index}))
            << c.degrees << " degrees gave " << got->name.str() << " flip " << got->flip;
    }
}

// Gives sprite 1 an `angles` table whose single entry is the list for "walk"; any other group
// asked of this unit has no entry. The table holds the list itself, so a test that keeps the
// pointer can write to it afterwards.
EntityPtr unit_with_angles(TablePtr list) {
    EntityPtr e = make_unit();
    auto angles = Table::make();
    angles->set("walk", Value(std::move(list)));
    sprite(e, 1).angles = angles;
    return e;
}

// The mirror is on between 90 and 270 degrees, and a negative angle is brought into one turn
// first: -89 counts as 271. A list of one name replaces the group's name but follows the same
// mirror rule.
TEST(AnimationNameForAngle, WithoutAnEntryTheGroupNameFlipsOnTheLeftHalf) {
    EntityPtr e = make_unit();
    expect_angles(e, "walk",
                  {{0, "walk", false, 1},
                   {89, "walk", false, 1},
                   {91, "walk", true, 1},
                   {269, "walk", true, 1},
                   {271, "walk", false, 1},
                   {-89, "walk", false, 1}});
    expect_angles(unit_with_angles(names({"run"})), "walk", {{45, "run", false, 1}, {180.5, "run", true, 1}});
}

// Exactly 0 degrees already belongs to the lower half, so it gives the second name.
TEST(AnimationNameForAngle, TwoNamesSplitAtTheHorizon) {
    EntityPtr e = unit_with_angles(names({"up", "down"}));
    expect_angles(e, "walk",
                  {{0, "down", false, 2},
                   {1, "up", false, 1},
                   {179, "up", true, 1},
                   {181, "down", true, 2},
                   {300, "down", false, 2}});
    // An inversion belongs to a name, not to a side: "up" keeps the mirror of the left half, while
    // "down" has it reversed. At 200 degrees true becomes false, at 300 false becomes true.
    sprite(e, 1).angles_flip_horizontal = names({false, true});
    expect_angles(e, "walk", {{179, "up", true, 1}, {200, "down", false, 2}, {300, "down", true, 2}});
}

// A bound belongs to the sector above it: 44.9 is still "side", 45 is "up". The mirror follows the
// sector and not the angle, so 134.9 stays unmirrored though it lies on the left, and only the
// left "side" sector is flipped. 450 and -90 degrees are brought into one turn, as 90 and 270.
TEST(AnimationNameForAngle, ThreeNamesBySectorWithHalfOpenBounds) {
    EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
    expect_angles(e, "walk",
                  {
                      {0, "side", false, 1},
                      {44.9, "side", false, 1},
                      {45, "up", false, 2},
                      {90, "up", false, 2},
                      {134.9, "up", false, 2},
                      {135, "side", true, 1},
                      {180, "side", true, 1},
                      {225, "down", false, 3},
                      {270, "down", false, 3},
                      {314.9, "down", false, 3},
                      {315, "side", false, 1},
                      {360 + 90, "up", false, 2},
                      {-90, "down", false, 3},
                  });
    EXPECT_TRUE(sprite(e, 1).extra.get("_last_quadrant").is_nil());  // no stickiness, no memory
}

// Five names serve eight sectors of 45 degrees, the first beginning at 22.5. The two diagonal
// names and "side" appear on both halves, mirrored on the left. The list is not in sector order:
// going up from 0 degrees the positions are 1, 4, 3, 4, 1, 5, 2, 5.
TEST(AnimationNameForAngle, FiveNamesBySector) {
    EntityPtr e = unit_with_angles(names({"side", "down", "up", "up_side", "down_side"}));
    expect_angles(e, "walk",
                  {
                      {0, "side", false, 1},
                      {22.5, "up_side", false, 4},
                      {67.5, "up", false, 3},
                      {112.5, "up_side", true, 4},
                      {157.5, "side", true, 1},
                      {202.5, "down_side", true, 5},
                      {247.5, "down", false, 2},
                      {292.5, "down_side", false, 5},
                      {337.5, "side", false, 1},
                      {359.9, "side", false, 1},
                  });
}

TEST(AnimationNameForAngle, CustomBoundsReplaceTheDefaults) {
    EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
    auto custom = Table::make();
    custom->set("walk", Value(names({30, 150, 210, 330})));
    sprite(e, 1).angles_custom = custom;
    // 140 tells the two sets apart: with the default bound of 135 it would be a mirrored "side",
    // with the custom 150 it is still "up".
    expect_angles(e, "walk",
                  {{29, "side", false, 1},
                   {30, "up", false, 2},
                   {140, "up", false, 2},
                   {150, "side", true, 1},
                   {330, "side", false, 1}});
    // Three names need four bounds; two are refused with an exception, not filled up from the
    // defaults. The sprite holds this same table, so the write reaches it without a new
    // assignment.
    custom->set("walk", Value(names({30, 150})));
    EXPECT_THROW(animation_name_for_angle(e, "walk", 0), std::invalid_argument);
}

// Stickiness pushes both bounds of the last sector outwards by 10 degrees, so a facing that wavers
// around a bound does not switch on each change. The rows form one sequence and cannot be
// reordered: 140 is "up" only because 90 was asked first.
TEST(AnimationNameForAngle, StickinessWidensTheSectorChosenLast) {
    EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
    auto stickiness = Table::make();
    stickiness->set("walk", 10);
    sprite(e, 1).angles_stickiness = stickiness;
    const auto last = [&] { return sprite(e, 1).extra.get("_last_quadrant"); };

    expect_angles(e, "walk", {{90, "up", false, 2}});
    EXPECT_EQ(last(), Value(1));
    expect_angles(e, "walk", {{140, "up", false, 2}});  // bound 135 moved to 145
    expect_angles(e, "walk", {{146, "side", true, 1}});
    EXPECT_EQ(last(), Value(2));
    expect_angles(e, "walk", {{130, "side", true, 1}});  // now bound 135 moved to 125
    expect_angles(e, "walk", {{124, "up", false, 2}});
    expect_angles(e, "walk", {{40, "up", false, 2}});  // the lower bound 45 moved to 35
}

// The right "side" sector spans 0 degrees, so widening it raises 22.5 to 27.5 at one end and
// lowers 337.5 to 332.5 at the other. That is why 25 and 335 both stay "side" at the end.
TEST(AnimationNameForAngle, StickinessOfFiveNamesMovesAlternateBounds) {
    EntityPtr e = unit_with_angles(names({"side", "down", "up", "up_side", "down_side"}));
    auto stickiness = Table::make();
    stickiness->set("walk", 5);
    sprite(e, 1).angles_stickiness = stickiness;
    expect_angles(e, "walk", {{45, "up_side", false, 4}});  // sector 1
    expect_angles(e, "walk", {{70, "up_side", false, 4}});  // bound 67.5 moved to 72.5
    expect_angles(e, "walk", {{20, "up_side", false, 4}});  // bound 22.5 moved to 17.5
    expect_angles(e, "walk", {{16, "side", false, 1}});     // sector 8
    expect_angles(e, "walk", {{25, "side", false, 1}});     // bound 22.5 moved to 27.5
    expect_angles(e, "walk", {{335, "side", false, 1}});    // bound 337.5 moved to 332.5
}

// With the default rule "up" and "down" are not mirrored. With this entry the mirror depends only
// on the left half, so 100 and 240 degrees flip while the names are still chosen by sector.
TEST(AnimationNameForAngle, FlipVerticalTakesTheFlipFromTheAngleAlone) {
    EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
    auto flip_vertical = Table::make();
    flip_vertical->set("walk", true);
    sprite(e, 1).angles_flip_vertical = flip_vertical;
    expect_angles(e, "walk",
                  {{80, "up", false, 2},
                   {100, "up", true, 2},
                   {180, "side", true, 1},
                   {240, "down", true, 3},
                   {300, "down", false, 3}});
}

// With two names the mirror also comes from the angle alone, whatever the
// per-name inversion says.
TEST(AnimationNameForAngle, FlipVerticalAlsoRulesTwoNames) {
    EntityPtr e = unit_with_angles(names({"up", "down"}));
    sprite(e, 1).angles_flip_horizontal = names({true, true});
    auto flip_vertical = Table::make();
    flip_vertical->set("walk", true);
    sprite(e, 1).angles_flip_vertical = flip_vertical;
    // Both inversions are set, yet 45 degrees is not mirrored: the entry for "walk" takes
    // precedence. Once the table speaks of "attack" only, the inversions apply again and 45 gives
    // true, 200 false.
    expect_angles(e, "walk",
                  {{45, "up", false, 1}, {135, "up", true, 1}, {200, "down", true, 2}, {300, "down", false, 2}});
    // Set for another group, it changes nothing here.
    auto other = Table::make();
    other->set("attack", true);
    sprite(e, 1).angles_flip_vertical = other;
    expect_angles(e, "walk", {{45, "up", true, 1}, {200, "down", false, 2}});
}

// The chosen names are remembered between ticks; a name rewritten in the
// same list must still be the one chosen.
TEST(AnimationNameForAngle, ANameRewrittenInTheListIsChosen) {
    const TablePtr list = names({"up", "down"});
    EntityPtr e = unit_with_angles(list);
    expect_angles(e, "walk", {{1, "up", false, 1}, {181, "down", true, 2}});
    // After both steps the list has its old length and the same address, so neither of those can
    // reveal the change to an answer kept from before.
    list->remove_at(1);
    list->insert_at(1, Value("climb"));
    expect_angles(e, "walk", {{1, "climb", false, 1}, {181, "down", true, 2}});
}

// A memo kept across calls answers as a fresh choice whatever table was
// written in place between two calls, the nested lists included, or put in
// the place of one, even where the one it ended lay.
TEST(AnimationNameForAngle, AKeptMemoAnswersAsAFreshChoiceAfterAnyWrite) {
    const auto three_names = [] {
        EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
        Sprite& s = sprite(e, 1);
        auto stickiness = Table::make();
        stickiness->set("walk", 10);
        s.angles_stickiness = stickiness;
        // The same four bounds as the defaults, so the choices do not change; the table is there
        // for the cases that rewrite or replace it.
        auto custom = Table::make();
        custom->set("walk", Value(names({45, 135, 225, 315})));
        s.angles_custom = custom;
        // An empty table changes no answer but gives the mirror case something to write in place,
        // which a sprite without a table could not offer.
        s.angles_flip_vertical = Table::make();
        return e;
    };
    // Only two names read the inversions.
    const auto two_names = [] {
        EntityPtr e = unit_with_angles(names({"up", "down"}));
        sprite(e, 1).angles_flip_horizontal = names({true, false});
        return e;
    };
    const auto entry = [](const Value& v, const char* key) { return v.as_table()->get(key).as_table(); };
    struct Case {
        const char* what;
        // A builder rather than a unit, called twice per case, so the unit with a memo and the one
        // without share no tables and each gets the write once.
        std::function<EntityPtr()> unit;
        std::function<void(Sprite&)> write;
    };
    const std::vector<Case> cases = {
        {"a name of the list", three_names, [&](Sprite& s) { entry(s.angles, "walk")->set(2, Value("climb")); }},
        {"the group's list", three_names,
         [](Sprite& s) { s.angles.as_table()->set("walk", Value(names({"a", "b", "c"}))); }},
        {"the angles table", three_names, [](Sprite& s) { s.angles = Value(Table::make()); }},
        // The allocator may put the new table where the old one lay.
        {"the angles table ended, then another made", three_names,
         [](Sprite& s) {
             // Lets go of the old table before the new one is made. Assigning the new table
             // directly would keep the old one alive meanwhile, and the two could not share an
             // address, which is the very situation wanted here.
             s.angles = Value();
             auto angles = Table::make();
             angles->set("walk", Value(names({"a", "b", "c"})));
             s.angles = angles;
         }},
        {"the stickiness", three_names, [](Sprite& s) { s.angles_stickiness.as_table()->set("walk", 0); }},
        {"the stickiness table", three_names,
         [](Sprite& s) {
             auto stickiness = Table::make();
             stickiness->set("walk", 40);
             s.angles_stickiness = stickiness;
         }},
        {"the last sector", three_names, [](Sprite& s) { s.extra.set("_last_quadrant", Value(2)); }},
        {"the custom bounds", three_names,
         [](Sprite& s) { s.angles_custom.as_table()->set("walk", Value(names({30, 150, 210, 330}))); }},
        {"a bound of the list", three_names, [&](Sprite& s) { entry(s.angles_custom, "walk")->set(2, 170); }},
        {"the custom table", three_names, [](Sprite& s) { s.angles_custom = Value(); }},
        {"the mirror by angle", three_names,
         [](Sprite& s) { s.angles_flip_vertical.as_table()->set("walk", true); }},
        {"an inversion", two_names, [](Sprite& s) { s.angles_flip_horizontal.as_table()->set(1, false); }},
        {"the inversions table", two_names, [](Sprite& s) { s.angles_flip_horizontal = names({false, true}); }},
    };
    for (const Case& c : cases) {
        EntityPtr kept = c.unit();
        EntityPtr fresh = c.unit();
        // New for each case and filled by the question at 90 degrees, so the write below always
        // meets a memo that already holds an answer.
        FacingMemo memo;
        ASSERT_EQ(animation_name_for_angle(kept, "walk", deg_to_rad(90), 1, memo),
                  animation_name_for_angle(fresh, "walk", deg_to_rad(90)));
        c.write(sprite(kept, 1));
        c.write(sprite(fresh, 1));
        // With stickiness 10 and the usual bounds, 140 is "up" at first, since the last sector
        // raised 135 to 145. 160 then moves on to "side", and the second 140 stays there because
        // the bound is now 125. The same angle thus has two right answers in one sequence.
        for (const double degrees : {140.0, 100.0, 160.0, 140.0}) {
            EXPECT_EQ(animation_name_for_angle(kept, "walk", deg_to_rad(degrees), 1, memo),
                      animation_name_for_angle(fresh, "walk", deg_to_rad(degrees)))
                << c.what << " written, " << degrees << " degrees";
        }
        // The sector written to the sprite must agree too: a memo that gave the right name but
        // skipped this write would go astray only on some later question.
        EXPECT_EQ(sprite(kept, 1).extra.get("_last_quadrant"), sprite(fresh, 1).extra.get("_last_quadrant"))
            << c.what;
    }
}

// A kept memo asked the same angle again answers as a fresh choice: after a
// write in place, and after its own choice moved the sticky sector.
TEST(AnimationNameForAngle, TheSameAngleAskedAgainAnswersAsAFreshChoice) {
    const auto unit = [] {
        EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
        auto stickiness = Table::make();
        stickiness->set("walk", 10);
        sprite(e, 1).angles_stickiness = stickiness;
        return e;
    };
    const std::vector<std::pair<const char*, std::function<void(Sprite&)>>> writes = {
        {"nothing", [](Sprite&) {}},
        {"a name of the list", [](Sprite& s) { s.angles.as_table()->get("walk").as_table()->set(2, Value("climb")); }},
        {"the group's list", [](Sprite& s) { s.angles.as_table()->set("walk", Value(names({"a", "b", "c"}))); }},
        {"the last sector", [](Sprite& s) { s.extra.set("_last_quadrant", Value(4)); }},
        {"the mirror by angle", [](Sprite& s) {
             auto mirror = Table::make();
             mirror->set("walk", true);
             s.angles_flip_vertical = mirror;
         }},
    };
    for (const auto& [what, write] : writes) {
        // 50 degrees lies in the up sector, and in the last one chosen (sideways) when that is widened.
        for (const double degrees : {50.0, 130.0}) {
            EntityPtr kept = unit();
            EntityPtr fresh = unit();
            FacingMemo memo;
            const double a = deg_to_rad(degrees);
            // The first choice writes the sticky sector; the second is kept.
            for (int ask = 0; ask < 2; ++ask) {
                ASSERT_EQ(animation_name_for_angle(kept, "walk", a, 1, memo), animation_name_for_angle(fresh, "walk", a));
            }
            write(sprite(kept, 1));
            write(sprite(fresh, 1));
            // The first question after the write must notice it; the second may be answered from
            // what the first one stored, and must not bring back the earlier answer.
            for (int ask = 0; ask < 2; ++ask) {
                EXPECT_EQ(animation_name_for_angle(kept, "walk", a, 1, memo), animation_name_for_angle(fresh, "walk", a))
                    << what << " written, " << degrees << " degrees, ask " << ask;
            }
        }
    }
}

// A list of four names or of none gives no answer at all, unlike a group without an entry, which
// falls back to the group's name.
TEST(AnimationNameForAngle, OtherListLengthsGiveNothing) {
    EXPECT_EQ(animation_name_for_angle(unit_with_angles(names({"a", "b", "c", "d"})), "walk", 0), std::nullopt);
    EXPECT_EQ(animation_name_for_angle(unit_with_angles(names({})), "walk", 0), std::nullopt);
}

TEST(AnimationNameFacingPoint, FromThePositionOffsetOrPathNode) {
    EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
    e->pos->x = 100;
    e->pos->y = 100;
    const Vec2 above{100, 200};
    EXPECT_EQ(animation_name_facing_point(e, "walk", above)->name, Name("up"));
    // The offset moves the origin, not the point: from (100, 250) the point at (100, 200) lies
    // straight below.
    EXPECT_EQ(animation_name_facing_point(e, "walk", above, 1, Vec2{0, 150})->name, Name("down"));

    const PathNodePos node_pos = [](const NavPath& nav) { return Vec2{nav.ni * 100, 300}; };
    // The node function is given, but the entity has no path yet, so the origin is still its
    // position and the answer stays "up".
    EXPECT_EQ(animation_name_facing_point(e, "walk", above, 1, std::nullopt, node_pos)->name, Name("up"));
    e->nav_path = Ref<NavPath>::make();
    e->nav_path->ni = 3;  // node at (300, 300): the point lies down and to the left
    // From (300, 300) to (100, 200) the direction is (-200, -100), about 206.6 degrees, which
    // falls between 135 and 225: "side", mirrored.
    const auto from_node = animation_name_facing_point(e, "walk", above, 1, std::nullopt, node_pos);
    EXPECT_EQ(*from_node, (AngleAnimation{"side", true, 1}));
}

// Facing a point again and again answers as a fresh choice from the same
// origin: after writes in place, for another group in between, and for a
// sprite whose record now holds other tables at the same address.
TEST(AnimationNameFacingPoint, AskedAgainAnswersAsAFreshChoice) {
    const auto unit = [] {
        EntityPtr e = unit_with_angles(names({"side", "up", "down"}));
        e->pos->x = 100;
        e->pos->y = 100;
        auto stickiness = Table::make();
        stickiness->set("walk", 10);
        sprite(e, 1).angles_stickiness = stickiness;
        sprite(e, 1).angles.as_table()->set("shoot", Value(names({"aim_side", "aim_up"})));
        return e;
    };
    const std::vector<std::pair<const char*, std::function<void(Sprite&)>>> writes = {
        {"nothing", [](Sprite&) {}},
        {"the group's list", [](Sprite& s) { s.angles.as_table()->set("walk", Value(names({"a", "b", "c"}))); }},
        {"the last sector", [](Sprite& s) { s.extra.set("_last_quadrant", Value(4)); }},
        {"the stickiness", [](Sprite& s) { s.angles_stickiness.as_table()->set("walk", 0); }},
        {"the whole sprite", [](Sprite& s) {
             // Overwrites the record in place, so the sprite keeps its address while its tables,
             // stickiness and last sector are all gone. An answer recognised by the sprite's
             // address alone would be out of date.
             s = Sprite{};
             auto angles = Table::make();
             angles->set("walk", Value(names({"left_right", "north", "south"})));
             s.angles = angles;
         }},
    };
    // Seen from (100, 100) these lie at about 50, 50, 189, 90 and 50 degrees: a repeat at once,
    // then the same direction again after others have come between.
    const Vec2 points[] = {{150, 160}, {150, 160}, {40, 90}, {100, 300}, {150, 160}};
    for (const auto& [what, write] : writes) {
        EntityPtr kept = unit();
        EntityPtr fresh = unit();
        // The answer to compare with, made without a memo and from a plain angle(). Its origin of
        // (100, 100) must match the position set in `unit`.
        const auto fresh_choice = [&](Name group, Vec2 p) {
            return animation_name_for_angle(fresh, group, angle(p - Vec2{100, 100}));
        };
        ASSERT_EQ(animation_name_facing_point(kept, "walk", points[0]), fresh_choice("walk", points[0]));
        write(sprite(kept, 1));
        write(sprite(fresh, 1));
        for (const Vec2 p : points) {
            // "walk" is asked again after "shoot" at the same point, so an answer kept for one
            // group must not be handed to the other.
            for (const Name group : {Name("walk"), Name("shoot"), Name("walk")}) {
                EXPECT_EQ(animation_name_facing_point(kept, group, p), fresh_choice(group, p))
                    << what << " written, " << group.str() << " toward (" << p.x << ", " << p.y << ")";
            }
        }
        EXPECT_EQ(sprite(kept, 1).extra.get("_last_quadrant"), sprite(fresh, 1).extra.get("_last_quadrant")) << what;
    }
}

// Facing asks the same directions again; each answer must be atan2's to
// the bit whatever was asked before: signed zeros, which turn it by a whole
// turn, and many vectors that differ in one figure only, each asked twice.
TEST(KeptAngle, AnswersAsAtan2WhateverWasAskedBefore) {
    // Signed zeros compare equal as doubles, yet {-1, 0} lies at pi and {-1, -0.0} at minus pi. A
    // lookup that matched its inputs with == would mix them up.
    std::vector<Vec2> asked = {{-1, 0}, {-1, -0.0}, {0, 0}, {-0.0, 0}, {0, -0.0}, {-0.0, -0.0}, {3, 4}};
    // A fixed seed, so a failing vector comes up again on the next run.
    std::mt19937_64 draws(11);
    std::uniform_real_distribution<double> figure(-300, 300);
    for (int i = 0; i < 3000; ++i) {
        asked.push_back({figure(draws), 5 / 7.0});
        asked.push_back({7 / 3.0, figure(draws)});
    }
    // Compares bit patterns, because == on doubles would accept 0.0 for -0.0.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    // The second round asks each vector again after all the others have been through, so both a
    // fresh answer and one that may have been kept or displaced are checked.
    for (int round = 0; round < 2; ++round) {
        for (const Vec2 d : asked) {
            ASSERT_EQ(bits(kept_angle(d)), bits(angle(d))) << d.x << ", " << d.y << " round " << round;
        }
    }
}

// --- hiding ----------------------------------------------------------------

TEST(SpritesHide, CountingHidesNestWithRestoringShows) {
    EntityPtr e = make_unit();
    sprites_hide(e, std::nullopt, std::nullopt, true);
    sprites_hide(e, std::nullopt, std::nullopt, true);
    sprites_show(e, std::nullopt, std::nullopt, true);
    EXPECT_TRUE(sprite(e, 1).hidden);
    sprites_show(e, std::nullopt, std::nullopt, true);
    EXPECT_FALSE(sprite(e, 1).hidden);
    // One show more than there were hides: the count must stay at 0, since a count of -1 would
    // swallow the next counted hide.
    sprites_show(e, std::nullopt, std::nullopt, true);
    EXPECT_EQ(sprite(e, 1).hidden_count, 0);
}

// A show without `restore` clears the count of 3 at once, where restoring shows would need three
// calls.
TEST(SpritesHide, PlainShowUndoesEveryHide) {
    EntityPtr e = make_unit();
    for (int i = 0; i < 3; ++i) sprites_hide(e, std::nullopt, std::nullopt, true);
    sprites_show(e);
    EXPECT_FALSE(sprite(e, 1).hidden);
    EXPECT_EQ(sprite(e, 1).hidden_count, 0);
}

// The hidden flag decides what the old count is worth. Sprite 1 is hidden with count 0, so it is
// first taken as 1 and becomes 2; sprite 2 is visible, so its 3 is dropped and it becomes 1. One
// restoring show then brings back only sprite 2.
TEST(SpritesHide, APlainHideCountsOnceAndAStaleCountIsForgotten) {
    EntityPtr e = make_unit(2);
    sprite(e, 1).hidden = true;     // hidden without counting
    sprite(e, 2).hidden_count = 3;  // shown without restoring
    sprites_hide(e, std::nullopt, std::nullopt, true);
    EXPECT_EQ(sprite(e, 1).hidden_count, 2);
    EXPECT_EQ(sprite(e, 2).hidden_count, 1);
    sprites_show(e, std::nullopt, std::nullopt, true);
    EXPECT_TRUE(sprite(e, 1).hidden);
    EXPECT_FALSE(sprite(e, 2).hidden);
}

TEST(SpritesHide, RangeAndMissingEntities) {
    EntityPtr e = make_unit(3);
    sprites_hide(e, 2, 3);
    EXPECT_FALSE(sprite(e, 1).hidden);
    EXPECT_TRUE(sprite(e, 2).hidden);
    EXPECT_TRUE(sprite(e, 3).hidden);
    // With only `first` given the range runs to the last sprite, here sprite 3 alone.
    sprites_show(e, 3);
    EXPECT_TRUE(sprite(e, 2).hidden);
    EXPECT_FALSE(sprite(e, 3).hidden);
    EXPECT_THROW(sprites_hide(e, 1, 4), std::out_of_range);

    // An empty pointer and an entity without `render` are both left alone, so callers need not
    // test for them; an index past the list, as above, still throws.
    EXPECT_NO_THROW(sprites_hide(EntityPtr()));
    EXPECT_NO_THROW(sprites_show(EntityPtr::make(), std::nullopt, std::nullopt, true));
}

}  // namespace
}  // namespace zq
