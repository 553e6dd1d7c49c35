#include "framework/sim/main_script_system.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/entity/components_presentation.hpp"
#include "framework/sim/routine_step.hpp"

namespace zq {
namespace {

// Where a member of a record that may be absent would lie, for a prefetch
// alone: nothing is read there, so a missing record needs no test.
inline const void* member_at(const void* record, std::size_t offset) {
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(record) + offset);
}

// The walk waits on each entity's script record and routine far longer than
// it works on them: they are fetched a few slots ahead, each level from the
// one fetched the step before (a prefetch changes nothing it reads).
// Inlined: out of line, the compiler takes it for a call without effects and
// drops it. The walk shows only slots with three more after them.
[[gnu::always_inline]] inline void fetch_ahead(const EntityMap::Slot* s, const EntityMap::Slot*) {
    static_assert(k_ahead_reach >= 3);
    // Most slots hold an entity with a script: the fetches stay in line.
    // Only what is read is tested: a prefetch of an absent record is harmless.
    if (const Entity* e = s[1].kv.second.get(); e && e->main_script) [[likely]] {
        __builtin_prefetch(e->main_script->co.get());
    }
    if (const Entity* e = s[2].kv.second.get()) [[likely]] {
        __builtin_prefetch(member_at(e->main_script.get(), offsetof(MainScript, co)));
    }
    __builtin_prefetch(member_at(s[3].kv.second.get(), offsetof(Entity, main_script)));
}

// Out of line: the walk's registers are not spent on a rare path.
[[gnu::cold, gnu::noinline]] void log_failure(const Logger& log, const Entity& e, const Routine& co) {
    log.error("Error running coro. id:%s template:%s trace:%s", e.id, e.template_name, failure_trace(co));
}

[[noreturn, gnu::cold, gnu::noinline]] void mark_missed(const Entity& e) {
    std::fprintf(stderr, "main script walk passed over an entity with a routine due: id %lld template %s\n",
                 static_cast<long long>(e.id), e.template_name.str().c_str());
    std::abort();
}

// Most entities without a routine to step keep it so all stage (no script,
// no update, or a last routine ended): the walk passes over them until a
// counted write of a `main_script` handle, `update`, `runs` or `co`.
// Checked, each one passed over is looked at to be sure.
template <bool Checked>
struct ScriptMarks {
    static std::uint64_t writes() { return main_script_writes(); }
    static bool idle(const Entity& e) { return !e.main_script || !routine_due(*e.main_script); }
    static void passed_over(const EntityMap::Slot& s) {
        if constexpr (Checked) {
            if (const Entity* e = s.kv.second.get(); e && !idle(*e)) mark_missed(*e);
        }
    }
};

// During a tick the simulation only queues removals and replaces an entity
// through the map, which keeps a pinned one whole: a visit holds no handle.
template <bool Checked>
[[gnu::noinline]] void run_routines(Store& store, const Logger& log) {
    visit_world_pinned(
        store.entities, [](const Entity& e) { return e.main_script && routine_due(*e.main_script); },
        [&](Entity& e, const EntityPtr& handle) {
            // The routine starts before anything runs that could move `handle`.
            step_routine([&] { return e.main_script.get(); },
                         [&] { return e.main_script->update(handle, store, e.main_script); },
                         [&](const Routine& co) { log_failure(log, e, co); });
        },
        fetch_ahead, ScriptMarks<Checked>{});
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
    system.on_update = [log = Logger(logs, "main_script")](double, double, Store& store) {
        if (k_sprite_lazy_check) {
            run_routines<true>(store, log);
        } else {
            run_routines<false>(store, log);
        }
    };
    // Entities still in the world at the end of a run would keep their
    // routines, and through them themselves, alive for ever.
    system.destroy = [](Store& store) {
        for (const auto& [id, e] : store.entities) release_routine(e);
        for (const EntityPtr& e : store.pending_inserts) release_routine(e);
    };
    return system;
}

}  // namespace zq
