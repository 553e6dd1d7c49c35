#include "framework/script/waits.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// A clock that needs no driver: resumes one routine in the calling tick and
// then once per tick. A tick of 1/8 s keeps the sums of tick lengths exact.
struct Ticker {
    Store store;
    std::shared_ptr<Routine> routine;

    explicit Ticker(double tick_length = 0.125, double start_ts = 0) {
        store.tick_length = tick_length;
        store.tick_ts = start_ts;
    }
    template <class T>
    void start(Task<T> task) {
        routine = Routine::start(std::move(task));
    }
    // One resume; advances the clock when the routine yielded.
    bool step() {
        const RoutineState state = routine->resume();
        EXPECT_NE(state, RoutineState::failed) << routine->error();
        if (state != RoutineState::suspended) return false;
        store.tick += 1;
        store.tick_ts += store.tick_length;
        return true;
    }
    // Resumes until the routine ends; the number of yields it made.
    int run(int limit = 1000) {
        int yields = 0;
        while (step()) {
            if (++yields > limit) {
                ADD_FAILURE() << "routine still waiting after " << limit << " ticks";
                break;
            }
        }
        return yields;
    }
};

Task<> keep_result(Task<bool> wait, std::optional<bool>& result) {
    result = co_await std::move(wait);
}

struct WaitCase {
    double time;
    int yields;
};

TEST(YWait, YieldsUntilTheTimeHasPassed) {
    const std::vector<WaitCase> cases = {
        {1.0, 8},    // a multiple of the tick
        {0.3, 3},    // not a multiple: the first tick past it
        {0.125, 1},  // one tick
        {0.01, 1},   // shorter than a tick still yields once
        {0, 0},      // nothing to wait
        {-1, 0},
    };
    for (const WaitCase& c : cases) {
        Ticker ticker(0.125, 2.5);  // the wait counts from its call, not from 0
        std::optional<bool> result;
        ticker.start(keep_result(y_wait(ticker.store, c.time), result));
        EXPECT_EQ(ticker.run(), c.yields) << "time " << c.time;
        EXPECT_EQ(result, false) << "time " << c.time;
    }
}

// The driver's clock is tick number times tick length, which at 30 or 60
// ticks a second falls a hair short of a span written in seconds. Started on
// every tick of ten seconds, a wait still takes its whole number of ticks.
struct DriverWaitCase {
    const char* what;
    double tick_length;
    double time;
    int ticks;
};

const DriverWaitCase k_driver_waits[] = {
    {"fts(1) at 30/s", 1.0 / 30, fts(1), 1},   {"fts(3) at 30/s", 1.0 / 30, fts(3), 3},
    {"0.1 s at 30/s", 1.0 / 30, 0.1, 3},       {"fts(1) at 60/s", 1.0 / 60, fts(1), 2},
    {"fts(3) at 60/s", 1.0 / 60, fts(3), 6},   {"0.1 s at 60/s", 1.0 / 60, 0.1, 6},
    {"half a tick at 60/s", 1.0 / 60, fts(0.5), 1},
};

TEST(YWait, WholeTicksThroughTheDriverAtRealTickLengths) {
    for (const DriverWaitCase& c : k_driver_waits) {
        TestStage stage;
        stage.start({}, {}, c.tick_length);
        const int starts = static_cast<int>(10 / c.tick_length);
        for (int i = 0; i < starts; ++i) {
            const int n = play_routine(stage, [](Store& store, double time) -> Task<> {
                (void)co_await y_wait(store, time);
            }(stage.store, c.time), [](int) {}, 100);
            if (n != c.ticks) {
                ADD_FAILURE() << c.what << ": " << n << " ticks from tick " << stage.store.tick;
                break;
            }
        }
    }
}

TEST(YWait, BreakTestIsAskedBeforeEveryYieldAndEndsTheWait) {
    struct Case {
        const char* what;
        double time;
        int true_on_call;  // 0: never
        int ticks;
        int calls;
        bool broken;
    };
    const Case cases[] = {
        {"ends the wait on its third call", 10, 3, 2, 3, true},
        {"is not asked once the time ran out", 0.5, 0, 4, 4, false},
        {"already true returns without yielding", 1, 1, 0, 1, true},
        {"is never asked by a wait of zero", 0, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        Ticker ticker;
        int calls = 0;
        std::optional<bool> result;
        const int true_on = c.true_on_call;
        ticker.start(keep_result(y_wait(ticker.store, c.time, [&calls, true_on] { return ++calls == true_on; }), result));
        EXPECT_EQ(ticker.run(), c.ticks) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(result, c.broken) << c.what;
    }
}

TEST(YWait, BreakTestMayTakeTheStoreAndTheTime) {
    Ticker ticker;
    double seen_time = 0;
    std::optional<bool> result;
    auto test = [&seen_time](Store& store, double time) {
        seen_time = time;
        return store.tick_ts >= 0.25;
    };
    ticker.start(keep_result(y_wait(ticker.store, 1.5, test), result));
    EXPECT_EQ(ticker.run(), 2);
    EXPECT_EQ(seen_time, 1.5);
    EXPECT_EQ(result, true);
}

TEST(YEaseKey, WritesStartInTheCallingTickEndWhenTheTimeHasPassedThenReturns) {
    Ticker ticker(0.25);
    auto alpha = Table::make();
    ticker.start(y_ease_key(ticker.store, ease_entry(alpha, "alpha"), 0, 255, 1));
    std::vector<double> written;
    while (ticker.step()) written.push_back(alpha->get("alpha").as_number());
    EXPECT_EQ(written, (std::vector<double>{0, 63.75, 127.5, 191.25, 255}));
    EXPECT_EQ(ticker.routine->state(), RoutineState::finished);
}

TEST(YEaseKey, DurationNotAMultipleOfTheTickEndsExactlyOnTheEndValue) {
    Ticker ticker(0.125);
    auto sprite = Ref<Sprite>::make();
    std::vector<double> phases;
    ticker.start(y_ease_key(ticker.store, ease_field(sprite, &Sprite::alpha), 255, 0, 0.3, EaseKind::linear,
                            [&phases](double, double phase) { phases.push_back(phase); }));
    EXPECT_EQ(ticker.run(), 4);
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(phases.front(), 0);
    EXPECT_EQ(phases.back(), 1);  // 0.375 s elapsed, clamped
    EXPECT_EQ(sprite->alpha, 0);
}

TEST(YEaseKeys, EachKeyFollowsItsEasingAndAMissingEasingIsLinear) {
    Ticker ticker(0.5);
    auto t = Table::make();
    std::vector<std::pair<double, double>> passes;  // elapsed, phase
    std::vector<std::vector<double>> values;
    ticker.start(y_ease_keys(ticker.store, {ease_entry(t, "a"), ease_entry(t, "b")}, {0, 10}, {8, 20}, 1,
                             {EaseKind::cubic_in}, [&](double elapsed, double phase) {
                                 passes.emplace_back(elapsed, phase);
                                 values.push_back({t->get("a").as_number(), t->get("b").as_number()});
                             }));
    EXPECT_EQ(ticker.run(), 3);
    EXPECT_EQ(passes, (std::vector<std::pair<double, double>>{{0, 0}, {0.5, 0.5}, {1, 1}}));
    // Start, middle and end: cubic-in is at 1/8 half-way, linear at 1/2.
    EXPECT_EQ(values, (std::vector<std::vector<double>>{{0, 10}, {1, 15}, {8, 20}}));
}

TEST(YEaseKey, ReachesItsEndOnTheLastWholeTickThroughTheDriver) {
    for (const DriverWaitCase& c : k_driver_waits) {
        TestStage stage;
        stage.start({}, {}, c.tick_length);
        auto t = Table::make();
        const int starts = static_cast<int>(10 / c.tick_length);
        for (int i = 0; i < starts; ++i) {
            std::vector<double> phases;
            EaseCallback keep = [&phases](double, double phase) { phases.push_back(phase); };
            const int n = play_routine(stage, y_ease_key(stage.store, ease_entry(t, "a"), 0, 1, c.time,
                                                         EaseKind::linear, keep), [](int) {}, 100);
            // A pass per tick from the start to the end, and the end's own yield.
            if (n != c.ticks + 1 || phases.size() != static_cast<std::size_t>(c.ticks + 1) || phases.back() != 1) {
                ADD_FAILURE() << c.what << ": " << n << " yields from tick " << stage.store.tick;
                break;
            }
        }
    }
}

TEST(YEaseKeys, RejectsANonPositiveDurationAndListsOfDifferentLengths) {
    Store store;
    auto t = Table::make();
    auto zero = Routine::start(y_ease_key(store, ease_entry(t, "a"), 0, 1, 0));
    EXPECT_EQ(zero->resume(), RoutineState::failed);
    EXPECT_NE(zero->error().find("positive duration"), std::string::npos);
    auto uneven = Routine::start(y_ease_keys(store, {ease_entry(t, "a")}, {0, 1}, {1}, 1));
    EXPECT_EQ(uneven->resume(), RoutineState::failed);
    EXPECT_FALSE(t->has("a"));
}

}  // namespace
}  // namespace zq
