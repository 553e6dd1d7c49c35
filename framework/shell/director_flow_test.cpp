/*
 * Walks a director through a whole run on in-memory services, from the splash screen to the slots,
 * a stage and the map, and checks the records left behind. The loop steps frames on a clock moved
 * by hand, while a signal subscription collects the names of the items shown and the journal
 * gathers loads, releases and cover movements. Once the loop ends, the names, the journal's order
 * and the use counts are compared with what a full walk should leave.
 */
#include <gtest/gtest.h>

#include "framework/shell/director_test_rig.hpp"

namespace zq {
namespace {

// The position after the last of `lines` found in order in `journal`, or
// the first line not found.
std::string first_out_of_order(const DirectorJournal& journal, const std::vector<std::string>& lines) {
    // Other lines may stand between the wanted ones, and the result is empty when all are found.
    // Stepping past each match makes a repeated line need its own occurrence: "cover closing",
    // listed three times, must be in the journal three times.
    auto from = journal.begin();
    for (const std::string& line : lines) {
        from = std::find(from, journal.end(), line);
        if (from == journal.end()) return line;
        ++from;
    }
    return {};
}

TEST(DirectorWalk, SplashToSlotsToAStageAndOnToTheMap) {
    DirectorRig rig(false, 3);
    rig.setup.screens.game = [&rig] {
        return std::make_shared<StandInGame>(Value(Table::make_record({{"next_item_name", "map"}})), 3,
                                             &rig.journal);
    };
    Director& d = rig.start();
    // Declared before the subscription whose callback writes to it, so it is destroyed after it.
    std::vector<std::string> shown;
    Subscription sub = rig.signals.subscribe(std::string(SGN_DIRECTOR_ITEM_SHOWN),
                                             [&](std::span<const Value> args) { shown.push_back(args[0].as_string()); });
    std::size_t paced_frames = 0;
    // The limit of 300 frames ends the test if the director gets stuck; the list of shown items
    // then fails to match.
    for (int i = 0; i < 300 && !(d.active_item() && d.active_item()->item_name == "map"); ++i) {
        const double start = rig.system.now;
        rig.frame();
        // The fake clock doesn't advance with real time, so the cost of the frame is added by
        // hand.
        rig.system.now += 0.004;  // the frame's work
        // Counted after the frame, so that a new entry can only come from limit_fps.
        const std::size_t sleeps = rig.system.sleeps.size();
        d.limit_fps(start, 0);
        if (rig.system.sleeps.size() > sleeps) {
            ++paced_frames;
            EXPECT_EQ(d.active_item()->item_name, "game");
            // Sleeps only for what is left of a 60 Hz frame: 0.016667 - 0.004 = about 0.012667
            // seconds.
            EXPECT_NEAR(rig.system.sleeps.back(), 1.0 / 60 - 0.004, 1e-9);
        }
    }
    ASSERT_EQ(shown, (std::vector<std::string>{"splash", "slots", "game", "map"}));
    // The checks inside the loop run only when a sleep happened; without this, a run that never
    // paced would pass them unnoticed.
    EXPECT_GT(paced_frames, 0u);
    // The order matters most around the covers: a screen's art is released only after "cover
    // closed", and the next screen's art is loaded and its first draw made before "cover opening".
    // Comparing with an empty string makes a failure print the first line missing from the
    // sequence.
    EXPECT_EQ(first_out_of_order(rig.journal, {
                                                  "save global launch_count=1",
                                                  "services essential",
                                                  "load texture screen_splash",
                                                  "init splash",
                                                  "draw splash",
                                                  "loading image loading_00_1",
                                                  "cover closing",
                                                  "cover closed",
                                                  "release texture screen_splash",
                                                  "destroy splash",
                                                  "load texture screen_slots",
                                                  "init slots",
                                                  "draw slots",
                                                  "cover opening",
                                                  "cover open",
                                                  "stage level01",
                                                  "loading image loading_01_1",
                                                  "cover closing",
                                                  "cover closed",
                                                  "release texture screen_slots",
                                                  "destroy slots",
                                                  "load texture game_common",
                                                  "load sound common",
                                                  "init game level01",
                                                  "draw game",
                                                  "cover opening",
                                                  "cover open",
                                                  "loading image loading_01_1",
                                                  "cover closing",
                                                  "cover closed",
                                                  "release texture game_common",
                                                  "release sound common",
                                                  "destroy game",
                                                  "load texture screen_map",
                                                  "init map",
                                                  "draw map",
                                                  "cover opening",
                                                  "cover open",
                                                  "destroy loading",
                                              }),
              "");
    // Only the map's own art is still loaded.
    for (const auto& [group, uses] : rig.textures.uses) EXPECT_EQ(uses, group == "screen_map" ? 1 : 0) << group;
    for (const auto& [group, uses] : rig.sounds.uses) EXPECT_EQ(uses, 0) << group;
    // Sounds and platform services must have been updated equally often over the run.
    EXPECT_EQ(rig.sounds.updates, rig.services.updates);
}

}  // namespace
}  // namespace zq
