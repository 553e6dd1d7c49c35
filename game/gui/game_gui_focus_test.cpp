// Keyboard and gamepad focus reach every control of the in-game GUI's
// windows on the game's own stage, layouts and art: the pause menu's pages,
// the item shop, and the victory and defeat views. Each is opened as a
// player opens it; then tab, the pad's shoulder, the arrows and the d-pad are
// walked (in a stage the shoulders pick powers, so they are not walked).
// While the stage plays, the HUD and the rings answer the GUI's own
// keys instead (the arrows walk the battlefield's places and the HUD, the
// number keys, F-keys, shoulders and Y pick powers, items and heroes): their
// tests are in game_gui_powers_test.cpp, game_gui_items_test.cpp and
// game_gui_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

struct Case {
    const char* name;
    std::function<void(GuiPlay&)> open;
    std::size_t at_least;
    std::vector<std::string> exempt{};
};

// The battlefield takes taps anywhere, and the HUD stays drawn under the
// end views: their places are walked by the GUI's own keys (F-keys, the
// number keys, the arrows over the field), not by the window's focus.
const std::vector<std::string> k_field_and_hud{"touch_view",     "pause_button",   "hero_portrait_1", "hero_portrait_2",
                                               "power_button_1", "power_button_2", "power_button_3",  "bag_item_1",
                                               "bag_item_2",     "bag_item_3",     "bag_item_button", "wave_flag"};

TEST(GuiFocus, TheKeysAndThePadReachEveryControlOfTheStagesGui) {
    const Case cases[] = {
        {"the pause menu", [](GuiPlay& p) { p.click_view("pause_button"); p.frames(20); }, 4},
        {"the pause menu's page 2",
         [](GuiPlay& p) {
             p.click_view("pause_button");
             p.frames(20);
             p.click_view("button_page_02");
             p.frames(10);
         },
         3},
        {"the pause menu's page 3",
         [](GuiPlay& p) {
             p.click_view("pause_button");
             p.frames(20);
             p.click_view("button_page_03");
             p.frames(10);
         },
         3},
        {"the pause menu's page 4",
         [](GuiPlay& p) {
             p.click_view("pause_button");
             p.frames(20);
             p.click_view("button_page_04");
             p.frames(10);
         },
         3},
        {"the pause menu's page 5",
         [](GuiPlay& p) {
             p.click_view("pause_button");
             p.frames(20);
             p.click_view("button_page_05");
             p.frames(10);
         },
         3},
        {"the item shop", [](GuiPlay& p) { p.click_view("bag_item_1"); p.frames(20); }, 3},
        {"the victory view",
         [](GuiPlay& p) {
             p.store().waves_finished = true;  // every wave beaten
             ASSERT_TRUE(p.play_until([&] { return p.shown("victory_view"); }, 30));
             p.frames(260);  // the buttons fall in
         },
         2, k_field_and_hud},
        {"the defeat view",
         [](GuiPlay& p) {
             p.store().lives = 0;  // the last life lost
             ASSERT_TRUE(p.play_until([&] { return p.shown("defeat_view"); }, 30));
             p.frames(260);
         },
         2, k_field_and_hud},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(GuiPlayOptions{.level = "level03"});
        play.frames(60);
        c.open(play);
        if (HasFatalFailure()) return;
        // The battlefield itself takes taps anywhere: its places (spots,
        // towers, heroes, stage objects) are focus stops of their own.
        focus_kit::expect_every_control_reached(play, play.options.width, play.options.height, c.exempt, c.at_least,
                                                /*shoulders=*/false);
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
    ASSERT_TRUE(focus_kit::focused_view(play));
    EXPECT_EQ(focus_kit::focused_view(play)->id, "button_select");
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
