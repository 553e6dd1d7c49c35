#include "framework/sim/main_script_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/property_path.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/routine_sleep.hpp"

namespace zq {
namespace {

// Fixture behaviours record what happened to them in their entity's free
// fields, so a test reads an entity's history from the entity itself.
double count(const EntityPtr& e, std::string_view key) {
    return e->extra.get(key).number_or(0);
}
void bump(const EntityPtr& e, std::string_view key) {
    e->extra.set(key, count(e, key) + 1);
}

// Work done on other entities at queue time, kept on the store.
double bans(const Store& store) {
    return store.ephemeral->get("bans").number_or(0);
}
void add_bans(Store& store, double n) {
    store.ephemeral->set("bans", bans(store) + n);
}

// Routine frames alive, counted by a local of the frame.
struct FrameTracker {
    TablePtr table;
    explicit FrameTracker(Store& store) : table(store.ephemeral) { add(1); }
    ~FrameTracker() { add(-1); }
    FrameTracker(const FrameTracker&) = delete;
    FrameTracker& operator=(const FrameTracker&) = delete;
    void add(double n) { table->set("frames", table->get("frames").number_or(0) + n); }
};
double frames_alive(const Store& store) {
    return store.ephemeral->get("frames").number_or(0);
}

bool counting_insert(const EntityPtr& self, Store&, MainScript&) {
    bump(self, "inserts");
    return !self->extra.get("refuse_insert").truthy();
}

// A refusal that wants to come back to it later clears the mark itself.
bool counting_remove(const EntityPtr& self, Store&, MainScript&) {
    bump(self, "removes");
    if (self->extra.get("throw_remove").truthy()) throw std::runtime_error("remove failed");
    if (!self->extra.get("refuse_remove").truthy()) return true;
    self->pending_removal = false;
    return false;
}

// A ban on others while the entity is queued for insertion or lives.
void ban_queue(const EntityPtr&, Store& store, bool insertion) {
    add_bans(store, insertion ? 1 : -1);
}
void ban_dequeue(const EntityPtr& self, Store& store, bool insertion) {
    bump(self, "dequeues");
    if (insertion) add_bans(store, -1);
}

Task<> two_ticks(EntityPtr self, Store&, Ref<MainScript>) {
    bump(self, "starts");
    co_await next_tick();
    bump(self, "ends");
}

Task<> forever(EntityPtr self, Store& store, Ref<MainScript>) {
    FrameTracker alive(store);
    bump(self, "starts");
    for (;;) {
        bump(self, "steps");
        co_await next_tick();
    }
}

Task<> fails_at_once(EntityPtr self, Store&, Ref<MainScript>) {
    bump(self, "starts");
    throw std::runtime_error("boom");
    co_return;
}

Task<> deep_helper_3() {
    co_await next_tick();
    throw std::runtime_error("lost the path");
}
Task<> deep_helper_2() {
    co_await deep_helper_3();
}
Task<> deep_helper_1() {
    co_await next_tick();
    co_await deep_helper_2();
}
Task<> fails_deep(EntityPtr self, Store&, Ref<MainScript>) {
    bump(self, "starts");
    co_await deep_helper_1();
}

Task<> stops_itself(EntityPtr self, Store& store, Ref<MainScript> script) {
    FrameTracker alive(store);
    bump(self, "starts");
    co_await next_tick();
    script->co = nullptr;
    script->runs = 0;
    bump(self, "after_stop");
    co_await next_tick();
    bump(self, "resumed_after_stop");
}

// Adds entities to the world in the middle of the pass, both ways.
Task<> spawns(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityDb& db = *store.services.db;
    Simulation& sim = *store.services.simulation;
    EntityPtr queued = db.create_entity("walker");
    sim.queue_insert_entity(queued);
    EntityPtr now = db.create_entity("walker");
    for (const System* s : sim.systems_on_queue()) s->on_queue(now, store, true);
    sim.insert_entity(now);
    self->extra.set("queued_id", queued->id);
    self->extra.set("now_id", now->id);
    co_await next_tick();
}

// Lets go of itself and puts another entity of its id in its place, so that
// only the walk can still keep it whole when its step ends.
Task<> replaces_itself(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr twin = store.services.db->create_entity("stayer");
    twin->id = self->id;
    self.reset();
    store.services.simulation->insert_entity(twin);
    co_return;
}

// Ways to give an entity that had no routine to step one.
enum class Wake { update, handle, replace, runs, routine };

// The entity that now has the routine.
EntityPtr wake(Store& store, const EntityPtr& target, Wake how) {
    EntityDb& db = *store.services.db;
    switch (how) {
        case Wake::update:
            target->main_script->update = forever;
            return target;
        case Wake::handle:
            target->main_script = db.get_template("stayer")->main_script.deep_copy();
            return target;
        case Wake::replace: {
            EntityPtr twin = db.create_entity("stayer");
            twin->id = target->id;
            store.entities[target->id] = twin;
            return twin;
        }
        case Wake::runs:
            target->main_script->runs = 1;
            return target;
        case Wake::routine:
            target->main_script->co = Routine::start(forever(target, store, target->main_script));
            return target;
    }
    return target;
}

// Ways to take a routine out of its record, or out of the walk's next step.
enum class Drop { reset, null, moved_out, replaced, deep_assigned, update_cleared, copied_and_dropped };

// The routines taken out, kept alive so that a step of one would show.
std::vector<RoutinePtr>& held_aside() {
    static std::vector<RoutinePtr> held;
    return held;
}

void drop_routine(Store& store, const EntityPtr& target, Drop how) {
    MainScript& script = *target->main_script;
    held_aside().push_back(script.co);
    switch (how) {
        case Drop::reset:
            script.co.reset();
            break;
        case Drop::null:
            script.co = nullptr;
            break;
        case Drop::moved_out: {
            MainScriptRoutine taken = std::move(script.co);
            break;
        }
        case Drop::replaced:
            script.co = Routine::start(forever(target, store, target->main_script));
            break;
        case Drop::deep_assigned:
            deep_assign_member(script.co, MainScriptRoutine{});
            break;
        case Drop::update_cleared:
            script.update = nullptr;
            break;
        case Drop::copied_and_dropped: {
            // The record still holds it: it goes on.
            MainScriptRoutine copy = script.co;
            copy.reset();
            break;
        }
    }
}

// The entity the store names under `id_key` and what to do to it, once: the
// name is taken. Found read-only: a handle given out for writing would drop
// the walk's mark.
template <class How>
std::optional<std::pair<const EntityPtr*, How>> take_named(Store& store, const char* id_key, const char* how_key) {
    const Value id = store.ephemeral->get(id_key);
    if (id.is_nil()) return std::nullopt;
    store.ephemeral->set(id_key, Value());
    return std::pair{&std::as_const(store.entities).at(static_cast<EntityId>(id.as_number())),
                     static_cast<How>(store.ephemeral->get(how_key).as_number())};
}

// Each step, takes the routine of the entity the store names out, as it says.
Task<> dropper(EntityPtr, Store& store, Ref<MainScript>) {
    for (;;) {
        if (const auto named = take_named<Drop>(store, "drop_id", "drop_how")) {
            drop_routine(store, *named->first, named->second);
        }
        co_await next_tick();
    }
}

// Once the store says so, takes itself straight out of the map and lets go
// of all that kept it and its routine: both go as its visit ends.
Task<> vanisher(EntityPtr self, Store& store, Ref<MainScript> script) {
    for (;;) {
        if (store.ephemeral->get("vanish").truthy()) {
            store.ephemeral->set("vanish", Value());
            store.entities.erase(self->id);
            self = EntityPtr();
            script = Ref<MainScript>();
        }
        co_await next_tick();
    }
}

// Each step, wakes the entity the store names, as it says.
Task<> waker(EntityPtr, Store& store, Ref<MainScript>) {
    for (;;) {
        if (const auto named = take_named<Wake>(store, "wake_id", "wake_how")) wake(store, *named->first, named->second);
        co_await next_tick();
    }
}

constexpr double k_never = std::numeric_limits<double>::infinity();

// What the sleeping routines did, by entity id, kept on the store: a write of
// an entity's own fields would end its sleep.
std::string key_of(EntityId id, std::string_view what) {
    return std::to_string(id) + ":" + std::string(what);
}
double note(const Store& store, EntityId id, std::string_view what) {
    return store.ephemeral->get(key_of(id, what)).number_or(0);
}
void set_note(Store& store, EntityId id, std::string_view what, double v) {
    store.ephemeral->set(key_of(id, what), v);
}

// Sleeps until its free fields change or `length` seconds pass from its
// start (both read from the store when it starts), then notes the tick and
// sleeps again. `tests` counts the asks of its wait's test.
Task<> sleeper(EntityPtr self, Store& store, Ref<MainScript> script) {
    FrameTracker alive(store);
    for (;;) {
        const double start = store.tick_ts;
        const double length = store.ephemeral->get(key_of(self->id, "length")).number_or(k_never);
        const TableStamp unwritten = TableStamp::of(self->extra.view());
        const SleepWatch watch =
            note(store, self->id, "watched") ? SleepWatch{&self->extra, unwritten} : SleepWatch{};
        Task<> sleep = y_sleep(
            store, *self, script, passed_from(start, length),
            [&] {
                set_note(store, self->id, "tests", note(store, self->id, "tests") + 1);
                return !unwritten.holds(self->extra.view()) || time_passed(store.tick_ts - start, length);
            },
            watch);
        co_await std::move(sleep);
        set_note(store, self->id, "woke", store.tick);
        set_note(store, self->id, "wakes", note(store, self->id, "wakes") + 1);
    }
}

// The ways to change an entity's free fields, or only a copy of them; each
// but the copies ends a wait on a stamp of them, and leaves them a table.
enum class Write {
    set, erase, clear_table, assign_table, own_copy, fields_cleared, fields_assigned, moved_away, path,
    table_copy, fields_copy
};

void write(const EntityPtr& target, Write how) {
    Entity& e = *target;
    switch (how) {
        case Write::set:
            e.extra.set("poked", true);
            break;
        case Write::erase:
            e.extra.set("made", Value());
            break;
        case Write::clear_table:
            e.extra.table()->clear();
            break;
        case Write::assign_table:
            *e.extra.table() = Table{7};
            break;
        case Write::own_copy: {
            const FreeFields sharing = e.extra;  // the write takes a table of its own
            e.extra.set("poked", true);
            break;
        }
        case Write::fields_cleared:
            e.extra.clear();
            e.extra.set("made", true);  // a new table: no watcher knows it
            break;
        case Write::fields_assigned: {
            FreeFields other;
            other.set("made", true);
            e.extra = other;
            break;
        }
        case Write::moved_away: {
            const FreeFields taken(std::move(e.extra));
            e.extra.set("made", true);
            break;
        }
        case Write::path: {
            std::string error;
            if (!set_property(entity_node(target), "poked", true, error)) throw std::runtime_error(error);
            break;
        }
        case Write::table_copy: {
            Table copy = *e.extra.view();
            copy.set("poked", true);
            break;
        }
        case Write::fields_copy: {
            FreeFields copy = e.extra;
            copy.set("poked", true);
            break;
        }
    }
}

// Each step, writes the fields of the entity the store names and wakes it,
// or leaves the wake out when the store says so, or writes them as the store
// says and leaves the wake to their watch.
Task<> poker(EntityPtr, Store& store, Ref<MainScript>) {
    for (;;) {
        if (const Value id = store.ephemeral->get("poke"); !id.is_nil()) {
            store.ephemeral->set("poke", Value());
            const EntityPtr& target = std::as_const(store.entities).at(static_cast<EntityId>(id.as_number()));
            if (const double* how = store.ephemeral->get("poke_how").if_number()) {
                write(target, static_cast<Write>(*how));
            } else {
                target->extra.set("poked", store.tick);
                if (!store.ephemeral->get("no_wake").truthy()) wake_routine(store, *target);
            }
        }
        co_await next_tick();
    }
}

// Where a clock waiter's wait is: in its routine, in a task the routine
// awaits, in another routine its routine steps itself, or polled by hand.
enum class Held { routine, task, nested, polled };

Task<> wait_in_task(Store& store, double length) {
    co_await y_clock_wait(store, length);
}

// Waits the `length` its note names, held as its note says, then notes the
// tick it ended on and its place among the ends, and idles for good.
// `awake` counts the ticks its routine was left awake in the wait.
Task<> clock_waiter(EntityPtr self, Store& store, Ref<MainScript> script) {
    FrameTracker alive(store);
    const double start = store.tick_ts;
    const double length = note(store, self->id, "length");
    const auto held = static_cast<Held>(note(store, self->id, "held"));
    if (held == Held::routine) {
        co_await y_clock_wait(store, length);
    } else if (held == Held::task) {
        Task<> wait = wait_in_task(store, length);
        co_await std::move(wait);
    } else if (held == Held::nested) {
        const std::shared_ptr<Routine> inner = Routine::start(wait_in_task(store, length));
        while (inner->resume() == RoutineState::suspended) {
            if (!script->co.sleep()) set_note(store, self->id, "awake", note(store, self->id, "awake") + 1);
            co_await next_tick();
        }
    } else {
        while (!time_reached(store.tick_ts - start, length)) co_await next_tick();
    }
    set_note(store, self->id, "woke", store.tick);
    const double place = store.ephemeral->get("ends").number_or(0) + 1;
    store.ephemeral->set("ends", place);
    set_note(store, self->id, "place", place);
    for (;;) co_await next_tick();
}

bool framework_insert(const EntityPtr& self, Store&, MainScript&) {
    bump(self, "framework_insert");
    return true;
}
bool game_insert(const EntityPtr& self, Store&, MainScript&) {
    bump(self, "game_insert");
    return true;
}

void register_fixture_behaviours(EntityDb& db) {
    BehaviourTable& scripts = db.scripts();
    BehaviourRecord& walker = scripts["walker"];
    walker.insert = counting_insert;
    walker.remove = counting_remove;
    walker.update = two_ticks;
    walker.queue = ban_queue;
    walker.dequeue = ban_dequeue;
    scripts["stayer"].update = forever;
    scripts["stayer"].remove = counting_remove;
    scripts["faulty"].update = fails_at_once;
    scripts["faulty_deep"].update = fails_deep;
    scripts["quitter"].update = stops_itself;
    scripts["spawner"].update = spawns;
    scripts["replacer"].update = replaces_itself;
    scripts["waker"].update = waker;
    scripts["dropper"].update = dropper;
    scripts["vanisher"].update = vanisher;
    scripts["sleeper"].update = sleeper;
    scripts["poker"].update = poker;
    scripts["clock_waiter"].update = clock_waiter;
    scripts["greeting"].insert = framework_insert;
    scripts["late_greeting"].insert = framework_insert;
}

// The game's module comes after the framework's and may replace its records.
void register_fixture_game_behaviours(EntityDb& db) {
    db.scripts()["greeting"].insert = game_insert;
}

void register_fixture_templates(EntityDb& db) {
    const BehaviourTable& scripts = db.scripts();
    auto bind = [&](std::string_view name, std::string_view behaviour) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"main_script"});
        const BehaviourRecord& r = scripts.get(behaviour);
        t->main_script->insert = r.insert;
        t->main_script->update = r.update;
        t->main_script->remove = r.remove;
        t->main_script->queue = r.queue;
        t->main_script->dequeue = r.dequeue;
        return t;
    };
    for (const char* name : {"walker", "stayer", "faulty", "faulty_deep", "quitter", "spawner", "replacer", "waker", "dropper", "vanisher", "sleeper", "poker", "clock_waiter"}) {
        bind(name, name);
    }
    bind("still", "walker")->main_script->update = nullptr;
    bind("parked", "stayer")->main_script->runs = 0;
    bind("greeter", "greeting");
    bind("late_greeter", "late_greeting");
    db.register_t("plain");
}

// A replacement made after the templates bound the record reaches none of them.
void register_fixture_game_templates(EntityDb& db) {
    db.scripts()["late_greeting"].insert = game_insert;
}

struct MainScriptSystemTest : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    EntityDb db{hub,
                {&register_components, &register_fixture_behaviours, &register_fixture_game_behaviours,
                 &register_fixture_templates, &register_fixture_game_templates}};
    Store store;
    Simulation sim{hub};

    void SetUp() override {
        hub.add_sink(capture);
        db.load();
        store.services.db = &db;
        store.services.logs = &hub;
        sim.init(store, SystemTable{{"main_script", make_main_script_system(hub)}}, {"main_script"}, 1.0 / 30);
        store.services.simulation = &sim;
    }
    void TearDown() override { sim.destroy(); }

    EntityPtr spawn(std::string_view name) {
        EntityPtr e = db.create_entity(name);
        sim.queue_insert_entity(e);
        return e;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) sim.do_tick();
    }
    bool in_world(const EntityPtr& e) const {
        auto it = store.entities.find(e->id);
        return it != store.entities.end() && it->second == e;
    }
    std::vector<std::string> errors() const { return capture->texts(LogLevel::error); }
};

struct RunsCase {
    const char* name;
    double runs;                 // set on the template
    std::vector<double> starts;  // after each tick
    std::vector<double> ends;
    double runs_after;
};

TEST_F(MainScriptSystemTest, RunsCountsRoutineStartsAndRestartsAreOneTickLater) {
    const std::vector<RunsCase> cases = {
        {"walker", 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0},
        {"walker", 1, {1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1}, 0},
        {"walker", 2, {1, 1, 2, 2, 2, 2}, {0, 1, 1, 2, 2, 2}, 0},
        {"walker", -1, {1, 1, 2, 2, 3, 3}, {0, 1, 1, 2, 2, 3}, -4},
        {"still", 1, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1},  // no update: runs untouched
    };
    for (const RunsCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " runs " + std::to_string(c.runs));
        db.get_template(c.name)->main_script->runs = c.runs;
        EntityPtr e = spawn(c.name);
        std::vector<double> starts;
        std::vector<double> ends;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            ticks(1);
            starts.push_back(count(e, "starts"));
            ends.push_back(count(e, "ends"));
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(e->main_script->runs, c.runs_after);
        EXPECT_TRUE(in_world(e));  // an ended routine leaves its entity where it is

        // Insert and remove run whatever runs says.
        sim.queue_remove_entity(e);
        ticks(1);
        EXPECT_FALSE(in_world(e));
        EXPECT_EQ(count(e, "inserts"), 1);
        EXPECT_EQ(count(e, "removes"), 1);
    }
    EXPECT_TRUE(errors().empty());
}

struct FailureCase {
    const char* name;
    double runs;
    int ticks;
    std::size_t lines;
    const char* message;
    std::vector<const char*> frames;  // innermost first
};

TEST_F(MainScriptSystemTest, FailedRoutineIsLoggedOnceWithItsTraceAndTheEntityStays) {
    const std::vector<FailureCase> cases = {
        {"faulty", 1, 3, 1, "boom", {"fails_at_once"}},
        {"faulty_deep", 1, 5, 1, "lost the path", {"deep_helper_3", "deep_helper_2", "deep_helper_1", "fails_deep"}},
        {"faulty", 2, 4, 2, "boom", {"fails_at_once"}},  // each restart uses up a run
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        capture->clear();
        db.get_template(c.name)->main_script->runs = c.runs;
        EntityPtr e = spawn(c.name);
        ticks(c.ticks);

        const std::vector<std::string> lines = errors();
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(capture->records().back().logger, "main_script");
        const std::string head =
            "Error running coro. id:" + std::to_string(e->id) + " template:" + c.name + " trace:" + c.message + ": ";
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind(head, 0), 0u) << line;
            std::size_t at = head.size();
            for (const char* frame : c.frames) {
                const std::size_t found = line.find(frame, at);
                EXPECT_NE(found, std::string::npos) << frame << " in " << line;
                at = found;
            }
        }
        EXPECT_EQ(count(e, "starts"), static_cast<double>(c.lines));
        EXPECT_EQ(e->main_script->runs, 0);
        EXPECT_FALSE(e->main_script->co);
        EXPECT_TRUE(in_world(e));
    }
}

TEST_F(MainScriptSystemTest, QueueHookRunsInsideTheQueueingCall) {
    EntityPtr e = spawn("walker");
    EXPECT_EQ(bans(store), 1);  // before any tick
    ticks(1);
    ASSERT_TRUE(in_world(e));
    sim.queue_remove_entity(e);
    EXPECT_EQ(bans(store), 0);  // before the removal is processed
    EXPECT_TRUE(in_world(e));
    EXPECT_EQ(count(e, "dequeues"), 0);
}

TEST_F(MainScriptSystemTest, RefusedInsertionIsUndoneByDequeueAndNeverRuns) {
    db.get_template("walker")->extra.set("refuse_insert", true);
    EntityPtr e = spawn("walker");
    ticks(3);
    EXPECT_FALSE(in_world(e));
    EXPECT_EQ(count(e, "inserts"), 1);
    EXPECT_EQ(count(e, "dequeues"), 1);
    EXPECT_EQ(bans(store), 0);
    EXPECT_EQ(count(e, "starts"), 0);

    // Without a component, or without hooks, an entity is accepted.
    EntityPtr plain = spawn("plain");
    EntityPtr still = spawn("still");
    still->main_script->insert = nullptr;
    ticks(1);
    EXPECT_TRUE(in_world(plain));
    EXPECT_TRUE(in_world(still));
}

TEST_F(MainScriptSystemTest, RefusedRemovalKeepsTheRoutineRunningAndAnAcceptedOneEndsIt) {
    EntityPtr e = spawn("stayer");
    e->extra.set("refuse_remove", true);
    ticks(2);
    sim.queue_remove_entity(e);
    ticks(2);
    EXPECT_TRUE(in_world(e));
    EXPECT_FALSE(e->pending_removal);
    EXPECT_EQ(count(e, "removes"), 1);  // not asked again
    EXPECT_EQ(count(e, "steps"), 4);

    e->extra.set("refuse_remove", false);
    sim.queue_remove_entity(e);
    ticks(1);
    EXPECT_FALSE(in_world(e));
    ticks(3);
    EXPECT_EQ(count(e, "steps"), 4);  // never resumed outside the world
    EXPECT_EQ(count(e, "starts"), 1);
}

TEST_F(MainScriptSystemTest, RemovedEntityFreesItsSuspendedRoutineAndItself) {
    EntityPtr e = spawn("stayer");
    ticks(2);
    ASSERT_EQ(frames_alive(store), 1);
    const std::weak_ptr<Entity> watch = e.shared();
    sim.queue_remove_entity(e);
    e.reset();
    ticks(1);
    EXPECT_EQ(frames_alive(store), 0);
    EXPECT_TRUE(watch.expired());  // the routine held its entity: nothing is left of either
}

TEST_F(MainScriptSystemTest, AnEntityWhoseRemoveHookThrowsLeavesAndIsFreedWithItsRoutine) {
    EntityPtr e = spawn("stayer");
    e->extra.set("throw_remove", true);
    ticks(2);
    const std::weak_ptr<Entity> watch = e.shared();
    sim.queue_remove_entity(e);
    e.reset();
    ticks(1);
    EXPECT_EQ(frames_alive(store), 0);
    EXPECT_TRUE(watch.expired()) << "the routine kept its entity alive";
}

TEST_F(MainScriptSystemTest, EntitiesLeftAtTheEndOfARunAreFreedByDestroy) {
    const std::weak_ptr<Entity> watch = spawn("stayer").shared();
    ticks(1);
    ASSERT_EQ(frames_alive(store), 1);
    sim.destroy();
    store.entities.clear();
    EXPECT_EQ(frames_alive(store), 0);
    EXPECT_TRUE(watch.expired());
}

TEST_F(MainScriptSystemTest, StoppedRoutineStaysStoppedUntilRunsIsRaised) {
    EntityPtr e = spawn("stayer");
    ticks(2);
    // Another behaviour parks the entity, as a carrier does.
    e->main_script->co = nullptr;
    e->main_script->runs = 0;
    EXPECT_EQ(frames_alive(store), 0);
    ticks(3);
    EXPECT_EQ(count(e, "steps"), 2);

    e->main_script->runs = 1;
    ticks(2);
    EXPECT_EQ(count(e, "starts"), 2);  // afresh, from the top
    EXPECT_EQ(count(e, "steps"), 4);
    EXPECT_EQ(e->main_script->runs, 0);
}

TEST_F(MainScriptSystemTest, RoutineThatStopsItselfFinishesItsStep) {
    EntityPtr e = spawn("quitter");
    ticks(2);
    EXPECT_EQ(count(e, "after_stop"), 1);
    EXPECT_FALSE(e->main_script->co);
    EXPECT_EQ(frames_alive(store), 0);  // dropped once its step returned
    ticks(3);
    EXPECT_EQ(count(e, "resumed_after_stop"), 0);
    EXPECT_EQ(count(e, "starts"), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(MainScriptSystemTest, RoutineMayAddEntitiesDuringThePass) {
    EntityPtr spawner = spawn("spawner");
    spawn("stayer");  // visited after the spawner in the same pass
    ticks(1);
    const auto id_of = [&](const char* key) { return static_cast<EntityId>(spawner->extra.get(key).as_number()); };
    EXPECT_EQ(store.entities.count(id_of("now_id")), 1u);
    EXPECT_EQ(store.entities.count(id_of("queued_id")), 0u);
    ticks(1);
    ASSERT_EQ(store.entities.count(id_of("queued_id")), 1u);
    EXPECT_EQ(count(store.entities.at(id_of("queued_id")), "starts"), 1);
    EXPECT_EQ(count(store.entities.at(id_of("now_id")), "starts"), 1);
}

struct WakeCase {
    const char* name;
    const char* target;  // template of the entity passed over
    Wake how;
    bool by_routine;  // woken by the routine of an earlier id in the same pass, or between ticks
};

TEST_F(MainScriptSystemTest, AnEntityPassedOverForHavingNoRoutineIsSteppedInTheTickItGetsOne) {
    const std::vector<WakeCase> cases = {
        {"update written by an earlier routine", "still", Wake::update, true},
        {"handle written by an earlier routine", "plain", Wake::handle, true},
        {"update written between ticks", "still", Wake::update, false},
        {"handle written between ticks", "plain", Wake::handle, false},
        {"entity replaced through the map", "plain", Wake::replace, false},
        {"runs raised by an earlier routine", "parked", Wake::runs, true},
        {"runs raised between ticks", "parked", Wake::runs, false},
        {"routine handed over by an earlier routine", "parked", Wake::routine, true},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        spawn("waker");
        EntityPtr target = spawn(c.target);
        spawn("plain");  // passed over after the target
        ticks(3);
        EntityPtr woken = target;
        if (c.by_routine) {
            store.ephemeral->set("wake_id", target->id);
            store.ephemeral->set("wake_how", static_cast<double>(c.how));
        } else {
            woken = wake(store, target, c.how);
        }
        ticks(1);
        EXPECT_EQ(count(woken, "steps"), 1);
        ticks(1);
        EXPECT_EQ(count(woken, "steps"), 2);
    }
    EXPECT_TRUE(errors().empty());
}

struct DropCase {
    const char* name;
    Drop how;
    const char* by;  // "earlier" or "later" routine of the same pass, or "between" ticks
    double starts;   // of the target's routines, two ticks after
    double steps;
};

// The walk steps the routine it stepped last tick without reading the record
// again: every way of taking it out must be seen, in the tick it happens,
// though the routine lives on elsewhere.
TEST_F(MainScriptSystemTest, ARoutineTakenOutOfItsRecordIsNotSteppedAgain) {
    const std::vector<DropCase> cases = {
        {"reset", Drop::reset, "earlier", 1, 3},
        {"set to null", Drop::null, "earlier", 1, 3},
        {"moved out", Drop::moved_out, "earlier", 1, 3},
        {"another put in its place", Drop::replaced, "earlier", 2, 5},
        {"deep-assigned from an empty record", Drop::deep_assigned, "earlier", 1, 3},
        {"update cleared", Drop::update_cleared, "earlier", 1, 3},
        {"copied and the copy dropped", Drop::copied_and_dropped, "earlier", 1, 5},
        {"reset", Drop::reset, "later", 1, 4},
        {"moved out", Drop::moved_out, "later", 1, 4},
        {"another put in its place", Drop::replaced, "later", 2, 5},
        {"copied and the copy dropped", Drop::copied_and_dropped, "later", 1, 5},
        {"set to null", Drop::null, "between", 1, 3},
        {"moved out", Drop::moved_out, "between", 1, 3},
        {"another put in its place", Drop::replaced, "between", 2, 5},
        {"update cleared", Drop::update_cleared, "between", 1, 3},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " by " + c.by);
        const std::string by = c.by;
        std::vector<EntityPtr> made;
        if (by == "earlier") made.push_back(spawn("dropper"));
        EntityPtr target = spawn("stayer");
        made.push_back(target);
        if (by == "later") made.push_back(spawn("dropper"));
        ticks(3);
        if (by == "between") {
            drop_routine(store, target, c.how);
        } else {
            store.ephemeral->set("drop_id", target->id);
            store.ephemeral->set("drop_how", static_cast<double>(c.how));
        }
        ticks(2);
        EXPECT_EQ(count(target, "starts"), c.starts);
        EXPECT_EQ(count(target, "steps"), c.steps);
        for (const EntityPtr& e : made) sim.queue_remove_entity(e);
        ticks(1);
        held_aside().clear();
    }
    EXPECT_TRUE(errors().empty());
}

// Slots move when an entity leaves, so the routine kept for a slot may be
// another entity's: alive, it must not be stepped for the entity there now;
// gone as its own entity's visit ends, it must not be read for the slots after.
TEST_F(MainScriptSystemTest, AKeptRoutineServesOnlyItsOwnEntityWhenTheSlotsMove) {
    for (const bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "the one moved down goes in its visit" : "the one moved down stays");
        EntityPtr first = spawn("stayer");
        const EntityId middle = spawn("vanisher")->id;
        EntityPtr last = spawn("stayer");
        ticks(2);
        held_aside().push_back(first->main_script->co);
        sim.queue_remove_entity(first);
        if (vanish) store.ephemeral->set("vanish", true);
        ticks(2);
        EXPECT_EQ(count(first, "steps"), 2);
        EXPECT_EQ(count(last, "steps"), 4);
        EXPECT_EQ(store.entities.contains(middle), !vanish);
        if (!vanish) sim.queue_remove_entity(std::as_const(store.entities).at(middle));
        sim.queue_remove_entity(last);
        ticks(1);
        held_aside().clear();
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(MainScriptSystemTest, AnEntityPushedOutOfTheWorldByItsOwnRoutineEndsItsStepWhole) {
    // Watched through a table it holds: a weak handle would keep its memory
    // and hide a use after free from the sanitizer.
    const TablePtr life = Table::make();
    EntityId id = 0;
    {
        const EntityPtr e = spawn("replacer");
        e->extra.set("life", life);
        id = e->id;
    }
    ticks(1);
    EXPECT_EQ(life.use_count(), 1);  // released once its step was over
    ASSERT_TRUE(store.entities.contains(id));
    EXPECT_EQ(store.entities.at(id)->template_name, Name("stayer"));
    ticks(1);
    EXPECT_EQ(count(store.entities.at(id), "starts"), 1);  // the newcomer runs from the next tick
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("replaces another entity of the same id"), std::string::npos);
}

TEST_F(MainScriptSystemTest, TemplatesBindTheRecordAsItWasWhenTheyWereRegistered) {
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        if (load) db.load();  // the table is rebuilt, not added to
        sim.init(store, SystemTable{{"main_script", make_main_script_system(hub)}}, {"main_script"}, 1.0 / 30);
        EntityPtr greeter = spawn("greeter");
        EntityPtr late = spawn("late_greeter");
        ticks(1);
        EXPECT_EQ(count(greeter, "game_insert"), 1);  // replaced before the templates
        EXPECT_EQ(count(greeter, "framework_insert"), 0);
        EXPECT_EQ(count(late, "framework_insert"), 1);  // replaced after them
        EXPECT_EQ(count(late, "game_insert"), 0);
        EXPECT_EQ(db.scripts().get("late_greeting").insert, &game_insert);
        sim.destroy();
    }
}

// Sleepers, each with a free-field table: a stamp of no table never holds.
struct RoutineSleepTest : MainScriptSystemTest {
    EntityPtr spawn_sleeper(double length = k_never, bool watched = false) {
        EntityPtr e = spawn("sleeper");
        e->extra.set("made", true);
        set_note(store, e->id, "length", length);
        set_note(store, e->id, "watched", watched);
        return e;
    }
    double woke(const EntityPtr& e) const { return note(store, e->id, "woke"); }
    double tests(const EntityPtr& e) const { return note(store, e->id, "tests"); }
};

struct WriteCase {
    const char* name;
    bool writer_first;  // the writer's slot comes before the sleeper's
    bool between_ticks;
    bool watched;       // its fields watched by the walk, and not woken by the writer
    double woke_on;     // poked while tick 3 runs, or right after it
};

TEST_F(RoutineSleepTest, AWakeByAWriteResumesTheSleeperWhereItsWaitWouldHaveEnded) {
    const std::vector<WriteCase> cases = {
        {"written before its slot", true, false, false, 3},
        {"written after its slot", false, false, false, 4},
        {"written between ticks", true, true, false, 4},
        {"written between ticks, seen by the walk", true, true, true, 4},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr first = c.writer_first ? spawn("poker") : spawn_sleeper(k_never, c.watched);
        EntityPtr other = spawn_sleeper();  // asleep all along: its mark stays
        EntityPtr second = c.writer_first ? spawn_sleeper(k_never, c.watched) : spawn("poker");
        const EntityPtr& slept = c.writer_first ? second : first;
        const double base = store.tick;
        ticks(2);
        if (c.between_ticks) {
            ticks(1);
            slept->extra.set("poked", 1);
            if (!c.watched) wake_routine(store, *slept);
        } else {
            store.ephemeral->set("poke", slept->id);
            ticks(1);
        }
        ticks(2);
        EXPECT_EQ(woke(slept) - base, c.woke_on);
        EXPECT_EQ(note(store, slept->id, "wakes"), 1);
        if (!k_sprite_lazy_check) {
            // Never resumed but by the wake: the other one's mark held through it.
            EXPECT_EQ(tests(other), 0);
            if (!c.watched) {
                EXPECT_EQ(tests(slept), 1);
            }
        }
        for (const EntityPtr& e : {first, other, second}) sim.queue_remove_entity(e);
        ticks(1);
    }
}

struct WatchedWriteCase {
    const char* name;
    Write how;
    bool wakes;
};

enum class When { before_slot, after_slot, between_ticks };

TEST_F(RoutineSleepTest, EveryWriteOfWatchedFieldsWakesTheSleeperItselfWhereItsWaitWouldHaveEnded) {
    const std::vector<WatchedWriteCase> cases = {
        {"set", Write::set, true},
        {"erase", Write::erase, true},
        {"the table cleared", Write::clear_table, true},
        {"a whole table assigned", Write::assign_table, true},
        {"a shared table written", Write::own_copy, true},
        {"the fields cleared", Write::fields_cleared, true},
        {"other fields assigned", Write::fields_assigned, true},
        {"the fields moved away", Write::moved_away, true},
        {"a property path", Write::path, true},
        {"a copy of the table written", Write::table_copy, false},
        {"a copy of the fields written", Write::fields_copy, false},
    };
    for (const WatchedWriteCase& c : cases) {
        for (const When when : {When::before_slot, When::after_slot, When::between_ticks}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(when)));
            const bool writer_first = when != When::after_slot;
            EntityPtr first = writer_first ? spawn("poker") : spawn_sleeper(k_never, true);
            EntityPtr second = writer_first ? spawn_sleeper(k_never, true) : spawn("poker");
            const EntityPtr& slept = writer_first ? second : first;
            const double base = store.tick;
            ticks(2);
            if (when == When::between_ticks) {
                ticks(1);
                write(slept, c.how);
            } else {
                store.ephemeral->set("poke_how", static_cast<double>(c.how));
                store.ephemeral->set("poke", slept->id);
                ticks(1);
                store.ephemeral->set("poke_how", Value());
            }
            ticks(2);
            EXPECT_EQ(note(store, slept->id, "wakes"), c.wakes ? 1 : 0);
            if (c.wakes) {
                EXPECT_EQ(woke(slept) - base, when == When::before_slot ? 3 : 4);
            }
            if (!k_sprite_lazy_check) {
                EXPECT_EQ(tests(slept), c.wakes ? 1 : 0);
            }
            // Asleep again, on the table it holds now.
            EXPECT_TRUE(slept->extra.view()->watched());
            for (const EntityPtr& e : {first, second}) sim.queue_remove_entity(e);
            ticks(1);
            // Gone, it leaves its table unwatched, and a write of it harmless.
            EXPECT_FALSE(slept->extra.view()->watched());
            slept->extra.set("poked", 2);
        }
    }
}

TEST_F(RoutineSleepTest, SleepersSharingOneTableEachWakeOnTheirOwnWrite) {
    EntityPtr a = spawn_sleeper(k_never, true);
    EntityPtr b = spawn_sleeper(k_never, true);
    ticks(2);
    b->extra = a->extra;  // one table for both, as copies of one template hold it
    ticks(2);
    ASSERT_EQ(a->extra.view(), b->extra.view());
    const double a_wakes = note(store, a->id, "wakes");
    const double b_wakes = note(store, b->id, "wakes");
    a->extra.set("poked", true);  // a takes a copy of its own; b keeps the shared table
    ticks(2);
    EXPECT_EQ(note(store, a->id, "wakes"), a_wakes + 1);
    EXPECT_EQ(note(store, b->id, "wakes"), b_wakes);
    EXPECT_TRUE(b->extra.view()->watched());
    b->extra.set("poked", true);  // b alone holds it now: written in place
    ticks(2);
    EXPECT_EQ(note(store, b->id, "wakes"), b_wakes + 1);
    for (const EntityPtr& e : {a, b}) sim.queue_remove_entity(e);
    ticks(1);
}

TEST_F(RoutineSleepTest, AClockWakeComesOnTheFirstTickItsTimeTestPasses) {
    // Lengths of whole ticks and between them, the slack's edge included.
    for (const double length : {0.0, 1.0 / 30, 0.1, 0.1 + 2e-9, 0.25, 1.0, 7.3}) {
        SCOPED_TRACE(length);
        const double start = store.tick + 1;  // it starts on the next tick
        EntityPtr e = spawn_sleeper(length);
        double expected = start + 1;
        while (!time_passed(expected * store.tick_length - start * store.tick_length, length)) ++expected;
        ticks(static_cast<int>(expected - start) + 1);
        EXPECT_EQ(note(store, e->id, "wakes"), 1);
        EXPECT_EQ(woke(e), expected);
        // The wake, and at most one a tick early where the sum rounds up.
        if (!k_sprite_lazy_check) {
            EXPECT_LE(tests(e), 2);
        }
        sim.queue_remove_entity(e);
        ticks(1);
    }
}

TEST_F(RoutineSleepTest, AnEntityRemovedWhileAsleepTakesItsSleepAlong) {
    EntityPtr e = spawn_sleeper(0.5);
    EntityPtr stays = spawn_sleeper(0.5);
    ticks(3);
    ASSERT_EQ(frames_alive(store), 2);
    sim.queue_remove_entity(e);
    e.reset();
    ticks(1);
    EXPECT_EQ(frames_alive(store), 1);
    ticks(13);  // the clock's entry for the one gone comes and goes
    EXPECT_EQ(note(store, stays->id, "wakes"), 1);
    EXPECT_EQ(woke(stays), 17);
}

TEST_F(RoutineSleepTest, StoresRunByCopiesOfOneSystemKeepTheirClocks) {
    const System system = make_main_script_system(hub);
    sim.init(store, SystemTable{{"main_script", system}}, {"main_script"}, 1.0 / 30);
    // A second world, run by another copy, whose clock runs ahead.
    Store ahead;
    Simulation ahead_sim{hub};
    ahead_sim.init(ahead, SystemTable{{"main_script", system}}, {"main_script"}, 1.0 / 30);
    EntityPtr e = spawn_sleeper(0.5);
    ticks(2);  // its clock's entry is in
    for (int i = 0; i < 30; ++i) ahead_sim.do_tick();  // past its wake time
    ticks(15);
    EXPECT_EQ(woke(e), 17);
    ahead_sim.destroy();
}

enum class Replace { routine, record, restart, entity };

struct ReplaceCase {
    const char* name;
    Replace how;
};

std::vector<ReplaceCase> replacements() {
    return {
        {"another routine in co", Replace::routine},
        {"another record", Replace::record},
        {"co dropped with starts left", Replace::restart},
        {"another entity of the id", Replace::entity},
    };
}

// Gives a sleeping entity's id a script that never sleeps, as `how` says;
// the entity that steps it.
EntityPtr replace_script(Store& store, const EntityPtr& e, Replace how) {
    EntityDb& db = *store.services.db;
    switch (how) {
        case Replace::routine:
            e->main_script->co = Routine::start(forever(e, store, e->main_script));
            return e;
        case Replace::record:
            e->main_script = db.get_template("stayer")->main_script.deep_copy();
            return e;
        case Replace::restart:
            e->main_script->update = forever;
            e->main_script->co = nullptr;
            e->main_script->runs = -1;
            return e;
        case Replace::entity: {
            EntityPtr twin = db.create_entity("stayer");
            twin->id = e->id;
            store.entities.insert_or_assign(e->id, twin);
            return twin;
        }
    }
    return e;
}

TEST_F(RoutineSleepTest, AScriptReplacedWhileAsleepStepsOnTheNextTick) {
    for (const ReplaceCase& c : replacements()) {
        SCOPED_TRACE(c.name);
        EntityPtr e = spawn_sleeper();
        EntityPtr after = spawn_sleeper();
        ticks(3);
        const Ref<MainScript> old = e->main_script;
        const EntityPtr stepped = replace_script(store, e, c.how);
        ticks(2);
        EXPECT_EQ(count(stepped, "steps"), 2);
        EXPECT_EQ(note(store, after->id, "wakes"), 0);
        // The sleeper and its record hold each other; nothing walks them now.
        old->co = nullptr;
        for (const EntityPtr& x : {stepped, after}) sim.queue_remove_entity(x);
        ticks(1);
    }
}

struct ClockWaitCase {
    const char* name;
    Held held;
    bool sleeps;
};

TEST_F(RoutineSleepTest, AWaitOnTheClockAloneEndsOnTheTickAndInThePlaceOfAPolledOne) {
    const std::vector<ClockWaitCase> cases = {
        {"in its routine", Held::routine, true},
        {"in a task its routine awaits", Held::task, true},
        {"in a routine stepped inside its routine's step", Held::nested, false},
    };
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        sim.set_tick_length(tick);
        for (const double length : {0.0, tick, 0.1, 0.5}) {
            for (const ClockWaitCase& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length) + " at " + std::to_string(tick));
                // Its slot between two polled waits of the same length begun on the same tick.
                EntityPtr before = spawn("clock_waiter");
                EntityPtr waiter = spawn("clock_waiter");
                EntityPtr after = spawn("clock_waiter");
                for (const EntityPtr& e : {before, waiter, after}) {
                    set_note(store, e->id, "length", length);
                    set_note(store, e->id, "held", static_cast<double>(e == waiter ? c.held : Held::polled));
                }
                const double start = store.tick + 1;
                ticks(1);
                const bool waits = length > 0;
                EXPECT_EQ(waiter->main_script->co.sleep() != nullptr, waits && c.sleeps);
                ticks(static_cast<int>(0.5 / tick) + 2);
                EXPECT_EQ(note(store, waiter->id, "woke"), note(store, before->id, "woke"));
                EXPECT_EQ(note(store, waiter->id, "woke"), note(store, after->id, "woke"));
                EXPECT_EQ(note(store, before->id, "woke") - start, waits ? std::max(1.0, std::round(length / tick)) : 0);
                EXPECT_EQ(note(store, waiter->id, "place") - note(store, before->id, "place"), 1);
                EXPECT_EQ(note(store, after->id, "place") - note(store, waiter->id, "place"), 1);
                // Stepped inside another's step, the wait puts no routine to sleep.
                if (c.held == Held::nested) {
                    EXPECT_EQ(note(store, waiter->id, "awake"), note(store, waiter->id, "woke") - start);
                }
                for (const EntityPtr& e : {before, waiter, after}) sim.queue_remove_entity(e);
                ticks(1);
            }
        }
    }
}

TEST_F(RoutineSleepTest, AClockWaiterThatLeavesOrIsReplacedWhileAsleepKeepsNothingOfItsSleep) {
    // No replacement: the entity removed.
    std::vector<std::optional<ReplaceCase>> cases = {std::nullopt};
    for (const ReplaceCase& c : replacements()) cases.emplace_back(c);
    for (const std::optional<ReplaceCase>& how : cases) {
        SCOPED_TRACE(how ? how->name : "the entity removed");
        EntityPtr e = spawn("clock_waiter");
        EntityPtr stays = spawn("clock_waiter");
        for (const EntityPtr& x : {e, stays}) set_note(store, x->id, "length", 0.5);
        const double start = store.tick + 1;
        ticks(3);
        ASSERT_TRUE(e->main_script->co.sleep());
        ASSERT_EQ(frames_alive(store), 2);
        const Ref<MainScript> old = e->main_script;
        if (!how) sim.queue_remove_entity(e);
        const EntityPtr stepped = how ? replace_script(store, e, how->how) : e;
        ticks(2);
        if (how) {
            // The new routine steps from the next tick on, the old one never again.
            EXPECT_EQ(count(stepped, "steps"), 2);
            EXPECT_FALSE(stepped->main_script->co.sleep());
        }
        ticks(13);  // past the clock's entry for the one gone
        EXPECT_EQ(note(store, stays->id, "woke") - start, 15);
        EXPECT_EQ(note(store, e->id, "woke"), 0);
        // An old record and its routine hold each other; nothing walks them now.
        if (old != stepped->main_script) old->co = nullptr;
        EXPECT_EQ(frames_alive(store), how ? 2 : 1);
        for (const EntityPtr& x : {stepped, stays}) {
            if (in_world(x)) sim.queue_remove_entity(x);
        }
        ticks(1);
        store.ephemeral->set("ends", Value());
    }
}

TEST_F(MainScriptSystemTest, UnderTheLazyCheckAKeptRoutineItsRecordLetGoOfAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ZQ_LAZY_CHECK", "1", 1);  // read by the child as it starts
    EXPECT_DEATH(
        {
            EntityPtr e = spawn("stayer");
            ticks(2);
            held_aside().push_back(e->main_script->co);
            // Past the handle's own writes, which a behaviour never does.
            static_cast<RoutinePtr&>(e->main_script->co).reset();
            ticks(1);
        },
        "kept routine is not its record's");
    unsetenv("ZQ_LAZY_CHECK");
}

TEST_F(RoutineSleepTest, UnderTheLazyCheckAMissedWakeAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ZQ_LAZY_CHECK", "1", 1);  // read by the child as it starts
    EXPECT_DEATH(
        {
            spawn("poker");
            EntityPtr e = spawn_sleeper();
            ticks(3);
            store.ephemeral->set("no_wake", true);
            store.ephemeral->set("poke", e->id);
            ticks(2);
        },
        "sleeping wait had ended");
    unsetenv("ZQ_LAZY_CHECK");
}

}  // namespace
}  // namespace zq
