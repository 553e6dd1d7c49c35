// Taps on stage 12's decorations and vases, played through the GUI's input
// on the game's own data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;

std::string shown(const EntityPtr& e) {
    return std::string(e->render->sprites.front()->name.view());
}

// Taps while the torch flares are dropped: it flares once and burns on.
TEST(Stage12Torch, TapsDuringItsFlareAreDroppedAndItBurnsOn) {
    GuiPlay play(GuiPlayOptions{.level = "level12"});
    const EntityPtr torch = play.find("decal_stage_12_torch");
    ASSERT_TRUE(torch && torch->ui && torch->ui->can_click);
    EXPECT_EQ(shown(torch), "idle");
    tap(play, torch);
    ASSERT_TRUE(play.play_until([&] { return shown(torch) == "tap"; }, 1));
    // Tapped again and again while it flares, it ends its one flare and burns on.
    int taps = 0;
    while (shown(torch) == "tap" && taps < 60) {
        tap(play, torch);
        ++taps;
        play.frames(1);
    }
    EXPECT_GT(taps, 3);
    EXPECT_EQ(shown(torch), "idle");
    bool flared_again = false;
    for (int i = 0; i < 20; ++i) {
        play.frames(1);
        flared_again = flared_again || shown(torch) == "tap";
    }
    EXPECT_FALSE(flared_again) << "the taps made during the flare were dropped";
    play.frames(20);
    EXPECT_EQ(shown(torch), "idle");
    EXPECT_FALSE(torch->ui->clicked);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The small troll answers taps in turns of two.
TEST(Stage12Trollcito, TwoTapsTakeItThroughBothPosesAndBack) {
    GuiPlay play(GuiPlayOptions{.level = "level12"});
    const EntityPtr troll = play.find("decal_stage_12_trollcito");
    ASSERT_TRUE(troll);
    const std::vector<std::string> rests = {"idle_2", "idle_1", "idle_2"};
    for (const std::string& rest : rests) {
        tap(play, troll);
        ASSERT_TRUE(play.play_until([&] { return shown(troll) == rest; }, 2)) << rest;
        play.frames(5);
    }
}

// Three taps and the fire burns down for good; a fourth does nothing.
TEST(Stage12Campfire, TheThirdTapPutsItOutAndTheFourthDoesNothing) {
    GuiPlay play(GuiPlayOptions{.level = "level12"});
    const EntityPtr fire = play.find("decal_stage_12_campfire");
    ASSERT_TRUE(fire);
    for (int i = 0; i < 2; ++i) {
        tap(play, fire);
        ASSERT_TRUE(play.play_until([&] { return shown(fire) == "click_1_y_2"; }, 1));
        ASSERT_TRUE(play.play_until([&] { return shown(fire) == "idle_1_2_y_3"; }, 2));
    }
    tap(play, fire);
    ASSERT_TRUE(play.play_until([&] { return shown(fire) == "click_3"; }, 1));
    ASSERT_TRUE(play.play_until([&] { return shown(fire) == "idle_4"; }, 2));
    tap(play, fire);
    play.frames(30);
    EXPECT_EQ(shown(fire), "idle_4");
}

// Breaking the last of the stage's vases grants the achievement's signal once.
TEST(Stage12Vases, BreakingEveryVaseSignalsTheAchievementOnce) {
    GuiPlay play(GuiPlayOptions{.level = "level12"});
    const gui_play_kit::SignalCount signals(play, {"wreak-havoc-stage12"});
    const std::vector<EntityPtr> vases = play.find_all("decal_stage_12_vase");
    ASSERT_EQ(vases.size(), 3u);
    for (std::size_t i = 0; i < vases.size(); ++i) {
        tap(play, vases[i]);
        ASSERT_TRUE(play.play_until([&] { return shown(vases[i]) == "click"; }, 1));
        play.frames(10);
        tap(play, vases[i]);
        play.frames(10);
        EXPECT_EQ(signals["wreak-havoc-stage12"], i + 1 == vases.size() ? 1 : 0);
    }
    play.frames(30);
    EXPECT_EQ(signals["wreak-havoc-stage12"], 1);
    EXPECT_TRUE(play.find_all("controller_stage_12_wreak_havoc_achievement").empty());
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
