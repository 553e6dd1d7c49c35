#pragma once
// Waits that sleep: the main script walk passes over a routine asleep in one
// without resuming it, until a write that may end the wait wakes it or the
// clock reaches the time from which it may end by itself. A resume that
// finds the wait unended costs a walk four cache lines; most waits of a stage
// are such resumes.

#include <limits>
#include <utility>

#include "framework/core/routine.hpp"
#include "framework/entity/components_core.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

class Store;

/// What a sleeping routine waits for. Lives in its wait's frame; its
/// record's `co` points at it while the routine sleeps there.
struct RoutineSleep {
    /// The clock time from which the wait may end with no write; infinity for never.
    double wake_at = std::numeric_limits<double>::infinity();
    /// The wait's own test: whether it has ended.
    bool (*ended)(const RoutineSleep&) = nullptr;
    /// A table whose writes may end the wait; it counts its writes (see
    /// Table::count_writes) from the first sleep on.
    const Table* watched = nullptr;
    /// Set by the walk once its clock holds this sleep, and once it watches
    /// the table for it.
    mutable bool clocked = false;
    mutable bool listed = false;
};

namespace routine_sleep_detail {
// The routine the main script walk resumes now, on this thread.
inline thread_local const Routine* t_stepped = nullptr;
}  // namespace routine_sleep_detail

/// Names `co` as the routine the main script walk resumes, while it lives:
/// only that routine may fall asleep, so a sleep never lands on a routine
/// that put another in its record's place, or on one resumed from elsewhere.
class SteppedRoutine {
public:
    explicit SteppedRoutine(const Routine& co) { routine_sleep_detail::t_stepped = &co; }
    ~SteppedRoutine() { routine_sleep_detail::t_stepped = nullptr; }
    SteppedRoutine(const SteppedRoutine&) = delete;
    SteppedRoutine& operator=(const SteppedRoutine&) = delete;
};

/// Wakes the entity's routine if it sleeps. The walk resumes it in its place
/// of this tick if it has not passed it yet, else on the next tick, as it
/// would have found the wait ended. Every write that may end a sleeping wait
/// calls this after it.
void wake_routine(Store& store, const Entity& e);

/// The first clock time at which `time_passed(now - start, length)` may
/// hold: the slack it forgives is far above the rounding of the sum.
constexpr double passed_from(double start, double length) {
    return start + length;
}

namespace routine_sleep_detail {

template <class Ended>
struct Sleeper : RoutineSleep {
    Sleeper(Ref<MainScript> s, double at, const Table* table, Ended& t) : script(std::move(s)), test(t) {
        wake_at = at;
        watched = table;
        ended = [](const RoutineSleep& self) { return static_cast<const Sleeper&>(self).test(); };
    }
    // A frame that goes while its routine sleeps leaves no sleep behind.
    ~Sleeper() { end(); }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    void begin() {
        clocked = false;
        listed = false;
        if (watched) {
            // Counting changes no entry, but gives the table a new revision
            // the first time, which ends a wait on its stamp: awake, then.
            const std::uint64_t before = watched->revision();
            const_cast<Table*>(watched)->count_writes();
            if (watched->revision() != before) return;
        }
        if (script->co.get() == t_stepped) script->co.sleep_on(this);
    }
    // Resumed by another than the walk, the routine may lie in a slot the
    // walk passes over: then the end is counted.
    void end() {
        if (script->co.sleep() != this) return;
        script->co.wake();
        if (script->co.get() != t_stepped) main_script_written();
    }

    Ref<MainScript> script;
    Ended& test;
};

}  // namespace routine_sleep_detail

/// Waits until `ended()` holds, testing it after each tick exactly as
/// `do co_await next_tick(); while (!ended());` does, but asleep: the main
/// script walk resumes the routine only when `wake_routine` was called for
/// its entity, the clock reached `wake_at` (the first time at which `ended`
/// may hold with no write; infinity when it never does), or `watched` (a
/// table the test reads, or null) was written between two walks: the walk
/// then asks `ended` before it starts. The table should count its writes
/// before the test first reads it: the first sleep on one that does not is
/// spent awake. A write during a walk that may make
/// `ended` hold must wake it, so that it resumes in its place. A resume that
/// finds the wait not ended sleeps again, so an early wake costs a resume
/// and nothing else. `script` is the record whose routine awaits this.
/// Under the lazy checks the walk asks `ended` of each sleeping routine every
/// tick, and a missed wake aborts.
template <class Ended>
Task<> y_sleep(Ref<MainScript> script, double wake_at, const Table* watched, Ended ended) {
    routine_sleep_detail::Sleeper<Ended> sleeper(std::move(script), wake_at, watched, ended);
    do {
        sleeper.begin();
        co_await next_tick();
        sleeper.end();
    } while (!ended());
}

}  // namespace zq
