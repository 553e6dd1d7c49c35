/*
 * Pins the ellipse range helpers and the two-way flag test to figures worked out by hand. Case
 * tables drive the inside test, the distance factor and flags_pass, while the other tests fix the
 * boundary, a zero radius and a ring without width. No state passes from one test to another.
 */
#include "framework/script/ranges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zq {
namespace {

TEST(Ranges, EllipseTestsAgreeOnTheRangeFigures) {
    // Radius 100, aspect 0.7: 100 units to the side, 70 up or down.
    struct Case {
        Vec2 offset;
        bool inside;
    };
    const Case cases[] = {
        {{99, 0}, true},   {{-99, 0}, true},   {{0, 69}, true},  {{0, -69}, true},
        {{101, 0}, false}, {{-101, 0}, false}, {{0, 71}, false}, {{0, -71}, false},
        {{100, 0}, true},  {{-100, 0}, true},  {{0, 70}, true},  {{0, -70}, true},  // on the boundary
        {{70, 49}, true},  {{72, 49}, false},  // 0.49 x 70² + 49² = 4802; 0.49 x 72² + 49² > 4900
    };
    const Vec2 centre{320, -40};
    for (const Case& c : cases) {
        const Vec2 p = centre + c.offset;
        EXPECT_EQ(is_inside_ellipse(p, centre, 100), c.inside) << c.offset.x << "," << c.offset.y;
        // The old form is not asked where x is 100 or y is 70 either way, so nothing here fixes
        // its answer on the boundary; the newer form must count those points as inside.
        if (std::abs(c.offset.x) != 100 && std::abs(c.offset.y) != 70) {
            EXPECT_EQ(is_inside_ellipse_old(p, centre, 100), c.inside) << c.offset.x << "," << c.offset.y;
        }
    }
    // Another aspect stretches the vertical axis only.
    EXPECT_TRUE(is_inside_ellipse({0, 99}, {0, 0}, 100, 1));
    // Aspect 0.5 gives a vertical half-axis of 100 x 0.5 = 50, so 51 is outside.
    EXPECT_FALSE(is_inside_ellipse({0, 51}, {0, 0}, 100, 0.5));
}

TEST(Ranges, ZeroRadiusHoldsTheCentreOnlyWithoutDivision) {
    EXPECT_TRUE(is_inside_ellipse({5, 5}, {5, 5}, 0));
    EXPECT_FALSE(is_inside_ellipse({5.001, 5}, {5, 5}, 0));
    // At radius 0 the old form refuses even its own centre, so swapping one form for the other
    // changes this result.
    EXPECT_FALSE(is_inside_ellipse_old({5, 5}, {5, 5}, 0));
    EXPECT_FALSE(is_inside_ellipse_old({6, 5}, {5, 5}, 0));
}

TEST(Ranges, PointsOnTheEllipseLieOnItsBoundary) {
    const Vec2 c{10, 20};
    const Vec2 right = point_on_ellipse(c, 100);
    EXPECT_DOUBLE_EQ(right.x, 110);
    EXPECT_DOUBLE_EQ(right.y, 20);
    // A quarter turn gives y = 20 + 100 x 0.7 = 90. The cosine of pi/2 is not exactly 0 in
    // floating point, hence the tolerance on x.
    const Vec2 up = point_on_ellipse(c, 100, std::numbers::pi / 2);
    EXPECT_NEAR(up.x, 10, 1e-12);
    EXPECT_DOUBLE_EQ(up.y, 90);
    const Vec2 wide = point_on_ellipse(c, 100, std::numbers::pi / 2, 0.5);
    EXPECT_DOUBLE_EQ(wide.y, 70);
    for (double a = 0; a < 2 * std::numbers::pi; a += 0.37) {
        const Vec2 p = point_on_ellipse(c, 100, a);
        EXPECT_TRUE(is_inside_ellipse(c + (p - c) * 0.999, c, 100)) << a;
        EXPECT_FALSE(is_inside_ellipse(c + (p - c) * 1.001, c, 100)) << a;
    }
}

TEST(Ranges, DistanceFactorRunsFromCentreOrInnerEdgeToOuterEdge) {
    const Vec2 c{0, 0};
    struct Case {
        Vec2 p;
        std::optional<double> min_radius;
        double factor;
    };
    const Case cases[] = {
        {{0, 0}, {}, 0},      {{50, 0}, {}, 0.5},   {{0, 35}, {}, 0.5},    {{100, 0}, {}, 1},  {{0, 70}, {}, 1},
        {{300, 300}, {}, 1},  {{-25, 0}, {}, 0.25}, {{40, 0}, 20.0, 0.25}, {{0, 14}, 20.0, 0}, {{0, 7}, 20.0, 0},
        {{0, 42}, 20.0, 0.5}, {{100, 0}, 20.0, 1},  {{30, 0}, 0.0, 0.3},
    };
    // For {0, 42} with inner radius 20, the height counts as 42 / 0.7 = 60, and (60 - 20) / (100 -
    // 20) = 0.5.
    for (const Case& k : cases) {
        EXPECT_NEAR(dist_factor_inside_ellipse(k.p, c, 100, k.min_radius), k.factor, 1e-12)
            << k.p.x << "," << k.p.y << " min " << k.min_radius.value_or(-1);
    }
    // A blast falls off linearly with it: 100 at the centre, 20 at the edge.
    const double f = dist_factor_inside_ellipse({75, 0}, c, 100);
    EXPECT_DOUBLE_EQ(100 - (100 - 20) * f, 40);
}

TEST(Ranges, DistanceFactorOfARingWithoutWidthIsNoNumberTrouble) {
    EXPECT_EQ(dist_factor_inside_ellipse({0, 0}, {0, 0}, 0), 0);
    EXPECT_EQ(dist_factor_inside_ellipse({1, 0}, {0, 0}, 0), 1);
    // Inner and outer radius are both 40 here, and a point at 30 lies within the inner edge,
    // giving 0. With the outer radius cut to 20 below, the same point is past the outer edge and
    // gives 1.
    EXPECT_EQ(dist_factor_inside_ellipse({30, 0}, {0, 0}, 40, 40.0), 0);
    EXPECT_EQ(dist_factor_inside_ellipse({30, 0}, {0, 0}, 20, 40.0), 1);
}

TEST(Ranges, FlagsPassRefusesBansBothWays) {
    struct Case {
        std::uint32_t target_flags, target_bans, flags, bans;
        bool pass;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true},
        {F_FLYING, 0, F_RANGED, F_FLYING, false},              // the search bans what the target is
        {0, F_RANGED, F_RANGED | F_MOD, 0, false},             // the target refuses what the search is
        {F_FLYING | F_BOSS, F_AREA, F_RANGED, F_CLIFF, true},  // no shared bit either way
        {F_BLOCK, F_BLOCK, F_NONE, F_NONE, true},
    };
    for (const Case& c : cases) {
        Vis vis;
        vis.flags = c.target_flags;
        write_vis_bans(vis, c.target_bans);
        // The last case passes although the target bans its own flag: flags are held against the
        // other side's bans, not against their own.
        EXPECT_EQ(flags_pass(vis, c.flags, c.bans), c.pass) << c.target_flags << "/" << c.target_bans;
        Attack attack;
        attack.vis_flags = c.flags;
        attack.vis_bans = c.bans;
        EXPECT_EQ(flags_pass(vis, attack), c.pass);
    }
}

}  // namespace
}  // namespace zq
