#include "framework/script/easing_helpers.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"

namespace zq {

EaseKind easing_named(std::optional<std::string_view> name) {
    if (!name || name->empty()) return EaseKind::linear;
    if (const auto kind = parse_ease(*name)) return *kind;
    throw std::invalid_argument("unknown easing \"" + std::string(*name) + "\"");
}

double hover_pulse_alpha(double t) {
    const double wave = 0.5 * (1 + std::sin(2 * std::numbers::pi * t / HOVER_PULSE_PERIOD));
    return HOVER_PULSE_ALPHA_MIN + (HOVER_PULSE_ALPHA_MAX - HOVER_PULSE_ALPHA_MIN) * wave;
}

Vec2 screen_shake_step(double t, double amplitude, double frequency, double phase, double duration) {
    // A zero duration would divide 0 by 0 at t = 0; such a shake has ended.
    if (!(duration > 0)) return {};
    const double fade = clamp(1 - t / duration, 0, 1) * amplitude;
    const double f = frequency;
    // The third wave takes no phase: intended, not a slip.
    return {std::sin(10 * f * t + phase) * 12 * fade,
            std::sin(8 * f * t + phase) * 9 * fade + std::cos(20 * f * t) * 9 * fade};
}

}  // namespace zq
