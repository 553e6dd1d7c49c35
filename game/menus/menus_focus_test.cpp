// Keyboard and gamepad focus reach every control of the menus a player meets
// before the map, on the game's layouts: the consent gate, the start screen,
// its slots window (new, used, a delete asked), the options popup on each of
// its pages (from the start screen and from the map), its advanced settings
// and the language list. Each screen is opened by clicks as a player does,
// then tab, the pad's shoulder, the arrows and the d-pad are walked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/menus/consent_screen.hpp"
#include "game/menus/map_options_host_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/options_popup.hpp"
#include "game/menus/start_screen.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

using menu_play_kit::MapOptionsHost;

void settle(MenuPlay& p) { p.frames(20); }

struct Case {
    const char* name;
    const char* target;
    std::function<void(MenuPlay&)> open;
    std::size_t at_least;  ///< controls the screen shows at the least
};

void open_start(MenuPlay& p) {
    p.open<StartScreen>();
    settle(p);
}
void open_slots(MenuPlay& p) {
    ASSERT_TRUE(p.storage->create_slot(2));
    open_start(p);
    p.click_view(p.view("button_start_desktop") ? "button_start_desktop" : "button_start");
    settle(p);
}
void open_start_options(MenuPlay& p, const char* page) {
    open_start(p);
    p.click_view("button_options");
    settle(p);
    if (page) p.click_view(page);
    settle(p);
}
void open_map_options(MenuPlay& p, const char* page) {
    const TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    p.open<MapOptionsHost>();
    p.click_view("button_room_back");
    settle(p);
    if (page) p.click_view(page);
    settle(p);
}

std::vector<Case> menu_cases() {
    return {
        {"the consent gate", "desktop", [](MenuPlay& p) { p.open<ConsentScreen>(); settle(p); }, 3},
        {"the start screen", "desktop", open_start, 3},
        {"the start screen on a phone", "phone", open_start, 2},
        {"the slots window", "desktop", open_slots, 5},
        {"a slot's delete asked", "desktop",
         [](MenuPlay& p) {
             open_slots(p);
             ZView* del = p.view("slot_2") ? p.view("slot_2")->ci("slot_delete_request") : nullptr;
             ASSERT_TRUE(del);
             const PixelRect r = del->screen_rect();
             p.click({r.x + r.w / 2, r.y + r.h / 2});
             settle(p);
         },
         5},
        {"the options, page 1, from the start", "desktop", [](MenuPlay& p) { open_start_options(p, nullptr); }, 5},
        {"the options, page 2, from the start", "desktop", [](MenuPlay& p) { open_start_options(p, "button_page_02"); }, 3},
        {"the options, page 3, from the start", "desktop", [](MenuPlay& p) { open_start_options(p, "button_page_03"); }, 3},
        {"the options, page 4, from the start", "desktop", [](MenuPlay& p) { open_start_options(p, "button_page_04"); }, 3},
        {"the options, page 5, from the start", "desktop", [](MenuPlay& p) { open_start_options(p, "button_page_05"); }, 3},
        {"the options, page 1, on the map", "desktop", [](MenuPlay& p) { open_map_options(p, nullptr); }, 5},
        {"the options, page 2, on the map", "desktop", [](MenuPlay& p) { open_map_options(p, "button_page_02"); }, 3},
        {"the options on a phone's map", "phone", [](MenuPlay& p) { open_map_options(p, nullptr); }, 3},
        {"the advanced settings", "desktop",
         [](MenuPlay& p) {
             p.services.params = Table::make();
             open_map_options(p, nullptr);
             p.click_view("button_advanced_settings");
             settle(p);
         },
         2},
        {"the language list", "desktop",
         [](MenuPlay& p) {
             open_start_options(p, nullptr);
             p.click_view("button_language");
             settle(p);
         },
         5},
    };
}

TEST(MenusFocus, TheKeysAndThePadReachEveryControlOfEveryMenuBeforeTheMap) {
    for (const Case& c : menu_cases()) {
        SCOPED_TRACE(c.name);
        MenuPlay p(MenuPlayOptions{.target = c.target});
        c.open(p);
        if (HasFatalFailure()) return;
        focus_kit::expect_every_control_reached(p, p.options.width, p.options.height, {}, c.at_least);
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The same screens drawn with the build's art: wherever tab puts the focus,
// the player sees it.
TEST(MenusFocus, TheFocusCanBeSeenOnEveryControlOfEveryMenuBeforeTheMap) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    for (const Case& c : menu_cases()) {
        SCOPED_TRACE(c.name);
        MenuPlay p(MenuPlayOptions{.target = c.target, .renderer = r.get()});
        c.open(p);
        if (HasFatalFailure()) return;
        focus_kit::expect_focus_seen_on_every_control(p, *r, c.at_least);
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
