/*
 * Turns easing names into EaseKind values and computes the curves. One number ties the two
 * together: a kind past the first two is 2 + curve * 4 + form, which compose builds from a name
 * and ease_curve takes apart by division and remainder. ease_in computes the "in" form and
 * ease_curve derives the other forms from it. The enum, the Curve list and the name tables must
 * therefore keep the same order.
 */
#include "framework/core/easing.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace zq {

namespace {

// In the order of the curve blocks of EaseKind.
enum class Curve : std::size_t { quad, cubic, quart, quint, sine, expo, circ, back, elastic, bounce };
// Same order as Curve, since an index found here ends up cast to Curve in ease_curve.
constexpr std::array<std::string_view, 10> k_curves = {
    "quad", "cubic", "quart", "quint", "sine", "expo", "circ", "back", "elastic", "bounce",
};
// The position is the form part of a kind, and the switch in ease_curve relies on it.
constexpr std::array<std::string_view, 4> k_forms = {"in", "out", "in-out", "out-in"};
constexpr std::size_t k_first_curve_kind = 2;

// Indexed by EaseKind.
constexpr std::array<std::string_view, k_first_curve_kind + k_curves.size() * k_forms.size()> k_names = {
    "linear", "step",
    "quad-in", "quad-out", "quad-in-out", "quad-out-in",
    "cubic-in", "cubic-out", "cubic-in-out", "cubic-out-in",
    "quart-in", "quart-out", "quart-in-out", "quart-out-in",
    "quint-in", "quint-out", "quint-in-out", "quint-out-in",
    "sine-in", "sine-out", "sine-in-out", "sine-out-in",
    "expo-in", "expo-out", "expo-in-out", "expo-out-in",
    "circ-in", "circ-out", "circ-in-out", "circ-out-in",
    "back-in", "back-out", "back-in-out", "back-out-in",
    "elastic-in", "elastic-out", "elastic-in-out", "elastic-out-in",
    "bounce-in", "bounce-out", "bounce-in-out", "bounce-out-in",
};
// Fails the build when a kind is added at the end without room for its name. It checks the count,
// not the order.
static_assert(static_cast<std::size_t>(EaseKind::bounce_out_in) + 1 == k_names.size());

template <std::size_t N>
std::optional<std::size_t> index_in(const std::array<std::string_view, N>& list, std::string_view s) {
    for (std::size_t i = 0; i < N; ++i) {
        if (list[i] == s) return i;
    }
    return std::nullopt;
}

// For "cubic" and "out" this gives 2 + 1 * 4 + 1 = 7, which is cubic_out. The form is checked
// before "linear", so "linear" takes any known form but not an unknown one.
std::optional<EaseKind> compose(std::string_view curve, std::string_view form) {
    const auto f = index_in(k_forms, form);
    if (!f) return std::nullopt;
    if (curve == "linear") return EaseKind::linear;
    const auto c = index_in(k_curves, curve);
    if (!c) return std::nullopt;
    return static_cast<EaseKind>(k_first_curve_kind + *c * k_forms.size() + *f);
}

// Four parabolas, each shifted to its own lowest point. They join at height 1 because n is d * d:
// at u = 1 / d the first gives 1, and the second gives 0.25 + 0.75.
double bounce_out(double u) {
    constexpr double n = 7.5625;
    constexpr double d = 2.75;
    if (u < 1 / d) return n * u * u;
    if (u < 2 / d) {
        u -= 1.5 / d;
        return n * u * u + 0.75;
    }
    if (u < 2.5 / d) {
        u -= 2.25 / d;
        return n * u * u + 0.9375;
    }
    u -= 2.625 / d;
    return n * u * u + 0.984375;
}

// The "in" form of a curve; the other forms are built from it.
double ease_in(Curve curve, double t) {
    // Exact ends: cos(pi / 2) and friends are not exactly 0 in floating point.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (curve) {
        case Curve::quad: return t * t;
        case Curve::cubic: return t * t * t;
        case Curve::quart: return t * t * t * t;
        case Curve::quint: return t * t * t * t * t;
        case Curve::sine: return 1 - std::cos(t * std::numbers::pi / 2);
        // At t = 0 this would be 2^-10 and not 0, so the exact start above is needed for more than
        // rounding.
        case Curve::expo: return std::exp2(10 * (t - 1));
        case Curve::circ: return 1 - std::sqrt(1 - t * t);
        case Curve::back: {
            constexpr double s = 1.70158;  // about 10 % overshoot
            // Negative below t = s / (s + 1), about 0.63, so the curve dips first: at 0.5 it is
            // about -0.088.
            return t * t * ((s + 1) * t - s);
        }
        case Curve::elastic: {
            constexpr double period = 0.3;
            // The shift by a quarter period puts the sine at -1 when t is 1, so the curve arrives
            // at 1.
            return -std::exp2(10 * (t - 1)) * std::sin((t - 1 - period / 4) * 2 * std::numbers::pi / period);
        }
        case Curve::bounce: return 1 - bounce_out(1 - t);
    }
    return t;
}

}  // namespace

std::optional<EaseKind> parse_ease(std::string_view name) {
    if (name == "linear") return EaseKind::linear;
    const std::size_t first = name.find('-');
    // A bare curve such as "quad" is refused for want of a form, and "step" ends here too.
    if (first == std::string_view::npos) return std::nullopt;
    // Curve names hold no hyphen, so a leading curve ends at the first one and
    // a trailing curve starts after the last one.
    if (auto k = compose(name.substr(0, first), name.substr(first + 1))) return k;
    // For "in-out-sine" the first split offers "in" as the curve and fails; this one offers "sine"
    // with "in-out".
    const std::size_t last = name.rfind('-');
    return compose(name.substr(last + 1), name.substr(0, last));
}

std::optional<EaseKind> parse_interp(std::string_view name) {
    if (name == "step") return EaseKind::step;
    if (name == "linear") return EaseKind::linear;
    if (name == "quad") return EaseKind::quad_in;
    if (name == "quad_out") return EaseKind::quad_out;
    if (name == "sine") return EaseKind::sine_in_out;
    return std::nullopt;
}

std::string_view ease_name(EaseKind kind) { return k_names[static_cast<std::size_t>(kind)]; }

double ease_curve(EaseKind kind, double t) {
    if (!(t > 0)) t = 0;  // also catches NaN
    if (t > 1) t = 1;
    if (kind == EaseKind::linear) return t;
    if (kind == EaseKind::step) return 0;
    // linear and step have returned by now; for them the unsigned subtraction would wrap around.
    const std::size_t index = static_cast<std::size_t>(kind) - k_first_curve_kind;
    const auto curve = static_cast<Curve>(index / k_forms.size());
    // With quad at t = 0.25, in-out gives 0.5 * 0.5 / 2 = 0.125 and out-in gives (1 - 0.25) / 2 =
    // 0.375.
    switch (index % k_forms.size()) {
        case 0: return ease_in(curve, t);
        case 1: return 1 - ease_in(curve, 1 - t);
        case 2: return t < 0.5 ? ease_in(curve, 2 * t) / 2 : 1 - ease_in(curve, 2 - 2 * t) / 2;
        default: return t < 0.5 ? (1 - ease_in(curve, 1 - 2 * t)) / 2 : 0.5 + ease_in(curve, 2 * t - 1) / 2;
    }
}

// Back and elastic can carry the result outside the range between from and to.
double ease_value(double from, double to, double t, EaseKind kind) { return from + (to - from) * ease(kind, t); }

}  // namespace zq
