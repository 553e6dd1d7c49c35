// Keyboard and gamepad focus reach every control of the menus a player meets
// before the map, on the game's layouts: the consent gate, the start screen,
// its slots window (new, used, a delete asked), the options popup on each of
// its pages (from the start screen and from the map), its advanced settings
// and the language list. Each screen is opened by clicks as a player does,
// then tab, the pad's shoulder, the arrows and the d-pad are walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/kit_views.hpp"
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

void open_wheel(MenuPlay& p, const char* box) {
    p.open<ConsentScreen>();
    settle(p);
    p.click_view(box);
    settle(p);
}

std::vector<Case> menu_cases() {
    return {
        {"the consent gate", "desktop", [](MenuPlay& p) { p.open<ConsentScreen>(); settle(p); }, 3},
        {"the age gate's month wheel", "desktop", [](MenuPlay& p) { open_wheel(p, "button_agemonth"); }, 3},
        {"the age gate's year wheel", "desktop", [](MenuPlay& p) { open_wheel(p, "button_ageyear"); }, 5},
        {"the age gate's question whether to leave", "desktop",
         [](MenuPlay& p) {
             p.open<ConsentScreen>();
             settle(p);
             p.key("escape");
             settle(p);
             ASSERT_TRUE(p.shown("popup_message"));
         },
         2},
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

void collect_labels(ZView& v, std::vector<ZView*>& out) {
    for (const auto& c : v.children()) {
        if (c->hidden) continue;
        if (dynamic_cast<ZLabel*>(c.get())) out.push_back(c.get());
        else collect_labels(*c, out);
    }
}

std::string text_of(const PixelRect& r) {
    return std::to_string(int(r.w)) + "x" + std::to_string(int(r.h)) + " at " + std::to_string(int(r.x)) + "," +
           std::to_string(int(r.y));
}

// Tab walks the screen; on each control the frame with the focus shown is
// compared with the frame without it (what the focus adds: the ring and
// the focused look) and with the frame with the control hidden (the
// control as drawn). What the focus adds surrounds the control as drawn:
// the ring marks the button the player sees, not a box beside it.
void expect_ring_round_every_control(MenuPlay& p, Renderer& r, std::size_t at_least) {
    ZWindow* w = p.root();
    ASSERT_TRUE(w);
    std::vector<std::string> off;
    std::set<const ZView*> seen;
    p.key("tab");
    for (int i = 0; i < 200; ++i) {
        ZView* f = focus_kit::focused_view(p);
        if (!f || !seen.insert(f).second) break;
        // The control's own art: a caption under an icon is no part of what
        // the ring marks.
        std::vector<ZView*> captions;
        collect_labels(*f, captions);
        for (ZView* l : captions) l->hidden = true;
        const RgbaImage with = focus_kit::drawn(*w, r);
        w->focus_view(nullptr);
        const RgbaImage without = focus_kit::drawn(*w, r);
        f->hidden = true;
        const RgbaImage gone = focus_kit::drawn(*w, r);
        f->hidden = false;
        for (ZView* l : captions) l->hidden = false;
        const std::optional<PixelRect> ring = focus_kit::changed_box(with, without), drawn = focus_kit::changed_box(without, gone);
        if (ring && drawn) {
            const double slack = 2;
            const bool surrounds = ring->x <= drawn->x + slack && ring->y <= drawn->y + slack &&
                                   ring->x + ring->w >= drawn->x + drawn->w - slack &&
                                   ring->y + ring->h >= drawn->y + drawn->h - slack;
            if (!surrounds)
                off.push_back(focus_kit::describe(*f) + ": the ring is " + text_of(*ring) + ", the control " +
                              text_of(*drawn));
        }
        w->focus_view(f);
        p.key("tab");
        if (focus_kit::focused_view(p) != f) break;
        p.key("tab");
    }
    EXPECT_GE(seen.size(), at_least);
    EXPECT_TRUE(off.empty()) << "the ring does not surround " << off.size() << " of " << seen.size()
                             << " controls: " << focus_kit::joined(off);
}

// The same screens drawn with the build's art: wherever tab or the pad's
// shoulder puts the focus, the player sees it, round the control it is on.
// The screens are walked by the two in turn (both reach every control, as
// the walks above show).
TEST(MenusFocus, TheFocusCanBeSeenOnEveryControlOfEveryMenuBeforeTheMap) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    const std::vector<Case> cases = menu_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const char* walk = i % 2 ? "pad:rightshoulder" : "tab";
        SCOPED_TRACE(std::string(c.name) + ", by " + walk);
        MenuPlay p(MenuPlayOptions{.target = c.target, .renderer = r.get()});
        c.open(p);
        if (HasFatalFailure()) return;
        focus_kit::expect_focus_seen_on_every_control(p, *r, c.at_least, 14, 200, walk);
        expect_ring_round_every_control(p, *r, c.at_least);
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The options, walked forward by the arrows alone, on each page wherever
// they open (a stage's are walked in game/gui's focus test).
TEST(MenusFocus, DownAndRightWalkEveryControlOfEachOptionsPage) {
    struct Where {
        const char* name;
        void (*open)(MenuPlay&, const char* page);
    };
    for (const Where where : {Where{"the start screen", open_start_options}, Where{"the map", open_map_options}}) {
        for (const char* page : {"button_page_01", "button_page_02", "button_page_03", "button_page_04",
                                 "button_page_05"}) {
            SCOPED_TRACE(std::string(where.name) + ", " + page);
            MenuPlay p(MenuPlayOptions{.target = "desktop"});
            where.open(p, page);
            if (HasFatalFailure()) return;
            focus_kit::expect_down_and_right_reach_every_control(p, p.options.width, p.options.height, 6);
            EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace zq
