#include "framework/core/routine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace zq {
namespace {

Task<> wait_ticks(int n, int& counter) {
    for (int i = 0; i < n; ++i) {
        ++counter;
        co_await next_tick();
    }
}

Task<int> add_later(int a, int b) {
    co_await next_tick();
    co_return a + b;
}

Task<> body(int& counter, int& sum) {
    co_await wait_ticks(2, counter);
    sum = co_await add_later(2, 3);
}

TEST(Routine, YieldsOncePerResumeThroughTheChain) {
    int counter = 0;
    int sum = 0;
    auto r = Routine::start(body(counter, sum));
    EXPECT_EQ(counter, 0);  // lazy: nothing runs before the first resume
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(r->resume(), RoutineState::suspended);  // inside add_later
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(r->resume(), RoutineState::finished);
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(r->resume(), RoutineState::finished);
}

Task<> innermost() {
    co_await next_tick();
    throw std::runtime_error("boom");
}
Task<> middle() { co_await innermost(); }
Task<> outer() { co_await middle(); }
Task<> root_of_failure() { co_await outer(); }

TEST(Routine, FailureDeepInTheChainReachesTheRootWithATrace) {
    auto r = Routine::start(root_of_failure());
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(r->resume(), RoutineState::failed);
    EXPECT_EQ(r->error(), "boom");
    ASSERT_EQ(r->trace().size(), 4u);
    EXPECT_NE(r->trace()[0].find("innermost"), std::string::npos);
    EXPECT_NE(r->trace()[1].find("middle"), std::string::npos);
    EXPECT_NE(r->trace()[3].find("root_of_failure"), std::string::npos);
    EXPECT_NE(r->trace_text().find(" <- "), std::string::npos);
}

Task<> catches() {
    try {
        co_await innermost();
    } catch (const std::runtime_error&) {
    }
    co_await next_tick();
}

TEST(Routine, ACaughtFailureDoesNotEndTheRoutine) {
    auto r = Routine::start(catches());
    r->resume();
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(r->resume(), RoutineState::finished);
}

// Where each child's frame ran from: the address of a local of its caller's stack.
struct StackSpan {
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    void note() {
        volatile char marker = 0;
        const auto at = reinterpret_cast<std::uintptr_t>(&marker);
        low = std::min(low, at);
        high = std::max(high, at);
    }
};

Task<int> immediate(int i, StackSpan& span) {
    span.note();
    co_return i;
}

Task<> many_children(long& total, StackSpan& span) {
    for (int i = 0; i < 10000; ++i) total += co_await immediate(i, span);
}

TEST(Routine, ChildrenThatNeverYieldDoNotGrowTheStack) {
    long total = 0;
    StackSpan span;
    auto r = Routine::start(many_children(total, span));
    EXPECT_EQ(r->resume(), RoutineState::finished);
    EXPECT_EQ(total, 49995000);
    EXPECT_LT(span.high - span.low, 1024u);  // every child ran at the same depth
}

struct Tracker {
    int& alive;
    explicit Tracker(int& a) : alive(a) { ++alive; }
    ~Tracker() { --alive; }
};

Task<> holds_tracker(int& alive) {
    Tracker t(alive);
    for (;;) co_await next_tick();
}
Task<> parent_of_tracker(int& alive) {
    Tracker t(alive);
    co_await holds_tracker(alive);
}

TEST(Routine, DestroyingASuspendedRoutineFreesTheWholeChain) {
    int alive = 0;
    auto r = Routine::start(parent_of_tracker(alive));
    r->resume();
    EXPECT_EQ(alive, 2);
    r.reset();
    EXPECT_EQ(alive, 0);
}

Task<> drops_itself(std::shared_ptr<Routine>& slot, int& after) {
    co_await next_tick();
    slot.reset();  // the behaviour clears its own handle
    ++after;
}

TEST(Routine, ARoutineThatDropsItsOwnHandleFinishesItsStep) {
    int after = 0;
    std::shared_ptr<Routine> slot;
    slot = Routine::start(drops_itself(slot, after));
    std::weak_ptr<Routine> watch = slot;
    slot->resume();
    std::shared_ptr<Routine> running = slot;
    running->resume();
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(slot);
    running.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zq
