// The in-game GUI's windows by the keys and the pad alone: each page of the
// pause menu walked forward by the arrows, and the item shop played. That
// the focus reaches and marks every control of every window and every place
// of the battlefield is one table over every screen
// (game/app/focus_every_screen_test.cpp); the HUD's own keys (the number
// keys, F-keys, shoulders and triggers pick powers, items and heroes) are tested in
// game_gui_powers_test.cpp, game_gui_items_test.cpp, game_gui_test.cpp and
// game_gui_pad_keys_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// Each page of the pause menu walked forward by the arrows alone.
TEST(GuiFocus, DownAndRightWalkEveryControlOfEachPageOfThePauseMenu) {
    for (const char* page : {"button_page_01", "button_page_02", "button_page_03", "button_page_04",
                             "button_page_05"}) {
        SCOPED_TRACE(page);
        GuiPlay play(GuiPlayOptions{.level = "level03"});
        play.frames(60);
        play.click_view("pause_button");
        play.frames(20);
        play.click_view(page);
        play.frames(10);
        focus_kit::expect_down_and_right_reach_every_control(play, play.options.width, play.options.height);
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The item shop by keys and the pad alone: an empty bag slot's key opens it,
// the cross walks its price buttons, return and A buy, B closes it.
TEST(GuiFocus, TheItemShopIsPlayedByTheKeysAndThePadAlone) {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    ASSERT_TRUE(slot) << why;
    slot = slot->deep_copy();
    slot->set("gems", 2000);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    play.frames(30);
    const auto gems = [&] { return play.slots->load_slot()->get("gems").number_or(-1); };
    const auto items = [&](const char* item) {
        return play.slots->load_slot()->get("items").as_table()->get("status").as_table()->get(item).number_or(-1);
    };
    play.key("4");  // the first bag slot is empty: the shop
    ASSERT_TRUE(play.shown("popup_ingame_shop_container"));
    play.key("down");  // shows the focus on the first card's price
    const ZView* focused = focus_kit::focused_view(play);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->id, "button_select");
    play.key("return");
    EXPECT_EQ(items("hearts"), 1) << "return bought the first card";
    const double after_hearts = gems();
    EXPECT_LT(after_hearts, 2000);
    play.pad("dpright");
    play.pad("a");
    EXPECT_EQ(items("gold"), 1) << "the pad's A bought the card on its right";
    EXPECT_LT(gems(), after_hearts);
    EXPECT_TRUE(play.store().paused) << "the stage holds while the player shops";
    play.pad("b");
    EXPECT_FALSE(play.shown("popup_ingame_shop_container"));
    EXPECT_FALSE(play.store().paused);
    // The stage's own keys again: the bag's first slot now holds hearts.
    play.key("4");
    EXPECT_FALSE(play.shown("popup_ingame_shop_container"));
    EXPECT_EQ(play.gui->aim(), GuiAim::item);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
