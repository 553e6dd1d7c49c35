// The hero and tower rooms on the program's real map, played by clicks and
// keys: an equipped unit never goes into a second slot; with the upgrades
// panel open the keys and the pad stay in the panel, so the points spent are
// the shown hero's and no covered control is pressed; the hero room's level
// and points are those the saved experience and the starting level give.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
    // Escape closes the panel, and the keys reach the room again.
    p.key("escape");
    EXPECT_FALSE(p.shown("group_tower_upgrades"));
    focus_kit::press(p, "tab");
    const ZView* f = focus_kit::focused_view(p);
    ASSERT_TRUE(f);
    EXPECT_FALSE(inside(f, panel));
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
TEST(UnitRoomsInput, TheMapsDotShowsWhileAnEquippedUnitHasAPointToSpend) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.target = "desktop", .renderer = r.get()});
    start_slot(p);
    open_map(p);
    ASSERT_EQ(names_at(p, "heroes", "team"), (std::vector<std::string>{"hero_zudova", "hero_ravazu"}));
    EXPECT_TRUE(p.shown("alert_heroes")) << "the team's first points wait";
    // The dot is drawn over the heroes' button: its pixels go when it hides.
    {
        ZWindow* w = p.root();
        ZView* dot = p.view("alert_heroes");
        ASSERT_TRUE(w && dot);
        const RgbaImage with = focus_kit::drawn(*w, *r);
        dot->hidden = true;
        const RgbaImage without = focus_kit::drawn(*w, *r);
        dot->hidden = false;
        EXPECT_GT(focus_kit::changed_round(with, without, dot->screen_rect(), 0).first, 100) << "the dot is drawn";
    }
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
TEST(UnitRoomsInput, TheLevelUpPopupIsOpaqueOverADimmedRoomAndSaysWhoseLevelItIs) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.target = "desktop", .renderer = r.get()});
    start_slot(p, [](Table& slot) {
        slot.get("heroes").as_table()->get("status").as_table()->get("hero_zudova").as_table()->set("xp", 1500.0);
    });
    open_map(p);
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
TEST(UnitRoomsInput, PickModeDimsTheRoomUnderTheSlotsAndATapBesideThemGivesUp) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.target = "desktop", .renderer = r.get()});
    start_slot(p);
    open_map(p);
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
TEST(UnitRoomsInput, TheAchievementsDotShowsWhileAnEarnedRewardWaitsToBeClaimed) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.target = "desktop", .renderer = r.get()});
    start_slot(p, [](Table& slot) { slot.get("achievements").as_table()->set("COWARD_SPIES", true); });
    open_map(p);
    ZWindow* w = p.root();
    ZView* dot = p.view("alert_achievements");
    ASSERT_TRUE(w && dot);
    ASSERT_TRUE(p.shown("alert_achievements")) << "the earned reward waits";
    const RgbaImage with = focus_kit::drawn(*w, *r);
    dot->hidden = true;
    const RgbaImage without = focus_kit::drawn(*w, *r);
    dot->hidden = false;
    EXPECT_GT(focus_kit::changed_round(with, without, dot->screen_rect(), 0).first, 100) << "the dot is drawn";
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

}  // namespace
}  // namespace zq
