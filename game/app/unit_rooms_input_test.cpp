// The hero and tower rooms on the program's real map, played by clicks and
// keys: an equipped unit never goes into a second slot; with the upgrades
// panel open the keys and the pad stay in the panel, so the points spent are
// the shown hero's and no covered control is pressed; the hero room's level
// and points are those the saved experience and the starting level give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <tuple>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/platform/program_fonts_test_kit.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/app/map_slot_test_kit.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/rooms/achievements_room.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/room_classes.hpp"
#include "game/rooms/room_test_kit.hpp"
#include "game/rooms/unit_room.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;
using room_test_kit::label_of;

// The map's test slot, the difficulty answered and the tutorial seen.
void start_slot(MenuPlay& p, const std::function<void(Table&)>& fill = {}) {
    map_slot_kit::start_slot(p, true, false, fill);
}

void open_map(MenuPlay& p) {
    add_room_classes(p.services);
    add_level_select_classes(p.services);
    p.open<MapScreen>();
    p.frames(30);
}

std::vector<std::string> names_at(MenuPlay& p, const char* group, const char* list) {
    std::vector<std::string> out;
    const Table* g = p.storage->load_slot()->get(group).if_table();
    const Table* l = g ? g->get(list).if_table() : nullptr;
    for (const Value& v : l ? l->array() : std::vector<Value>{}) out.emplace_back(v.string_or("?"));
    return out;
}

bool inside(const ZView* v, const ZView* layer) {
    for (; v; v = v->parent())
        if (v == layer) return true;
    return false;
}

// The program's map on the test slot, drawn by a pixel renderer, so that a
// test reads what the frame shows. `start_map` starts the slot (changed by
// `fill`) and opens the map; `shot` draws the frame as it stands.
class DrawnMap : public ::testing::Test {
protected:
    void start_map(const std::function<void(Table&)>& fill = {}) {
        p.services.env.fonts = &fonts.db;
        start_slot(p, fill);
        open_map(p);
        ASSERT_TRUE(p.root());
    }
    RgbaImage shot() { return focus_kit::drawn(*p.root(), *r); }
    int drawn_by(ZView& v) { return room_test_kit::drawn_by(*p.root(), *r, v); }
    double filled_share(ZView& row) { return room_test_kit::filled_share(*p.root(), *r, row); }

    // The program's faces, so that every text is fitted as the player sees it.
    ProgramFonts fonts;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p{MenuPlayOptions{.target = "desktop", .renderer = r.get()}};
};

TEST(UnitRoomsInput, SelectOnAnEquippedUnitNeverPutsItInASecondSlot) {
    struct Case {
        const char* hud;
        const char* unit;
        const char* group;
        const char* list;
        const char* second_slot;
    };
    // The desktop's tower room shows its slots as the build ring.
    const Case cases[] = {{"button_map_towers", "archers", "towers", "selected", "button_tower_ring_sel_02"},
                          {"button_map_heroes", "hero_zudova", "heroes", "team", "button_selected_slot_02"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        MenuPlay p(MenuPlayOptions{.target = "desktop"});
        start_slot(p);
        open_map(p);
        const std::vector<std::string> deck = names_at(p, c.group, c.list);
        ASSERT_GE(deck.size(), 2u);
        ASSERT_EQ(deck.front(), c.unit);
        p.click_view(c.hud);
        p.frames(30);
        p.click_view(std::string("button_roster_") + c.unit);
        EXPECT_EQ(label_of(p, "", "label_select"), "SELECTED") << "the button says the unit has its slot";
        p.click_view("button_select");
        p.click_view(c.second_slot);
        EXPECT_EQ(names_at(p, c.group, c.list), deck) << "the deck keeps every unit once";
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(UnitRoomsInput, WithTheUpgradesPanelOpenTheKeysAndThePadStayInItAndSpendTheShownHerosPoints) {
    MenuPlay p(MenuPlayOptions{.target = "desktop"});
    start_slot(p);
    open_map(p);
    p.click_view("button_map_heroes");
    p.frames(30);
    ASSERT_EQ(label_of(p, "", "label_upgrade_points_info"), "POINTS 1");
    p.click_view("button_upgrade");
    p.frames(10);
    const ZView* panel = p.view("group_tower_upgrades");
    ASSERT_TRUE(panel && p.shown("group_tower_upgrades"));
    // Every stop of tab and of the pad's shoulder is the panel's.
    for (const char* step : {"tab", "pad:rightshoulder"}) {
        SCOPED_TRACE(step);
        std::set<const ZView*> stops;
        for (int i = 0; i < 40; ++i) {
            focus_kit::press(p, step);
            const ZView* f = focus_kit::focused_view(p);
            ASSERT_TRUE(f);
            EXPECT_TRUE(inside(f, panel)) << f->id << " lies under the panel";
            stops.insert(f);
        }
        EXPECT_GE(stops.size(), 10u) << "the tree's nodes, its reset and its close";
    }
    // Return on each stop then presses only what the panel shows; the node
    // of the first skill is bought by two presses, with the shown hero's point.
    ZView* node = p.view("button_upgrade_3_5");
    ASSERT_TRUE(node);
    for (int i = 0; i < 40 && focus_kit::focused_view(p) != node; ++i) focus_kit::press(p, "tab");
    ASSERT_EQ(focus_kit::focused_view(p), node);
    p.key("return");
    p.key("return");
    const Table* trees = p.storage->load_slot()->get("upgrades_trees").if_table();
    ASSERT_TRUE(trees);
    const Table* zudova = trees->get("hero_zudova").if_table();
    ASSERT_TRUE(zudova);
    EXPECT_EQ(zudova->length(), 1u);
    EXPECT_EQ(label_of(p, "", "label_upgrade_points"), "POINTS 0");
    EXPECT_TRUE(trees->get("hero_ravazu").is_nil() || trees->get("hero_ravazu").as_table()->length() == 0)
        << "no other hero's tree is touched";
    // Pressing every stop again buys nothing without points and leaves the room as it is.
    for (int i = 0; i < 14; ++i) {
        focus_kit::press(p, "tab");
        const ZView* f = focus_kit::focused_view(p);
        if (!f || f->id == "button_close_upgrades" || f->id == "button_upgrades_reset") continue;
        p.key("return");
    }
    EXPECT_TRUE(p.shown("group_tower_upgrades"));
    EXPECT_EQ(p.storage->load_slot()->get("upgrades_trees").as_table()->get("hero_zudova").as_table()->length(), 1u);
    EXPECT_EQ(names_at(p, "heroes", "team"), (std::vector<std::string>{"hero_zudova", "hero_ravazu"}));
    // Escape closes the panel, and the keys reach the room again, even while
    // the panel is still leaving; a moment later it is gone.
    p.key("escape");
    focus_kit::press(p, "tab");
    const ZView* f = focus_kit::focused_view(p);
    ASSERT_TRUE(f);
    EXPECT_FALSE(inside(f, panel));
    p.frames(10);
    EXPECT_FALSE(p.shown("group_tower_upgrades"));
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(UnitRoomsInput, TheHeroRoomShowsTheLevelAndPointsOfTheSavedExperienceAndTheStartingLevel) {
    struct Case {
        const char* hero;
        double xp;
        const char* level;
        const char* points;
    };
    // Starting levels: Zudova 1, Vizoz 2, Roziz 4, Varovav 5.
    const Case cases[] = {{"hero_zudova", 0, "LEVEL 1", "POINTS 1"},   {"hero_zudova", 4000, "LEVEL 3", "POINTS 4"},
                          {"hero_vizoz", 0, "LEVEL 2", "POINTS 2"},    {"hero_roziz", 500, "LEVEL 4", "POINTS 5"},
                          {"hero_varovav", 0, "LEVEL 5", "POINTS 7"},  {"hero_varovav", 22000, "LEVEL 6", "POINTS 8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hero) + " " + std::to_string(c.xp));
        MenuPlay p(MenuPlayOptions{.target = "desktop"});
        start_slot(p, [&](Table& slot) {
            slot.get("heroes").as_table()->get("status").as_table()->get(c.hero).as_table()->set("xp", c.xp);
        });
        open_map(p);
        p.click_view("button_map_heroes");
        p.frames(30);
        p.click_view(std::string("button_roster_") + c.hero);
        EXPECT_EQ(label_of(p, "", "label_lvl_number"), c.level);
        EXPECT_EQ(label_of(p, "", "label_upgrade_points_info"), c.points);
    }
}

// The map's dot on a room's button shows while an equipped unit of it can
// buy a node: each of the team's heroes has its first point, so the dot
// stays until both are spent by clicks in the room; a power with two
// levels' points lights the powers' dot, a fresh one does not.
TEST_F(DrawnMap, TheMapsDotShowsWhileAnEquippedUnitHasAPointToSpend) {
    start_map();
    ASSERT_EQ(names_at(p, "heroes", "team"), (std::vector<std::string>{"hero_zudova", "hero_ravazu"}));
    EXPECT_TRUE(p.shown("alert_heroes")) << "the team's first points wait";
    // The dot is drawn over the heroes' button: its pixels go when it hides.
    ZView* dot = p.view("alert_heroes");
    ASSERT_TRUE(dot);
    EXPECT_GT(drawn_by(*dot), 100) << "the dot is drawn";
    EXPECT_FALSE(p.shown("alert_powers")) << "a power at its first level has no point";
    const auto spend_first_point = [&](const char* hero) {
        p.click_view(std::string("button_roster_") + hero);
        p.click_view("button_upgrade");
        p.click_view("button_upgrade_3_5");
        p.click_view("button_upgrade_3_5");
        p.key("escape");
    };
    p.click_view("button_map_heroes");
    p.frames(30);
    spend_first_point("hero_zudova");
    p.key("escape");
    p.frames(30);
    EXPECT_TRUE(p.shown("alert_heroes")) << "Ravazu's point still waits";
    p.click_view("button_map_heroes");
    p.frames(30);
    spend_first_point("hero_ravazu");
    p.key("escape");
    p.frames(30);
    EXPECT_FALSE(p.shown("hero_room_view"));
    EXPECT_FALSE(p.shown("alert_heroes")) << "every point of the team is spent";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});

    MenuPlay q(MenuPlayOptions{.target = "desktop"});
    start_slot(q, [](Table& slot) {
        slot.get("powers").as_table()->get("status").as_table()->get("rain_of_fire").as_table()->set("xp", 1500.0);
    });
    open_map(q);
    EXPECT_TRUE(q.shown("alert_powers")) << "a power at level 3 has two points";
}

// The level-up popup, opened by its button, stands on an opaque plate over
// the dimmed room: with the room's panel under it changed, no pixel inside
// the popup changes, and the room round it is drawn far darker than before
// it opened. It says whose level it is: the hero, the level and experience.
TEST_F(DrawnMap, TheLevelUpPopupIsOpaqueOverADimmedRoomAndSaysWhoseLevelItIs) {
    start_map([](Table& slot) {
        slot.get("heroes").as_table()->get("status").as_table()->get("hero_zudova").as_table()->set("xp", 1500.0);
    });
    p.click_view("button_map_heroes");
    p.frames(30);
    ZWindow* w = p.root();
    ASSERT_TRUE(w);
    const auto brightness = [](const RgbaImage& img, const PixelRect& box, bool inside) {
        double sum = 0, n = 0;
        for (int y = 0; y < img.h; y += 3)
            for (int x = 0; x < img.w; x += 3) {
                const bool in = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
                if (in != inside) continue;
                const std::uint8_t* px = img.at(x, y);
                sum += px[0] + px[1] + px[2];
                n += 3;
            }
        return n > 0 ? sum / n : 0;
    };
    const ZView* popup = p.view("group_popup_lvlup_gems");
    ASSERT_TRUE(popup);
    const PixelRect box = popup->screen_rect();
    const RgbaImage before = focus_kit::drawn(*w, *r);
    p.click_view("button_upgrades_lvlup_gems");
    ASSERT_TRUE(p.shown("group_popup_lvlup_gems"));
    p.frames(10);
    const RgbaImage open = focus_kit::drawn(*w, *r);
    EXPECT_LT(brightness(open, box, false), brightness(before, box, false) * 0.3) << "the room round the popup is dimmed";
    // The room's panel under the popup changes; the popup's pixels do not.
    ZView* panel = p.view("group_unit_info");
    ASSERT_TRUE(panel);
    panel->hidden = true;
    const RgbaImage changed = focus_kit::drawn(*w, *r);
    panel->hidden = false;
    std::size_t through = 0;
    const int x0 = static_cast<int>(box.x) + 12, y0 = static_cast<int>(box.y) + 12;
    const int x1 = static_cast<int>(box.x + box.w) - 12, y1 = static_cast<int>(box.y + box.h) - 12;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (std::memcmp(open.at(x, y), changed.at(x, y), 3) != 0) ++through;
    EXPECT_EQ(through, 0u) << "pixels of the room read through the popup";
    EXPECT_EQ(label_of(p, "", "label_name"), "Zudova");
    EXPECT_EQ(label_of(p, "", "label_lvlup_now"), "LEVEL 2   1500 XP");
    const auto* face = dynamic_cast<const ZImageView*>(p.view("image_lvlup_portrait"));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->image_name, "icon_room_hero_zudova");
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// Pick mode is plain to see: after SELECT the room under the slots is
// dimmed while the slots stay bright above it; a tap on the dimmed room
// gives up, the room is bright again and the team is as it was.
TEST_F(DrawnMap, PickModeDimsTheRoomUnderTheSlotsAndATapBesideThemGivesUp) {
    start_map();
    p.click_view("button_map_heroes");
    p.frames(30);
    p.click_view("button_roster_hero_vizoz");
    ZWindow* w = p.root();
    const ZView* roster = p.view("tower_room_towers");
    const ZView* slot = p.view("button_selected_slot_01");
    ASSERT_TRUE(w && roster && slot);
    const auto brightness = [](const RgbaImage& img, const PixelRect& box) {
        double sum = 0, n = 0;
        for (int y = std::max(0, static_cast<int>(box.y)); y < std::min(img.h, static_cast<int>(box.y + box.h)); y += 2)
            for (int x = std::max(0, static_cast<int>(box.x)); x < std::min(img.w, static_cast<int>(box.x + box.w)); x += 2) {
                const std::uint8_t* px = img.at(x, y);
                sum += px[0] + px[1] + px[2];
                n += 3;
            }
        return n > 0 ? sum / n : 0;
    };
    const PixelRect roster_box = roster->screen_rect(), slot_box = slot->screen_rect();
    const RgbaImage before = focus_kit::drawn(*w, *r);
    const std::vector<std::string> team = names_at(p, "heroes", "team");
    p.click_view("button_select");
    const RgbaImage picking = focus_kit::drawn(*w, *r);
    EXPECT_LT(brightness(picking, roster_box), brightness(before, roster_box) * 0.5) << "the room under the slots is dimmed";
    EXPECT_GT(brightness(picking, slot_box), brightness(before, slot_box) * 0.8) << "the slots stay bright";
    p.click({roster_box.x + roster_box.w / 2, roster_box.y + roster_box.h / 2});
    const RgbaImage after = focus_kit::drawn(*w, *r);
    EXPECT_GT(brightness(after, roster_box), brightness(before, roster_box) * 0.9) << "a tap beside the slots gives up";
    EXPECT_EQ(names_at(p, "heroes", "team"), team);
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// An earned achievement whose gems wait lights the achievements button's
// dot, drawn on the map; claimed in the room, the dot is gone.
TEST_F(DrawnMap, TheAchievementsDotShowsWhileAnEarnedRewardWaitsToBeClaimed) {
    start_map([](Table& slot) { slot.get("achievements").as_table()->set("COWARD_SPIES", true); });
    ZView* dot = p.view("alert_achievements");
    ASSERT_TRUE(dot);
    ASSERT_TRUE(p.shown("alert_achievements")) << "the earned reward waits";
    EXPECT_GT(drawn_by(*dot), 100) << "the dot is drawn";
    p.click_view("button_map_achievements");
    p.frames(30);
    ASSERT_TRUE(p.shown("achievements_room_view"));
    const auto* room = dynamic_cast<const AchievementsRoomView*>(p.view("achievements_room_view"));
    ASSERT_TRUE(room);
    const ZView* claim = nullptr;
    for (const AchievementItem* card : room->cards())
        if (card->row().name == "COWARD_SPIES") claim = card->ci("achievement_room_achievement_claim_button");
    ASSERT_TRUE(claim);
    const PixelRect at = claim->screen_rect();
    p.click({at.x + at.w / 2, at.y + at.h / 2});
    p.frames(40);
    const Table* claimed = p.storage->load_slot()->get("achievements_claimed").if_table();
    ASSERT_TRUE(claimed && claimed->length() == 1u);
    p.key("escape");
    p.frames(30);
    EXPECT_FALSE(p.shown("achievements_room_view"));
    EXPECT_FALSE(p.shown("alert_achievements")) << "nothing waits any more";
}


// Each rated stat of the shown unit fills its bar in the drawn frame as far
// as its rating goes (10 fills it), rows in the order damage, health,
// armour, range, cooldown, each with its own icon; a unit shown after
// another fills the rows anew.
TEST_F(DrawnMap, EachStatBarIsDrawnAsFarAsTheShownUnitsRatingGoes) {
    struct Case {
        const char* hud;
        const char* room;
        const char* unit;
        const char* region;
        std::vector<double> ratings;
        std::vector<const char*> stats;
    };
    const Case cases[] = {
        {"button_map_towers", "tower_room_view", "archers", "group_tower_stats", {4, 7, 8}, {"damage", "range", "cooldown"}},
        {"button_map_towers", "tower_room_view", "knights", "group_tower_stats", {1, 7, 4.5}, {"damage", "hp", "armor"}},
        {"button_map_heroes", "hero_room_view", "hero_zudova", "group_hero_stats", {4, 6.5, 5, 3.5}, {"damage", "hp", "armor", "cooldown"}},
        {"button_map_heroes", "hero_room_view", "hero_vizoz", "group_hero_stats", {7.5, 2, 1.5, 1}, {"damage", "hp", "armor", "cooldown"}},
        {"button_map_powers", "power_room_view", "rain_of_fire", "group_power_stats", {6.5, 4.5}, {"damage", "cooldown"}},
        {"button_map_powers", "power_room_view", "royal_edict", "group_power_stats", {8, 5.5}, {"range", "cooldown"}},
    };
    start_map();
    std::string open_room;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        if (open_room != c.hud) {
            if (!open_room.empty()) p.key("escape");
            p.frames(30);
            p.click_view(c.hud);
            p.frames(30);
            open_room = c.hud;
        }
        p.click_view(std::string("button_roster_") + c.unit);
        p.frames(8);  // the bars grow to their ratings
        for (std::size_t i = 0; i < c.ratings.size(); ++i) {
            SCOPED_TRACE(i + 1);
            ZView* row = p.view(c.room)->ci(std::string(c.region) + "_" + two_digits(static_cast<int>(i) + 1));
            ASSERT_TRUE(row && focus_kit::shown_in_tree(row));
            EXPECT_NEAR(filled_share(*row), c.ratings[i] / 10, 0.06);
            // The row's icon says which stat it rates: only that one is drawn.
            for (const char* stat : {"damage", "hp", "armor", "range", "cooldown"}) {
                ZView* icon = row->ci(std::string("image_stat_icon_") + stat);
                ASSERT_TRUE(icon) << stat;
                const bool own = std::string(stat) == c.stats[i];
                EXPECT_EQ(focus_kit::shown_in_tree(icon), own) << stat;
                if (own) {
                    EXPECT_GT(drawn_by(*icon), 100) << "the icon is drawn";
                }
            }
        }
    }
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// A power's kind shows as its name and one icon of its own, drawn; the
// three kinds' icons differ.
TEST_F(DrawnMap, APowersKindShowsItsOwnIconAndName) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"rain_of_fire", "DAMAGE", 1}, {"royal_edict", "UTILITY", 2}, {"reinforcements", "SUMMON", 3}};
    start_map();
    p.click_view("button_map_powers");
    p.frames(30);
    // The sampled pixels' bytes as strings: a set of byte vectors trips a false
    // overread warning in the standard library's comparison.
    std::set<std::string> looks;
    for (const auto& [power, kind, icon] : cases) {
        SCOPED_TRACE(power);
        p.click_view(std::string("button_roster_") + power);
        EXPECT_EQ(label_of(p, "power_room_view", "label_power_type_desc"), kind);
        ZView* room = p.view("power_room_view");
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(focus_kit::shown_in_tree(room->ci("image_power_type_icon_" + std::to_string(i))), i == icon) << i;
        ZView* shown = room->ci("image_power_type_icon_" + std::to_string(icon));
        ASSERT_TRUE(shown);
        EXPECT_GT(drawn_by(*shown), 200) << "the icon is drawn";
        const RgbaImage f = shot();
        const PixelRect b = shown->screen_rect();
        std::vector<std::uint8_t> px;
        for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.h); y += 2)
            for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.w); x += 2) px.insert(px.end(), f.at(x, y), f.at(x, y) + 3);
        looks.insert(std::string(px.begin(), px.end()));
    }
    EXPECT_EQ(looks.size(), 3u) << "each kind has its own picture";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// A unit the player has not opened wears NEW on its roster portrait until
// the room shows it; the slot keeps that, so after a restart it stays
// gone while a hero never shown is still new.
TEST(UnitRoomsInput, NewGoesAfterTheFirstVisitAndStaysGoneAfterARestart) {
    const std::filesystem::path saves = std::filesystem::temp_directory_path() / ("zq6_rooms_new_" + std::to_string(::getpid()));
    std::filesystem::remove_all(saves);
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    const auto new_mark_drawn = [&](MenuPlay& p, const std::string& hero) {
        ZView* portrait = p.view("button_roster_" + hero);
        ZView* mark = portrait ? portrait->ci("image_roster_new") : nullptr;
        EXPECT_TRUE(mark);
        if (!mark || !focus_kit::shown_in_tree(mark)) return false;
        const RgbaImage with = focus_kit::drawn(*p.root(), *r);
        mark->hidden = true;
        const RgbaImage without = focus_kit::drawn(*p.root(), *r);
        mark->hidden = false;
        return focus_kit::changed_round(with, without, mark->screen_rect(), 0).first > 100;
    };
    {
        MenuPlay p(MenuPlayOptions{.target = "desktop", .saves = saves, .renderer = r.get()});
        start_slot(p);
        open_map(p);
        p.click_view("button_map_heroes");
        p.frames(30);
        EXPECT_FALSE(new_mark_drawn(p, "hero_zudova")) << "the hero the room opens on is seen at once";
        EXPECT_TRUE(new_mark_drawn(p, "hero_ravazu"));
        EXPECT_TRUE(new_mark_drawn(p, "hero_vizoz"));
        p.click_view("button_roster_hero_ravazu");
        EXPECT_FALSE(new_mark_drawn(p, "hero_ravazu")) << "shown once, no longer new";
        EXPECT_TRUE(new_mark_drawn(p, "hero_vizoz"));
    }
    {
        MenuPlay p(MenuPlayOptions{.target = "desktop", .saves = saves, .renderer = r.get()});
        p.storage->set_active_slot(1);
        open_map(p);
        p.click_view("button_map_heroes");
        p.frames(30);
        EXPECT_FALSE(new_mark_drawn(p, "hero_ravazu")) << "the slot keeps what was seen";
        EXPECT_TRUE(new_mark_drawn(p, "hero_vizoz"));
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
    std::filesystem::remove_all(saves);
}

// A hero with a point to spend wears the dot on its roster portrait and on
// its equipped slot; spent by clicks in its tree, both dots are gone. The
// tower room, where nothing is bought, shows none.
TEST_F(DrawnMap, ThePointsToSpendDotShowsOnThePortraitAndTheSlotUntilThePointIsSpent) {
    start_map();
    p.click_view("button_map_towers");
    p.frames(30);
    for (const char* tower : {"archers", "knights", "wizard"}) {
        ZView* a = p.view(std::string("button_roster_") + tower)->ci("image_roster_alert");
        EXPECT_FALSE(a && focus_kit::shown_in_tree(a)) << tower;
    }
    p.key("escape");
    p.frames(30);
    p.click_view("button_map_heroes");
    p.frames(30);
    ZView* portrait_dot = p.view("button_roster_hero_zudova")->ci("image_roster_alert");
    ZView* slot_dot = p.view("button_selected_slot_01")->ci("alert_heroes");
    ASSERT_TRUE(portrait_dot && slot_dot);
    EXPECT_GT(drawn_by(*portrait_dot), 80) << "Zudova's first point waits";
    EXPECT_GT(drawn_by(*slot_dot), 80);
    p.click_view("button_upgrade");
    p.click_view("button_upgrade_3_5");
    p.click_view("button_upgrade_3_5");
    p.key("escape");
    p.frames(5);
    EXPECT_FALSE(focus_kit::shown_in_tree(portrait_dot)) << "the point is spent";
    EXPECT_FALSE(focus_kit::shown_in_tree(slot_dot));
    EXPECT_EQ(drawn_by(*portrait_dot), 0);
    ZView* ravazu_dot = p.view("button_roster_hero_ravazu")->ci("image_roster_alert");
    EXPECT_GT(drawn_by(*ravazu_dot), 80) << "Ravazu's point still waits";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// The XP-boost notice shows, drawn, for a unit whose level lags what the
// player's progress expects (less the settings' offset), and not otherwise.
TEST_F(DrawnMap, TheXpBoostNoticeShowsForAUnitBehindThePlayersProgress) {
    // The slot has four stages in its record: a hero is expected at level
    // 4, a power at 2; the offset is 2.
    struct Case {
        const char* hud;
        const char* room;
        const char* unit;
        const char* group;
        double xp;
        bool boost;
    };
    const Case cases[] = {{"button_map_heroes", "hero_room_view", "hero_zudova", "heroes", 0, true},
                          {"button_map_heroes", "hero_room_view", "hero_zudova", "heroes", 4000, false},
                          {"button_map_heroes", "hero_room_view", "hero_varovav", "heroes", 0, false},
                          {"button_map_powers", "power_room_view", "rain_of_fire", "powers", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.xp));
        MenuPlay q(MenuPlayOptions{.target = "desktop", .renderer = r.get()});
        start_slot(q, [&](Table& slot) {
            slot.get(c.group).as_table()->get("status").as_table()->get(c.unit).as_table()->set("xp", c.xp);
        });
        open_map(q);
        q.click_view(c.hud);
        q.frames(30);
        q.click_view(std::string("button_roster_") + c.unit);
        ZView* boost = q.view(c.room)->ci("group_xp_boost");
        ASSERT_TRUE(boost);
        EXPECT_EQ(focus_kit::shown_in_tree(boost), c.boost);
        if (c.boost) {
            const RgbaImage with = focus_kit::drawn(*q.root(), *r);
            boost->hidden = true;
            const RgbaImage without = focus_kit::drawn(*q.root(), *r);
            boost->hidden = false;
            EXPECT_GT(focus_kit::changed_round(with, without, boost->screen_rect(), 0).first, 300);
            EXPECT_EQ(label_of(q, "", "label_xp_boost"), "+XP");
        }
    }
    // Twelve stages won expect a power at level 4: a fresh one lags.
    MenuPlay q(MenuPlayOptions{.target = "desktop", .renderer = r.get()});
    start_slot(q, [](Table& slot) {
        for (double i = 5; i <= 12; ++i) slot.get("levels").as_table()->set(Key(i), Value(Table::make()));
    });
    open_map(q);
    q.click_view("button_map_powers");
    q.frames(30);
    q.click_view("button_roster_rain_of_fire");
    EXPECT_TRUE(focus_kit::shown_in_tree(q.view("power_room_view")->ci("group_xp_boost")));
}

// Over a skill preview the pointer shows its tooltip: the skill's name and
// text, drawn over the row, the arrow at that skill only; the plate keeps
// its bottom edge and grows with the text, whose lines lie on it; leaving
// hides it. A tower shows its four skills; a hero what it bought, each at
// its place (the ultimate's long text on two lines).
TEST_F(DrawnMap, TheSkillPreviewsTooltipShowsTheSkillAtItsPlaceWhileThePointerIsOverIt) {
    start_map([](Table& slot) {
        TablePtr bought = Table::make();
        for (const char* n : {"skill_1", "skill_3", "ulti"}) bought->push(Value(n));
        slot.get("upgrades_trees").as_table()->set("hero_zudova", Value(bought));
    });
    struct Case {
        const char* hud;
        const char* room;
        const char* row;
        const char* unit;
        std::vector<int> places;
    };
    const Case cases[] = {{"button_map_towers", "tower_room_view", "group_tower_skills", "archers", {1, 2, 3, 4}},
                          {"button_map_heroes", "hero_room_view", "group_hero_skills", "hero_zudova", {1, 3, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        p.click_view(c.hud);
        p.frames(30);
        p.click_view(std::string("button_roster_") + c.unit);
        ZView* row = p.view(c.room)->ci(c.row);
        ASSERT_TRUE(row);
        ZView* tip = row->ci("group_skill_tooltip");
        ASSERT_TRUE(tip);
        EXPECT_FALSE(focus_kit::shown_in_tree(tip));
        for (int i = 1; i <= 5; ++i) {
            ZView* b = row->ci("button_upgrade_equipped_slot_" + two_digits(i));
            const bool listed = std::find(c.places.begin(), c.places.end(), i) != c.places.end();
            EXPECT_EQ(b && focus_kit::shown_in_tree(b), listed) << "preview " << i;
        }
        const RgbaImage before = shot();
        double bottom = -1;
        std::vector<double> heights;
        for (int i : c.places) {
            SCOPED_TRACE(i);
            ZView* b = row->ci("button_upgrade_equipped_slot_" + two_digits(i));
            ASSERT_TRUE(b);
            const PixelRect at = b->screen_rect();
            p.move_mouse({at.x + at.w / 2, at.y + at.h / 2});
            p.frames(8);  // it grows in
            ASSERT_TRUE(focus_kit::shown_in_tree(tip));
            for (int a = 1; a <= 5; ++a) {
                ZView* arrow = tip->ci("image_tooltip_arrow_top_" + two_digits(a));
                EXPECT_EQ(arrow && focus_kit::shown_in_tree(arrow), a == i) << "arrow " << a;
            }
            const auto* title = dynamic_cast<const ZLabel*>(tip->ci("label_skill_tooltip_title"));
            auto* desc = dynamic_cast<GGLabel*>(tip->ci("label_skill_tooltip_description"));
            ASSERT_TRUE(title && desc);
            const auto& row_level = gui_play_kit::found<const ZLabel>(b->ci("label_skill_level"), "label_skill_level");
            EXPECT_EQ(title->text, row_level.text);
            EXPECT_FALSE(desc->text.empty());
            EXPECT_EQ(desc->text.find('$'), std::string::npos) << "the balance's values are filled in: " << desc->text;
            const PixelRect plate = tip->ci("image_skill_tooltip_bg")->screen_rect(), text = desc->screen_rect();
            if (bottom < 0) bottom = plate.y + plate.h;
            EXPECT_NEAR(plate.y + plate.h, bottom, 0.5) << "the plate keeps its bottom edge";
            EXPECT_LE(plate.y + plate.h, at.y) << "the plate stands over the row";
            EXPECT_TRUE(text.y >= plate.y && text.y + text.h <= plate.y + plate.h) << "the text's lines lie on the plate";
            EXPECT_GE(text.h, desc->get_wrap_lines().count * desc->get_font_height() - 0.5);
            heights.push_back(plate.h);
            EXPECT_GT(focus_kit::changed_round(before, shot(), plate, 0).first, 2000) << "the tooltip is drawn";
        }
        p.move_mouse({20, 20});
        p.frames(4);  // it fades out
        EXPECT_FALSE(focus_kit::shown_in_tree(tip)) << "leaving the preview hides its tooltip";
        // The keys reach the previews too: the focus on one shows its tooltip.
        ZView* first = row->ci("button_upgrade_equipped_slot_" + two_digits(c.places.front()));
        for (int i = 0; i < 80 && focus_kit::focused_view(p) != first; ++i) focus_kit::press(p, "tab");
        ASSERT_EQ(focus_kit::focused_view(p), first);
        p.frames(1);
        EXPECT_TRUE(focus_kit::shown_in_tree(tip)) << "the focus on a preview shows its tooltip";
        // Moving on, the tooltip follows the focus through the previews and
        // goes when the focus leaves them.
        for (int i = 0; i < 8; ++i) {
            focus_kit::press(p, "tab");
            p.frames(1);
            const ZView* f = focus_kit::focused_view(p);
            if (!f || f->parent() != first->parent()) {
                p.frames(4);  // it fades out
                break;
            }
            const auto& shown_title =
                gui_play_kit::found<const ZLabel>(tip->ci("label_skill_tooltip_title"), "label_skill_tooltip_title");
            const auto& focused_level =
                gui_play_kit::found<const ZLabel>(f->ci("label_skill_level"), "label_skill_level");
            EXPECT_EQ(shown_title.text, focused_level.text);
        }
        EXPECT_FALSE(focus_kit::shown_in_tree(tip)) << "the focus leaving the previews hides it";
        if (std::string(c.unit) == "hero_zudova") {
            EXPECT_GT(heights.back(), heights.front()) << "the ultimate's longer text";
        }
        p.key("escape");
        p.frames(30);
    }
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}


// In every language the game speaks, every hero's description is wrapped
// into its box on the hero room's panel at a readable size, with the
// program's own faces: Chinese and Japanese by their characters, the others
// at their spaces. None is shrunk to a single long line.
TEST(UnitRoomsInput, EveryHerosDescriptionFitsItsBoxAtAReadableSizeInEveryLanguage) {
    constexpr double readable = 15;  // font pixels; the box asks for 22
    const char* const languages[] = {"en", "de", "es", "fr", "ja", "ko", "pt", "ru", "zh-Hans", "zh-Hant"};
    ProgramFonts fonts;
    const std::unique_ptr<Renderer> r = make_software_renderer({1024, 768});
    for (const char* code : languages) {
        SCOPED_TRACE(code);
        MenuPlay p(MenuPlayOptions{.target = "desktop", .width = 1024, .height = 768, .renderer = r.get()});
        std::string why;
        ASSERT_TRUE(p.locale.load_locale(code, &why)) << why;
        p.services.env.text = p.locale.lookup();
        fonts.db.set_locale(code);
        p.services.env.fonts = &fonts.db;
        start_slot(p);
        open_map(p);
        p.click_view("button_map_heroes");
        p.frames(30);
        ZView* room = p.view("hero_room_view");
        ASSERT_TRUE(room && p.shown("hero_room_view"));
        auto* desc = dynamic_cast<GGLabel*>(room->ci("label_description_hero"));
        ASSERT_TRUE(desc);
        const auto* heroes = dynamic_cast<const UnitRoomView*>(room);
        ASSERT_TRUE(heroes);
        for (const std::string& hero : heroes->units()) {
            SCOPED_TRACE(hero);
            // The roster scrolls by the wheel until the hero's portrait is in view.
            ZView* portrait = room->ci("button_roster_" + hero);
            ZView* host = room->ci("tower_room_towers");
            ASSERT_TRUE(portrait && host);
            const PixelRect box = host->screen_rect();
            for (int turn = 0; turn < 40; ++turn) {
                const PixelRect at = portrait->screen_rect();
                if (at.y >= box.y && at.y + at.h <= box.y + box.h) break;
                p.wheel({box.x + box.w / 2, box.y + box.h / 2}, at.y < box.y ? 1 : -1);
            }
            const PixelRect at = portrait->screen_rect();
            p.click({at.x + at.w / 2, at.y + at.h / 2});
            ASSERT_EQ(heroes->unit_shown(), hero);
            // Measured as drawn: the frame fits and breaks the text.
            (void)focus_kit::drawn(*p.root(), *r);
            const GGWrapLines lines = desc->get_wrap_lines();
            const double one_line = desc->get_text_width(desc->text);
            EXPECT_GE(desc->get_fitted_font_size(), readable) << desc->text;
            EXPECT_LE(lines.width, desc->size.x + 0.5) << "a line runs out of the box";
            EXPECT_LE(lines.count * desc->get_font_height() * desc->get_line_height(), desc->size.y + 0.5)
                << "the lines run under the box";
            if (one_line > desc->size.x) {
                EXPECT_GT(lines.count, 1) << "a long text is wrapped, not squeezed";
            }
        }
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
