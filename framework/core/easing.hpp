#pragma once
// Named easing curves. Names are parsed when data is loaded; per-tick code
// holds an EaseKind.

#include <optional>
#include <string_view>

namespace zq {

/// An easing curve. After `linear` and `step` the kinds run curve by curve,
/// each with the forms in, out, in-out, out-in in that order (ease() relies on
/// this layout).
enum class EaseKind : unsigned char {
    linear,
    step,
    quad_in, quad_out, quad_in_out, quad_out_in,
    cubic_in, cubic_out, cubic_in_out, cubic_out_in,
    quart_in, quart_out, quart_in_out, quart_out_in,
    quint_in, quint_out, quint_in_out, quint_out_in,
    sine_in, sine_out, sine_in_out, sine_out_in,
    expo_in, expo_out, expo_in_out, expo_out_in,
    circ_in, circ_out, circ_in_out, circ_out_in,
    back_in, back_out, back_in_out, back_out_in,
    elastic_in, elastic_out, elastic_in_out, elastic_out_in,
    bounce_in, bounce_out, bounce_in_out, bounce_out_in,
};

/// Parses an easing name: "linear", or a curve and a form joined by a hyphen
/// in either order ("quad-in", "in-quad", "cubic-in-out", "out-back").
/// Curves: linear, quad, cubic, quart, quint, sine, expo, circ, back, elastic,
/// bounce; forms: in, out, in-out, out-in. Nothing for an unknown name.
std::optional<EaseKind> parse_ease(std::string_view name);

/// Parses a keyframe interpolation name: "step", "linear", "quad" (quad-in),
/// "quad_out" (quad-out) or "sine" (sine-in-out). Nothing for an unknown name.
std::optional<EaseKind> parse_interp(std::string_view name);

/// The canonical name of a kind, curve first ("quad-in", "linear", "step").
std::string_view ease_name(EaseKind kind);

/// ease(), out of line, for any kind.
double ease_curve(EaseKind kind, double t);

/// The eased fraction of the phase t, which is clamped to [0, 1] first. Every
/// curve gives 0 at 0 and 1 at 1, except `step`, which holds 0 throughout;
/// back and elastic overshoot in between. Inline for the linear keyframes
/// that most tweens play every tick.
inline double ease(EaseKind kind, double t) {
    if (!(t > 0)) t = 0;  // also catches NaN
    if (t > 1) t = 1;
    return kind == EaseKind::linear ? t : ease_curve(kind, t);
}

/// from + (to - from) x the eased phase t.
double ease_value(double from, double to, double t, EaseKind kind = EaseKind::linear);

}  // namespace zq
