// The desktop options popup fits the window it opens in, 4:3 as 16:9, from
// the start screen and from the map: on each page every control lies inside
// the window and a click on the centre of each toggle flips it; at 16:9 it
// keeps the size it is laid out at (options_fit_test_kit.hpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gui/options_fit_test_kit.hpp"
#include "game/menus/map_options_host_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/options_popup.hpp"
#include "game/menus/start_screen.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

using menu_play_kit::MapOptionsHost;

struct Host {
    const char* name;
    void (*open)(MenuPlay&);
};

TEST(OptionsFit, EveryControlOfEachPageLiesInsideA4To3And16To9WindowAndEachToggleTakesAClickOnItsCentre) {
    const Host hosts[] = {
        {"the start screen",
         [](MenuPlay& p) {
             p.open<StartScreen>();
             p.frames(20);
             p.click_view("button_options");
         }},
        {"the map",
         [](MenuPlay& p) {
             ASSERT_TRUE(p.storage->create_slot(1));
             p.storage->set_active_slot(1);
             p.open<MapOptionsHost>();
             p.click_view("button_room_back");
         }},
    };
    const std::vector<std::vector<std::string>> toggles = {
        {"toggle_music", "toggle_sfx"},
        {},
        {},
        {},
        {"toggle_options_large_mouse_pointer", "toggle_options_vsync", "toggle_options_fullscreen"},
    };
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        for (const Host& host : hosts) {
            SCOPED_TRACE(std::string(host.name) + " at " + std::to_string(w) + "x" + std::to_string(h));
            MenuPlay p(MenuPlayOptions{.width = w, .height = h});
            host.open(p);
            if (HasFatalFailure()) return;
            p.frames(20);
            ASSERT_FALSE(p.root()->responder() == nullptr) << "the options are open";
            options_fit_kit::expect_options_fit(p, w, h, toggles);
            EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace zq
