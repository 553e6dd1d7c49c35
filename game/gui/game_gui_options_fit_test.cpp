// The pause's desktop options popup over a stage fits the window, 4:3 as
// 16:9: on each page every control lies inside the window and a click on
// the centre of each toggle flips it (options_fit_test_kit.hpp).

#include <gtest/gtest.h>

#include "game/gui/gui_play_test_kit.hpp"
#include "game/gui/options_fit_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TEST(GuiOptionsFit, ThePausePopupFitsA4To3And16To9WindowAndEachToggleTakesAClickOnItsCentre) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuiPlay play(GuiPlayOptions{.level = "level01", .width = w, .height = h});
        TablePtr saved = Table::make();
        OptionsServices& o = play.gui->options_services();
        o.load_settings = [&saved] { return saved; };
        o.save_settings = [&saved](const TablePtr& t) {
            saved = t->deep_copy();
            return true;
        };
        play.click_view("pause_button");
        ASSERT_TRUE(play.gui->options_view());
        options_fit_kit::expect_options_fit(play, w, h, {{"toggle_music", "toggle_sfx"}});
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
