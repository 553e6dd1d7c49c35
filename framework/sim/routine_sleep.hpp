#pragma once
// Waits that sleep: the main script walk passes over a routine asleep in one
// without resuming it, until a write that may end the wait wakes it or the
// clock reaches the time from which it may end by itself. A resume that
// finds the wait unended costs a walk four cache lines; most waits of a stage
// are such resumes.

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/table_stamp.hpp"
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
    /// Set by the walk once its clock holds this sleep.
    mutable bool clocked = false;
    /// Its world and entity, for a wake by a write of its watched table.
    Store* store = nullptr;
    const Entity* entity = nullptr;
    /// Its place among the watched sleeps, while it watches a table.
    std::size_t watch_at = k_unwatched;
    static constexpr std::size_t k_unwatched = static_cast<std::size_t>(-1);
};

/// Free fields a sleeping wait ends on when they no longer hold a stamp: their
/// table is watched while the routine sleeps, so that each write of it, and
/// each change of the table they hold, wakes the routine, from within the
/// walk (in its place) or outside it (on the next walk). A write to a copy
/// of the table wakes nothing.
struct SleepWatch {
    const FreeFields* fields = nullptr;
    TableStamp unchanged;
};

namespace routine_sleep_detail {
// The entity whose routine the main script walk steps now, on this thread.
inline thread_local const Entity* t_stepped = nullptr;
// The entity whose main script walk steps `running` as its own routine, or null.
inline const Entity* stepped_owner(const Routine* running) {
    const MainScript* script = t_stepped ? t_stepped->main_script.get() : nullptr;
    return script && running && script->co.get() == running ? t_stepped : nullptr;
}
// Whether the walk steps `running` now as the routine of `script`, the
// record of the entity it visits.
inline bool walk_steps(const MainScript* script, const Routine* running) {
    return stepped_owner(running) && t_stepped->main_script.get() == script;
}
// Watches the table the sleep's fields hold, as stamped.
void watch_table(RoutineSleep& sleep, const FreeFields& fields, const Table& table);
// Ends a watch that no write ended.
void unwatch_table(RoutineSleep& sleep);
}  // namespace routine_sleep_detail

/// Names the entity whose routine the main script walk steps, while it
/// lives: only the routine in that entity's record may fall asleep, and only
/// in a wait of its own chain, so a sleep never lands on a routine that put
/// another in its record's place, on one whose step steps it, or on one
/// resumed from elsewhere.
class SteppedEntity {
public:
    explicit SteppedEntity(const Entity& e) { routine_sleep_detail::t_stepped = &e; }
    ~SteppedEntity() { routine_sleep_detail::t_stepped = nullptr; }
    SteppedEntity(const SteppedEntity&) = delete;
    SteppedEntity& operator=(const SteppedEntity&) = delete;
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

/// The same for `time_reached(now - start, length)`, which holds a slack
/// early: a second slack below is still far above the rounding.
constexpr double reached_from(double start, double length) {
    return start + length - 2 * k_clock_slack;
}

namespace routine_sleep_detail {

template <class Ended>
struct Sleeper : RoutineSleep {
    Sleeper(Store* world, const Entity* e, Ref<MainScript> s, const Routine* r, double at, Ended& t, SleepWatch w)
        : script(std::move(s)), running(r), test(t), watch(w) {
        wake_at = at;
        ended = [](const RoutineSleep& self) { return static_cast<const Sleeper&>(self).test(); };
        store = world;
        entity = e;
    }
    // A frame that goes while its routine sleeps leaves no sleep behind.
    ~Sleeper() { end(); }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    void begin() {
        clocked = false;
        if (!walk_steps(script.get(), running)) return;
        if (watch.fields) {
            // Fields already changed end the wait on the next tick: no sleep.
            const Table* t = watch.fields->view();
            if (!watch.unchanged.holds(t)) return;
            watch_table(*this, *watch.fields, *t);
        }
        script->co.sleep_on(this);
    }
    // Resumed by another than the walk, the routine may lie in a slot the
    // walk passes over: then the end is counted.
    void end() {
        if (watch_at != k_unwatched) unwatch_table(*this);
        if (script->co.sleep() != this) return;
        script->co.wake();
        if (!walk_steps(script.get(), running)) main_script_written();
    }

    Ref<MainScript> script;
    const Routine* running;
    Ended& test;
    SleepWatch watch;
};

}  // namespace routine_sleep_detail

/// Waits until `ended()` holds, testing it after each tick exactly as
/// `do co_await next_tick(); while (!ended());` does, but asleep: the main
/// script walk resumes the routine only when `wake_routine` was called for
/// its entity or the clock reached `wake_at` (the first time at which
/// `ended` may hold with no write; infinity when it never does). Every write
/// that may make `ended` hold must wake it. A resume that finds the wait not
/// ended sleeps again, so an early wake costs a resume and nothing else.
/// `script` is the record whose routine awaits this, for `self` in `store`;
/// the routine holds both; `watch`, when `ended` holds once its fields
/// change. Under the lazy checks
/// the walk asks `ended` of each sleeping routine every tick, and a missed
/// wake aborts.
template <class Ended>
Task<> y_sleep(Store& store, const Entity& self, Ref<MainScript> script, double wake_at, Ended ended,
               SleepWatch watch = {}) {
    const Routine* running = co_await running_routine();
    routine_sleep_detail::Sleeper<Ended> sleeper(&store, &self, std::move(script), running, wake_at, ended, watch);
    do {
        sleeper.begin();
        co_await next_tick();
        sleeper.end();
    } while (!ended());
}


/// Waits until `ended()` holds, as `do co_await next_tick(); while
/// (!ended());` does, for a wait that no write ends: `ended` may first hold
/// at `wake_at`. Asleep meanwhile when the main script walk steps the
/// awaiting routine as its entity's own; elsewhere it tests each tick.
template <class Ended>
Task<> y_clock_sleep(Store& store, double wake_at, Ended ended) {
    const Routine* running = co_await running_routine();
    if (const Entity* self = routine_sleep_detail::stepped_owner(running)) {
        Task<> sleep = y_sleep(store, *self, self->main_script, wake_at, std::move(ended));
        co_await std::move(sleep);
        co_return;
    }
    do {
        co_await next_tick();
    } while (!ended());
}

/// Passes `time` seconds of simulation time as `y_wait` without a break test
/// does: at once, without yielding, when none are left to pass, else up to
/// the first tick whose time is at least `time` past the call; asleep
/// meanwhile where `y_clock_sleep` sleeps.
Task<> y_clock_wait(Store& store, double time);

/// One wait of a routine that polls its own free fields and nothing else:
/// as `co_await next_tick()` repeated until their table is written or they
/// hold another, asleep meanwhile. A plain next tick when they hold none.
Task<> y_fields_written(Store& store, const Entity& self, Ref<MainScript> script);

}  // namespace zq
