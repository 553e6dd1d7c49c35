#pragma once
// What every soldier and hero step shares: the interruption test, the two
// interruptible waits and the result of an attack step. Heroes are soldiers
// with a `hero` component, so the hero names are the same operations.

#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The result of an attack step: busy alone (moving, playing, or
/// interrupted: the caller does nothing else this tick), or not busy with
/// A_NO_TARGET, A_IN_COOLDOWN or A_DONE.
struct StepResult {
    bool busy = false;
    std::string_view status;  ///< empty while busy

    static constexpr StepResult busy_now() { return {true, {}}; }
    static constexpr StepResult no_target() { return {false, A_NO_TARGET}; }
    static constexpr StepResult in_cooldown() { return {false, A_IN_COOLDOWN}; }
    static constexpr StepResult done() { return {false, A_DONE}; }

    /// Whether the status is `s`, as `status == s`. Forced inline: soldiers
    /// ask after every step, and GCC leaves the library's compare a call in
    /// the larger routines.
    [[gnu::always_inline]] bool ended(std::string_view s) const {
        return status.size() == s.size() && (s.empty() || __builtin_memcmp(status.data(), s.data(), s.size()) == 0);
    }

    friend constexpr bool operator==(const StepResult&, const StepResult&) = default;
};

/// A pending rally order, death or stun, tested in that order. The unit
/// must have `nav_rally` (MissingRecord otherwise); a missing `health` or
/// `unit` reads as alive and free.
bool soldier_interrupted(const Entity& unit);
inline bool hero_interrupted(const Entity& unit) {
    return soldier_interrupted(unit);
}

/// Waits `time` seconds; true as soon as the unit is interrupted (tested
/// before each yield), false when the time ran out. A time of 0 or less
/// returns false at once, interrupted or not.
Task<bool> y_soldier_wait(Store& store, EntityPtr unit, double time);
inline Task<bool> y_hero_wait(Store& store, EntityPtr unit, double time) {
    return y_soldier_wait(store, std::move(unit), time);
}

/// Waits for the end of sprite 1's animation (one run); false when it
/// ended, true when interrupted. The end is tested first, so a finished
/// animation gives false even for a stunned unit.
Task<bool> y_soldier_animation_wait(Store& store, EntityPtr unit);
inline Task<bool> y_hero_animation_wait(Store& store, EntityPtr unit) {
    return y_soldier_animation_wait(store, std::move(unit));
}

}  // namespace zq
