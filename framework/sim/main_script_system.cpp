#include "framework/sim/main_script_system.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "framework/entity/components_presentation.hpp"
#include "framework/sim/routine_sleep.hpp"
#include "framework/sim/routine_step.hpp"

namespace zq {
namespace {

// Where a member of a record that may be absent would lie, for a prefetch
// alone: nothing is read there, so a missing record needs no test.
inline const void* member_at(const void* record, std::size_t offset) {
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(record) + offset);
}

// Routines the walk stepped, by slot index, so that it steps each again
// without reading its record: a kept routine is its record's, awake and due
// while it names that record's `co` as its holder (`Routine::clear_holder`)
// and no counted write moved `main_script_writes()` (`update` cleared). The
// pointers are raw: the table is emptied whenever any routine is freed. An entry
// of another slot (the slots moved) fails its holder test.
struct KeptRoutines {
    std::vector<Routine*> by_slot;
    const Store* store = nullptr;
    // The routines' frees and the writes, summed, when the entries were good:
    // both only grow.
    std::uint64_t stamp = 0;

    // Before a walk of `world`.
    Routine** stand(const Store& world) {
        if (store != &world) forget(world);
        stand_after();
        return room(world);
    }
    // After each visit of a walk: whatever freed a routine or moved the
    // writes meanwhile, the table's next read comes after this. Answers the
    // writes.
    std::uint64_t stand_after() {
        const std::uint64_t writes = main_script_writes();
        if (stamp != Routine::frees() + writes) [[unlikely]] forget(*store);
        return writes;
    }
    // An entry for each slot of `world`, and one past the last, which the
    // look-ahead of the last slot reads.
    Routine** room(const Store& world) {
        const std::size_t need = world.entities.slot_count() + 1;
        if (by_slot.size() < need) [[unlikely]] by_slot.resize(need);
        return by_slot.data();
    }
    [[gnu::noinline]] void forget(const Store& world) {
        std::fill(by_slot.begin(), by_slot.end(), nullptr);
        store = &world;
        stamp = Routine::frees() + main_script_writes();
    }
};

// The walk waits on each entity's line and routine far longer than it works
// on them: they are fetched a slot or two ahead (a prefetch changes nothing
// it reads), a kept routine from the table (`ScriptMarks::idle`); a routine
// not kept is read from its record where its step needs it.
// Inlined: out of line, the compiler takes it for a call without effects and
// drops it. The walk shows only slots with `k_ahead_reach` more after them.
[[gnu::always_inline]] inline void fetch_ahead(const EntityMap::Slot* s, const EntityMap::Slot*) {
    static_assert(k_ahead_reach >= 2);
    __builtin_prefetch(member_at(s[2].kv.second.get(), offsetof(Entity, main_script)));
}

// Out of line: the walk's registers are not spent on a rare path.
[[gnu::cold, gnu::noinline]] void log_failure(const Logger& log, const Entity& e, const Routine& co) {
    log.error("Error running coro. id:%s template:%s trace:%s", e.id, e.template_name, failure_trace(co));
}

[[noreturn, gnu::cold, gnu::noinline]] void mark_missed(const Entity& e, const char* what) {
    std::fprintf(stderr, "main script walk passed over an entity %s: id %lld template %s\n", what,
                 static_cast<long long>(e.id), e.template_name.str().c_str());
    std::abort();
}

// Sleeps whose wait may end by the clock, earliest first, by store and
// entity id: an entry whose entity left, or whose routine woke or sleeps on
// another wait meanwhile, is dropped when its time comes. Copies of the
// system share one clock, so a walk passes on the entries of other stores.
struct SleepClock {
    struct Entry {
        double at;
        const Store* store;
        EntityId id;
        bool operator>(const Entry& o) const { return at > o.at; }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> due;
    std::vector<Entry> foreign;

    // Before the walk: the clock of a tick is one through the walk. Most
    // ticks wake nothing.
    void wake_due(Store& store) {
        if (due.empty() || due.top().at > store.tick_ts) [[likely]] return;
        wake_now(store);
    }
    [[gnu::noinline]] void wake_now(Store& store) {
        const double now = store.tick_ts;
        while (!due.empty() && due.top().at <= now) {
            const Entry entry = due.top();
            due.pop();
            if (entry.store != &store) {
                foreign.push_back(entry);
                continue;
            }
            const auto it = std::as_const(store.entities).find(entry.id);
            if (it == store.entities.end() || !it->second) continue;
            const Entity& e = *it->second;
            const RoutineSleep* sleep = e.main_script ? e.main_script->co.sleep() : nullptr;
            if (sleep && sleep->wake_at <= now) wake_routine(store, e);
        }
        for (const Entry& entry : foreign) due.push(entry);
        foreign.clear();
    }
};

// Most entities without a routine to step keep it so all stage (no script,
// no update, or a last routine ended), and a routine asleep stays so for
// many ticks: the walk passes over them until a counted write of a
// `main_script` handle, `update`, `runs` or `co`, or a wake of that slot.
// Checked, each one passed over is looked at to be sure, and a sleep is asked
// whether its wait has ended.
template <bool Checked>
struct ScriptMarks {
    SleepClock& clock;
    const Store& store;
    KeptRoutines& kept;
    // Its entries, by slot index.
    Routine** table;
    double now;
    // The routine kept for the slot just found not idle, or null and the slot.
    Routine* next = nullptr;
    std::size_t slot = 0;

    static std::uint64_t writes() { return main_script_writes(); }
    std::uint64_t visited() const { return kept.stand_after(); }
    void moved() { table = kept.room(store); }
    // Before the step of a routine not kept, from its record.
    void keep(MainScriptRoutine& co) const {
        co.claim();
        table[slot] = co.get();
    }
    bool idle(const Entity& e, std::size_t at) {
        next = table[at];
        __builtin_prefetch(table[at + 1]);
        const MainScript* script = e.main_script.get();
        if (next && script && next->clear_holder() == &script->co) [[likely]] {
            if (Checked && (script->co.get() != next || !routine_due(*script) || script->co.sleep())) {
                mark_missed(e, "whose kept routine is not its record's to step");
            }
            return false;
        }
        slot = at;
        next = nullptr;
        return idle_now(e);
    }
    bool idle_now(const Entity& e) const {
        if (!e.main_script || !routine_due(*e.main_script)) return true;
        const RoutineSleep* sleep = e.main_script->co.sleep();
        if (!sleep) [[likely]] return false;
        return asleep(e, *sleep);
    }
    // Out of line: a walk meets a sleep once per wait, and the test above is
    // most visits' path.
    [[gnu::noinline]] bool asleep(const Entity& e, const RoutineSleep& sleep) const {
        // Its time came: resumed in its place, its wait tests itself.
        if (sleep.wake_at <= now) return false;
        if (Checked && sleep.ended(sleep)) mark_missed(e, "whose sleeping wait had ended");
        if (!sleep.clocked && sleep.wake_at < std::numeric_limits<double>::infinity()) {
            clock.due.push({sleep.wake_at, &store, e.id});
            sleep.clocked = true;
        }
        return true;
    }
    void passed_over(const EntityMap::Slot& s) const {
        if constexpr (Checked) {
            if (const Entity* e = s.kv.second.get(); e && !idle_now(*e)) mark_missed(*e, "with a routine due");
        }
    }
};

// During a tick the simulation only queues removals and replaces an entity
// through the map, which keeps a pinned one whole: a visit holds no handle.
template <bool Checked>
[[gnu::noinline]] void run_routines(Store& store, const Logger& log, SleepClock& clock, KeptRoutines& kept) {
    clock.wake_due(store);
    ScriptMarks<Checked> marks{clock, store, kept, kept.stand(store), store.tick_ts};
    visit_world_pinned(
        store.entities, [](const Entity&) { return true; },
        [&](Entity& e, const EntityPtr& handle) {
            const SteppedEntity stepped(e);
            const auto script = [&] { return e.main_script.get(); };
            Routine* co = marks.next;
            if (!co) [[unlikely]] {
                // The routine starts before anything runs that could move `handle`.
                MainScript& record = *script();
                co = &routine_to_step(record, [&] { return e.main_script->update(handle, store, e.main_script); });
                // Kept before its step: a step that ends any routine empties the table.
                marks.keep(record.co);
            }
            step_held(*co, script, [&](const Routine& failed) { log_failure(log, e, failed); });
        },
        fetch_ahead, marks);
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
        if (script->remove) {
            // A hook that throws still lets the entity go (the driver logs
            // it); its routine, which holds the entity, goes with it.
            bool accepted = false;
            try {
                accepted = script->remove(e, store, *script);
            } catch (...) {
                release_routine(e);
                throw;
            }
            if (!accepted) return false;
        }
        // The systems after this one all accept a removal: the entity is
        // leaving, and a routine is never resumed outside the world.
        release_routine(e);
        return true;
    };
    system.on_update = [log = Logger(logs, "main_script"), clock = std::make_shared<SleepClock>(),
                        kept = std::make_shared<KeptRoutines>()](double, double, Store& store) {
        if (k_sprite_lazy_check) {
            run_routines<true>(store, log, *clock, *kept);
        } else {
            run_routines<false>(store, log, *clock, *kept);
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
