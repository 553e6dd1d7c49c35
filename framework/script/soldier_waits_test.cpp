/*
 * Checks the interruption test and both waits on a single unit. The fixture wraps a wait in a
 * routine that stores its answer in `result`; each test then resumes it by hand and changes the
 * unit between resumes. The number of yields shows in which tick a wait ended, and `result` shows
 * why.
 */
#include "framework/script/soldier_waits.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_unit(EntityDb& db) {
    EntityPtr t = db.register_t("soldier");
    db.add_comps(t, {"pos", "render", "unit", "health", "nav_rally"});
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
}

// One unit and a routine resumed once per tick by hand; a tick of 1/8 s.
struct SoldierWaits : ::testing::Test {
    // Declared before `unit` because members initialise in this order, and the entity is created
    // from the template registered here.
    TestStage stage{{&register_components, &register_unit}};
    EntityPtr unit = stage.db.create_entity("soldier");
    std::shared_ptr<Routine> routine;
    std::optional<bool> result;

    void SetUp() override { stage.start({}, {}, 0.125); }

    void start(Task<bool> wait) {
        // The wait and the reference to `result` are parameters, not captures: parameters live in
        // the coroutine's frame, while the closure is gone once this statement ends.
        routine = Routine::start([](Task<bool> w, std::optional<bool>& out) -> Task<> { out = co_await std::move(w); }(
                                                                                std::move(wait), result));
    }
    // Resumes once; true while the routine still waits.
    bool resume() {
        const RoutineState state = routine->resume();
        EXPECT_NE(state, RoutineState::failed) << routine->error();
        if (state != RoutineState::suspended) return false;
        // The clock moves only after a yield, so a wait of 0.5 s at 0.125 s a tick yields 4 times
        // and ends on the fifth resume.
        stage.ticks(1);
        return true;
    }
};

TEST_F(SoldierWaits, InterruptedByRallyOrderDeathOrStun) {
    struct Case {
        const char* what;
        bool rally, dead, stunned, want;
    };
    const Case cases[] = {
        {"free", false, false, false, false},
        {"rally order", true, false, false, true},
        {"dead", false, true, false, true},
        {"stunned", false, false, true, true},
    };
    for (const Case& c : cases) {
        unit->nav_rally->new_ = c.rally;
        unit->health->dead = c.dead;
        unit->unit->is_stunned = c.stunned;
        EXPECT_EQ(soldier_interrupted(*unit), c.want) << c.what;
        EXPECT_EQ(hero_interrupted(*unit), c.want) << c.what;
    }
    // Comes last, since the unit has no rally record from here on.
    unit->nav_rally = {};
    EXPECT_THROW((void)soldier_interrupted(*unit), MissingRecord);
}

TEST_F(SoldierWaits, TimedWaitEndsOnInterruptionOrTime) {
    struct Case {
        const char* what;
        double time;
        int stun_after;  // resumes before the stun; -1: never
        int resumes;     // resumes that yielded
        bool want;
    };
    const Case cases[] = {
        {"runs out", 0.5, -1, 4, false},
        {"no time: false at once even when stunned", 0, 0, 0, false},
        {"stunned during the wait", 1, 2, 2, true},
        {"stunned in the tick the time ran out", 0.25, 2, 2, false},
    };
    for (const Case& c : cases) {
        // A `stun_after` of 0 stuns the unit before the first resume, which the loop's count,
        // starting at 1, could not do.
        unit->unit->is_stunned = c.stun_after == 0;
        result.reset();
        start(y_soldier_wait(stage.store, unit, c.time));
        int yields = 0;
        while (resume()) {
            if (++yields == c.stun_after) unit->unit->is_stunned = true;
            // Bounds the loop, so a wait that fails to end fails the test instead of hanging it.
            ASSERT_LT(yields, 100) << c.what;
        }
        EXPECT_EQ(yields, c.resumes) << c.what;
        EXPECT_EQ(result, c.want) << c.what;
    }
}

TEST_F(SoldierWaits, AnimationWaitTestsTheEndBeforeTheInterruption) {
    // Sprite 1 of the wait is index 0 here; the reference lets the test set `runs` between
    // resumes.
    Sprite& s = *unit->render->sprites[0];
    s.loop = false;

    // A finished animation wins over a stun.
    s.runs = 1;
    unit->unit->is_stunned = true;
    start(y_soldier_animation_wait(stage.store, unit));
    EXPECT_FALSE(resume());
    EXPECT_EQ(result, false);

    // Running: a stun ends the wait with true.
    s.runs = 0;
    unit->unit->is_stunned = false;
    result.reset();
    start(y_soldier_animation_wait(stage.store, unit));
    EXPECT_TRUE(resume());
    EXPECT_TRUE(resume());
    unit->unit->is_stunned = true;
    EXPECT_FALSE(resume());
    EXPECT_EQ(result, true);

    // Running to its end.
    unit->unit->is_stunned = false;
    result.reset();
    start(y_hero_animation_wait(stage.store, unit));
    EXPECT_TRUE(resume());
    // The end is set by hand after one yield, so the next resume finds it and returns false.
    s.runs = 1;
    EXPECT_FALSE(resume());
    EXPECT_EQ(result, false);
}

}  // namespace
}  // namespace zq
