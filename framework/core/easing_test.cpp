/*
 * Checks the easing curves against known values and the two name parsers against accepted and
 * refused names. Some tests walk all kinds by number, from the first enumerator to bounce_out_in,
 * so they rely on the enum having no gaps and on that kind staying last. The curve tests go
 * through the inline ease(), and one test holds it against the out-of-line ease_curve().
 */
#include "framework/core/easing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

namespace zq {
namespace {

TEST(Easing, CurvesAtNamedPoints) {
    struct Case {
        EaseKind kind;
        double t, expected;
    };
    // The sine "in" form at 0.5, about 0.293. The "out" form at 0.5 is its complement, and in-out
    // at 0.25 is half of it.
    const double sine_half = 1 - std::cos(std::numbers::pi / 4);
    // The values follow from the formulas: quad_out_in at 0.75 is 0.5 + 0.25 / 2 = 0.625, and
    // elastic_in at 0.5 is -2^-5 * 0.5 = -0.015625. The back and elastic rows show results below 0
    // and above 1.
    const Case cases[] = {
        {EaseKind::linear, 0.5, 0.5},
        {EaseKind::quad_in, 0.5, 0.25},
        {EaseKind::quad_out, 0.5, 0.75},
        {EaseKind::quad_in_out, 0.25, 0.125},
        {EaseKind::quad_in_out, 0.5, 0.5},
        {EaseKind::quad_in_out, 0.75, 0.875},
        {EaseKind::quad_out_in, 0.25, 0.375},
        {EaseKind::quad_out_in, 0.75, 0.625},
        {EaseKind::cubic_in, 0.5, 0.125},
        {EaseKind::cubic_in, 0.2, 0.008},
        {EaseKind::cubic_out, 0.5, 0.875},
        {EaseKind::quart_in, 0.5, 0.0625},
        {EaseKind::quart_out, 0.5, 0.9375},
        {EaseKind::quint_in, 0.5, 0.03125},
        {EaseKind::sine_in, 0.5, sine_half},
        {EaseKind::sine_out, 0.5, 1 - sine_half},
        {EaseKind::sine_in_out, 0.25, sine_half / 2},
        {EaseKind::sine_in_out, 0.5, 0.5},
        {EaseKind::expo_in, 0.5, 0.03125},
        {EaseKind::expo_out, 0.5, 0.96875},
        {EaseKind::circ_in, 0.5, 1 - std::sqrt(0.75)},
        {EaseKind::back_in, 0.5, -0.0876975},
        {EaseKind::back_out, 0.5, 1.0876975},
        {EaseKind::elastic_in, 0.5, -0.015625},
        {EaseKind::elastic_out, 0.5, 1.015625},
        {EaseKind::bounce_out, 0.5, 0.765625},
        {EaseKind::bounce_in, 0.5, 0.234375},
        {EaseKind::bounce_out, 1 / 2.75, 1},  // first landing
        {EaseKind::step, 0.5, 0},
        {EaseKind::step, 1, 0},
        {EaseKind::quad_in, 2, 1},  // phases outside [0, 1] are clamped
        {EaseKind::quad_in, -1, 0},
        {EaseKind::back_in, 1.5, 1},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ease(c.kind, c.t), c.expected, 1e-12) << ease_name(c.kind) << " at " << c.t;
    }
}

TEST(Easing, EveryCurveStartsAtZeroAndEndsAtOneExactly) {
    // An enum class has no increment, so the loop counts in size_t and casts back. A kind added
    // after bounce_out_in would not be visited.
    for (auto k = static_cast<std::size_t>(EaseKind::linear); k <= static_cast<std::size_t>(EaseKind::bounce_out_in);
         ++k) {
        const auto kind = static_cast<EaseKind>(k);
        // step stays at 0 even at phase 1, so it cannot meet the second check.
        if (kind == EaseKind::step) continue;
        // Exact equality on purpose: a tween must land on its end value, not a rounding error away
        // from it.
        EXPECT_EQ(ease(kind, 0), 0) << ease_name(kind);
        EXPECT_EQ(ease(kind, 1), 1) << ease_name(kind);
    }
}

// The inline entry and the out-of-line one give the same bits for every
// kind, clamped phases and NaN included.
TEST(Easing, InlineAndOutOfLineEntriesAgree) {
    const double phases[] = {-1, 0, 0.25, 0.5, 0.7, 1, 2, std::numeric_limits<double>::quiet_NaN()};
    for (auto k = static_cast<std::size_t>(EaseKind::linear); k <= static_cast<std::size_t>(EaseKind::bounce_out_in);
         ++k) {
        const auto kind = static_cast<EaseKind>(k);
        for (double t : phases) {
            // Comparing the bits tells -0 from 0, which a comparison of doubles would take as
            // equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(ease(kind, t)), std::bit_cast<std::uint64_t>(ease_curve(kind, t)))
                << ease_name(kind) << " at " << t;
        }
    }
}

TEST(Easing, ParsesNamesInEitherOrder) {
    struct Case {
        const char* name;
        EaseKind kind;
    };
    // "linear" goes with a form as well, which changes nothing about it.
    const Case cases[] = {
        {"linear", EaseKind::linear},         {"quad-in", EaseKind::quad_in},
        {"cubic-in", EaseKind::cubic_in},     {"cubic-out", EaseKind::cubic_out},
        {"in-quad", EaseKind::quad_in},       {"out-quad", EaseKind::quad_out},
        {"out-back", EaseKind::back_out},     {"out-quart", EaseKind::quart_out},
        {"in-linear", EaseKind::linear},      {"out-linear", EaseKind::linear},
        {"sine-in-out", EaseKind::sine_in_out}, {"in-out-sine", EaseKind::sine_in_out},
        {"bounce-out-in", EaseKind::bounce_out_in}, {"out-in-bounce", EaseKind::bounce_out_in},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ease(c.name), c.kind) << c.name;
    }
    // "in-quad-out" fails because its curve stands in the middle, where neither split of the name
    // finds it. "step" is refused although ease_name gives it, and capitals do not match.
    for (const char* bad : {"", "quad", "quad-", "-in", "in-out", "quad-sideways", "quadin", "in-quad-out", "step",
                            "Quad-In"}) {
        EXPECT_FALSE(parse_ease(bad).has_value()) << bad;
    }
}

TEST(Easing, CanonicalNamesParseBack) {
    // Starts after linear and step, because step has a name that parse_ease does not take.
    for (auto k = static_cast<std::size_t>(EaseKind::quad_in); k <= static_cast<std::size_t>(EaseKind::bounce_out_in);
         ++k) {
        const auto kind = static_cast<EaseKind>(k);
        EXPECT_EQ(parse_ease(ease_name(kind)), kind) << ease_name(kind);
    }
    EXPECT_EQ(ease_name(EaseKind::quad_in_out), "quad-in-out");
}

TEST(Easing, KeyframeInterpolationNames) {
    EXPECT_EQ(parse_interp("step"), EaseKind::step);
    EXPECT_EQ(parse_interp("linear"), EaseKind::linear);
    EXPECT_NEAR(ease(*parse_interp("quad"), 0.5), 0.25, 1e-12);
    EXPECT_NEAR(ease(*parse_interp("quad_out"), 0.5), 0.75, 1e-12);
    // 0.5 at the middle tells in-out from the plain "in" form, which would give about 0.293; the
    // next check, at 0.25, tells it from linear.
    EXPECT_NEAR(ease(*parse_interp("sine"), 0.5), 0.5, 1e-12);
    EXPECT_NEAR(ease(*parse_interp("sine"), 0.25), 0.5 * (1 - std::cos(0.25 * std::numbers::pi)), 1e-12);
    // The hyphenated names belong to parse_ease; the two parsers do not share their spelling.
    EXPECT_FALSE(parse_interp("quad-in").has_value());
}

TEST(Easing, EaseValueScalesTheEasedPhase) {
    EXPECT_DOUBLE_EQ(ease_value(0, 255, 1), 255);
    EXPECT_DOUBLE_EQ(ease_value(10, 20, 0.5, EaseKind::quad_in), 12.5);
    // The range may run downwards: 20 + (10 - 20) * 0.875 = 11.25.
    EXPECT_DOUBLE_EQ(ease_value(20, 10, 0.5, EaseKind::cubic_out), 11.25);
}

}  // namespace
}  // namespace zq
