// The item shop over a stage fits the window, 4:3 as 16:9: every view of
// each card lies inside it, and a click on the centre of each card's price
// button buys that card's item.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zq
