/*
 * Checks the value curves against numbers worked out by hand: easing by name, the hover pulse and
 * the camera shake. Sample points sit where the sine and cosine are 0, 1 or -1, or where a
 * frequency of 0 holds the waves still, so one factor can be tested at a time.
 */
#include "framework/script/easing_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "framework/core/constants.hpp"

namespace zq {
namespace {

struct NamedPhase {
    std::optional<std::string_view> name;
    double phase;
    double eased;
};

TEST(EasingHelpers, NamedEasingsAtStartMiddleAndEnd) {
    const std::vector<NamedPhase> cases = {
        {std::nullopt, 0.5, 0.5},  // absent: linear
        {"", 0.5, 0.5},           {"quad-in", 0, 0},     {"quad-in", 0.5, 0.25},
        {"quad-in", 1, 1},        {"cubic-in", 0, 0},    {"cubic-in", 0.5, 0.125},
        {"cubic-in", 1, 1},       {"cubic-out", 0, 0},   {"cubic-out", 0.5, 0.875},
        {"cubic-out", 1, 1},      {"cubic-out", 1.5, 1},  // phases beyond the ends are held at them
    };
    for (const NamedPhase& c : cases) {
        const EaseKind kind = easing_named(c.name);
        EXPECT_DOUBLE_EQ(ease_phase(c.phase, kind), c.eased) << c.name.value_or("(absent)") << " at " << c.phase;
        // The same phase is run over a range: quad-in at 0.5 gives 100 + 200 * 0.25 = 150.
        EXPECT_DOUBLE_EQ(ease_value(100, 300, c.phase, kind), 100 + 200 * c.eased);
    }
}

TEST(EasingHelpers, UnknownEasingNameIsRefused) {
    EXPECT_THROW(easing_named("wobble-in"), std::invalid_argument);
    // A curve without a form is refused just like an unknown curve.
    EXPECT_THROW(easing_named("quad"), std::invalid_argument);
}

struct PulseCase {
    double t;
    double alpha;
};

TEST(HoverPulseAlpha, SwingsBetweenItsBoundsOncePerPeriod) {
    const double p = HOVER_PULSE_PERIOD;
    // A quarter period in, the sine is 1 and alpha is at its top; at three quarters it is -1 and
    // alpha is at its bottom.
    const std::vector<PulseCase> cases = {
        {0, 0.8}, {p / 4, 1}, {p / 2, 0.8}, {3 * p / 4, 0.6}, {p, 0.8}, {p + p / 4, 1},
    };
    for (const PulseCase& c : cases) EXPECT_NEAR(hover_pulse_alpha(c.t), c.alpha, 1e-12) << "t " << c.t;
    EXPECT_GT(hover_pulse_alpha(0.01), 0.8);  // rising at the start
}

struct ShakeCase {
    double t;
    double fade;  // the factor left of the amplitude
};

TEST(ScreenShakeStep, DiesOutLinearlyAndTheThirdWaveTakesNoPhase) {
    // With frequency 0 every wave is constant, so only the fade moves:
    // x = sin(phase) 12 fade, y = sin(phase) 9 fade + cos(0) 9 fade.
    const double amplitude = 2;
    const double duration = 4;
    // The fade is 1 - t / 4, so t = 1 leaves 0.75; at t = 8 the result would be -1 and is held at
    // 0.
    const std::vector<ShakeCase> cases = {{0, 1}, {1, 0.75}, {2, 0.5}, {4, 0}, {8, 0}};
    for (const ShakeCase& c : cases) {
        // At a phase of pi / 2 both sines are 1, so y adds 9 from the sine and 9 from the cosine.
        const Vec2 quarter = screen_shake_step(c.t, amplitude, 0, std::numbers::pi / 2, duration);
        EXPECT_NEAR(quarter.x, 12 * amplitude * c.fade, 1e-12) << "t " << c.t;
        EXPECT_NEAR(quarter.y, 18 * amplitude * c.fade, 1e-12) << "t " << c.t;
        // At phase 0 the sines vanish, yet y keeps its 9: the cosine did not follow the phase.
        const Vec2 none = screen_shake_step(c.t, amplitude, 0, 0, duration);
        EXPECT_NEAR(none.x, 0, 1e-12);
        EXPECT_NEAR(none.y, 9 * amplitude * c.fade, 1e-12) << "t " << c.t;
    }
}

TEST(ScreenShakeStep, FrequencyDrivesTheWaves) {
    // 10 f t = pi / 2 and 8 f t = 0.4 pi, 20 f t = pi at f = 1, t = pi / 20.
    const double t = std::numbers::pi / 20;
    // The huge duration keeps the fade so close to 1 that it vanishes in the tolerance.
    const Vec2 v = screen_shake_step(t, 1, 1, 0, 1e9);
    EXPECT_NEAR(v.x, 12, 1e-6);
    EXPECT_NEAR(v.y, std::sin(0.4 * std::numbers::pi) * 9 - 9, 1e-6);
}

TEST(ScreenShakeStep, ZeroDurationIsAlreadyOver) {
    EXPECT_EQ(screen_shake_step(0, 5, 1, 1, 0), (Vec2{0, 0}));
}

}  // namespace
}  // namespace zq
