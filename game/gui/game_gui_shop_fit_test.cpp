// The item shop over a stage fits the window, 4:3 as 16:9: every view of
// each card lies inside it, and a click on the centre of each card's price
// button buys that card's item; its gem total leaves the HUD's pause
// button clear.

#include <gtest/gtest.h>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/gui/window_fit_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TablePtr slot_with_gems(double gems) {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(slot) << why;
    slot = slot->deep_copy();
    slot->set("gems", gems);
    return slot;
}

TEST(GuiShopFit, EveryCardOfTheShopLiesInsideA4To3And16To9WindowAndItsPriceButtonTakesAClick) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_gems(5000), .width = w, .height = h});
        play.frames(2);
        play.click_view("bag_item_1");
        ASSERT_TRUE(play.shown("popup_ingame_shop_container"));
        play.frames(20);
        for (int n = 1; n <= 3; ++n) {
            ZView* card = play.view("group_item_portrait_0" + std::to_string(n));
            ASSERT_TRUE(card && focus_kit::shown_in_tree(card)) << "card " << n;
            const window_fit_kit::Fit fit = window_fit_kit::expect_inside_window(*card, w, h, "card " + std::to_string(n));
            EXPECT_GE(fit.sized, 8) << "the card's frame, picture, bands, labels and price button";
            const double gems = play.slots->load_slot()->get("gems").number_or(0);
            const PixelRect b = card->ci("button_select")->screen_rect();
            play.click({b.x + b.w / 2, b.y + b.h / 2});
            EXPECT_LT(play.slots->load_slot()->get("gems").number_or(0), gems)
                << "a click on the centre of card " << n << "'s price button buys its item";
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}


// The shop's gem total stands beside the HUD's pause button: in the drawn
// frame no pixel of it lies on the button, 4:3 as 16:9. The open shop holds
// the stage and keeps the input: a click on the pause button neither closes
// it nor opens the options under it, and the stage stays held. Closed by its
// back button, the stage runs again, and the same click pauses it with the
// options.
TEST(GuiShopFit, TheGemTotalLeavesThePauseButtonClearAndThePauseButtonPausesOnceTheShopIsClosed) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        SdlContext sdl;
        const std::unique_ptr<Renderer> r = make_software_renderer({w, h});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_gems(5000), .width = w, .height = h,
                                    .gui_renderer = r.get()});
        play.frames(2);
        ZView* pause = play.view("pause_button");
        ASSERT_TRUE(pause && focus_kit::shown_in_tree(pause));
        const PixelRect at = pause->screen_rect();
        const Vec2 centre{at.x + at.w / 2, at.y + at.h / 2};
        play.click_view("bag_item_1");
        ASSERT_TRUE(play.shown("popup_ingame_shop_container"));
        play.frames(20);
        ZView* gems = play.view("l1_group_gems");
        ASSERT_TRUE(gems && focus_kit::shown_in_tree(gems));
        const RgbaImage with = focus_kit::drawn(*play.root(), *r);
        gems->hidden = true;
        const RgbaImage without = focus_kit::drawn(*play.root(), *r);
        gems->hidden = false;
        EXPECT_GT(focus_kit::changed_round(with, without, play.view("image_bg_gems")->screen_rect(), 0).first, 1000)
            << "the gem total is drawn";
        EXPECT_EQ(focus_kit::changed_round(with, without, at, 0).first, 0) << "the gem total lies over the pause button";
        ASSERT_TRUE(play.store().paused) << "the shop holds the stage";
        play.click(centre);
        EXPECT_TRUE(play.shown("popup_ingame_shop_container")) << "the shop closes by its back button only";
        EXPECT_EQ(play.gui->options_view(), nullptr) << "no options open under the shop";
        EXPECT_TRUE(play.store().paused);
        play.click_view("button_room_back");
        play.frames(2);
        ASSERT_FALSE(play.shown("popup_ingame_shop_container"));
        EXPECT_FALSE(play.store().paused) << "the stage runs again";
        play.click(centre);
        EXPECT_TRUE(play.gui->options_view() && focus_kit::shown_in_tree(play.gui->options_view()));
        EXPECT_TRUE(play.store().paused) << "the pause button pauses";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
