/*
 * Runs the arithmetic helpers over small tables of inputs and expected results, one test for each
 * group of helpers. A failing row prints its input and the loop goes on, since EXPECT does not
 * leave the test. Results that are exact in a double are compared with ==, wrapped angles within
 * 1e-12, and the edges of a turn bit by bit.
 */
#include "framework/core/math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace zq {
namespace {

constexpr double k_pi = std::numbers::pi;

TEST(Math, ZmodIsOneBased) {
    struct Case {
        std::int64_t n, m, expected;
    };
    // For -11 and 10 the remainder is -1, less 1 is -2, plus 10 is 8, plus 1 gives 9. The smallest
    // int64 is even, so with modulus 2 its remainder is 0 and the result 2.
    const Case cases[] = {
        {0, 10, 10}, {10, 10, 10}, {11, 10, 1}, {1, 10, 1}, {-1, 10, 9},
        {-10, 10, 10}, {-11, 10, 9}, {25, 1, 1}, {7, 3, 1},
        {std::numeric_limits<std::int64_t>::min(), 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zmod(c.n, c.m), c.expected) << "zmod(" << c.n << ", " << c.m << ")";
    }
    EXPECT_THROW(zmod(1, 0), std::invalid_argument);
}

TEST(Math, RoundHalfUpFollowsFloorOfXPlusHalf) {
    struct Case {
        double x, expected;
    };
    // -1.5 gives floor(-1) = -1, where std::round would give -2.
    const Case cases[] = {
        {2.5, 3}, {2.4, 2}, {-2.5, -2}, {-2.6, -3}, {-0.5, 0}, {0.5, 1}, {-1.5, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(round_half_up(c.x), c.expected) << c.x;
}

TEST(Math, NormalizeAngleStaysInRange) {
    struct Case {
        double in, unsigned_out, signed_out;
    };
    const Case cases[] = {
        {0, 0, 0},
        {2 * k_pi, 0, 0},
        {-k_pi / 2, 3 * k_pi / 2, -k_pi / 2},
        {5 * k_pi, k_pi, k_pi},
        {-k_pi, k_pi, k_pi},
        {7 * k_pi / 2, 3 * k_pi / 2, -k_pi / 2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(normalize_angle(c.in), c.unsigned_out, 1e-12) << c.in;
        EXPECT_NEAR(normalize_angle_signed(c.in), c.signed_out, 1e-12) << c.in;
    }
    // A tiny negative angle must not round up to exactly 2 pi.
    const double tiny = normalize_angle(-1e-17);
    EXPECT_GE(tiny, 0);
    EXPECT_LT(tiny, 2 * k_pi);
}

// Bits, not nearness: facing keys its memo by an angle's bits, and a zero's
// sign or a full turn kept as itself would choose apart from an older build.
TEST(Math, NormalizeAngleAnswersToTheBitAtTheEdgesOfATurn) {
    // The largest double under a full turn takes the path without fmod, so it must come back
    // unchanged.
    const double below = std::nextafter(2 * k_pi, 0);
    struct Case {
        double in, out;
    };
    // fmod keeps the sign of its dividend, so -2 pi leaves -0.0, which is neither below 0 nor a
    // full turn and passes through.
    const Case cases[] = {
        {below, below}, {2 * k_pi, 0.0}, {-2 * k_pi, -0.0}, {-0.0, -0.0}, {-1.25, -1.25 + 2 * k_pi}, {1.25, 1.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(normalize_angle(c.in)), std::bit_cast<std::uint64_t>(c.out)) << c.in;
    }
}

TEST(Math, ClampAndSign) {
    EXPECT_EQ(clamp(5, 0, 3), 3);
    EXPECT_EQ(clamp(-1, 0, 3), 0);
    EXPECT_EQ(clamp(2, 0, 3), 2);
    EXPECT_EQ(clamp(2, 5, 1), 5);  // crossed bounds: the lower one wins
    EXPECT_EQ(sign(-3), -1);
    EXPECT_EQ(sign(0), 0);
    EXPECT_EQ(sign(0.1), 1);
    EXPECT_EQ(lerp(10, 20, 0.25), 12.5);
    EXPECT_NEAR(deg_to_rad(180), k_pi, 1e-15);
}

}  // namespace
}  // namespace zq
