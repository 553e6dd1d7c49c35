/*
 * Keeps a table in the store from event name to the records that handle it, and calls those
 * records when an event is dispatched. Insertion adds an entity's records and stamps them with its
 * id; a removal or a dropped insertion takes them out again. Dispatch uses the stamped id to find
 * the owner at call time. Init empties the table, so no handlers from an earlier run remain.
 */
#include "framework/sim/events_system.hpp"

#include <exception>
#include <string>
#include <vector>

namespace zq {
namespace {

void register_handlers(const EntityPtr& e, Store& store, const Logger& log) {
    for (const Ref<Event>& record : e->events->list) {
        if (!record || !record->name) continue;
        // Dispatch finds the owner through this id and skips a record without one.
        record->entity_id = e->id;
        const std::string& name = record->name->str();
        auto it = store.event_handlers.find(name);
        if (it == store.event_handlers.end()) it = store.event_handlers.emplace(name, std::vector<Ref<Event>>{}).first;
        // Appending means handlers of one event run in the order their entities were inserted and,
        // within an entity, in list order.
        it->second.push_back(record);
        log.debug("sys.events: ++ registered handler for %s entity:(%s)%s", name, e->id, e->template_name);
    }
}

// The entry for a name stays in the table even when its list becomes empty; dispatching that event
// then calls nothing and returns 0.
void unregister_handlers(const EntityPtr& e, Store& store, const Logger& log) {
    for (const Ref<Event>& record : e->events->list) {
        if (!record || !record->name) continue;
        const auto it = store.event_handlers.find(record->name->view());
        if (it == store.event_handlers.end()) continue;
        // By identity: another entity's record of the same name stays. An
        // insertion dropped before this system saw it registered nothing.
        if (std::erase(it->second, record) == 0) continue;
        log.debug("sys.events: -- removed handler for %s entity:(%s)%s", it->first, e->id, e->template_name);
    }
}

}  // namespace

System make_events_system(LogHub& logs) {
    const Logger log(logs, "events");
    System system;
    system.name = "events";
    system.init = [](Store& store) {
        store.event_handlers.clear();
        return SystemInit::keep;
    };
    system.on_insert = [log](const EntityPtr& e, Store& store) {
        if (e->events) register_handlers(e, store, log);
        return true;
    };
    system.on_remove = [log](const EntityPtr& e, Store& store) {
        if (e->events) unregister_handlers(e, store, log);
        return true;
    };
    // A later system refused the entity: none of its handlers may stay.
    system.on_dequeue = [log](const EntityPtr& e, Store& store, bool insertion) {
        if (insertion && e->events) unregister_handlers(e, store, log);
    };
    return system;
}

// Returns how many handlers were called, counting those that threw.
int dispatch_event(Store& store, std::string_view name, std::span<const Value> args) {
    const auto it = store.event_handlers.find(name);
    if (it == store.event_handlers.end()) return 0;
    // A copy: a handler may insert or remove an entity at once, which
    // changes the list under the loop.
    const std::vector<Ref<Event>> records = it->second;
    int called = 0;
    for (const Ref<Event>& record : records) {
        if (!record->on_event || !record->entity_id) continue;
        // The loop runs over a copy, so an earlier handler may already have removed this owner; a
        // record whose owner is not in the world is skipped.
        const auto owner = store.entities.find(*record->entity_id);
        if (owner == store.entities.end()) continue;
        // A handle of its own keeps the entity alive through the call, even if the handler takes
        // it out of the world.
        const EntityPtr self = owner->second;
        ++called;
        try {
            record->on_event(self, store, record->name ? record->name->view() : name, args);
        } catch (const std::exception& ex) {
            if (store.services.logs) {
                Logger(*store.services.logs, "events")
                    .error("event %s failed for entity %s: %s", name, self->id, ex.what());
            }
        }
    }
    return called;
}

}  // namespace zq
