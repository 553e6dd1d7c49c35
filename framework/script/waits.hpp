#pragma once
// Waits of behaviour routines: passing simulation time and easing values
// over it. Each is a task to co_await from a routine resumed once per tick;
// `next_tick()` is their only yield. None has a time-out of its own, and a
// dropped routine simply never resumes its wait.
//
// Parameters are by value: they live in the waiting frame across ticks.

#include <concepts>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "framework/core/easing.hpp"
#include "framework/core/reflect.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/clock.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Ends a wait early when it answers true; asked before every yield.
using BreakTest = std::function<bool()>;

/// Passes `time` seconds of simulation time: resumes in the first tick whose
/// time is at least `time` past the call. A time of 0 or less returns false
/// at once, without yielding and without asking the break test. Otherwise
/// the test is asked before each yield, the first time during the call; true
/// when the test ended the wait, false when the time ran out. Without a test
/// the routine sleeps through the wait (`y_clock_wait`).
Task<bool> y_wait(Store& store, double time, BreakTest break_test = {});

/// y_wait with a break test called with the store and the wait's time.
template <class F>
    requires std::invocable<F&, Store&, double> && (!std::invocable<F&>)
Task<bool> y_wait(Store& store, double time, F break_test) {
    return y_wait(store, time, BreakTest([&store, time, test = std::move(break_test)]() mutable {
                      return static_cast<bool>(test(store, time));
                  }));
}

/// Where an eased value is written each pass.
using EaseSetter = std::function<void(double value)>;
/// Called each pass, after the values are written, with the seconds elapsed
/// since the start and the phase in [0, 1].
using EaseCallback = std::function<void(double elapsed, double phase)>;

/// A setter writing a number field of a record; it holds the record, so the
/// record outlives the easing even when its owner drops it.
template <class R>
EaseSetter ease_field(Ref<R> record, double R::*field) {
    return [record = std::move(record), field](double v) { (*record).*field = v; };
}

/// A setter writing an entry of a dynamic table (free fields, stage data).
EaseSetter ease_entry(TablePtr table, Key key);

/// Moves every target i from start i to end i over `duration` seconds along
/// easing i (a missing easing is linear). Each tick's pass writes the values
/// of that tick's phase and then yields: the first pass writes the start
/// values during the call, and the pass that writes the end values still
/// yields once before the wait returns. Throws std::invalid_argument for a
/// duration of 0 or less, for lists of different lengths, and for more
/// easings than targets.
Task<> y_ease_keys(Store& store, std::vector<EaseSetter> targets, std::vector<double> starts, std::vector<double> ends,
                   double duration, std::vector<EaseKind> easings = {}, EaseCallback callback = {});

/// y_ease_keys for one target.
Task<> y_ease_key(Store& store, EaseSetter target, double start, double end, double duration,
                  EaseKind easing = EaseKind::linear, EaseCallback callback = {});

}  // namespace zq
