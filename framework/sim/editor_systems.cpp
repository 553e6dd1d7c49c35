/*
 * Builds the three systems of the level editor's simulation as callbacks on System objects. At
 * insertion one rewrites an entity from the data in its own editor component, and another lets the
 * entity's script hook accept or refuse it. The script system also steps the routines due on each
 * update and lets them go on an accepted removal and at destroy, since a routine keeps its entity
 * alive. The third only raises a flag in the store.
 */
#include "framework/sim/editor_systems.hpp"

#include <string>

#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/routine_step.hpp"

namespace zq {
namespace {

// Components come first and overrides second, because a fresh component would wipe values already
// set: an armour of 0.5 written before health is replaced would be lost.
void apply_editor_data(const EntityPtr& e, Store& store, const Logger& log) {
    // Copied: the component replaced below may be `editor` itself.
    const Value components = e->editor->extra.get("components");
    const Value overrides = e->editor->extra.get("overrides");
    if (const Table* names = components.if_table()) {
        EntityDb* db = store.services.db;
        for (const Value& name : names->array()) {
            // The registry logs an unknown name.
            if (db && name.is_string()) db->add_comps(e, {name.as_string()});
        }
    }
    if (const Table* paths = overrides.if_table()) {
        paths->for_each([&](const Key& path, const Value& value) {
            // Keys that are not strings are skipped without a log line. A path that fails is
            // logged and the loop goes on, so the other entries still apply.
            if (!path.is_string()) return;
            std::string error;
            if (!set_property(entity_node(e), path.string(), value, error)) {
                log.error("editor override %s failed: %s", path.string(), error);
            }
        });
    }
}

void run_editor_routines(Store& store, const Logger& log) {
    visit_world(
        store.entities, [](const Entity& e) { return e.editor_script && routine_due(*e.editor_script); },
        [&](const EntityPtr& e) {
            // The component is passed as a lookup and not as a pointer, so it can be read again
            // after the script has run and perhaps replaced or dropped it.
            step_routine([&] { return e->editor_script.get(); }, [&] { return e->editor_script->update(e, store); },
                         [&](const Routine& co) { log.error("Error running editor_script coro: %s", failure_trace(co)); });
        });
}

// An entity and its routine hold each other (the routine keeps `self`).
void release_routine(const EntityPtr& e) {
    if (e->editor_script) e->editor_script->co.reset();
}

}  // namespace

System make_editor_overrides_system(LogHub& logs) {
    System system;
    system.name = "editor_overrides";
    system.on_insert = [log = Logger(logs, "editor_overrides")](const EntityPtr& e, Store& store) {
        if (e->editor) apply_editor_data(e, store, log);
        return true;
    };
    return system;
}

System make_editor_script_system(LogHub& logs) {
    System system;
    system.name = "editor_script";
    system.on_insert = [](const EntityPtr& e, Store& store) {
        const EditorScript* script = e->editor_script.get();
        return !script || !script->insert || script->insert(e, store);
    };
    system.on_remove = [](const EntityPtr& e, Store& store) {
        const Ref<EditorScript> script = e->editor_script;  // the hook may drop the component
        if (!script) return true;
        // A refusal returns before the release below, so an entity that stays keeps its routine.
        if (script->remove && !script->remove(e, store)) return false;
        // The entity is leaving: a routine is never resumed outside the world.
        release_routine(e);
        return true;
    };
    system.on_update = [log = Logger(logs, "editor_script")](double, double, Store& store) {
        run_editor_routines(store, log);
    };
    // Routines of entities left in the world would keep them alive for ever.
    system.destroy = [](Store& store) {
        for (const auto& [id, e] : store.entities) release_routine(e);
        // Entities still waiting for insertion are not in the world's table yet, so they need a
        // pass of their own.
        for (const EntityPtr& e : store.pending_inserts) release_routine(e);
    };
    return system;
}

System make_editor_entities_system(LogHub&) {
    System system;
    system.name = "editor_entities";
    system.on_insert = [](const EntityPtr&, Store& store) {
        store.editor_entities_changed = true;
        return true;
    };
    system.on_remove = [](const EntityPtr&, Store& store) {
        store.editor_entities_changed = true;
        return true;
    };
    return system;
}

}  // namespace zq
