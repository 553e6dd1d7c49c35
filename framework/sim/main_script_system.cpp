#include "framework/sim/main_script_system.hpp"

#include <string>

namespace zq {
namespace {

// One step of one entity's routine: start it when none runs and starts are
// left, resume it, and drop it when it ended or failed.
void step_routine(const EntityPtr& e, Store& store, const Logger& log) {
    MainScript& script = *e->main_script;
    if (!script.co) {
        script.runs -= 1;
        script.co = Routine::start(script.update(e, store, e->main_script));
    }
    // Held here because the routine may clear its own `co`, or the entity's
    // whole component, while it runs.
    const RoutinePtr co = script.co;
    const RoutineState state = co->resume();
    if (state == RoutineState::suspended) return;
    if (state == RoutineState::failed) {
        log.error("Error running coro. id:%s template:%s trace:%s", e->id, e->template_name,
                  co->error() + ": " + co->trace_text());
    }
    // Only this routine: a behaviour may have put another one in its place.
    if (e->main_script && e->main_script->co == co) e->main_script->co.reset();
}

void run_routines(Store& store, const Logger& log) {
    EntityMap& world = store.entities;
    for (auto it = world.begin(); it != world.end();) {
        const MainScript* script = it->second->main_script.get();
        if (!script || !script->update || (!script->co && script->runs == 0)) {
            ++it;
            continue;
        }
        const EntityId id = it->first;
        const EntityPtr e = it->second;  // the routine may take the entity out of the map
        step_routine(e, store, log);
        // Entities inserted meanwhile do not invalidate `it`, but one erased
        // meanwhile might be this very entry: continue from the id instead.
        it = world.upper_bound(id);
    }
}

// An entity and its routine hold each other (the routine's frame keeps its
// `self`), so the routine is released explicitly when the entity goes.
void release_routine(const EntityPtr& e) {
    if (e->main_script) e->main_script->co.reset();
}

}  // namespace

System make_main_script_system(LogHub& logs) {
    System system;
    system.name = "main_script";
    system.on_queue = [](const EntityPtr& e, Store& store, bool insertion) {
        if (e->main_script && e->main_script->queue) e->main_script->queue(e, store, insertion);
    };
    system.on_dequeue = [](const EntityPtr& e, Store& store, bool insertion) {
        if (e->main_script && e->main_script->dequeue) e->main_script->dequeue(e, store, insertion);
    };
    system.on_insert = [](const EntityPtr& e, Store& store) {
        const Ref<MainScript>& script = e->main_script;
        return !script || !script->insert || script->insert(e, store, *script);
    };
    system.on_remove = [](const EntityPtr& e, Store& store) {
        const Ref<MainScript> script = e->main_script;
        if (!script) return true;
        if (script->remove && !script->remove(e, store, *script)) return false;
        // The systems after this one all accept a removal: the entity is
        // leaving, and a routine is never resumed outside the world.
        release_routine(e);
        return true;
    };
    system.on_update = [log = Logger(logs, "main_script")](double, double, Store& store) { run_routines(store, log); };
    // Entities still in the world at the end of a run would keep their
    // routines, and through them themselves, alive for ever.
    system.destroy = [](Store& store) {
        for (const auto& [id, e] : store.entities) release_routine(e);
        for (const EntityPtr& e : store.pending_inserts) release_routine(e);
    };
    return system;
}

}  // namespace zq
