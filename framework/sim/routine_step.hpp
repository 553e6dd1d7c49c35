#pragma once
// The routine protocol shared by the hook records that keep a routine in
// `co` with a `runs` budget (`main_script`, `editor_script`): when a step is
// due, one step of it, and a walk over the world that survives entities
// leaving or arriving while a routine runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/core/routine.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// Whether the record's routine is stepped this tick: it has an update hook,
/// and a routine runs or may still start.
template <class Script>
bool routine_due(const Script& script) {
    return script.update && (script.co || script.runs != 0);
}

/// A member as the walk writes it: past a write counter it keeps
/// (`uncounted()`), for a walk writes only the record it is stepping.
template <class T>
decltype(auto) walk_written(T& member) {
    if constexpr (requires { member.uncounted(); }) {
        return member.uncounted();
    } else {
        return (member);
    }
}

/// The routine a due record's step resumes: the one in `co`, or, when none
/// runs, one started from `start()`, which uses up one of `runs`.
template <class Script, class Start>
Routine& routine_to_step(Script& record, Start&& start) {
    if (!record.co) {
        walk_written(record.runs) -= 1;
        walk_written(record.co) = Routine::start(start());
    }
    return *record.co;
}

/// One step of `co`, the routine of a due record, resumed once; when it
/// ended or failed, `co` is cleared, but only if it still holds that routine
/// (a behaviour may have put another in its place), and a failed one is shown
/// to `failed(routine)` before it goes. `script()` gives the live record, or
/// null: the routine may replace or drop its entity's component.
template <class GetScript, class Failed>
RoutineState step_held(Routine& co, GetScript&& script, Failed&& failed) {
    // Run unheld: a routine that clears its own `co` while it runs stays
    // whole until it returns, and is then this step's to let go.
    const RoutineState state = Routine::resume_held(co);
    if (state != RoutineState::suspended) [[unlikely]] {
        const Routine::Hold held(&co);
        auto* now = script();
        if (now && now->co.get() == &co) now->co.reset();
        if (state == RoutineState::failed) failed(co);
        return state;
    }
    Routine::end_unheld_run(co);
    return state;
}

/// One step of a due record's routine: `routine_to_step`, then `step_held`.
template <class GetScript, class Start, class Failed>
RoutineState step_routine(GetScript&& script, Start&& start, Failed&& failed) {
    return step_held(routine_to_step(*script(), start), script, failed);
}

/// A failed routine as the logs show it: the message, then the frames it
/// passed, innermost first.
inline std::string failure_trace(const Routine& co) {
    return co.error() + ": " + co.trace_text();
}

/// Calls `visit(entity)` for every entity of the world that `wants(entity)`,
/// in id order. A visit may erase or insert entities, its own included: the
/// walk goes on after the visited id. Entities inserted during the walk may
/// or may not be visited.
template <class Wants, class Visit>
void visit_world(EntityMap& world, Wants&& wants, Visit&& visit) {
    visit_world(world, wants, visit, [](const EntityMap&, std::size_t) {});
}

/// visit_world, calling `ahead(world, slot)` before each slot is looked at,
/// so that a walk can fetch what the next slots will need.
template <class Wants, class Visit, class Ahead>
void visit_world(EntityMap& world, Wants&& wants, Visit&& visit, Ahead&& ahead) {
    // By slot rather than by iterator: the map is compacted between ticks,
    // so nearly every slot is live and stepping costs an increment.
    for (std::size_t at = 0; at < world.slot_count();) {
        ahead(std::as_const(world), at);
        if (!world.slot_live(at) || !wants(*world.slot(at).second)) {
            ++at;
            continue;
        }
        const EntityId id = world.slot(at).first;
        const EntityPtr e = world.slot(at).second;  // the visit may take the entity out of the map
        visit(e);
        at = world.slot_after(at, id);
    }
}

/// How many slots a pinned walk's `ahead` may read past the one it is shown.
inline constexpr std::size_t k_ahead_reach = 3;

/// A pinned walk that marks no slot.
struct NoMarks {};

/// visit_world without a handle taken per visit, for visits that change the
/// world only through the map's members (the simulation's do): the visited
/// entity is pinned (`EntityMap::pin`), so it stays whole until its visit
/// returns. `visit(entity, handle)` gets it and its handle in the map, which
/// is good only until the visit changes the world. `ahead(slot, end)` sees
/// each slot that has `k_ahead_reach` slots after it, before its test, with
/// the end of the array as it stands (`EntityMap::slot_data`).
///
/// With `marks`, the walk marks the slots of entities `marks.idle(entity,
/// slot index)` and passes over them, showing each to
/// `marks.passed_over(slot)`, until `marks.writes()` moves: it must move with
/// every write that could make an idle entity wanted. An entity not idle must
/// be wanted: `wants` is not asked. Slots passed over are not shown to
/// `ahead` either. `marks.visited()` follows each visit, once the visited
/// entity is no longer pinned (letting go of it may free what it held), and
/// answers `marks.writes()`; `marks.moved()` follows it when the visit moved
/// or added slots.
template <class Wants, class Visit, class Ahead, class Marks = NoMarks>
void visit_world_pinned(EntityMap& world, Wants&& wants, Visit&& visit, Ahead&& ahead, Marks&& marks = {}) {
    using Slot = EntityMap::Slot;
    constexpr bool marked = !std::is_same_v<std::remove_cvref_t<Marks>, NoMarks>;
    struct Unpin {
        EntityMap& world;
        ~Unpin() { world.unpin(); }
    };
    // By address: only a visit can add or move slots, so the array and its
    // ends are read again after each one, and between visits a step is an add
    // and, short of the last few slots, one test.
    // The last slot with k_ahead_reach after it. A pure function: a lambda
    // writing the walk's bounds by reference would keep them out of registers.
    const auto reach_of = [](const Slot* first, std::size_t n) {
        return first + (n > k_ahead_reach ? n - k_ahead_reach : 0);
    };
    // A mark holds the low half of the writes; the high half is the map's era.
    std::uint32_t now = 0;
    if constexpr (marked) {
        const std::uint64_t writes = marks.writes();
        world.begin_marks(static_cast<std::uint32_t>(writes >> 32));
        now = static_cast<std::uint32_t>(writes);
    }
    const auto passed = [&marks](const Slot* at, std::uint32_t stamp) {
        if constexpr (marked) {
            if (at->mark == stamp) {
                marks.passed_over(*at);
                return true;
            }
        }
        return false;
    };
    const Slot* base = world.slot_data();
    std::size_t count = world.slot_count();
    const Slot* end = base + count;
    const Slot* reach = reach_of(base, count);
    for (const Slot* s = base;;) {
        if (s < reach) [[likely]] {
            if (passed(s, now)) {
                ++s;
                continue;
            }
            ahead(s, end);
        } else if (s >= end) {
            break;
        } else if (passed(s, now)) {
            ++s;
            continue;
        }
        // An empty slot holds no handle, so the handle alone tells.
        const Entity* held = s->kv.second.get();
        if (!held) {
            ++s;
            continue;
        }
        if constexpr (marked) {
            if (marks.idle(*held, static_cast<std::size_t>(s - base))) {
                s->mark = now;
                ++s;
                continue;
            }
        } else if (!wants(*held)) {
            ++s;
            continue;
        }
        const auto& [id, handle] = s->kv;
        const EntityId visited = id;
        Entity& e = *handle.get();  // `held`, tested above
        world.pin(e);
        {
            const Unpin unpin{world};
            visit(e, handle);
        }
        if constexpr (marked) now = static_cast<std::uint32_t>(marks.visited());
        // Most visits add no slot: with the array and its end where they were,
        // the slot is read where it stood (a live array either way).
        if (world.slot_data() == base && world.slot_data() + world.slot_count() == end && s->kv.first == visited)
            [[likely]] {
            ++s;
            continue;
        }
        if constexpr (marked) marks.moved();
        const std::size_t at = static_cast<std::size_t>(s - base);
        base = world.slot_data();
        count = world.slot_count();
        end = base + count;
        reach = reach_of(base, count);
        s = base + (at < count && base[at].kv.first == visited ? at + 1 : world.slot_after(at, visited));
    }
}

}  // namespace zq
