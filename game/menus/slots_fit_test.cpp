// The start screen's slots window, opened by a click on the start button,
// lies whole inside a 768 high window, 4:3 as 16:9: every view of it, its
// shadow and bottom band too.
#include <gtest/gtest.h>

#include "game/gui/focus_test_kit.hpp"
#include "game/gui/window_fit_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/start_screen.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

TEST(SlotsFit, TheSlotsWindowLiesWholeInsideA4To3And16To9Window) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}, {1366, 768}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        MenuPlay p(MenuPlayOptions{.target = "desktop", .width = w, .height = h});
        auto& s = p.open<StartScreen>();
        p.frames(15);
        p.click_view("button_start_desktop");
        p.frames(30);
        ASSERT_EQ(s.stage(), StartScreen::Stage::slots);
        ZView* list = s.view("group_slots_list");
        ASSERT_TRUE(list && focus_kit::shown_in_tree(list));
        const window_fit_kit::Fit fit = window_fit_kit::expect_inside_window(*list, w, h, "the slots window");
        EXPECT_GE(fit.sized, 10) << "the frame, its bands, the title, the three slots and the close button";
        EXPECT_GT(fit.bottom, h * 0.9) << "the window stands low on the screen, below the title";
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

}  // namespace
}  // namespace zq
