// The windows over the real map (the star reward cards, the rooms, the level
// select, the options and their advanced settings), with the program's room
// and level select classes, opened and closed as a player does: by clicks,
// keys and the pad. An open window is drawn and takes the input; a closed one
// is gone from the drawn frame, and the next key and click reach the map (or
// the window under it).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/screen_test_kit.hpp"
#include "game/rooms/achievements_room.hpp"
#include "game/rooms/claim_reward_view.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// A player who won the first `stages` stages with three stars each, chose a
// difficulty (unless `asked` is false: the first level select asks it), and
// saw the star rewards up to `claimed` stars.
void start_slot(MenuPlay& p, int stages, double claimed, bool asked = true) {
    add_room_classes(p.services);
    add_level_select_classes(p.services);
    const TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    TablePtr levels = Table::make();
    for (int i = 1; i <= stages; ++i) {
        TablePtr r = Table::make();
        r->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
        r->set("stars", 3);
        levels->set(Key(static_cast<double>(i)), Value(r));
    }
    levels->set(Key(static_cast<double>(stages + 1)), Value(Table::make()));
    slot->set("levels", Value(levels));
    slot->set("gems", 0);
    slot->set("difficulty", DIFFICULTY_NORMAL);
    if (Table* progression = slot->get("progression").if_table()) progression->set("last_stars", claimed);
    if (Table* seen = slot->get("seen").if_table()) {
        seen->set("tower_room_tutorial", true);
        if (asked) seen->set("difficulty", true);
    }
    if (Table* a = slot->get("achievements").if_table()) a->set("PERFECT_BEGINNING", true);
    p.storage->save_slot(slot);
}

// The error lines logged. Drawing the frame fits the labels with the tests'
// stand-in font, whose measures are not the game's: its fitting lines are
// left out (the program draws those names without one).
std::vector<std::string> errors(const MenuPlay& p) {
    std::vector<std::string> out = p.lines(LogLevel::error);
    std::erase_if(out, [](const std::string& line) { return line.starts_with("Could not fit label"); });
    return out;
}

// The map on such a slot, settled, with the windows opened that a player's
// clicks on these views open.
MapScreen& open_map(MenuPlay& p, const std::vector<std::string>& clicks, bool asked = true) {
    start_slot(p, 3, 9, asked);
    MapScreen& map = p.open<MapScreen>();
    p.frames(30);
    EXPECT_TRUE(map.popups().empty()) << "nothing is open over the map at first";
    for (const std::string& id : clicks) {
        p.click_view(id);
        p.frames(30);
    }
    return map;
}

ZWindow& root_of(MenuPlay& p) {
    EXPECT_TRUE(p.root());
    return *p.root();
}

Vec2 centre(const ZView& v) {
    const PixelRect r = v.screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

Vec2 screen_centre(const MenuPlay& p) { return {p.options.width / 2.0, p.options.height / 2.0}; }

// Open: the player sees it and a click in the middle of the screen reaches it.
void expect_on_top(MenuPlay& p, ZView& v) {
    EXPECT_GT(screen_kit::drawn_by(root_of(p), v), 0U) << v.id << " is not drawn";
    EXPECT_TRUE(screen_kit::reaches(root_of(p), screen_centre(p), v)) << "a click does not reach " << v.id;
}

// Closed (`v` may be gone with its popup): nothing of it is drawn, a click
// in the middle of the screen passes it by, and tab puts the focus on the
// window under it. With nothing open any more, a click on a stage's flag
// opens that stage's level select.
void expect_gone(MenuPlay& p, MapScreen& map, ZView* v, std::size_t popups_left) {
    p.frames(30);  // the fades end
    ZWindow& root = root_of(p);
    const bool held = root.holds(v);
    if (held) {
        EXPECT_EQ(screen_kit::drawn_by(root, *v), 0U) << "the closed window is still drawn";
        EXPECT_FALSE(screen_kit::reaches(root, screen_centre(p), *v)) << "a click reaches the closed window";
    }
    ASSERT_EQ(map.popups().size(), popups_left);
    p.key("tab");
    ZView* focus = root.focused_view();
    ASSERT_TRUE(focus) << "tab focuses nothing";
    if (held) {
        EXPECT_FALSE(screen_kit::within(focus, *v)) << "the focus is still in the closed window";
    }
    if (popups_left > 0) {
        EXPECT_TRUE(screen_kit::within(focus, *map.popups().back())) << "the focus is not in the window under it";
        return;
    }
    p.click_view("flag_02");
    p.frames(10);
    ZView* select = p.view("level_select_view");
    ASSERT_TRUE(select);
    EXPECT_GT(screen_kit::drawn_by(root, *select), 0U) << "the click on the flag did not reach the map";
}

// The back or close button a window shows.
void click_close_button(MenuPlay& p, ZView& v) {
    for (const char* id : {"button_room_back", "button_close_popup", "button_close"}) {
        ZView* b = v.ci(id);
        bool shown = b != nullptr;
        for (ZView* up = b; up && shown; up = up->parent()) shown = !up->hidden;
        if (!shown) continue;
        const std::optional<Vec2> at = screen_kit::point_reaching(root_of(p), *b);
        ASSERT_TRUE(at) << "no click reaches " << id;
        p.click(*at);
        return;
    }
    ADD_FAILURE() << v.id << " shows no back or close button";
}

struct Closing {
    const char* name;
    std::function<void(MenuPlay&, ZView&)> close;
};

const std::vector<Closing>& closings() {
    static const std::vector<Closing> ways{
        {"its back button", click_close_button},
        {"escape", [](MenuPlay& p, ZView&) { p.key("escape"); }},
        {"the pad's B", [](MenuPlay& p, ZView&) { p.pad("b"); }},
    };
    return ways;
}

struct Window {
    const char* name;
    std::vector<std::string> clicks;  ///< what the player clicks to open it
    std::string id;                   ///< the window's view; empty: the top popup
    std::size_t popups_left = 0;      ///< what stays open under it
};

TEST(MapWindows, EveryWindowOpenedOverTheMapIsGoneOnceClosedAndTheInputIsTheMapsAgain) {
    const Window windows[] = {
        {"the star rewards", {"group_map_stars"}, "progression_room_view"},
        {"the achievements", {"button_map_achievements"}, "achievements_room_view"},
        {"the encyclopedia", {"button_map_encyclopedia"}, "encyclopedia_room_view"},
        {"the hero room", {"button_map_heroes"}, "hero_room_view"},
        {"the tower room", {"button_map_towers"}, "tower_room_view"},
        {"the power room", {"button_map_powers"}, "power_room_view"},
        {"the upgrades room", {"button_map_upgrades"}, "upgrades_room_view"},
        {"the difficulty room", {"button_map_options", "options_difficulty_button"}, "difficulty_room_view"},
        {"a stage's level select", {"flag_02"}, "level_select_view"},
        {"the options", {"button_map_options"}, ""},
        {"the advanced settings", {"button_map_options", "button_advanced_settings"}, "", 1},
    };
    for (const Window& w : windows) {
        for (const Closing& c : closings()) {
            SCOPED_TRACE(std::string(w.name) + " closed by " + c.name);
            MenuPlay p;
            MapScreen& map = open_map(p, w.clicks);
            ZView* v = w.id.empty() ? (map.popups().empty() ? nullptr : map.popups().back()) : p.view(w.id);
            ASSERT_TRUE(v);
            expect_on_top(p, *v);
            c.close(p, *v);
            expect_gone(p, map, v, w.popups_left);
            EXPECT_EQ(errors(p), std::vector<std::string>{});
        }
    }
}

// A window fading out is only a picture: the click that comes right after
// its closing key, before the fade ends, reaches the map beneath.
TEST(MapWindows, AClickRightAfterAWindowClosesReachesTheMapWhileItFades) {
    const Window windows[] = {
        {"the hero room", {"button_map_heroes"}, "hero_room_view"},
        {"the tower room", {"button_map_towers"}, "tower_room_view"},
        {"the achievements", {"button_map_achievements"}, "achievements_room_view"},
        {"the star rewards", {"group_map_stars"}, "progression_room_view"},
        {"the difficulty room", {"button_map_options", "options_difficulty_button"}, "difficulty_room_view"},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        MenuPlay p;
        MapScreen& map = open_map(p, w.clicks);
        ZView* v = p.view(w.id);
        ASSERT_TRUE(v);
        expect_on_top(p, *v);
        p.key("escape");
        p.frames(1);
        EXPECT_GT(screen_kit::drawn_by(root_of(p), *v), 0U) << "the window still fades";
        ASSERT_TRUE(map.popups().empty());
        p.click_view("flag_02");
        p.frames(10);
        ZView* select = p.view("level_select_view");
        ASSERT_TRUE(select);
        EXPECT_GT(screen_kit::drawn_by(root_of(p), *select), 0U) << "the click during the fade was lost";
        EXPECT_EQ(errors(p), std::vector<std::string>{});
    }
}

// The star rewards room hides the map behind it at every window shape: its
// background picture covers the whole window.
TEST(MapWindows, TheStarRewardsRoomsBackgroundCoversTheWholeWindow) {
    for (const PixelSize size : {PixelSize{1280, 800}, PixelSize{1024, 768}, PixelSize{1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        MenuPlay p(MenuPlayOptions{.width = size.w, .height = size.h});
        open_map(p, {"group_map_stars"});
        ZView* room = p.view("progression_room_view");
        ZView* bg = room ? room->ci("image_room_bg") : nullptr;
        ASSERT_TRUE(bg);
        const std::vector<screen_kit::Quad> quads = screen_kit::quads_of(root_of(p), *bg, size);
        ASSERT_FALSE(quads.empty()) << "the background is not drawn";
        const bool covers = std::any_of(quads.begin(), quads.end(), [size](const screen_kit::Quad& q) {
            return q.x0 <= 0 && q.y0 <= 0 && q.x1 >= size.w && q.y1 >= size.h;
        });
        EXPECT_TRUE(covers) << "the picture spans x " << quads.front().x0 << ".." << quads.front().x1 << ", y "
                            << quads.front().y0 << ".." << quads.front().y1;
    }
}

// Return and the pad's A act on a window's default control as soon as it
// opens, with no arrow or tab first: a room's back button, the difficulty
// asked by a stage's first level select (the current one), then that level
// select's FIGHT.
TEST(MapWindows, ReturnAndThePadsAActAtOnceOnANewlyOpenedWindow) {
    for (const char* confirm : {"return", "a"}) {
        SCOPED_TRACE(confirm);
        const auto press = [confirm](MenuPlay& p) {
            if (std::string_view(confirm) == "a") {
                p.pad("a");
            } else {
                p.key(confirm);
            }
        };
        {
            MenuPlay p;
            MapScreen& map = open_map(p, {"button_map_heroes"});
            ZView* room = p.view("hero_room_view");
            ASSERT_TRUE(room);
            expect_on_top(p, *room);
            press(p);
            expect_gone(p, map, room, 0);
        }
        MenuPlay p;
        MapScreen& map = open_map(p, {"flag_02"}, false);
        ZView* difficulty = p.view("difficulty_room_view");
        ASSERT_TRUE(difficulty);
        expect_on_top(p, *difficulty);
        press(p);
        p.frames(30);
        EXPECT_EQ(screen_kit::drawn_by(root_of(p), *difficulty), 0U) << "the difficulty room stays";
        EXPECT_EQ(p.storage->load_slot()->get("difficulty").number_or(0), DIFFICULTY_NORMAL);
        ASSERT_EQ(map.popups().size(), 1U) << "the level select is left";
        press(p);
        ASSERT_TRUE(p.outcome) << "FIGHT was not pressed";
        const Table* out = p.outcome->if_table();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->get("next_item_name").string_or(""), "game");
        EXPECT_EQ(out->get("level_idx").number_or(0), 2);
        EXPECT_EQ(errors(p), std::vector<std::string>{});
    }
}

// Twelve stars reach the campaign's first two star rewards: a tower at 5
// stars and 100 gems at 10. Their cards show one after the other when the
// map opens; each way a player has moves a card on once its reveal is over,
// and after the last one the map is seen and takes the input again. The
// gems are paid once.
TEST(MapWindows, TheStarRewardCardsMoveOnByEveryWayAndTheLastOneLeavesTheMap) {
    const std::vector<Closing> ways{
        {"a click", [](MenuPlay& p, ZView&) { p.click({640, 360}); }},
        {"return", [](MenuPlay& p, ZView&) { p.key("return"); }},
        {"space", [](MenuPlay& p, ZView&) { p.key("space"); }},
        {"the pad's A", [](MenuPlay& p, ZView&) { p.pad("a"); }},
        {"escape", [](MenuPlay& p, ZView&) { p.key("escape"); }},
        {"the pad's B", [](MenuPlay& p, ZView&) { p.pad("b"); }},
    };
    for (const Closing& way : ways) {
        SCOPED_TRACE(way.name);
        MenuPlay p;
        start_slot(p, 4, 0);
        MapScreen& map = p.open<MapScreen>();
        auto* cards = dynamic_cast<ClaimRewardView*>(map.view("claim_rewards_view"));
        ASSERT_TRUE(cards);
        ASSERT_TRUE(cards->current());
        EXPECT_EQ(cards->current()->name, "tower_crossbows");
        expect_on_top(p, *cards);
        // During the reveal the card takes the input and stays.
        way.close(p, *cards);
        ASSERT_TRUE(cards->current());
        EXPECT_EQ(cards->current()->name, "tower_crossbows");
        p.frames(81);
        way.close(p, *cards);
        ASSERT_TRUE(cards->current()) << "the first card closed the view";
        EXPECT_EQ(cards->current()->name, "reward_gems");
        p.frames(5);
        expect_on_top(p, *cards);
        p.frames(81);
        way.close(p, *cards);
        expect_gone(p, map, cards, 0);
        EXPECT_EQ(p.storage->load_slot()->get("gems").number_or(-1), 100);
        EXPECT_EQ(p.storage->load_slot()->get("progression").if_table()->get("last_stars").number_or(0), 10);
        EXPECT_EQ(errors(p), std::vector<std::string>{});
    }
    // The next showing of the map presents nothing and pays nothing.
    MenuPlay p;
    start_slot(p, 4, 10);
    MapScreen& again = p.open<MapScreen>();
    auto* none = dynamic_cast<ClaimRewardView*>(again.view("claim_rewards_view"));
    ASSERT_TRUE(none);
    EXPECT_EQ(screen_kit::drawn_by(root_of(p), *none), 0U);
    EXPECT_TRUE(again.popups().empty());
    EXPECT_EQ(p.storage->load_slot()->get("gems").number_or(-1), 0);
}

// On a phone, whose HUD counts the gems: the claim from the achievements
// room reaches the map's gem counter and the slot file.
TEST(MapWindows, TheHudOpensTheAchievementsRoomWhoseClaimReachesTheGemCounter) {
    MenuPlay p(MenuPlayOptions{.target = "phone"});
    start_slot(p, 1, 3);
    MapScreen& map = p.open<MapScreen>();
    p.frames(30);
    p.click_view("button_map_achievements");
    p.frames(10);
    auto* room = dynamic_cast<AchievementsRoomView*>(map.view("achievements_room_view"));
    ASSERT_TRUE(room);
    expect_on_top(p, *room);
    ZView* claim = nullptr;
    for (AchievementItem* c : room->cards())
        if (c->row().name == "PERFECT_BEGINNING") claim = c->ci("achievement_room_achievement_claim_button");
    ASSERT_TRUE(claim);
    p.click(centre(*claim));
    p.frames(5);
    EXPECT_EQ(p.storage->load_slot()->get("gems"), Value(30));
    const auto* gems = dynamic_cast<const ZLabel*>(map.view("label_map_gems"));
    ASSERT_TRUE(gems);
    EXPECT_EQ(gems->text, "30");
    p.key("escape");
    p.frames(30);
    EXPECT_EQ(screen_kit::drawn_by(root_of(p), *room), 0U);
    EXPECT_TRUE(map.popups().empty());
    EXPECT_EQ(errors(p), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
