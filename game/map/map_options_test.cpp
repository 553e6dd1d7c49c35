// The options opened on the map, driven by clicks: the buttons that lead
// somewhere else on the map (the difficulty and achievements rooms) and the
// report popup of the support button.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/room_view.hpp"
#include "game/menus/screen_test_kit.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// Brings the kit to the state most tests here start from: slot 1 active, the map open and the
// options as its one popup. The screen returned belongs to the kit, so the reference must not be
// used after the kit is gone.
MapScreen& open_map(MenuPlay& p) {
    // The program's room classes of this layer (the difficulty room's among them).
    add_level_select_classes(p.services);
    TablePtr slot = p.storage->create_slot(1);
    // Difficulty 2 is the one the options caption "Normal"; the difficulty test relies on it
    // before it picks 3, "Veteran".
    slot->set("difficulty", 2);
    p.storage->save_slot(slot, 1);
    p.storage->set_active_slot(1);
    auto& screen = p.open<MapScreen>();
    // The options button is clicked only after the HUD has come in.
    p.play_until([&] { return p.shown("group_map_hud"); }, 10);
    p.click_view("button_map_options");
    EXPECT_EQ(screen.popups().size(), 1u);
    return screen;
}

// A view that is missing or is not a label gives "(none)", so a comparison fails with readable
// text instead of following a null pointer.
std::string caption(MenuPlay& p, std::string_view id) {
    auto* l = dynamic_cast<ZLabel*>(p.view(id));
    return l ? l->text : std::string("(none)");
}

TEST(MapOptions, TheDifficultyButtonOpensTheRoomAndTheOptionsThenNameTheNewChoice) {
    struct Case {
        const char* target;
        const char* button;
    };
    // The two targets reach the same room through buttons with different ids, so each id is tried
    // on its own target.
    for (const Case c : {Case{"desktop", "options_difficulty_button"}, Case{"phone", "button_difficulty"}}) {
        SCOPED_TRACE(c.target);
        MenuPlay p(MenuPlayOptions{.target = c.target});
        MapScreen& screen = open_map(p);
        EXPECT_EQ(caption(p, "label_button_difficulty"), "Normal");
        p.click_view(c.button);
        // The pointer is read again after the choice is made, so the room view has to outlive its
        // closing: it is hidden, not destroyed.
        auto* room = dynamic_cast<RoomView*>(p.view("difficulty_room_view"));
        ASSERT_TRUE(room);
        EXPECT_TRUE(room->is_shown());
        EXPECT_FALSE(p.shown(c.button)) << "the options close for the room";
        p.click_view("toggle_difficulty_level_3");
        // Read back through the storage, which shows that the choice was written to the slot and
        // not just to the caption.
        EXPECT_EQ(p.storage->load_slot()->get("difficulty").number_or(0), 3);
        EXPECT_FALSE(room->is_shown());
        EXPECT_TRUE(screen.popups().empty());
        p.frames(20);  // its fade
        p.click_view("button_map_options");
        EXPECT_EQ(caption(p, "label_button_difficulty"), "Veteran");
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

// Escape and the pad's START show the options over the map and take them
// away again; the map then takes clicks as before.
TEST(MapOptions, EscapeAndThePadsStartShowTheOptionsAndHideThemAgain) {
    struct Case {
        const char* show;
        const char* hide;
    };
    // The pairs show that the input that hides the options need not be the one that showed them:
    // the pad's b closes what START opened, and escape closes what backspace opened.
    for (const Case c : {Case{"escape", "escape"}, Case{"pad:start", "pad:start"}, Case{"pad:start", "pad:b"},
                         Case{"backspace", "escape"}}) {
        SCOPED_TRACE(std::string(c.show) + " then " + c.hide);
        MenuPlay p;
        add_level_select_classes(p.services);
        p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        auto& screen = p.open<MapScreen>();
        p.play_until([&] { return p.shown("group_map_hud"); }, 10);
        // Without this check, a button already drawn before the press would let the first
        // expectation below pass for nothing.
        ASSERT_FALSE(p.shown("button_page_01"));
        // Sends "pad:start" to the pad as "start" and a name without the prefix, such as "escape",
        // to the keyboard. The frames after it give the options time to come or go before they are
        // looked at.
        const auto press = [&](std::string_view k) {
            if (k.starts_with("pad:")) p.pad(k.substr(4));
            else p.key(k);
            p.frames(10);
        };
        press(c.show);
        EXPECT_TRUE(p.shown("button_page_01")) << "the options are drawn";
        EXPECT_EQ(screen.popups().size(), 1u) << "and hold the input";
        press(c.hide);
        EXPECT_FALSE(p.shown("button_page_01")) << "the options are gone";
        EXPECT_TRUE(screen.popups().empty());
        // A popup that stayed on the map unseen could still swallow this click, so it tests more
        // than the empty popup list does.
        p.click_view("button_map_options");
        EXPECT_TRUE(p.shown("button_page_01")) << "the map's own button takes the click again";
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

TEST(MapOptions, TheAchievementsButtonOpensTheAchievementsRoom) {
    MenuPlay p;
    open_map(p);
    p.click_view("button_achievements");
    auto* room = dynamic_cast<RoomView*>(p.view("achievements_room_view"));
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->is_shown());
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

// An under-age player's map shows no achievements: not on the HUD, not
// in the options, not by the keys; a player of age has both buttons.
TEST(MapOptions, AnUnderAgePlayerMeetsNoAchievementsOnTheMap) {
    // The run with a player of age is the control: it shows that the button can be drawn and
    // focused, so its absence in the other run comes from the age rule.
    for (const bool underage : {false, true}) {
        SCOPED_TRACE(underage);
        MenuPlay p;
        // Refuses one feature only: for an under-age player "achievements" gives false and any
        // other name gives true. It is set before the map opens, so the screen is built under the
        // rule.
        p.services.can_show = [underage](std::string_view feature) { return !underage || feature != "achievements"; };
        add_level_select_classes(p.services);
        p.storage->save_slot(p.storage->create_slot(1), 1);
        p.storage->set_active_slot(1);
        p.open<MapScreen>();
        ASSERT_TRUE(p.play_until([&] { return p.shown("group_map_hud"); }, 10));
        p.frames(30);
        // The HUD's view has to exist in both runs; the difference lies in whether it draws
        // anything, so its presence alone would prove nothing.
        ZView* hud_button = p.view("button_map_achievements");
        ASSERT_TRUE(hud_button);
        EXPECT_EQ(screen_kit::drawn_by(*p.root(), *hud_button) > 0, !underage) << "the HUD's button";
        std::vector<std::string> reached;
        // Walks the keyboard focus and notes each stop. The number of steps must be enough to
        // reach the achievements button in the control run; a HUD with many more stops would need
        // more.
        for (int i = 0; i < 20; ++i) {
            p.key("tab");
            reached.push_back(p.focused());
        }
        EXPECT_EQ(std::count(reached.begin(), reached.end(), "button_map_achievements") > 0, !underage)
            << ::testing::PrintToString(reached);
        p.click_view("button_map_options");
        p.frames(15);
        // Unlike the HUD's button, this one may be missing altogether, so the pointer is tested
        // before what it draws is measured.
        ZView* options_button = p.view("button_achievements");
        EXPECT_EQ(options_button && screen_kit::drawn_by(*p.root(), *options_button) > 0, !underage)
            << "the options' button";
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

TEST(MapOptions, TheReportPopupWritesTheChosenKindToTheLogOnOk) {
    struct Case {
        const char* choice;  // none: OK at once
        const char* kind;
    };
    // The last case presses OK without choosing, and the report then carries the kind "other".
    for (const Case c : {Case{"button_reportcrash", "crash"}, Case{"button_reportlostcontent", "lost content"},
                         Case{nullptr, "other"}}) {
        SCOPED_TRACE(c.kind);
        // The support button is on the phone and tablet pages.
        MenuPlay p(MenuPlayOptions{.target = "phone", .capture = LogLevel::info});
        MapScreen& screen = open_map(p);
        p.click_view("button_support");
        ASSERT_TRUE(p.shown("button_reportbug"));
        EXPECT_EQ(caption(p, "label_button_reportcrash"), "Report a crash");
        // The report popup is stacked on the options instead of replacing them: the count goes
        // from 1 to 2 here and returns to 1 after OK.
        EXPECT_EQ(screen.popups().size(), 2u) << "over the options";
        if (c.choice) p.click_view(c.choice);
        p.click_view("button_popup_confirm_ok");
        EXPECT_EQ(screen.popups().size(), 1u) << "back to the options";
        // The report is an info line, so the kit above has to capture from that level.
        const auto info = p.lines(LogLevel::info);
        // The quotes are part of the search, so the kind must stand in the line as a whole quoted
        // value. Both it and "report:" have to be in the same line.
        const std::string want = std::string("\"") + c.kind + "\"";
        EXPECT_TRUE(std::any_of(info.begin(), info.end(), [&](const std::string& l) {
            return l.find("report:") != std::string::npos && l.find(want) != std::string::npos;
        }));
    }
}

}  // namespace
}  // namespace zq
