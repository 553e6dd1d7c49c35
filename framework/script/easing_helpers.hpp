#pragma once
// Value curves of behaviours: easing by name and phase, and the two periodic
// curves of the presentation (the hover pulse of selectable things and the
// camera shake). Pure functions of their arguments.

#include <optional>
#include <string_view>

#include "framework/core/easing.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

/// The easing a behaviour names, parsed once where the behaviour is set up:
/// an absent or empty name is linear. Throws std::invalid_argument for a
/// name that is not a curve and a form ("quad-in", "cubic-out" ...).
EaseKind easing_named(std::optional<std::string_view> name);

/// The eased phase (phase clamped to [0, 1] first).
inline double ease_phase(double phase, EaseKind easing = EaseKind::linear) {
    return ease(easing, phase);
}

// ease_value(start, end, phase, easing) comes with core/easing.hpp.

/// Alpha factor of the hover pulse at time t (seconds): swings between
/// HOVER_PULSE_ALPHA_MIN and HOVER_PULSE_ALPHA_MAX once per
/// HOVER_PULSE_PERIOD, half-way and rising at t = 0.
double hover_pulse_alpha(double t);

/// Camera offset of a shake t seconds after its start: amplitude scales it,
/// frequency speeds it, phase shifts its first two waves; it dies out
/// linearly and is zero from t = duration on (and for a duration of 0 or less).
Vec2 screen_shake_step(double t, double amplitude, double frequency, double phase, double duration);

}  // namespace zq
