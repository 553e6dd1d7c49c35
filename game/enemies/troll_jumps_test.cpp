#include "game/enemies/troll_jumps.hpp"

#include <gtest/gtest.h>

namespace zq::game {
namespace {

TEST(JumpGap, InsideOnlyBetweenItsEndsWhateverTheirDirection) {
    struct Case {
        const char* name;
        Vec2 p, first, last;
        bool inside;
    };
    const Case cases[] = {
        {"diagonal, middle", {5, 5}, {0, 0}, {10, 10}, true},
        {"diagonal, at the last node", {10, 10}, {0, 0}, {10, 10}, false},
        {"diagonal, before the first", {-2, -1}, {0, 0}, {10, 10}, false},
        {"horizontal gap, middle", {5, 40}, {0, 40}, {10, 40}, true},
        {"horizontal gap, before it", {-3, 40}, {0, 40}, {10, 40}, false},
        {"vertical gap, middle", {7, 15}, {7, 10}, {7, 20}, true},
        {"vertical gap, past it", {7, 25}, {7, 10}, {7, 20}, false},
        {"backwards gap, middle", {5, 0}, {10, 0}, {0, 0}, true},
        {"backwards gap, before it", {12, 0}, {10, 0}, {0, 0}, false},
        {"one-point gap, on it", {3, 3}, {3, 3}, {3, 3}, true},
        {"one-point gap, off it", {3, 4}, {3, 3}, {3, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_jump_gap(c.p, c.first, c.last), c.inside);
    }
}

}  // namespace
}  // namespace zq::game
