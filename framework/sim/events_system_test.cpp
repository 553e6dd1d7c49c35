/*
 * Drives the `events` system on a small stage and compares the records in `store.event_handlers`
 * with what `dispatch_event` calls from them. The fixture's handlers append a line to a `calls`
 * table in `store.ephemeral`; `calls()` reads that table and empties it, so an expectation sees
 * what was called since the last reading. Insertions and removals go through the simulation's
 * queue, so the tests let a tick pass before they look. Refusals come from a system on either side
 * of `events`, which checks both an insertion that got as far as registering and one that did not.
 */
#include "framework/sim/events_system.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/sim/main_script_system.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Handlers write "<entity id>:<event name>:<args>" to the store's call log.
void note_call(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args,
               std::string_view tag) {
    // The tag stands between the name and the arguments and tells apart handlers that share an
    // event name: on_a called for entity 7 with "fast" and 3 writes "7:wave:a:fast:3".
    std::string line = std::to_string(self->id) + ":" + std::string(name) + ":" + std::string(tag);
    for (const Value& a : args) line += ":" + to_display(a);
    Value calls = store.ephemeral->get("calls");
    // The table is missing before the first call and again after `calls()` has put nil in its
    // place. The new one is stored before the push below, which works because both values refer to
    // the same table.
    if (!calls.is_table()) {
        calls = Table::make();
        store.ephemeral->set("calls", calls);
    }
    calls.as_table()->push(line);
}
void on_a(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args) {
    note_call(self, store, name, args, "a");
}
void on_b(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args) {
    note_call(self, store, name, args, "b");
}
// Writes no line to the call log; its message is what the failure test looks for in the error log.
void on_fail(const EntityPtr&, Store&, std::string_view, std::span<const Value>) {
    throw std::runtime_error("broken handler");
}
// Brings another stage object into the world at once.
void on_spawn(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args) {
    note_call(self, store, name, args, "spawn");
    EntityPtr more = store.services.db->create_entity("listener");
    // Inserted directly and not queued, so the listener's records join the "wave" list while the
    // dispatch that called this handler is still running.
    store.services.simulation->insert_entity(more);
}
// As a main_script insert hook this turns the entity away only after `events` has handled the
// insertion, because main_script comes later in the stage's order.
bool refuse(const EntityPtr&, Store&, MainScript&) {
    return false;
}

// The record has no owner yet: `entity_id` is filled in on the entity's own record when the system
// registers it.
Ref<Event> event(std::string_view name, EventHook hook) {
    Ref<Event> e = Ref<Event>::make();
    e->name = Name(name);
    e->on_event = hook;
    return e;
}

void register_fixture_templates(EntityDb& db) {
    // Keeps the catalogue's unnamed first record: it is never registered.
    EntityPtr listener = db.register_t("listener");
    db.add_comps(listener, {"events"});
    // Pushed behind the unnamed record, so wave, goal and wave sit at indices 1, 2 and 3; the
    // tests count on those positions.
    listener->events->list.push_back(event("wave", on_a));
    listener->events->list.push_back(event("goal", on_b));
    listener->events->list.push_back(event("wave", on_b));
    EntityPtr refused = db.register_t("refused", "listener");
    db.add_comps(refused, {"main_script"});
    refused->main_script->insert = refuse;
    EntityPtr faulty = db.register_t("faulty");
    db.add_comps(faulty, {"events"});
    // Assigning the list replaces the unnamed record too, so here the wave handler is at index 0.
    faulty->events->list = {event("wave", on_fail)};
    EntityPtr spawner = db.register_t("spawner");
    db.add_comps(spawner, {"events"});
    spawner->events->list = {event("wave", on_spawn)};
}

struct EventsSystem : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};

    // A system before `events` refuses entities marked "refuse".
    void SetUp() override {
        System gate;
        gate.name = "gate";
        gate.on_insert = [](const EntityPtr& e, Store&) { return !e->extra.get("refuse").truthy(); };
        // The second list sets the order: `gate` can refuse before `events` has seen the entity,
        // main_script after it has registered the handlers.
        stage.start({{"gate", gate},
                     {"events", make_events_system(stage.hub)},
                     {"main_script", make_main_script_system(stage.hub)}},
                    {"gate", "events", "main_script"});
    }
    // Reading also clears the log, so a second call without a dispatch in between returns an empty
    // list. Being const does not prevent that, as the table is reached through a handle in the
    // store.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        const Value calls = stage.store.ephemeral->get("calls");
        if (calls.is_table()) {
            for (const Value& v : calls.as_table()->array()) out.push_back(v.as_string());
        }
        stage.store.ephemeral->set("calls", Value());
        return out;
    }
    std::size_t registered(std::string_view name) const {
        // Looked up with find, since indexing the map would create the entry being asked about. A
        // name without an entry and one with an empty list both give 0.
        const auto it = stage.store.event_handlers.find(name);
        return it == stage.store.event_handlers.end() ? 0 : it->second.size();
    }
};

TEST_F(EventsSystem, EveryHandlerOfANameIsCalledInRegistrationOrder) {
    const EntityPtr first = stage.spawn("listener");
    const EntityPtr second = stage.spawn("listener");
    stage.ticks(1);
    const Value args[] = {Value("fast"), Value(3)};
    // Two listeners with two wave handlers each make four calls. The expected lines below hold
    // both calls of the first entity before those of the second, as it was registered first.
    EXPECT_EQ(dispatch_event(stage.store, "wave", args), 4);
    const std::string a = std::to_string(first->id);
    const std::string b = std::to_string(second->id);
    EXPECT_EQ(calls(), (std::vector<std::string>{a + ":wave:a:fast:3", a + ":wave:b:fast:3", b + ":wave:a:fast:3",
                                                 b + ":wave:b:fast:3"}));
    EXPECT_EQ(dispatch_event(stage.store, "goal"), 2);
    EXPECT_EQ(calls(), (std::vector<std::string>{a + ":goal:b", b + ":goal:b"}));
    EXPECT_EQ(dispatch_event(stage.store, "nobody"), 0);
    // The very records of the entity, owner filled in.
    ASSERT_EQ(registered("wave"), 4u);
    // Index 1 is the first wave record. Index 0 is the unnamed one, which is not registered and
    // therefore gets no owner, as the last expectation checks.
    EXPECT_EQ(stage.store.event_handlers.find("wave")->second[0], first->events->list[1]);
    EXPECT_EQ(first->events->list[1]->entity_id, first->id);
    EXPECT_FALSE(first->events->list[0]->entity_id);
}

TEST_F(EventsSystem, ARemovedObjectIsNoLongerCalled) {
    const EntityPtr first = stage.spawn("listener");
    const EntityPtr second = stage.spawn("listener");
    stage.ticks(1);
    stage.sim.queue_remove_entity(first);
    stage.ticks(1);
    // Only the removed entity's two wave records may go; the other listener has records of the
    // same name in the same list.
    EXPECT_EQ(registered("wave"), 2u);
    EXPECT_EQ(dispatch_event(stage.store, "wave"), 2);
    const std::string b = std::to_string(second->id);
    EXPECT_EQ(calls(), (std::vector<std::string>{b + ":wave:a", b + ":wave:b"}));
}

// The refusal comes from main_script, when `events` has already registered the two wave handlers
// and the goal handler. All of them have to be taken back, or the dispatch would find records of
// an entity that never got in.
TEST_F(EventsSystem, AnInsertionRefusedLaterLeavesNoRecord) {
    stage.spawn("refused");
    stage.ticks(1);
    EXPECT_EQ(registered("wave"), 0u);
    EXPECT_EQ(registered("goal"), 0u);
    EXPECT_EQ(dispatch_event(stage.store, "wave"), 0);
}

TEST_F(EventsSystem, AnInsertionRefusedEarlierTakesNoOtherRecord) {
    stage.spawn("listener");
    stage.ticks(1);
    // Drops the log lines of the first listener's registrations, so the check at the end sees only
    // what the refused one causes.
    stage.capture->clear();
    EntityPtr refused = stage.db.create_entity("listener");
    refused->extra.set("refuse", true);
    stage.sim.queue_insert_entity(refused);
    stage.ticks(1);
    EXPECT_EQ(registered("wave"), 2u);
    EXPECT_EQ(registered("goal"), 1u);
    // An empty log shows that nothing was registered or removed for the refused entity: undoing
    // its insertion must not take out the like-named records of the listener already standing.
    EXPECT_TRUE(stage.logs(LogLevel::debug).empty());
}

TEST_F(EventsSystem, RegistrationsAreLogged) {
    const EntityPtr e = stage.spawn("listener");
    stage.ticks(1);
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    const std::string who = "entity:(" + std::to_string(e->id) + ")listener";
    // Handlers are listed in the order of the component's list, on removal as on registration. The
    // unnamed record leaves no line.
    EXPECT_EQ(stage.logs(LogLevel::debug), (std::vector<std::string>{
                                               "sys.events: ++ registered handler for wave " + who,
                                               "sys.events: ++ registered handler for goal " + who,
                                               "sys.events: ++ registered handler for wave " + who,
                                               "sys.events: -- removed handler for wave " + who,
                                               "sys.events: -- removed handler for goal " + who,
                                               "sys.events: -- removed handler for wave " + who,
                                           }));
}

TEST_F(EventsSystem, AFailingHandlerDoesNotStopTheOthers) {
    // Spawned first so that the failing handler runs ahead of the listener's two.
    stage.spawn("faulty");
    stage.spawn("listener");
    stage.ticks(1);
    // The handler that throws counts as called, 1 + 2 = 3, but leaves no line in the call log,
    // hence the 2 below.
    EXPECT_EQ(dispatch_event(stage.store, "wave"), 3);
    EXPECT_EQ(calls().size(), 2u);
    ASSERT_EQ(stage.logs(LogLevel::error).size(), 1u);
    EXPECT_NE(stage.logs(LogLevel::error)[0].find("broken handler"), std::string::npos);
}

TEST_F(EventsSystem, HandlersAddedDuringACallCountFromTheNext) {
    stage.spawn("spawner");
    stage.ticks(1);
    // Only the spawner's own handler is called, although the list holds three records by the time
    // the dispatch returns. The next dispatch calls all three, and the spawner then adds yet
    // another listener.
    EXPECT_EQ(dispatch_event(stage.store, "wave"), 1);
    EXPECT_EQ(registered("wave"), 3u);
    calls();
    EXPECT_EQ(dispatch_event(stage.store, "wave"), 3);
}

TEST_F(EventsSystem, RecordsOfAnEntityOutOfTheWorldAreSkipped) {
    const EntityPtr e = stage.spawn("listener");
    stage.ticks(1);
    // Gone without its removal being processed (an id clash, say).
    stage.store.entities.erase(e->id);
    // The records are still in the list, but their owner can no longer be found by id, so they are
    // passed over and not counted.
    EXPECT_EQ(dispatch_event(stage.store, "wave"), 0);
}

TEST_F(EventsSystem, InitStartsWithNoHandlers) {
    stage.spawn("listener");
    stage.ticks(1);
    // Starting the stage again runs the system's init on a store that still holds the listener's
    // records.
    SetUp();
    EXPECT_TRUE(stage.store.event_handlers.empty());
}

}  // namespace
}  // namespace zq
