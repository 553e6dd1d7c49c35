/*
 * Measures waits and easings as the store's tick time minus the tick time read at the start, so no
 * running sum is kept between ticks. y_ease_key packs its arguments into one-element lists for
 * y_ease_keys, which calls the setters on every pass. The store is held by reference across yields
 * and must outlive the routine.
 */
#include "framework/script/waits.hpp"

#include <stdexcept>

#include "framework/core/math.hpp"
#include "framework/core/clock.hpp"
#include "framework/sim/routine_sleep.hpp"

namespace zq {

Task<bool> y_wait(Store& store, double time, BreakTest break_test) {
    if (!break_test) {
        // Only the clock ends it.
        Task<> wait = y_clock_wait(store, time);
        co_await std::move(wait);
        co_return false;
    }
    const double start = store.tick_ts;
    // The clock is checked before the break test, so a wait whose time has run out returns false
    // without asking. With ticks of 0.125 and a time of 0.3 it yields at 0, 0.125 and 0.25, then
    // ends at 0.375.
    while (!time_reached(store.tick_ts - start, time)) {
        if (break_test()) co_return true;
        co_await next_tick();
    }
    co_return false;
}

EaseSetter ease_entry(TablePtr table, Key key) {
    if (!table) throw std::invalid_argument("ease_entry without a table");
    return [table = std::move(table), key = std::move(key)](double v) { table->set(key, v); };
}

Task<> y_ease_keys(Store& store, std::vector<EaseSetter> targets, std::vector<double> starts, std::vector<double> ends,
                   double duration, std::vector<EaseKind> easings, EaseCallback callback) {
    // Written as a negation so that NaN is refused too. The throw happens inside the coroutine and
    // shows up as a failed resume.
    if (!(duration > 0)) throw std::invalid_argument("y_ease_keys needs a positive duration");
    if (starts.size() != targets.size() || ends.size() != targets.size() || easings.size() > targets.size()) {
        throw std::invalid_argument("y_ease_keys lists differ in length");
    }
    easings.resize(targets.size(), EaseKind::linear);
    const double start_ts = store.tick_ts;
    for (;;) {
        const double elapsed = store.tick_ts - start_ts;
        // time_reached sets the phase to exactly 1 even when the tick sum falls a hair short of
        // the duration, so the last pass lands on the end values.
        const double phase = time_reached(elapsed, duration) ? 1 : clamp(elapsed / duration, 0, 1);
        for (std::size_t i = 0; i < targets.size(); ++i) targets[i](ease_value(starts[i], ends[i], phase, easings[i]));
        if (callback) callback(elapsed, phase);
        co_await next_tick();
        if (phase >= 1) break;
    }
}

Task<> y_ease_key(Store& store, EaseSetter target, double start, double end, double duration, EaseKind easing,
                  EaseCallback callback) {
    // Lists made before the await: g++ 12 mishandles braced lists inside co_await.
    std::vector<EaseSetter> targets;
    targets.push_back(std::move(target));
    std::vector<double> starts{start};
    std::vector<double> ends{end};
    std::vector<EaseKind> easings{easing};
    co_await y_ease_keys(store, std::move(targets), std::move(starts), std::move(ends), duration, std::move(easings),
                         std::move(callback));
}

}  // namespace zq
