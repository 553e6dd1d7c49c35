#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// How many ticks what a power brings stays in the world when cast after
// `start` ticks.
int lifetime_ticks(double tick, int start, std::string_view power, std::string_view made, int limit) {
    PowerScene scene(tick);
    scene.ticks(start);
    scene.launch(power, *scene.path_db.node_pos({1, 1, 30}));
    scene.ticks_until([&] { return !scene.made(made).empty(); }, 5);
    const EntityPtr e = scene.made(made)[0];
    scene.ticks_until([&] { return scene.in_world(e); }, 5);
    return scene.ticks_until([&] { return !scene.in_world(e); }, limit);
}

// Whole-tick timing: a power's own duration ends on the same tick count from
// every start tick, at 30 and at 60 ticks a second.
TEST(PowerTiming, WhatAPowerBringsLastsTheSameTicksFromEveryStartTick) {
    struct Case {
        std::string_view power, made;
    };
    const Case cases[] = {
        {"soaring_shop", "soldier_soaring_shop"},
        {"aspect_of_sol", "soldier_aspect_of_sol"},
        {"musketeers", "soldier_musketeers"},
        {"wintersongs_wrath", "wintersongs_wrath"},
        {"teleportation_sigil", "aura_teleportation_sigil"},
    };
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.power << " at " << 1 / tick);
            std::set<int> lengths;
            // Start ticks where the clock's rounding falls on either side.
            for (const int start : {0, 121, 136, 241, 244, 364, 379, 424, 484, 730, 745})
                lengths.insert(lifetime_ticks(tick, start, c.power, c.made, static_cast<int>(60 / tick)));
            EXPECT_EQ(lengths.size(), 1u) << *lengths.begin() << " to " << *lengths.rbegin();
        }
    }
}

}  // namespace
}  // namespace zq::game
