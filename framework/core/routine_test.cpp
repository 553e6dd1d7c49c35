#include "framework/core/routine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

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

// The routine failed with "boom" and a trace of these frames, innermost first.
void expect_boom_through(const Routine& r, std::initializer_list<std::string_view> frames) {
    EXPECT_EQ(r.state(), RoutineState::failed);
    EXPECT_EQ(r.error(), "boom");
    ASSERT_EQ(r.trace().size(), frames.size());
    std::size_t at = 0;
    for (const std::string_view frame : frames) EXPECT_NE(r.trace()[at++].find(frame), std::string::npos) << frame;
}

// Notes the routine running it, before and after a yield.
Task<> note_running(std::vector<const Routine*>& seen) {
    seen.push_back(co_await running_routine());
    co_await next_tick();
    seen.push_back(co_await running_routine());
}

// Notes its own routine around one step of another routine, which notes its own.
Task<> steps_another(std::vector<const Routine*>& seen, std::vector<const Routine*>& inner_seen,
                     std::shared_ptr<Routine>& inner) {
    seen.push_back(co_await running_routine());
    inner = Routine::start(note_running(inner_seen));
    inner->resume();
    seen.push_back(co_await running_routine());
    co_await note_running(seen);
    inner->resume();
    seen.push_back(co_await running_routine());
}

TEST(Routine, AFrameNamesTheRoutineRunningItInsideATaskAndAroundAnotherRoutinesStep) {
    std::vector<const Routine*> seen;
    std::vector<const Routine*> inner_seen;
    std::shared_ptr<Routine> inner;
    auto r = Routine::start(steps_another(seen, inner_seen, inner));
    while (r->resume() == RoutineState::suspended) {
    }
    EXPECT_EQ(seen, std::vector<const Routine*>(5, r.get()));
    EXPECT_EQ(inner_seen, std::vector<const Routine*>(2, inner.get()));
    EXPECT_NE(inner, r);
}

TEST(Routine, FailureDeepInTheChainReachesTheRootWithATrace) {
    auto r = Routine::start(root_of_failure());
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(r->resume(), RoutineState::failed);
    expect_boom_through(*r, {"innermost", "middle", "outer", "root_of_failure"});
    EXPECT_NE(r->trace_text().find(" <- "), std::string::npos);
}

// Catches a failure, then waits a tick or fails again further down.
Task<> catches(bool fails_after) {
    try {
        co_await innermost();
    } catch (const std::runtime_error&) {
    }
    if (fails_after) {
        co_await middle();
    } else {
        co_await next_tick();
    }
}

TEST(Routine, ACaughtFailureDoesNotEndTheRoutine) {
    auto r = Routine::start(catches(false));
    r->resume();
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(r->resume(), RoutineState::finished);
}

TEST(Routine, AFailureAfterACaughtOneTracesTheFramesItPassed) {
    auto r = Routine::start(catches(true));
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(r->resume(), RoutineState::suspended);
    EXPECT_EQ(r->resume(), RoutineState::failed);
    expect_boom_through(*r, {"innermost", "middle", "catches"});
}

TEST(Routine, AHeldResumeAnswersAsAResumeDoesBeforeAndAfterTheEnd) {
    struct Case {
        const char* name;
        std::function<Task<>()> make;
    };
    int counter = 0;
    int sum = 0;
    for (const Case& c : {
             Case{"finishes", [&] { return body(counter, sum); }},
             Case{"fails", [] { return root_of_failure(); }},
             Case{"catches a failure", [] { return catches(false); }},
             Case{"fails after a caught failure", [] { return catches(true); }},
         }) {
        SCOPED_TRACE(c.name);
        auto plain = Routine::start(c.make());
        auto held = Routine::start(c.make());
        for (int step = 0; step < 7; ++step) {
            SCOPED_TRACE(step);
            const Routine::Hold hold(held.get());
            const RoutineState state = Routine::resume_held(*hold);
            EXPECT_EQ(state, plain->resume());
            EXPECT_EQ(held->state(), state);
            EXPECT_EQ(held->error(), plain->error());
        }
        EXPECT_TRUE(held->done());
    }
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

// The last handle goes during the step; nothing but the holds keeps it.
Task<> drops_itself_and_counts(std::shared_ptr<Routine>& slot, int& alive, int& after) {
    Tracker t(alive);
    co_await next_tick();
    slot.reset();
    ++after;
    co_await next_tick();
}

TEST(Routine, AHeldRoutineOutlivesItsLastHandleUntilTheLastHoldEnds) {
    struct Case {
        const char* name;
        int holds;
        bool handle_kept_outside;  // another handle outlives the holds
    };
    for (const Case& c : {
             Case{"one hold", 1, false},
             Case{"two holds", 2, false},
             Case{"a handle left elsewhere", 1, true},
         }) {
        SCOPED_TRACE(c.name);
        int alive = 0;
        int after = 0;
        std::shared_ptr<Routine> slot;
        slot = Routine::start(drops_itself_and_counts(slot, alive, after));
        std::shared_ptr<Routine> outside = c.handle_kept_outside ? slot : nullptr;
        EXPECT_EQ(slot->resume(), RoutineState::suspended);
        std::vector<Routine::Hold> holds;
        for (int i = 0; i < c.holds; ++i) holds.emplace_back(slot.get());
        ASSERT_FALSE(holds.empty());
        Routine::Hold moved = std::move(holds.front());  // a moved hold holds once
        EXPECT_FALSE(holds.front());
        EXPECT_EQ(Routine::resume_held(*moved), RoutineState::suspended);
        EXPECT_EQ(after, 1);
        EXPECT_FALSE(slot);
        EXPECT_EQ(alive, 1);  // the frame is whole while any hold lasts
        holds.clear();
        EXPECT_EQ(alive, 1);
        moved = Routine::Hold();
        EXPECT_EQ(alive, c.handle_kept_outside ? 1 : 0);
        if (outside) {
            EXPECT_EQ(outside->resume(), RoutineState::finished);  // still a routine like any other
            outside.reset();
            EXPECT_EQ(alive, 0);
        }
    }
}

Task<> drops_itself_and_ends(std::shared_ptr<Routine>& slot, int& alive, int& after) {
    Tracker t(alive);
    co_await next_tick();
    slot.reset();
    ++after;
}

Task<> keeps_itself(std::shared_ptr<Routine>&, int& alive, int& after) {
    Tracker t(alive);
    for (;;) {
        co_await next_tick();
        ++after;
    }
}

TEST(Routine, AnUnheldRunKeepsARoutineThatLetsGoOfItsLastHandleUntilTheRunIsEnded) {
    using Make = Task<> (*)(std::shared_ptr<Routine>&, int&, int&);
    struct Case {
        const char* name;
        Make make;
        RoutineState state;  // of the unheld run
        bool ended_by_hold;  // a hold taken after the run, or end_unheld_run
        int alive_in_run;    // frame locals left once the run returned
        int alive_after;     // once the run is ended
    };
    // A routine left whole is read after its run (the address checker's
    // builds catch a read of a freed one, and its leak check one never freed).
    for (const Case& c : {
             Case{"lets go and yields", &drops_itself_and_counts, RoutineState::suspended, false, 1, 0},
             Case{"lets go and yields, then held", &drops_itself_and_counts, RoutineState::suspended, true, 1, 0},
             Case{"lets go and ends, then held", &drops_itself_and_ends, RoutineState::finished, true, 0, 0},
             Case{"keeps its handle", &keeps_itself, RoutineState::suspended, false, 1, 1},
         }) {
        SCOPED_TRACE(c.name);
        int alive = 0;
        int after = 0;
        std::shared_ptr<Routine> slot;
        slot = Routine::start(c.make(slot, alive, after));
        EXPECT_EQ(slot->resume(), RoutineState::suspended);
        Routine& r = *slot;
        EXPECT_EQ(Routine::resume_held(r), c.state);
        EXPECT_EQ(after, 1);
        EXPECT_EQ(alive, c.alive_in_run);
        EXPECT_EQ(r.state(), c.state);  // whole past its run, with or without a handle
        if (c.ended_by_hold) {
            const Routine::Hold hold(&r);
            EXPECT_EQ(r.state(), c.state);
        } else {
            Routine::end_unheld_run(r);
        }
        EXPECT_EQ(alive, c.alive_after);
        slot.reset();
        EXPECT_EQ(alive, 0);
    }
}

TEST(Routine, FrameBlocksHoldTheirWholeSizeWhileOthersComeAndGo) {
    // Sizes on both sides of 16-byte steps, and past the largest block kept.
    const std::size_t sizes[] = {1, 15, 16, 17, 33, 100, 1000, 4095, 4096, 4097, 9000};
    struct Block {
        unsigned char* at;
        std::size_t size;
        unsigned char mark;
    };
    std::vector<Block> live;
    auto take = [&](std::size_t size, unsigned char mark) {
        auto* at = static_cast<unsigned char*>(routine_detail::take_frame(size));
        std::fill(at, at + size, mark);
        live.push_back({at, size, mark});
    };
    auto intact = [](const Block& b) {
        return std::all_of(b.at, b.at + b.size, [&](unsigned char c) { return c == b.mark; });
    };
    unsigned char mark = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t size : sizes) {
            take(size, ++mark);
            take(size + static_cast<std::size_t>(round), ++mark);
        }
        // Every other block goes back, to be handed out again next round
        // for a size up to 3 bytes larger.
        for (std::size_t i = live.size(); i-- > 0;) {
            if (i % 2 == 0) continue;
            ASSERT_TRUE(intact(live[i])) << "a block of " << live[i].size << " bytes";
            routine_detail::give_frame(live[i].at, live[i].size);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (const Block& b : live) {
        EXPECT_TRUE(intact(b)) << "a block of " << b.size << " bytes";
        routine_detail::give_frame(b.at, b.size);
    }
}

// A frame whose locals fill `N` bytes with a pattern of `seed` and check it
// on every tick: a frame handed out twice shows another routine's bytes.
template <std::size_t N>
Task<> keeps_bytes(unsigned seed, int ticks, int& faults) {
    std::array<unsigned char, N> bytes;
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
    for (int t = 0; t < ticks; ++t) {
        co_await next_tick();
        for (std::size_t i = 0; i < N; ++i) {
            if (bytes[i] != static_cast<unsigned char>(seed + i)) {
                ++faults;
                break;
            }
        }
    }
}

template <std::size_t N>
Task<> nests_bytes(unsigned seed, int ticks, int& faults) {
    std::array<unsigned char, N> bytes;
    bytes.fill(static_cast<unsigned char>(seed));
    co_await keeps_bytes<N / 2 + 1>(seed + 1, ticks, faults);
    for (unsigned char b : bytes) {
        if (b != static_cast<unsigned char>(seed)) {
            ++faults;
            break;
        }
    }
}

TEST(Routine, FramesOfManySizesComingAndGoingKeepTheirOwnBytes) {
    using Maker = Task<> (*)(unsigned, int, int&);
    // Sizes on both sides of 16-byte steps, and past the largest frame kept.
    const Maker makers[] = {keeps_bytes<1>,   keeps_bytes<15>,   keeps_bytes<16>,   keeps_bytes<17>,
                            keeps_bytes<100>, keeps_bytes<1000>, keeps_bytes<4000>, keeps_bytes<4100>,
                            keeps_bytes<9000>, nests_bytes<48>,  nests_bytes<3000>};
    constexpr std::size_t kinds = std::size(makers);
    int faults = 0;
    int finished = 0;
    std::vector<std::shared_ptr<Routine>> running(2 * kinds);
    unsigned started = 0;
    for (int tick = 0; tick < 200; ++tick) {
        for (auto& r : running) {
            if (!r) {
                // Lives of 1 to 7 ticks, so frames of every size are freed
                // and made again in a changing order.
                const unsigned n = started++;
                r = Routine::start(makers[(n * 7) % kinds](n * 31, static_cast<int>(1 + n % 7), faults));
            }
            const RoutineState state = r->resume();
            ASSERT_NE(state, RoutineState::failed);
            if (state == RoutineState::finished) {
                r.reset();
                ++finished;
            }
        }
    }
    EXPECT_EQ(faults, 0);
    EXPECT_GT(finished, 500);
}

// The lines the chain waits at, recorded where the step hooks are built.
constexpr std::uint_least32_t k_inner_wait = __LINE__ + 3;
Task<> inner_waits(int n) {
    for (int i = 0; i < n; ++i) {
        co_await next_tick();
    }
}

constexpr std::uint_least32_t k_outer_wait = __LINE__ + 2;
Task<> outer_waits(int n) {
    co_await inner_waits(n);
}

// The hook sees every n-th step of any routine, with the chain innermost
// first at the lines it waits at; 0 removes it.
TEST(Routine, TheStepHookSeesEveryNthStepWithTheFramesAtTheirWaitingLines) {
    if constexpr (!k_routine_step_hooks) GTEST_SKIP() << "no step hooks in this build";
    struct Case {
        std::uint64_t every;
        int steps;  // of each of two routines, in turn
        std::size_t seen;
    } cases[] = {{1, 3, 6}, {3, 4, 2}, {5, 2, 0}, {0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.every);
        std::vector<std::vector<RoutineFrame>> seen;
        std::vector<const Routine*> whose;
        ASSERT_TRUE(Routine::set_step_hook(c.every, [&](const Routine& r, const std::vector<RoutineFrame>& f) {
            whose.push_back(&r);
            seen.push_back(f);
        }));
        auto a = Routine::start(outer_waits(10));
        auto b = Routine::start(outer_waits(10));
        for (int i = 0; i < c.steps; ++i) {
            a->resume();
            b->resume();
        }
        Routine::set_step_hook(0, {});
        a->resume();  // removed: not seen
        ASSERT_EQ(seen.size(), c.seen);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // Steps alternate between the routines, a first; a routine's
            // first step starts its root frame, which has not waited yet.
            const std::uint64_t step = (i + 1) * c.every;  // from 1, of both
            EXPECT_EQ(whose[i], step % 2 == 1 ? a.get() : b.get());
            if ((step + 1) / 2 == 1) {
                EXPECT_EQ(seen[i].size(), 1u);
                continue;
            }
            ASSERT_EQ(seen[i].size(), 2u);
            EXPECT_EQ(seen[i][0].line, k_inner_wait);
            EXPECT_EQ(seen[i][1].line, k_outer_wait);
            EXPECT_TRUE(std::string_view(seen[i][0].file).ends_with("routine_test.cpp"));
        }
    }
    // A suspended routine answers its frames; a finished one none.
    auto r = Routine::start(outer_waits(1));
    EXPECT_EQ(r->frames().size(), 1u);  // not started: its root frame, at its own line
    r->resume();
    const std::vector<RoutineFrame> frames = r->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].line, k_inner_wait);
    r->resume();
    EXPECT_TRUE(r->frames().empty());
}

}  // namespace
}  // namespace zq
