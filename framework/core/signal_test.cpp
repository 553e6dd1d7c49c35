/*
 * Exercises a SignalBus through its public calls: the order handlers run in, changes made by a
 * running handler, recursion, lookup by name, handle lifetime and error reports. Most handlers
 * append a tag to a shared trace, which a test compares with the sequence it expects after
 * emitting. A handler stays on the bus only while its Subscription lives, so handles are kept in
 * locals even where nothing reads them again. Locals that a handler captures by reference are
 * declared before the emit that uses them and outlive it.
 */
#include "framework/core/signal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zq {
namespace {

// A bus whose failure reports the test can read, and a trace of handler calls.
struct SignalBusTest : testing::Test {
    std::vector<std::string> errors;
    std::vector<std::string> calls;
    // Optional so that a test can destroy the bus early with reset. Declared last, it is destroyed
    // first, while the vectors its callback and handlers write to still exist.
    std::optional<SignalBus> bus{std::in_place, [this](const std::string& m) { errors.push_back(m); }};

    // The tag is copied into the handler, but the trace is reached through this, so such a handler
    // must not run once the fixture is gone.
    SignalHandler record(std::string tag) {
        return [this, tag](std::span<const Value>) { calls.push_back(tag); };
    }
};

TEST_F(SignalBusTest, HandlersRunInSubscriptionOrderWithArguments) {
    std::vector<Value> seen;
    auto a = bus->subscribe("entity-killed", [&](std::span<const Value> args) {
        calls.push_back("a");
        // Copied because a span owns nothing and the values are compared after the emit has
        // returned.
        seen.assign(args.begin(), args.end());
    });
    auto other = bus->subscribe("got-enemy-gold", record("other"));
    auto b = bus->subscribe("entity-killed", record("b"));
    auto c = bus->subscribe("entity-killed", record("c"));

    bus->emit("entity-killed", 17, "enemy_goblin", true);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(seen, (std::vector<Value>{17, "enemy_goblin", true}));

    const std::vector<Value> gathered = {5};
    bus->emit("got-enemy-gold", gathered);
    bus->emit("nobody-listens");
    EXPECT_EQ(calls.back(), "other");
    // Three calls come from the first emit and one from the second; the emit without a listener
    // adds none.
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(SignalBusTest, HandlerSubscribedDuringEmitWaitsForNextEmit) {
    // Lives outside the handler, as a handle local to it would unsubscribe again on return.
    Subscription late;
    auto first = bus->subscribe("wave-notification", [&](std::span<const Value>) {
        calls.push_back("first");
        // The check makes only the first emit subscribe; in the second, the handler is already
        // there and runs after this one.
        if (!late.active()) late = bus->subscribe("wave-notification", record("late"));
    });
    bus->emit("wave-notification");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    bus->emit("wave-notification");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "late"}));
}

TEST_F(SignalBusTest, HandlerRemovedDuringEmitIsNotCalledAfterwards) {
    // These two handles exist before the handlers that capture them by reference, and are filled
    // in afterwards.
    Subscription second;
    Subscription self;
    auto first = bus->subscribe("game-victory", [&](std::span<const Value>) {
        calls.push_back("first");
        second.reset();  // removes a later handler of this same emit
    });
    second = bus->subscribe("game-victory", record("second"));
    self = bus->subscribe("game-victory", [&](std::span<const Value>) {
        calls.push_back("self");
        self.reset();  // removes itself while it runs
    });
    auto last = bus->subscribe("game-victory", record("last"));

    bus->emit("game-victory");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "last"}));
    // Of four handlers, the second and the self-removing one are gone.
    EXPECT_EQ(bus->handler_count("game-victory"), 2u);
    calls.clear();
    bus->emit("game-victory");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
}

TEST_F(SignalBusTest, NestedEmitsWorkAndRunawayIsCutOnce) {
    auto relay = bus->subscribe("outer", [&](std::span<const Value> args) {
        calls.push_back("outer");
        bus->emit("inner", args[0]);
    });
    auto inner = bus->subscribe("inner", [&](std::span<const Value> args) {
        calls.push_back("inner " + to_display(args[0]));
    });
    bus->emit("outer", 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner 3"}));

    // Level counts the echo handlers now on the stack; each lowers it again on the way out, so
    // after a nested emit it is back at the handler's own depth.
    int level = 0;
    int deepest = 0;
    auto echo = bus->subscribe("echo", [&](std::span<const Value>) {
        deepest = std::max(deepest, ++level);
        bus->emit("echo");  // would recurse forever
        // Handlers at the three deepest levels emit twice, so the refused emits add up to 2, then
        // 4, then 8, while a single report is expected below.
        if (level > SignalBus::max_depth - 3) bus->emit("echo");  // hits the cut more than once
        --level;
    });
    bus->emit("echo");
    EXPECT_EQ(deepest, SignalBus::max_depth);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("echo"), std::string::npos) << errors[0];

    echo.reset();
    bus->emit("outer", 4);  // the bus is usable again after the cut
    EXPECT_EQ(calls.back(), "inner 4");
}

// Emits are told apart by whole names, whatever their lengths: names longer
// than 63 characters, of one length with others, empty, or subscribed
// after an emit of theirs found no listener.
TEST_F(SignalBusTest, EveryNameReachesOnlyItsOwnHandlers) {
    const std::string long_a(64, 'a');
    const std::string long_b(70, 'b');
    // Begins with all of long_a, which is subscribed, but has no handler itself, so a match on a
    // shared beginning would show up as a call.
    const std::string longer_a(200, 'a');
    bus->emit("late");
    std::vector<Subscription> subs;
    for (const std::string& name : {long_a, long_b, std::string("ab"), std::string(""), std::string("late")}) {
        // The tag is at most four characters of the name. The empty name gives an empty tag, which
        // still adds an entry to the trace, so a heard list of one empty string differs from an
        // empty list.
        subs.push_back(bus->subscribe(name, record(name.substr(0, 4))));
    }
    const struct {
        std::string emitted;
        std::vector<std::string> heard;
    } cases[] = {
        {long_a, {"aaaa"}}, {long_b, {"bbbb"}}, {longer_a, {}}, {std::string(63, 'a'), {}}, {"ab", {"ab"}},
        {"ba", {}},         {"", {""}},         {"late", {"late"}}, {"lat", {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        bus->emit(c.emitted);
        EXPECT_EQ(calls, c.heard) << "emitted a name of " << c.emitted.size() << " characters";
    }
}

TEST_F(SignalBusTest, SubscriptionUnsubscribesWhenDestroyedOrMoved) {
    {
        auto scoped = bus->subscribe("tick", record("scoped"));
        EXPECT_TRUE(scoped.active());
        Subscription moved = std::move(scoped);
        EXPECT_FALSE(scoped.active());  // NOLINT(bugprone-use-after-move): the moved-from handle is empty
        EXPECT_TRUE(moved.active());
        // The handler now belongs to the moved-to handle and still runs; the emit after the block
        // finds it gone.
        bus->emit("tick");
    }
    bus->emit("tick");
    EXPECT_EQ(calls, (std::vector<std::string>{"scoped"}));
    EXPECT_EQ(bus->handler_count("tick"), 0u);

    auto replaced = bus->subscribe("tick", record("old"));
    // The right side subscribes first, so both handlers are briefly on the bus before the
    // assignment drops the old one.
    replaced = bus->subscribe("tick", record("new"));  // assigning drops the old handler
    bus->emit("tick");
    EXPECT_EQ(calls.back(), "new");
    EXPECT_EQ(bus->handler_count("tick"), 1u);
}

TEST_F(SignalBusTest, SubscriptionOutlivesBus) {
    auto sub = bus->subscribe("tick", record("x"));
    bus.reset();
    EXPECT_FALSE(sub.active());
    sub.reset();  // must not touch the dead bus
    // Moving an emptied handle, and destroying both at the end of the test, must work without a
    // bus too.
    Subscription moved = std::move(sub);
}

TEST_F(SignalBusTest, BusDestroyedByItsOwnHandler) {
    Subscription keep;
    auto killer = bus->subscribe("quit", [&](std::span<const Value>) {
        calls.push_back("killer");
        // Ends the bus while its own emit is still on the stack, so that emit has to return
        // without using the bus again.
        bus.reset();
    });
    keep = bus->subscribe("quit", record("after"));
    bus->emit("quit");
    EXPECT_FALSE(bus.has_value());
    // The later handler was still due in this emit, but must not run once the bus is gone.
    EXPECT_EQ(calls, std::vector<std::string>{"killer"});
    EXPECT_FALSE(keep.active());
}

TEST_F(SignalBusTest, HandlerOwningSubscriptionsIsDroppedSafely) {
    // A handler that owns the subscription of another handler of the same signal.
    auto owned = std::make_shared<Subscription>(bus->subscribe("s", record("owned")));
    auto owner = std::make_shared<Subscription>();
    *owner = bus->subscribe("s", [owned, this](std::span<const Value>) { calls.push_back("owner"); });
    // From here only the handler's captured copy keeps the first subscription alive.
    owned.reset();
    owner->reset();  // destroying the handler resets the owned subscription inside the bus
    EXPECT_EQ(bus->handler_count("s"), 0u);
    bus->emit("s");
    EXPECT_TRUE(calls.empty());
}

TEST_F(SignalBusTest, ThrowingHandlerIsReportedAndOthersRun) {
    auto a = bus->subscribe("entity-killed", record("a"));
    auto thrower = bus->subscribe("entity-killed", [](std::span<const Value>) {
        throw std::runtime_error("no such template");
    });
    // An int is not a std::exception, so catching that type alone would let this one escape the
    // emit.
    auto odd = bus->subscribe("entity-killed", [](std::span<const Value>) { throw 7; });
    auto c = bus->subscribe("entity-killed", record("c"));
    EXPECT_NO_THROW(bus->emit("entity-killed", 1));
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("entity-killed"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("no such template"), std::string::npos) << errors[0];
}

TEST_F(SignalBusTest, ReportsThroughLogger) {
    LogHub hub(LogOptions{.to_stderr = false});
    // Shared with the hub, so the test can still read the records after handing the sink over.
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    // This bus reports to a logger instead of a callback; it is declared after the hub and so
    // destroyed before it.
    SignalBus logged(Logger(hub, "signal"));
    auto thrower = logged.subscribe("x", [](std::span<const Value>) { throw std::runtime_error("boom"); });
    logged.emit("x");
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].logger, "signal");
    EXPECT_EQ(capture->records()[0].level, LogLevel::error);
    EXPECT_NE(capture->records()[0].text.find("boom"), std::string::npos);
}

}  // namespace
}  // namespace zq
