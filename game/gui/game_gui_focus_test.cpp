// Keyboard and gamepad focus reach every control of the in-game GUI's
// windows on the game's own stage, layouts and art: the pause menu's pages,
// the item shop, and the victory and defeat views. Each is opened as a
// player opens it; then tab, the pad's shoulder, the arrows and the d-pad are
// walked (in a stage the shoulders pick heroes, so they are not walked).
// While the stage plays, the GUI's own focus walks the battlefield's places
// by the arrows and the pad's cross (tested here on two stages) and the HUD
// answers its keys (the number keys, F-keys and shoulders pick powers,
// items and heroes; their tests are in game_gui_powers_test.cpp,
// game_gui_items_test.cpp and game_gui_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::empty_ground;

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

std::vector<Case> gui_cases() {
    return {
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
}

TEST(GuiFocus, TheKeysAndThePadReachEveryControlOfTheStagesGui) {
    for (const Case& c : gui_cases()) {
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

// The same windows drawn with the build's art: the player sees the focus on
// every control tab reaches.
TEST(GuiFocus, TheFocusCanBeSeenOnEveryControlOfTheStagesGui) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    for (const Case& c : gui_cases()) {
        SCOPED_TRACE(c.name);
        GuiPlay play(GuiPlayOptions{.level = "level03", .gui_renderer = r.get()});
        play.frames(60);
        c.open(play);
        if (HasFatalFailure()) return;
        focus_kit::expect_focus_seen_on_every_control(play, *r, c.at_least);
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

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

// Where the GUI's own focus is on the screen: the pointer it shows there.
std::optional<Vec2> field_focus(GuiPlay& play) {
    ZView* p = play.view("mouse_pointer");
    if (!p || p->hidden || !p->parent()) return std::nullopt;
    const Affine t = p->parent()->world_transform();
    return Vec2{t.apply_x(p->pos.x, p->pos.y), t.apply_y(p->pos.x, p->pos.y)};
}

// While the stage plays, the arrows and the pad's cross walk the
// battlefield's places (build spots, towers, heroes, tappable objects) by
// direction; every build spot and hero of the stage is reached from the
// first focus by some walk.
TEST(GuiFocus, TheArrowsAndTheCrossReachEveryBuildSpotAndHeroOfTheStage) {
    for (const char* level : {"level03", "level09"}) {
        SCOPED_TRACE(level);
        GuiPlay play(GuiPlayOptions{.level = level});
        play.frames(60);
        std::vector<std::pair<std::string, Vec2>> targets;
        for (const auto& [id, e] : play.store().entities) {
            if (!e->pos || !in_play(play.store(), e)) continue;
            if ((e->tower && e->tower->holder_id) || (e->hero && e->nav_rally))
                targets.emplace_back(e->template_name.str() + " " + std::to_string(id),
                                     play.screen_of({e->pos->x, e->pos->y}));
        }
        ASSERT_GE(targets.size(), 5u);
        const Vec2 ground = empty_ground(play);
        for (const bool pad : {false, true}) {
            SCOPED_TRACE(pad ? "the cross" : "the arrows");
            const std::vector<std::string> dirs = pad ? std::vector<std::string>{"dpup", "dpdown", "dpleft", "dpright"}
                                                      : std::vector<std::string>{"up", "down", "left", "right"};
            const auto press = [&](const std::string& d) { pad ? play.pad(d) : play.key(d); };
            // Each place found is walked from again: the focus is let go by a
            // click on empty ground, and the walk that found it is pressed again.
            std::vector<std::pair<Vec2, std::vector<std::string>>> found;
            std::deque<std::vector<std::string>> todo{{dirs[0]}};
            while (!todo.empty() && found.size() < 80) {
                const std::vector<std::string> path = todo.front();
                todo.pop_front();
                play.click(ground);
                for (const std::string& d : path) press(d);
                const std::optional<Vec2> at = field_focus(play);
                if (!at) continue;
                const bool known = std::any_of(found.begin(), found.end(), [&](const auto& f) {
                    return std::hypot(f.first.x - at->x, f.first.y - at->y) < 2;
                });
                if (known && path.size() > 1) continue;
                if (!known) found.emplace_back(*at, path);
                for (const std::string& d : dirs) {
                    std::vector<std::string> next = path;
                    next.push_back(d);
                    todo.push_back(std::move(next));
                }
            }
            if (std::getenv("ZQ_FOCUS_LIST")) std::printf("%zu places found, %zu targets\n", found.size(), targets.size());
            std::vector<std::string> missed;
            for (const auto& [name, at] : targets) {
                const bool reached = std::any_of(found.begin(), found.end(), [&](const auto& f) {
                    return std::hypot(f.first.x - at.x, f.first.y - at.y) < 3;
                });
                if (!reached) missed.push_back(name);
            }
            EXPECT_TRUE(missed.empty()) << "not reached: " << focus_kit::joined(missed);
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The battlefield's focus is marked as a control's is: the arrows walk build
// spots, heroes and stage objects, and the focus mark rings each place's
// tap box round the point the focus is on.
TEST(GuiFocus, TheFocusCanBeSeenOnEachPlaceOfTheBattlefield) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    GuiPlay play(GuiPlayOptions{.level = "level03", .gui_renderer = r.get()});
    play.frames(60);
    std::vector<Vec2> places;
    for (const char* key : {"up", "right", "right", "down", "left", "left", "down", "right"}) {
        SCOPED_TRACE(key);
        play.key(key);
        const std::optional<Vec2> at = field_focus(play);
        ZView* pointer = play.view("mouse_pointer");
        ASSERT_TRUE(at && pointer);
        const PixelRect box = pointer->screen_rect();
        EXPECT_TRUE(at->x >= box.x && at->x <= box.x + box.w && at->y >= box.y && at->y <= box.y + box.h)
            << "the mark rings the place the focus is on";
        const RgbaImage with = focus_kit::drawn(*play.root(), *r);
        pointer->hidden = true;
        const RgbaImage without = focus_kit::drawn(*play.root(), *r);
        pointer->hidden = false;
        const auto [changed, all] = focus_kit::changed_round(with, without, box, 14);
        EXPECT_GE(changed, (box.w + box.h) / 2) << "of " << all << " pixels round the place";
        if (std::none_of(places.begin(), places.end(), [&](Vec2 p) { return std::hypot(p.x - at->x, p.y - at->y) < 2; }))
            places.push_back(*at);
    }
    EXPECT_GE(places.size(), 3u) << "the walk went over several places";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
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
