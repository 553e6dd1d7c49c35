/*
 * Drives a simulation with recording systems and checks which callbacks run, in what order, and
 * what is left in the store and the log. A test writes its wishes into the shared `Script`
 * (refuse, throw, or run an action at a named call), queues entities through the fixture and runs
 * ticks. The recorders append each call to the same script, and the test takes that list and
 * compares it with the expected one. Script settings outlast a restart of the run, so a test that
 * loops over cases has to replace or clear what the case before it set.
 */
#include "framework/sim/simulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/entity/entity.hpp"

namespace zq {
namespace {

using Calls = std::vector<std::string>;

// What the recording systems saw, and how they answer. A call is written
// "<system>.<hook>[ <entity id>]": "b.insert 3", "a.queue- 3", "c.update".
// A call named in `refuse` answers false, one in `fail` throws, and one in
// `act` runs its action first (queueing others, pausing ...).
struct Script {
    Calls calls;
    std::set<std::string> refuse;
    std::set<std::string> fail;
    // An action runs in place from this map, so it must not erase its own entry while it runs.
    std::map<std::string, std::function<void()>> act;
    std::map<std::string, SystemInit> answer;       // init answers; keep when absent
    std::map<std::string, std::vector<double>> ts;  // on_update's ts, per system

    // The entry is recorded before anything else, so a call that throws or refuses still shows in
    // `calls`. The action comes next, then the throw, then the answer: an entry named in both
    // `fail` and `refuse` throws, and an action that itself throws skips both checks.
    bool call(const std::string& entry) {
        calls.push_back(entry);
        if (const auto it = act.find(entry); it != act.end()) it->second();
        if (fail.count(entry)) throw std::runtime_error("broke in " + entry);
        return !refuse.count(entry);
    }
};

// The expected lists spell these entries out by hand, so the single space and the plain decimal id
// are part of the format.
std::string with_id(const std::string& head, const EntityPtr& e) {
    return head + " " + std::to_string(e->id);
}

// A system with every callback, each one recording its call.
System recorder(Script& script, const std::string& name) {
    System s;
    s.name = name;
    // The callbacks hold the script by reference, so it has to outlive the systems, but copy the
    // name, which may be a temporary string at the caller.
    s.init = [&script, name](Store&) {
        // Only a throw or an action scripted for "<name>.init" has an effect here. The returned
        // bool is ignored, as the keep or skip answer comes from `script.answer`.
        script.call(name + ".init");
        const auto it = script.answer.find(name);
        return it == script.answer.end() ? SystemInit::keep : it->second;
    };
    s.destroy = [&script, name](Store&) { script.call(name + ".destroy"); };
    // The sign tells the two directions apart: queueing entity 3 for insertion gives "a.queue+ 3",
    // for removal "a.queue- 3".
    s.on_queue = [&script, name](const EntityPtr& e, Store&, bool insertion) {
        script.call(with_id(name + (insertion ? ".queue+" : ".queue-"), e));
    };
    s.on_dequeue = [&script, name](const EntityPtr& e, Store&, bool insertion) {
        script.call(with_id(name + (insertion ? ".dequeue+" : ".dequeue-"), e));
    };
    s.on_insert = [&script, name](const EntityPtr& e, Store&) { return script.call(with_id(name + ".insert", e)); };
    s.on_remove = [&script, name](const EntityPtr& e, Store&) { return script.call(with_id(name + ".remove", e)); };
    s.on_update = [&script, name](double, double ts, Store&) {
        // Noted before the scripted call, so a tick whose on_update throws is still counted by
        // ticks_run().
        script.ts[name].push_back(ts);
        script.call(name + ".update");
    };
    return s;
}

// The end of the call list of a plain tick with all three systems active, in the order start()
// names them.
const Calls updates = {"a.update", "b.update", "c.update"};

// Joins two call lists, so that an expectation can be put together from the hook calls and the
// closing updates.
Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The members are declared in the order they depend on each other: the driver logs to `hub`, and
// the callbacks in `table` point into `script`. GoogleTest builds a new fixture for each test, so
// nothing carries over between tests, only between the runs within one.
struct SimulationTest : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Script script;
    SystemTable table;
    Store store;
    Simulation sim{hub};
    // One entity per id, kept across runs, so that asking for an id again gives the same object.
    std::map<EntityId, EntityPtr> made;

    // The table is filled here and not in start(), so a test can take a callback away before its
    // run begins.
    void SetUp() override {
        hub.add_sink(capture);
        for (const char* name : {"a", "b", "c"}) table[name] = recorder(script, name);
    }

    // A fresh run of a, b and c; the calls of init are forgotten.
    void start(double tick_length = 1.0 / 30) {
        // When a run is still active, init ends it first, and the clear below drops those destroy
        // calls too. The script's `refuse`, `fail`, `act` and `ts` and the captured log stay as
        // they are.
        sim.init(store, table, {"a", "b", "c"}, tick_length);
        script.calls.clear();
    }
    EntityPtr entity(EntityId id) {
        // A reference into the map, so that the entity made below is stored under its id at once.
        // Later calls return it with whatever marks it has gathered.
        EntityPtr& e = made[id];
        if (!e) {
            e = EntityPtr::make();
            e->id = id;
        }
        return e;
    }
    // Only queues the entity; it enters the world in the next tick at the earliest.
    EntityPtr spawn(EntityId id) {
        EntityPtr e = entity(id);
        sim.queue_insert_entity(e);
        return e;
    }
    // Compares the pointer as well as the id, so another entity stored under the same id does not
    // pass. The count() check comes before at(), which would throw for an id the test never made.
    bool in_world(EntityId id) const {
        const auto it = store.entities.find(id);
        return it != store.entities.end() && made.count(id) && it->second == made.at(id);
    }
    // Leaves the list empty, so each expectation covers just the calls made since the last take.
    Calls take() { return std::exchange(script.calls, {}); }
    // Counts the on_update calls of system a over the whole test, restarts included, so it needs a
    // to be active. Tests compare differences or run a single run.
    std::size_t ticks_run() { return script.ts["a"].size(); }
    std::vector<std::string> errors() const { return capture->texts(LogLevel::error); }
};

// One way for the hooks to answer and the outcome it should have. `refuse`, `fail` and
// `clear_mark` hold full call entries such as "b.remove 1"; the updates are left out of
// `processing` and added by the test.
struct HookCase {
    const char* name;
    std::set<std::string> refuse;
    std::set<std::string> fail;
    std::set<std::string> clear_mark;  // calls that clear pending_removal
    Calls processing;                  // calls of the tick before the updates
    bool in_world;
};

TEST_F(SimulationTest, InsertionStopsAtTheFirstRefusalAndIsUndoneEverywhere) {
    table["c"].on_insert = nullptr;  // no hook accepts
    // The undo reaches all three systems, also those whose on_insert was not asked, because all of
    // them heard on_queue. If a refuses, the tick reads a.insert 1, then the three dequeues, then
    // the updates.
    const Calls dequeued = {"a.dequeue+ 1", "b.dequeue+ 1", "c.dequeue+ 1"};
    const std::vector<HookCase> cases = {
        {"accepted", {}, {}, {}, {"a.insert 1", "b.insert 1"}, true},
        {"refused by a", {"a.insert 1"}, {}, {}, Calls{"a.insert 1"} + dequeued, false},
        {"refused by b", {"b.insert 1"}, {}, {}, Calls{"a.insert 1", "b.insert 1"} + dequeued, false},
        {"b throws", {}, {"b.insert 1"}, {}, Calls{"a.insert 1", "b.insert 1"} + dequeued, false},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink gathers lines over all cases, so without this the error expected of one case
        // would show up in the next.
        capture->clear();
        start();
        script.refuse = c.refuse;
        script.fail = c.fail;
        spawn(1);
        EXPECT_EQ(take(), (Calls{"a.queue+ 1", "b.queue+ 1", "c.queue+ 1"}));
        EXPECT_FALSE(in_world(1));

        sim.do_tick();
        EXPECT_EQ(take(), c.processing + updates);
        EXPECT_EQ(in_world(1), c.in_world);
        EXPECT_TRUE(store.pending_inserts.empty());
        // A refusal is a normal answer and leaves no error; only the exception is logged, with the
        // system, the hook and the entity named in front of its text.
        if (c.fail.empty()) {
            EXPECT_TRUE(errors().empty());
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{"b.on_insert failed for entity 1: broke in b.insert 1"});
            EXPECT_EQ(capture->records().back().logger, "simulation");
        }
    }
}

TEST_F(SimulationTest, RemovalStopsAtTheFirstRefusalAndIsNotRetried) {
    const std::vector<HookCase> cases = {
        {"accepted", {}, {}, {}, {"a.remove 1", "b.remove 1", "c.remove 1"}, false},
        {"refused by a", {"a.remove 1"}, {}, {}, {"a.remove 1"}, true},
        {"refused by b, which clears the mark", {"b.remove 1"}, {}, {"b.remove 1"}, {"a.remove 1", "b.remove 1"}, true},
        // A hook that fails is logged and the removal goes on: an entity kept
        // by a broken hook would go on acting while every search skips it.
        {"a throws", {}, {"a.remove 1"}, {}, {"a.remove 1", "b.remove 1", "c.remove 1"}, false},
        {"c throws", {}, {"c.remove 1"}, {}, {"a.remove 1", "b.remove 1", "c.remove 1"}, false},
        {"a throws, b refuses", {"b.remove 1"}, {"a.remove 1"}, {}, {"a.remove 1", "b.remove 1"}, true},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        script.refuse = c.refuse;
        script.fail = c.fail;
        // `refuse` and `fail` are replaced as a whole, but actions are added one by one below, so
        // those of the previous case have to go.
        script.act.clear();
        EntityPtr e = spawn(1);
        // The entity is the same object in all cases, and earlier ones leave the mark on it.
        e->pending_removal = false;
        // The action stays in the script after this pass of the loop ends, so it holds its own
        // reference to the entity.
        for (const std::string& call : c.clear_mark) script.act[call] = [e] { e->pending_removal = false; };
        sim.do_tick();
        take();

        sim.queue_remove_entity(e);
        EXPECT_EQ(take(), (Calls{"a.queue- 1", "b.queue- 1", "c.queue- 1"}));
        EXPECT_TRUE(in_world(1));  // until the next tick processes it
        EXPECT_TRUE(e->pending_removal);

        sim.do_tick();
        EXPECT_EQ(take(), c.processing + updates);
        EXPECT_EQ(in_world(1), c.in_world);
        // The driver sets the mark when the removal is queued and does not take it back, neither
        // after a refusal nor after the entity has left. It is off only where a hook cleared it.
        EXPECT_EQ(e->pending_removal, c.clear_mark.empty());  // as the hooks left it

        sim.do_tick();
        EXPECT_EQ(take(), updates);  // a refused removal is not asked again
        std::vector<std::string> failures;
        for (const std::string& call : c.fail) {
            // System names are one letter here, so the first character of "a.remove 1" is the
            // system. Walking the set gives alphabetical order, which is also the order the hooks
            // run in.
            failures.push_back(call.substr(0, 1) + ".on_remove failed for entity 1: broke in " + call);
        }
        EXPECT_EQ(errors(), failures);
        capture->clear();
    }
}

TEST_F(SimulationTest, RemovalTakesOutItsOwnSlotWhateverTheHooksMoveAndTicksDropEmptySlots) {
    start();
    spawn(2);
    EntityPtr leaving = spawn(5);
    sim.do_tick();
    // An entity made earlier enters at once under the hook and moves the leaving one's slot.
    script.act["a.remove 5"] = [this] { sim.insert_entity(entity(3)); };
    // The hook's immediate insertion adds an entity while this removal is half done, so the driver
    // cannot rely on a slot position it found before the hooks ran. No "queue+ 3" is expected,
    // since insert_entity does not announce.
    sim.queue_remove_entity(leaving);
    take();
    sim.do_tick();
    EXPECT_EQ(take(), (Calls{"a.remove 5", "a.insert 3", "b.insert 3", "c.insert 3", "b.remove 5", "c.remove 5"}) + updates);
    EXPECT_TRUE(in_world(2));
    EXPECT_TRUE(in_world(3));
    EXPECT_FALSE(in_world(5));
    // Three entities were held for a moment; the slots of 2 and 3 remain, and that of 5 is gone by
    // the end of the same tick.
    EXPECT_EQ(store.entities.slot_count(), 2u);
    // Taken out of the map by hand, with nothing queued: the next tick still drops its slot.
    store.entities.erase(2);
    sim.do_tick();
    EXPECT_EQ(take(), updates);
    EXPECT_EQ(store.entities.slot_count(), 1u);
}

TEST_F(SimulationTest, SecondRemovalIsIgnoredButOneAfterARefusalIsNot) {
    start();
    EntityPtr e = spawn(1);
    sim.do_tick();
    take();
    const Calls queued = {"a.queue- 1", "b.queue- 1", "c.queue- 1"};

    script.refuse = {"a.remove 1"};
    sim.queue_remove_entity(e);
    sim.queue_remove_entity(e);
    // Two requests, but one announcement from each system.
    EXPECT_EQ(take(), queued);
    sim.do_tick();
    EXPECT_EQ(take(), (Calls{"a.remove 1"} + updates));
    ASSERT_TRUE(e->pending_removal);  // the refusing hook left the mark on

    // The mark is still on from the refused removal, yet the new request must be taken. What makes
    // a request a repeat is that an earlier one is still waiting, not the mark.
    script.refuse.clear();
    sim.queue_remove_entity(e);
    EXPECT_EQ(take(), queued);
    sim.do_tick();
    EXPECT_EQ(take(), (Calls{"a.remove 1", "b.remove 1", "c.remove 1"} + updates));
    EXPECT_FALSE(in_world(1));

    // Back in the world (a tunnel returns what it took), it is no longer leaving.
    sim.queue_insert_entity(e);
    // The mark goes off as soon as the entity is queued, before any tick has run.
    EXPECT_FALSE(e->pending_removal);
    sim.do_tick();
    EXPECT_TRUE(in_world(1));
    EXPECT_FALSE(e->pending_removal);
}

// A repeated request is told apart however many are queued in the tick,
// also for an entity whose removal mark was cleared meanwhile.
TEST_F(SimulationTest, SecondRemovalIsIgnoredHoweverManyAreQueued) {
    // The driver keeps a set of the queued removals only once they are many, so both short and
    // long queues are tried.
    for (const std::size_t count : {1, 31, 32, 33, 80}) {
        SCOPED_TRACE(count);
        start();
        // The ids start at 1 again in each pass; forgetting the old entities gives each pass new
        // ones.
        made.clear();
        std::vector<EntityPtr> es;
        for (std::size_t i = 1; i <= count; ++i) es.push_back(spawn(static_cast<EntityId>(i)));
        sim.do_tick();
        take();

        for (const EntityPtr& e : es) sim.queue_remove_entity(e);
        // Starts only after all are queued, so even the first entity's repeat is checked against
        // the full queue. With the mark cleared, the driver can only know the repeat from its own
        // record.
        for (const EntityPtr& e : es) {
            e->pending_removal = false;
            sim.queue_remove_entity(e);
        }
        // Queue order is kept by entity first and by system second: a, b and c for entity 1, then
        // for entity 2, and so on.
        Calls queued;
        Calls removed;
        for (const EntityPtr& e : es) {
            for (const char* s : {"a", "b", "c"}) {
                queued.push_back(with_id(std::string(s) + ".queue-", e));
                removed.push_back(with_id(std::string(s) + ".remove", e));
            }
        }
        EXPECT_EQ(take(), queued);
        sim.do_tick();
        EXPECT_EQ(take(), removed + updates);
        EXPECT_TRUE(store.entities.empty());
    }
}

TEST_F(SimulationTest, RemovalBeforeInsertionCancelsItWithDequeue) {
    start();
    EntityPtr kept = spawn(1);
    EntityPtr e = spawn(2);
    take();
    sim.queue_remove_entity(e);
    // The systems hear that the insertion is undone, not that a removal is queued, so there is no
    // "queue-" entry.
    EXPECT_EQ(take(), (Calls{"a.dequeue+ 2", "b.dequeue+ 2", "c.dequeue+ 2"}));
    EXPECT_EQ(store.pending_inserts, std::vector<EntityPtr>{kept});
    EXPECT_TRUE(e->pending_removal);
    sim.do_tick();
    EXPECT_EQ(take(), (Calls{"a.insert 1", "b.insert 1", "c.insert 1"} + updates));
    EXPECT_FALSE(in_world(2));

    // Queued and cancelled while the systems start: nobody heard of it.
    script.act["a.init"] = [&] {
        spawn(7);
        sim.queue_remove_entity(entity(7));
    };
    // Ended by hand, so that the destroy calls can be taken away first; init would otherwise put
    // them in front of the init calls checked below.
    sim.destroy();
    take();
    sim.init(store, table, {"a", "b", "c"}, 1.0 / 30);
    EXPECT_EQ(take(), (Calls{"a.init", "b.init", "c.init"}));
    EXPECT_TRUE(store.pending_inserts.empty());
}

TEST_F(SimulationTest, TickProcessesRemovalsThenInsertionsThenRunsTheSystems) {
    start();
    EntityPtr old = spawn(1);
    sim.do_tick();
    take();

    bool second_seen_by_update = false;
    bool late_seen_in_tick = false;
    // Each tick works on the queues as they stood when it took them up. Entities 3 and 4 arrive
    // while it does so and must wait for the next tick, as must 5, which arrives during the
    // updates.
    script.act["a.remove 1"] = [&] { spawn(3); };  // queued while the queues are processed
    script.act["a.insert 2"] = [&] { spawn(4); };
    script.act["a.update"] = [&] { second_seen_by_update = in_world(2); };
    script.act["b.update"] = [&] { spawn(5); };  // queued during the tick
    script.act["c.update"] = [&] { late_seen_in_tick = in_world(5); };
    spawn(2);  // queued before the removal, processed after it
    sim.queue_remove_entity(old);
    take();

    sim.do_tick();
    const Calls expected = {
        "a.remove 1", "a.queue+ 3", "b.queue+ 3", "c.queue+ 3", "b.remove 1", "c.remove 1",
        "a.insert 2", "a.queue+ 4", "b.queue+ 4", "c.queue+ 4", "b.insert 2", "c.insert 2",
        "a.update",   "b.update",   "a.queue+ 5", "b.queue+ 5", "c.queue+ 5", "c.update",
    };
    EXPECT_EQ(take(), expected);
    EXPECT_TRUE(second_seen_by_update);
    EXPECT_FALSE(late_seen_in_tick);
    EXPECT_FALSE(in_world(1));
    // All three latecomers wait in the order they were queued, whichever phase of the tick they
    // came from.
    EXPECT_EQ(store.pending_inserts, (std::vector<EntityPtr>{entity(3), entity(4), entity(5)}));

    // Without this, b's update would queue entity 5 again in the next tick.
    script.act.clear();
    sim.do_tick();
    EXPECT_TRUE(in_world(3) && in_world(4) && in_world(5));
}

TEST_F(SimulationTest, ImmediateInsertionDuringAnUpdateIsInTheWorldAtOnce) {
    start();
    bool seen_by_b = false;
    script.act["a.update"] = [&] {
        EntityPtr now = entity(9);
        // insert_entity leaves the announcement to its caller, so the systems are told first. Left
        // out, they would see on_insert for an entity they never heard of.
        for (const System* s : sim.systems_on_queue()) s->on_queue(now, store, true);
        sim.insert_entity(now);
    };
    script.act["b.update"] = [&] { seen_by_b = in_world(9); };
    sim.do_tick();
    const Calls expected = {"a.update",   "a.queue+ 9", "b.queue+ 9", "c.queue+ 9", "a.insert 9",
                            "b.insert 9", "c.insert 9", "b.update",   "c.update"};
    EXPECT_EQ(take(), expected);
    EXPECT_TRUE(seen_by_b);
    EXPECT_TRUE(store.pending_inserts.empty());
}

// The noted joins are exactly the entities that entered: queued and
// immediate ones, in the order they came in, not a refused one, and none once
// noting stops.
TEST_F(SimulationTest, NotedJoinsAreTheEntitiesThatEnteredTheWorld) {
    std::vector<EntityId> joined;
    // Set before the run starts, which also shows that init keeps the list.
    sim.note_joins(&joined);
    start();
    script.refuse = {"b.insert 3"};
    spawn(4);
    spawn(3);
    spawn(2);
    bool once = true;
    script.act["a.update"] = [&] {
        // System a updates again in the second tick, so the flag keeps entity 1 from being
        // inserted twice.
        if (std::exchange(once, false)) sim.insert_entity(entity(1));
    };
    sim.do_tick();
    // The queue is processed first and gives 4 and 2, with 3 refused between them; entity 1
    // follows from the update.
    EXPECT_EQ(joined, (std::vector<EntityId>{4, 2, 1}));
    EXPECT_FALSE(in_world(3));
    sim.note_joins(nullptr);
    spawn(5);
    sim.do_tick();
    EXPECT_TRUE(in_world(5));
    EXPECT_EQ(joined.size(), 3u);
}

TEST_F(SimulationTest, ClockStartsAtOneTickAndGoesOnAcrossATickLengthChange) {
    start(1.0 / 30);
    for (int i = 0; i < 3; ++i) sim.do_tick();
    EXPECT_EQ(store.tick, 3);
    ASSERT_EQ(script.ts["a"].size(), 3u);
    EXPECT_DOUBLE_EQ(script.ts["a"][0], 1.0 / 30);
    // Three ticks of 1/30 s make 0.1 s: the time given to on_update already includes the running
    // tick.
    EXPECT_DOUBLE_EQ(script.ts["a"][2], 0.1);
    EXPECT_EQ(script.ts["a"], script.ts["c"]);  // one time for the whole tick

    // The game screen's frame-rate fallback halves the rate.
    sim.set_tick_length(1.0 / 15);
    // The time of 0.1 s is now counted in ticks of 1/15 s, 0.1 * 15 = 1.5, so `tick` need not be a
    // whole number. The next tick takes it to 2.5, which is 0.1 + 1/15 s.
    EXPECT_DOUBLE_EQ(store.tick, 1.5);
    EXPECT_DOUBLE_EQ(store.tick_ts, 0.1);
    sim.do_tick();
    EXPECT_DOUBLE_EQ(store.tick_ts, 0.1 + 1.0 / 15);
    EXPECT_DOUBLE_EQ(script.ts["b"].back(), store.tick_ts);

    // A direct write of the store's field is taken the same way.
    const double before = store.tick_ts;
    store.tick_length = 1.0 / 60;
    sim.do_tick();
    // The time before was 1/6 s, or 10 ticks of 1/60 s; one more gives 11/60 s. Without rescaling,
    // the old count of 2.5 would be read in the new length and the clock would jump back.
    EXPECT_DOUBLE_EQ(store.tick_ts, before + 1.0 / 60);
    EXPECT_EQ(script.ts["c"].size(), 5u);
}

// `dts` and `ticks` run side by side: each entry of `ticks` is how many ticks the update with the
// same index should run.
struct UpdateCase {
    const char* name;
    double tick_length;
    std::vector<double> dts;
    std::vector<std::size_t> ticks;  // per call
};

TEST_F(SimulationTest, UpdateRunsWholeTicksAndCarriesTheRest) {
    const double t = 1.0 / 30;
    // With 1.5 ticks a frame, the first update runs one tick and carries half, and the second has
    // 2.0 and runs two. A frame of 1.0 s holds 30 ticks: ten run and nothing is carried, so the
    // next half tick runs none. A negative time leaves no debt, as the full tick after it still
    // runs. The 0.1 s case wants three ticks even if rounding leaves the sum slightly below three
    // lengths.
    const std::vector<UpdateCase> cases = {
        {"one frame a tick", t, {t, t, t}, {1, 1, 1}},
        {"half-tick frames", t, {t / 2, t / 2, t / 2, t / 2}, {0, 1, 0, 1}},
        {"third-tick frames", t, {t / 3, t / 3, t / 3, t / 3, t / 3, t / 3}, {0, 0, 1, 0, 0, 1}},
        {"a sum short by a hair", t, {0.1}, {3}},
        {"tenths", 0.1, {0.3, 0.7}, {3, 7}},
        {"remainder carried", t, {1.5 * t, 1.5 * t}, {1, 2}},
        {"slow motion", t, {t / 4, t / 4, t / 4, t / 4}, {0, 0, 0, 1}},
        {"long frame capped, rest dropped", t, {1.0, t / 2, t / 2}, {10, 0, 1}},
        {"no time, negative time", t, {0, -1, t}, {0, 0, 1}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.tick_length);
        script.ts.clear();
        std::vector<std::size_t> ran;
        for (const double dt : c.dts) {
            const std::size_t before = ticks_run();
            sim.update(dt);
            ran.push_back(ticks_run() - before);
        }
        EXPECT_EQ(ran, c.ticks);
    }
}

TEST_F(SimulationTest, PauseRunsNoTickButOneStepAndDropsItsTime) {
    start();
    const double t = 1.0 / 30;
    sim.update(t / 2);  // half a tick carried
    store.paused = true;
    sim.update(1.0);
    EXPECT_EQ(ticks_run(), 0u);

    // A step needs no time to pass, so dt may be 0. The driver clears the request itself, and the
    // long update that follows runs nothing.
    store.step = true;
    sim.update(0);
    EXPECT_EQ(ticks_run(), 1u);
    EXPECT_FALSE(store.step);
    sim.update(1.0);
    EXPECT_EQ(ticks_run(), 1u);

    store.paused = false;
    // Had the half tick from before the pause been kept, this half would complete it and a tick
    // would run here.
    sim.update(t / 2);  // neither the carry nor the paused time comes back
    EXPECT_EQ(ticks_run(), 1u);
    sim.update(t / 2);
    EXPECT_EQ(ticks_run(), 2u);

    // Paused by a system (a defeat) within a long frame: its other ticks are dropped.
    script.act["b.update"] = [&] { store.paused = true; };
    // This is six ticks long, but the pause set in the first one ends the loop. The single tick
    // counted after the pause is lifted shows that the other five were not carried over.
    sim.update(0.2);
    EXPECT_EQ(ticks_run(), 3u);
    script.act.clear();
    store.paused = false;
    sim.update(t);
    EXPECT_EQ(ticks_run(), 4u);
}

TEST_F(SimulationTest, SkippedOrFailedInitTakesTheSystemOutOfTheRun) {
    script.answer["b"] = SystemInit::skip;
    script.fail = {"c.init"};
    // Queued while only a has been started. The announcement has to wait until b and c have
    // dropped out, so "a.queue+ 1" comes after "c.init" and has no counterpart from the other two.
    script.act["a.init"] = [&] { spawn(1); };
    sim.init(store, table, {"a", "b", "c"}, 1.0 / 30);
    sim.do_tick();
    sim.queue_remove_entity(entity(1));
    script.refuse = {"a.insert 2"};
    spawn(2);
    sim.do_tick();
    sim.destroy();
    // Once their init has run, b and c appear nowhere, not even at destroy. In the second tick
    // entity 1 leaves before entity 2 is tried, although a refuses 2 and has to undo it.
    const Calls expected = {"a.init",       "b.init",     "c.init",     "a.queue+ 1", "a.insert 1",
                            "a.update",     "a.queue- 1", "a.queue+ 2", "a.remove 1", "a.insert 2",
                            "a.dequeue+ 2", "a.update",   "a.destroy"};
    EXPECT_EQ(take(), expected);
    // The skip is a valid answer and is not logged; only the exception is.
    EXPECT_EQ(errors(), std::vector<std::string>{"c.init failed: broke in c.init"});
}

TEST_F(SimulationTest, NamedSystemsRunInListOrder) {
    table["b"].on_queue = nullptr;
    // The order differs from the table's alphabetical one, to show that the list decides. The
    // empty name passes without a line in the log, the unknown one is logged, and the systems
    // after it still start.
    sim.init(store, table, {"c", "", "nope", "b", "a"}, 1.0 / 30);
    EXPECT_EQ(errors(), std::vector<std::string>{"system nope not found"});
    std::vector<std::string> active;
    for (const System& s : sim.active_systems()) active.push_back(s.name);
    EXPECT_EQ(active, (std::vector<std::string>{"c", "b", "a"}));
    std::vector<std::string> on_queue;
    for (const System* s : sim.systems_on_queue()) on_queue.push_back(s->name);
    // System b stays active without on_queue; it is only left out of this list.
    EXPECT_EQ(on_queue, (std::vector<std::string>{"c", "a"}));

    sim.do_tick();
    EXPECT_EQ(take(), (Calls{"c.init", "b.init", "a.init", "c.update", "b.update", "a.update"}));
    EXPECT_EQ(store.services.simulation, &sim);
}

TEST_F(SimulationTest, RestartEmptiesTheWorldAndRestartsTheClock) {
    start();
    EntityPtr old = spawn(1);
    sim.do_tick();
    sim.do_tick();
    spawn(2);
    // The old run now has an entity in the world, an insertion and a removal waiting, and a pause
    // and a step set below. None of it may reach the new run.
    sim.queue_remove_entity(old);
    store.paused = true;  // the run ended in defeat
    store.step = true;
    take();

    // The first system queues the stage's entities; the others hear of
    // them only once they have started.
    // A restart without destroy first lets the old run's systems let go.
    script.act["a.init"] = [&] { spawn(7); };
    sim.init(store, table, {"a", "b", "c"}, 1.0 / 30);
    EXPECT_EQ(take(), (Calls{"a.destroy", "b.destroy", "c.destroy", "a.init", "b.init", "c.init", "a.queue+ 7",
                             "b.queue+ 7", "c.queue+ 7"}));
    EXPECT_TRUE(store.entities.empty());
    EXPECT_EQ(store.pending_inserts, std::vector<EntityPtr>{entity(7)});
    EXPECT_EQ(store.tick, 0);
    EXPECT_EQ(store.tick_ts, 0);
    EXPECT_FALSE(store.paused);
    EXPECT_FALSE(store.step);

    // Exactly one tick length, so a pause or a clock left over from the old run would show at
    // once.
    sim.update(1.0 / 30);
    EXPECT_EQ(take(), (Calls{"a.insert 7", "b.insert 7", "c.insert 7"} + updates));  // nothing of the old run
    EXPECT_EQ(store.entities.size(), 1u);
    EXPECT_TRUE(in_world(7));
    EXPECT_DOUBLE_EQ(store.tick_ts, 1.0 / 30);
}

TEST_F(SimulationTest, EscapingExceptionsAreLoggedAndTheRunGoesOn) {
    start();
    // One failure for each kind of callback that has no answer to give. The refusal below is what
    // brings entity 2 to on_dequeue.
    script.fail = {"b.queue+ 1", "b.dequeue+ 2", "b.update", "b.destroy"};
    script.refuse = {"a.insert 2"};
    // A hook that reads a component its entity lacks, as behaviour code may.
    script.act["b.insert 3"] = [&] { static_cast<void>(entity(3)->health->hp); };
    spawn(1);
    spawn(2);
    spawn(3);
    sim.do_tick();
    EXPECT_TRUE(in_world(1));  // a failed on_queue refuses nothing
    EXPECT_FALSE(in_world(2));
    EXPECT_FALSE(in_world(3));
    sim.destroy();

    const Calls calls = take();
    // The system after the failing one is still called, and just once. Entity 3 is dequeued too,
    // because an exception from on_insert counts as a refusal.
    for (const char* later : {"c.queue+ 1", "c.dequeue+ 2", "c.dequeue+ 3", "c.update", "c.destroy"}) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), later), 1) << later;
    }
    // In the order they happen: the queue call while spawning, the insertions of 2 and 3 in queue
    // order, the update, and at last destroy.
    const std::vector<std::string> expected = {
        "b.on_queue failed for entity 1: broke in b.queue+ 1",
        "b.on_dequeue failed for entity 2: broke in b.dequeue+ 2",
        "b.on_insert failed for entity 3: entity has no health",
        "b.on_update failed: broke in b.update",
        "b.destroy failed: broke in b.destroy",
    };
    EXPECT_EQ(errors(), expected);
}

TEST_F(SimulationTest, EveryUpdateRunsOnceATickWhicheverOthersFail) {
    const std::vector<std::set<std::string>> cases = {
        {"a.update"},
        {"c.update"},
        {"a.update", "b.update"},
        {"a.update", "c.update"},
        {"a.update", "b.update", "c.update"},
    };
    for (const std::set<std::string>& failing : cases) {
        // Names the case by its first failing call, which needs each set to have at least one
        // entry.
        SCOPED_TRACE(*failing.begin() + " and " + std::to_string(failing.size() - 1) + " more");
        capture->clear();
        start();
        script.fail = failing;
        sim.do_tick();
        sim.do_tick();
        // A failing update is recorded before it throws, so the list is the same in all cases:
        // nobody is left out and nobody is called again.
        EXPECT_EQ(take(), updates + updates);
        std::vector<std::string> expected;
        for (int tick = 0; tick < 2; ++tick) {
            // The set's alphabetical order is the order the systems run in, so the messages can be
            // compared without sorting.
            for (const std::string& call : failing) {
                expected.push_back(call.substr(0, 1) + ".on_update failed: broke in " + call);
            }
        }
        EXPECT_EQ(errors(), expected);
    }
}

TEST_F(SimulationTest, TickAskedForInsideATickIsRefused) {
    start();
    script.act["a.update"] = [&] {
        sim.do_tick();
        sim.update(1.0);
        sim.destroy();
    };
    sim.do_tick();
    EXPECT_EQ(take(), updates);
    EXPECT_EQ(store.tick, 1);
    // One error for each of the three refused calls. The tick count stays at 1, and the refused
    // destroy leaves the systems active.
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_EQ(sim.active_systems().size(), 3u);
}

TEST_F(SimulationTest, DestroyEndsTheRunAndLeavesTheEntities) {
    start();
    spawn(1);
    sim.do_tick();
    take();
    // A system tidying up as the run ends: dropped without a warning.
    script.act["b.destroy"] = [&] {
        // The run is still ending, so both calls are dropped at debug level: no system hears of
        // them, entity 1 gets no mark, and 3 is not queued.
        sim.queue_remove_entity(entity(1));
        spawn(3);
    };
    sim.destroy();
    EXPECT_EQ(take(), (Calls{"a.destroy", "b.destroy", "c.destroy"}));
    EXPECT_TRUE(in_world(1));
    EXPECT_FALSE(entity(1)->pending_removal);
    EXPECT_EQ(store.services.simulation, nullptr);
    EXPECT_TRUE(capture->texts(LogLevel::warning).empty());

    // Inert until the next init.
    spawn(2);
    sim.queue_remove_entity(entity(1));
    sim.do_tick();
    sim.update(1.0);
    sim.destroy();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(store.tick, 1);
    EXPECT_TRUE(store.pending_inserts.empty());
    EXPECT_FALSE(entity(1)->pending_removal);
    // Outside a run and outside its end, a queue call is the caller's fault.
    EXPECT_EQ(capture->texts(LogLevel::warning).size(), 2u);

    // A driver that has been destroyed can be started again, and its first tick holds nothing from
    // the earlier run.
    start();
    sim.do_tick();
    EXPECT_EQ(take(), updates);
}

}  // namespace
}  // namespace zq
