// Keyboard and gamepad focus reach every control of the world map and of
// each window over it, on the program's real map layout with the rooms' and
// the level select's classes: the map's HUD and flags, a stage's level
// select, the difficulty room, every unit room (heroes, towers, powers), the
// upgrades, the encyclopedia, the achievements, the star rewards, and on a
// phone the shop. Each is opened by a click as a player does; then tab, the
// pad's shoulder, the arrows and the d-pad are walked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/app/map_slot_test_kit.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;


void settle(MenuPlay& p) { p.frames(30); }

struct Case {
    const char* name;
    const char* target;
    bool difficulty;  ///< the slot's difficulty was chosen
    std::function<void(MenuPlay&)> open;
    std::size_t at_least;
    bool tutorial = false;  ///< the tower room's tutorial shows
    std::vector<std::string> exempt{};
    /// The shoulders walk every control; on the map itself they step from
    /// flag to flag and the d-pad goes on to the HUD.
    bool shoulders = true;
    /// Changes the slot further before the map opens.
    std::function<void(Table&)> fill{};
};

std::function<void(MenuPlay&)> clicking(std::vector<std::string> ids) {
    return [ids](MenuPlay& p) {
        for (const std::string& id : ids) {
            p.click_view(id);
            settle(p);
        }
    };
}

std::vector<Case> map_cases() {
    return {
        {"the map", "desktop", true, clicking({}), 8, false, {}, false},
        {"the map on a phone", "phone", true, clicking({}), 8, false, {}, false},
        // The first window asks the difficulty first; once answered, the window.
        {"a stage's level select", "desktop", true, clicking({"flag_02", "toggle_difficulty_level_2"}), 4},
        {"a won stage's level select in iron mode", "desktop", true,
         clicking({"flag_01", "toggle_difficulty_level_2", "toggle_level_select_iron"}), 4},
        {"the difficulty room over a first level select", "desktop", false, clicking({"flag_02"}), 3},
        {"the hero room", "desktop", true, clicking({"button_map_heroes"}), 4},
        {"the hero room's skill tree", "desktop", true, clicking({"button_map_heroes", "button_upgrade"}), 3},
        {"the hero room's level bought with gems", "desktop", true,
         clicking({"button_map_heroes", "button_upgrades_lvlup_gems"}), 2},
        {"the tower room's pick of a slot", "desktop", true, clicking({"button_map_towers", "button_roster_crossbows",
                                                                       "button_select"}), 2},
        {"the tower room", "desktop", true, clicking({"button_map_towers"}), 4},
        {"the power room", "desktop", true, clicking({"button_map_powers"}), 4},
        {"the upgrades room", "desktop", true, clicking({"button_map_upgrades"}), 4},
        {"the encyclopedia", "desktop", true, clicking({"button_map_encyclopedia"}), 3},
        {"the encyclopedia's towers", "desktop", true, clicking({"button_map_encyclopedia", "button_tab_towers"}), 3},
        {"the achievements' second page", "desktop", true, clicking({"button_map_achievements", "button_page_02"}), 3},
        {"the difficulty room from the map's options", "desktop", true,
         clicking({"button_map_options", "options_difficulty_button"}), 3},
        {"the achievements", "desktop", true, clicking({"button_map_achievements"}), 3},
        // An earned reward waits: its card's claim button is a stop of its own.
        {"the achievements with a reward to claim", "desktop", true, clicking({"button_map_achievements"}), 4, false,
         {}, true, [](Table& slot) { slot.get("achievements").as_table()->set("COWARD_SPIES", true); }},
        {"the star rewards", "desktop", true, clicking({"group_map_stars"}), 1},
        {"the shop on a phone", "phone", true, clicking({"button_map_shop"}), 3},
        // Its steps go on by return, space and the pad's A wherever the
        // focus is, as by a tap on its overlay.
        {"the tower room's tutorial", "desktop", true, clicking({}), 1, true, {"tutorial_overlay"}},
    };
}

// Each case's map opened on its slot and its window opened as the case says.
void open_case(MenuPlay& p, const Case& c) {
    add_room_classes(p.services);
    add_level_select_classes(p.services);
    map_slot_kit::start_slot(p, c.difficulty, c.tutorial, c.fill);
    p.open<MapScreen>();
    settle(p);
    ASSERT_FALSE(p.shown("claim_rewards_overlay"));
    c.open(p);
}

TEST(MapRoomsFocus, TheKeysAndThePadReachEveryControlOfTheMapAndEveryWindowOverIt) {
    for (const Case& c : map_cases()) {
        SCOPED_TRACE(c.name);
        MenuPlay p(MenuPlayOptions{.target = c.target});
        open_case(p, c);
        if (HasFatalFailure()) return;
        focus_kit::expect_every_control_reached(p, p.options.width, p.options.height, c.exempt, c.at_least,
                                                c.shoulders);
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The same windows drawn with the build's art: wherever tab or the pad's
// shoulder puts the focus (a flag, a card, a thumbnail, a tree node, a
// portrait), the player sees it. The windows are walked by the two in turn;
// on the map itself the shoulders step from flag to flag, so tab walks it.
TEST(MapRoomsFocus, TheFocusCanBeSeenOnEveryControlOfTheMapAndEveryWindowOverIt) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    const std::vector<Case> cases = map_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const char* walk = i % 2 && c.shoulders ? "pad:rightshoulder" : "tab";
        SCOPED_TRACE(std::string(c.name) + ", by " + walk);
        MenuPlay p(MenuPlayOptions{.target = c.target, .renderer = r.get()});
        open_case(p, c);
        if (HasFatalFailure()) return;
        // The tutorial's overlay has no stops of its own: its steps go on by
        // return wherever the focus is. The labels are measured without the
        // program's fonts here, so only the walk above checks the log.
        focus_kit::expect_focus_seen_on_every_control(p, *r, c.exempt.empty() ? c.at_least : 0, 14, 200, walk);
    }
}

}  // namespace
}  // namespace zq
