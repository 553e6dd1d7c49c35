/*
 * Checks the vector functions on values that can be worked out by hand, such as 3-4-5 triangles.
 * Results that pass through sine, cosine or a division are compared within k_eps.
 */
#include "framework/core/vec2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zq {
namespace {

constexpr double k_pi = std::numbers::pi;
constexpr double k_eps = 1e-12;

TEST(Vec2, RotateQuarterTurnIsCounterClockwise) {
    // The cosine of a rounded pi / 2 is a tiny number and not 0, so x can only be near 0.
    const Vec2 r = rotate({1, 0}, k_pi / 2);
    EXPECT_NEAR(r.x, 0, k_eps);
    EXPECT_NEAR(r.y, 1, k_eps);
    const Vec2 back = rotate({3, 4}, -k_pi / 2);
    EXPECT_NEAR(back.x, 4, k_eps);
    EXPECT_NEAR(back.y, -3, k_eps);
}

TEST(Vec2, AngleOfEachQuadrant) {
    struct Case {
        Vec2 v;
        double angle;
    };
    // The row {-1, 0} expects +pi because its y is positive zero; a y of -0.0 would give -pi.
    const Case cases[] = {
        {{1, 1}, k_pi / 4},        {{-1, 1}, 3 * k_pi / 4}, {{-1, -1}, -3 * k_pi / 4},
        {{1, -1}, -k_pi / 4},      {{-1, 0}, k_pi},         {{0, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(angle(c.v), c.angle, k_eps) << c.v.x << ", " << c.v.y;
    }
}

TEST(Vec2, NormalizeKeepsDirectionAndZeroStaysZero) {
    EXPECT_EQ(normalize({0, 0}), (Vec2{0, 0}));
    const Vec2 n = normalize({3, -4});
    EXPECT_NEAR(n.x, 0.6, k_eps);
    EXPECT_NEAR(n.y, -0.8, k_eps);
}

TEST(Vec2, LimitCapsLengthOnly) {
    // Exact equality holds here because a vector within the limit comes back unchanged, without a
    // division.
    EXPECT_EQ(limit({3, 4}, 10), (Vec2{3, 4}));
    const Vec2 capped = limit({30, 40}, 5);
    EXPECT_NEAR(capped.x, 3, k_eps);
    EXPECT_NEAR(capped.y, 4, k_eps);
    EXPECT_EQ(limit({3, 4}, 0), (Vec2{0, 0}));
    EXPECT_EQ(limit({3, 4}, -1), (Vec2{0, 0}));  // never flips the direction
}

TEST(Vec2, DistancesAndArithmetic) {
    const Vec2 a{1, 2};
    const Vec2 b{4, 6};
    EXPECT_DOUBLE_EQ(distance(a, b), 5);
    EXPECT_DOUBLE_EQ(distance_sq(a, b), 25);
    EXPECT_EQ(b - a, (Vec2{3, 4}));
    EXPECT_EQ(a + b * 2, (Vec2{9, 14}));
    EXPECT_EQ(-a, (Vec2{-1, -2}));
    const Vec2 p = polar(2, k_pi);
    EXPECT_NEAR(p.x, -2, k_eps);
    EXPECT_NEAR(p.y, 0, k_eps);
}

}  // namespace
}  // namespace zq
