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
    const EntityPtr tower = gui_play_kit::build_by_ring(play, "2");
    ASSERT_TRUE(tower);
    EXPECT_NE(tower->template_name.str(), "tower_holder") << "the second click builds";
    EXPECT_LT(play.store().player_gold, gold);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Stage 15's swamps raise husks off the wave sheet's rows; the first one
// puts its icon into the column under Zeduravur's portrait, where a tap
// opens its notice.
TEST(GuiPlay, OnStageFifteenTheFirstHuskRisingShowsItsIconBesideTheStageHerosPortrait) {
    GuiPlay play(GuiPlayOptions{.level = "level15", .start_switches = {"skip_cutscenes"}});
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, [&] { return play.find("enemy_swamp_husk") != nullptr; }, 300))
        << "the sheet's swamp rows raise husks";
    play.frames(2);
    ZView* column = play.view("notification_queue_view");
    ASSERT_TRUE(column);
    ZView* icon = nullptr;
    for (const auto& c : column->children())
        if (c->field("notification") == Value("enemy_swamp_husk") && !c->hidden) icon = c.get();
    ASSERT_TRUE(icon) << "the husk's icon waits in the column";
    EXPECT_EQ(icon->image_name, "notification_enemies_0030");
    ASSERT_TRUE(play.shown("hero_portrait_101")) << "Zeduravur's portrait stands in the column";
    const PixelRect a = icon->screen_rect();
    const PixelRect b = play.view_at("hero_portrait_101").screen_rect();
    EXPECT_TRUE(a.y >= b.y + b.h || b.y >= a.y + a.h) << "the icon lies clear of the portrait, not under it";
    play.click({a.x + a.w / 2, a.y + a.h / 2});
    EXPECT_EQ(play.gui->notification_shown(), "enemy_swamp_husk");
    EXPECT_EQ(play.view_at("ingame_notifications_image_enemy_polaroid").image_name, "enemy_polaroid_0030");
}

}  // namespace
}  // namespace zq
