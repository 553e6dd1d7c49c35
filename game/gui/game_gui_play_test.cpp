// The in-game GUI over a stage of the game on its real data, played through
// its input: what a player does first on a stage.

#include <gtest/gtest.h>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TEST(GuiPlay, OnStageThreeTwoClicksOnTheRingBuildTheArchersAndTheStageStartsWithoutAnError) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    EntityPtr spot = tower_on_holder(play.store(), "2");
    ASSERT_TRUE(spot) << "the stage puts in its build spots";
    const double gold = play.store().player_gold;
    play.click_entity(spot);
    ASSERT_EQ(play.gui->menu_entity(), spot) << "a click on the spot opens its ring";
    const Vec2 build = play.centre_of("tower_menu_tw_upgrade");
    play.click(build);
    play.click(build);
    play.frames(3);
    const EntityPtr tower = tower_on_holder(play.store(), "2");
    ASSERT_TRUE(tower);
    EXPECT_NE(tower->template_name.str(), "tower_holder") << "the second click builds";
    EXPECT_LT(play.store().player_gold, gold);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
