/*
 * Checks the world-to-screen mapping on hand-worked views, with no game screen needed.
 */
#include "game/controllers/screen_projection.hpp"

#include <gtest/gtest.h>

namespace zq::game {
namespace {

TEST(ScreenProjection, MapsWorldPointsYUpToScreenPointsYDown) {
    struct Case {
        ViewTransform view;
        Vec2 world;
        std::pair<double, double> screen;
    };
    // Third row: x is -40 + 2 * 100 = 160, and y is 10 + 2 * (768 - 700) = 146, so it holds only
    // for a REF_H of 768.
    const Case cases[] = {
        {{{0, 0}, 1}, {0, REF_H}, {0, 0}},
        {{{0, 0}, 1}, {100, 0}, {100, REF_H}},
        {{{-40, 10}, 2}, {100, 700}, {160, 146}},
    };
    for (const Case& c : cases) {
        const auto [x, y] = project_point(c.view, c.world.x, c.world.y);
        EXPECT_DOUBLE_EQ(x, c.screen.first);
        EXPECT_DOUBLE_EQ(y, c.screen.second);
    }
}

}  // namespace
}  // namespace zq::game
