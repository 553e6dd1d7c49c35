#pragma once
// Comparing the clock with a length. A tick's time is its number times the
// tick length, so a span of whole ticks can read a hair short or long of the
// same span written in seconds (one frame is not exact in binary at 30 or 60
// ticks a second). Every wait, easing phase and cooldown test goes through
// these, so a span of n ticks ends on its n-th tick.

namespace zq {

/// The rounding the clock comparisons forgive, in seconds.
inline constexpr double k_clock_slack = 1e-9;

/// True once `elapsed` seconds have reached `length` ("at least").
constexpr bool time_reached(double elapsed, double length) {
    return elapsed >= length - k_clock_slack;
}

/// True once `elapsed` seconds are past `length` by more than rounding ("strictly more").
constexpr bool time_passed(double elapsed, double length) {
    return elapsed > length + k_clock_slack;
}

}  // namespace zq
