// The unit rooms on the game's layouts over a small map stand-in: the hero
// room levels a hero with gems and learns a skill on its tree by clicks, and
// the next stage plays that skill and no other; the power room's purchase
// and the tower room's pick mode; trees kept through a new storage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/platform/program_fonts_test_kit.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/screen_test_kit.hpp"
#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/room_classes.hpp"
#include "game/rooms/room_test_kit.hpp"
#include "game/rooms/room_texts_test_kit.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/rooms/rooms_test_screen.hpp"
#include "game/rooms/unit_rooms.hpp"
#include "game/rooms/unit_slot_buttons.hpp"
#include "game/rooms/upgrades_room.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;

// The map's rooms and three buttons that open them, as the map's HUD does.
class RoomsScreen final : public MenuScreen, public MapHost {
public:
    explicit RoomsScreen(MenuServices& s) : MenuScreen(s, "test_unit_rooms", "map") {
        std::string rooms;
        for (const char* r : {"hero", "tower", "power"}) {
            rooms += std::string(" { id = '") + r + "_room_view', class = '" + (r[0] == 'h' ? "Hero" : r[0] == 't' ? "Tower" : "Power") +
                     "RoomView', hidden = true, size = v(ctx.sw, ctx.sh), background_id = 'modal_bg_rooms', content_id = 'group_" + r +
                     "_room', children = { { id = 'group_" + r + "_room', class = 'ZView' } } },";
        }
        zui().add_text("test_unit_rooms",
                       "return { class = 'ZWindow', children = {"
                       " { id = 'modal_bg_rooms', class = 'RoomBackgroundView', hidden = true, size = v(ctx.sw, ctx.sh) },"
                       " { id = 'button_map_heroes', class = 'GG5Button', pos = v(10, 10), size = v(60, 60), default_image_name = 'room_coming_button_back_0001' },"
                       " { id = 'button_map_towers', class = 'GG5Button', pos = v(80, 10), size = v(60, 60), default_image_name = 'room_coming_button_back_0001' },"
                       " { id = 'button_map_powers', class = 'GG5Button', pos = v(150, 10), size = v(60, 60), default_image_name = 'room_coming_button_back_0001' },"
                       " { id = 'button_map_upgrades', class = 'GG5Button', pos = v(220, 10), size = v(60, 60), default_image_name = 'room_coming_button_back_0001' },"
                       " { id = 'upgrades_room_view', class = 'UpgradesRoomView', hidden = true, size = v(ctx.sw, ctx.sh), background_id = 'modal_bg_rooms', content_id = 'group_upgrades_room_container', children = { { id = 'group_upgrades_room_container', class = 'ZView' } } },"
                       + rooms + " } }");
    }
    std::vector<double> gems_shown;
    void show_level(int) override {}
    void start_level(int, int) override {}
    StageDifficulty get_stage_max_difficulty(int) override { return {}; }
    bool is_content_stage_unlocked(std::string_view) override { return true; }
    // As the map does: the unit at that place of the group's selection, the slot saved.
    bool equip_unit(std::string_view group, std::string_view name, int index) override {
        TablePtr slot = services().storage->load_slot();
        Table& g = *slot->get(group).as_table();
        const char* list_key = group == "heroes" ? "team" : "selected";
        TablePtr next = Table::make();
        const Table* old = g.get(list_key).if_table();
        for (const Value& v : old->array())
            if (!(v.is_string() && v.as_string() == name)) next->push(v);
        std::vector<Value> items(next->array().begin(), next->array().end());
        items.insert(items.begin() + std::min<std::size_t>(static_cast<std::size_t>(index) - 1, items.size()), Value(std::string(name)));
        TablePtr out = Table::make();
        for (const Value& v : items) out->push(v);
        g.set(list_key, out);
        return services().storage->save_slot(slot);
    }
    bool is_seen(std::string_view) override { return true; }
    void set_seen(std::string_view) override {}
    void update_gems(double total) override { gems_shown.push_back(total); }
    void show_bars() override {}
    void hide_bars() override {}
    void check_new_units() override {}
    void open_room(std::string_view id) override {
        if (auto* r = dynamic_cast<RoomView*>(view(id))) r->show();
    }
    void hide_room(std::string_view id) override {
        if (auto* r = dynamic_cast<RoomView*>(view(id))) r->hide();
    }
    void room_closed(std::string_view) override {}

protected:
    void built() override {
        on_click("button_map_heroes", [this] { open_room("hero_room_view"); });
        on_click("button_map_towers", [this] { open_room("tower_room_view"); });
        on_click("button_map_powers", [this] { open_room("power_room_view"); });
        on_click("button_map_upgrades", [this] { open_room("upgrades_room_view"); });
    }
};

TablePtr start_slot(MenuPlay& p, double gems) {
    TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    slot->set("gems", gems);
    p.storage->save_slot(slot);
    return slot;
}

std::vector<std::string> bought(MenuPlay& p, const std::string& tree) {
    std::vector<std::string> out;
    const Table* t = p.storage->load_slot()->get("upgrades_trees").as_table()->get(tree).if_table();
    if (t)
        for (const Value& v : t->array()) out.push_back(v.as_string());
    return out;
}

// How many times the room queued `sound` so far.
std::size_t queued(const MenuPlay& p, std::string_view sound) {
    std::size_t n = 0;
    for (const auto& r : p.sounds.requests) n += r.id == sound ? 1 : 0;
    return n;
}

// A fresh slot with `gems`, the map stand-in open and the hero room opened by its button.
void open_hero_room(MenuPlay& p, double gems) {
    add_room_classes(p.services);
    start_slot(p, gems);
    p.open<RoomsScreen>();
    p.click_view("button_map_heroes");
}

// Clicks the roster portrait of `key` in `room`, the wheel first bringing a
// portrait beyond the roster's edges into view.
void click_roster(MenuPlay& p, ZView& room, const std::string& key) {
    const ZView* host = room.ci("tower_room_towers");
    ASSERT_TRUE(host);
    const PixelRect box = host->screen_rect();
    const Vec2 mid{box.x + box.w / 2, box.y + box.h / 2};
    for (int i = 0; i < 30; ++i) {
        const PixelRect r = p.view_at("button_roster_" + key).screen_rect();
        if (r.y + r.h > box.y + box.h + 0.5) {
            p.wheel(mid, -1);
        } else if (r.y < box.y - 0.5) {
            p.wheel(mid, 1);
        } else {
            break;
        }
        p.frames(1);
    }
    p.click_view("button_roster_" + key);
}

TEST(HeroRoom, GemsBuyALevelAndTheTreeTeachesASkillThatTheNextStagePlays) {
    MenuPlay p;
    open_hero_room(p, 500);
    ASSERT_TRUE(p.shown("hero_room_view"));
    auto* room = &p.view_as<HeroRoomView>("hero_room_view");
    ASSERT_EQ(room->unit_shown(), "hero_zudova") << "the room opens on the team's first hero";
    EXPECT_FALSE(p.shown("group_tower_skills")) << "the tower room's parts are hidden";
    // Level 1 has one point; the ultimate and the third skill cost more.
    EXPECT_EQ(room->unit_level("hero_zudova").remaining_points, 1);

    p.click_view("button_upgrades_lvlup_gems");
    ASSERT_TRUE(p.shown("group_popup_lvlup_gems"));
    EXPECT_EQ(p.view_as<ZLabel>("label_lvlup_gems_cost").text, "100") << "1000 xp at 10 xp a gem";
    p.click_view("button_lvlup_gems");
    EXPECT_EQ(queued(p, "GUIBuyLevel"), 1u);
    EXPECT_EQ(p.storage->load_slot()->get("gems"), Value(400.0));
    EXPECT_EQ(room->unit_level("hero_zudova").level, 2);
    EXPECT_EQ(room->unit_level("hero_zudova").remaining_points, 2);
    p.click_view("button_close_popup_gems");

    p.click_view("button_upgrade");
    ASSERT_TRUE(p.shown("group_tower_upgrades"));
    p.click_view("button_upgrade_3_5");  // skill_1: the tooltip first
    EXPECT_TRUE(p.shown("group_tooltip"));
    EXPECT_TRUE(bought(p, "hero_zudova").empty());
    p.click_view("button_upgrade_3_5");  // then the purchase
    EXPECT_EQ(bought(p, "hero_zudova"), std::vector<std::string>{"skill_1"});
    EXPECT_EQ(room->unit_level("hero_zudova").remaining_points, 1);
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();

    // The next stage with that slot: skill_a casts, the others stay off.
    gui_play_kit::GuiPlay play(gui_play_kit::GuiPlayOptions{.level = "level03", .slot = p.storage->load_slot()->deep_copy()});
    const EntityPtr zudova = play.find("hero_zudova");
    ASSERT_TRUE(zudova && zudova->timed_attacks);
    const std::vector<bool> off = {false, true, true, true};
    for (std::size_t i = 0; i < off.size(); ++i) EXPECT_EQ(zudova->timed_attacks->list[i]->disabled, off[i]) << i;
    if (play.play_until([&] { return play.shown("wave_flag"); }, 20)) play.click_view("wave_flag");
    const double start = zudova->timed_attacks->list[0]->ts;
    const bool cast = play.play_until([&] { return zudova->timed_attacks->list[0]->ts != start; }, 150);
    EXPECT_TRUE(cast) << "the learnt skill is used";
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(zudova->timed_attacks->list[i]->disabled) << i;
}

// At the top level every hero pays, by clicks on its tree, the cheapest way
// to the second ultimate, a branch after it and the branch's two steps, and
// has nothing left.
TEST(HeroRoom, EveryHeroAtTheTopLevelBuysTheWayToItsSecondUltimateAndABranch) {
    MenuPlay p;
    add_room_classes(p.services);
    TablePtr slot = start_slot(p, 0);
    Table& heroes = *slot->get("heroes").as_table()->get("status").as_table();
    std::vector<std::string> names;
    heroes.for_each([&](const Key& k, const Value&) { names.push_back(k.string()); });
    for (const std::string& h : names) heroes.get(h).as_table()->set("xp", 72000);
    p.storage->save_slot(slot);
    p.open<RoomsScreen>();
    p.click_view("button_map_heroes");
    auto* room = dynamic_cast<HeroRoomView*>(p.view("hero_room_view"));
    ASSERT_TRUE(room);
    const std::vector<std::string> way = {"skill_2", "skill_3", "skill_2_2", "talent_1", "ulti_2", "branch_a", "branch_a_1", "branch_a_2"};
    const Vec2 roster = p.centre_of("tower_room_towers");
    const std::vector<std::string> all = room->units();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& hero = all[i];
        SCOPED_TRACE(hero);
        // The last rows lie below the roster's box until the wheel brings them up.
        for (int turn = 0; turn < 10; ++turn) p.wheel(roster, i * 2 >= all.size() ? -1 : 1);
        p.play_until([] { return false; }, 1);
        p.click_view("button_roster_" + hero);
        ASSERT_EQ(room->unit_shown(), hero);
        ASSERT_EQ(room->unit_level(hero).level, 10);
        p.click_view("button_upgrade");
        const auto* tree = dynamic_cast<HexTreeView*>(p.view("group_hero_lvl_tree"));
        ASSERT_TRUE(tree);
        for (const std::string& node : way) {
            const ZView* b = tree->node_view(node);
            ASSERT_TRUE(b) << node;
            p.click_view(b->id);  // its tooltip
            p.click_view(b->id);  // bought
        }
        EXPECT_EQ(bought(p, hero), way);
        EXPECT_EQ(room->unit_level(hero).remaining_points, 0);
        p.click_view("button_close_upgrades");
    }
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// The tooltip of a tapped node says what the next tap does or why it
// cannot buy the node: a level-1 hero with its one point spent on skill_1.
TEST(HeroRoom, ANodesTooltipSaysWhyItCannotBeBought) {
    MenuPlay p;
    open_hero_room(p, 0);
    p.click_view("button_upgrade");
    const auto* tree = dynamic_cast<HexTreeView*>(p.view("group_hero_lvl_tree"));
    ASSERT_TRUE(tree);
    const auto tap = [&](const std::string& node) {
        const ZView* b = tree->node_view(node);
        EXPECT_TRUE(b) << node;
        if (b) p.click_view(b->id);
        const auto* l = dynamic_cast<const ZLabel*>(p.view("label_tooltip_state"));
        EXPECT_TRUE(l && p.shown("label_tooltip_state")) << node;
        return l ? l->text : std::string();
    };
    EXPECT_EQ(tap("skill_1"), "Tap again to buy");
    EXPECT_EQ(tap("skill_1"), "Bought");
    struct Case {
        const char* node;
        const char* says;
    };
    const Case cases[] = {{"skill_3", "Costs 2 points, 0 left"},
                          {"ulti", "Buy an upgrade linked to it first"},
                          {"skill_1", "Bought"}};
    for (const Case& c : cases) EXPECT_EQ(tap(c.node), c.says) << c.node;
    tap("skill_3");
    EXPECT_EQ(tap("skill_3"), "Costs 2 points, 0 left") << "a second tap buys nothing";
    EXPECT_EQ(bought(p, "hero_zudova"), std::vector<std::string>{"skill_1"});
}

// Swapping the taken branch for the other one by two taps moves the bought
// steps along: the old branch's steps give their places to the new one's,
// and the tree draws them bought.
TEST(HeroRoom, ASwapOfTheBranchTakesItsBoughtStepsAlong) {
    MenuPlay p;
    add_room_classes(p.services);
    TablePtr slot = start_slot(p, 0);
    slot->get("heroes").as_table()->get("status").as_table()->get("hero_zudova").as_table()->set("xp", 72000);
    p.storage->save_slot(slot);
    p.open<RoomsScreen>();
    p.click_view("button_map_heroes");
    p.click_view("button_upgrade");
    const auto* tree = dynamic_cast<HexTreeView*>(p.view("group_hero_lvl_tree"));
    ASSERT_TRUE(tree);
    const auto tap_twice = [&](const std::string& node) {
        const ZView* b = tree->node_view(node);
        ASSERT_TRUE(b) << node;
        p.click_view(b->id);
        p.click_view(b->id);
    };
    for (const char* node : {"skill_2", "skill_3", "skill_2_2", "talent_1", "ulti_2", "branch_a", "branch_a_1"}) tap_twice(node);
    EXPECT_EQ(tree->node_state("branch_b"), "swap");
    EXPECT_EQ(tree->node_state("branch_b_1"), "unreachable") << "the other branch's steps wait for it";
    tap_twice("branch_b");
    const std::vector<std::string> after = {"skill_2", "skill_3", "skill_2_2", "talent_1", "ulti_2", "branch_b", "branch_b_1"};
    EXPECT_EQ(bought(p, "hero_zudova"), after);
    const auto drawn_bought = [&](const std::string& node) {
        const ZView* b = tree->node_view(node);
        const ZView* mark = b ? b->ci("image_upgrade_bought") : nullptr;
        return mark && !mark->hidden;
    };
    EXPECT_TRUE(drawn_bought("branch_b_1"));
    EXPECT_FALSE(drawn_bought("branch_a_1"));
    EXPECT_FALSE(drawn_bought("branch_b_2"));
    EXPECT_EQ(tree->node_state("branch_b_2"), "available") << "the point of the step moved along is still there for the next";
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// A tampered slot's tree (an unknown node, a repeat, the root, a broken
// id) shows only the real skill, once, in the previews; each shown
// preview's tooltip names a skill, never a raw id.
TEST(HeroRoom, ATamperedTreeShowsOnlyItsRealSkillsInThePreviews) {
    MenuPlay p;
    add_room_classes(p.services);
    TablePtr slot = start_slot(p, 0);
    TablePtr tree = Table::make();
    for (const char* n : {"bogus_node", "skill_1", "skill_1", "origin", "?branch"}) tree->push(Value(std::string(n)));
    slot->get("upgrades_trees").as_table()->set("hero_zudova", tree);
    p.storage->save_slot(slot);
    p.open<RoomsScreen>();
    p.click_view("button_map_heroes");
    p.frames(15);
    p.click_view("button_roster_hero_zudova");
    ZView& row = p.view_at("group_hero_skills");
    std::vector<std::string> titles;
    for (int i = 1; i <= 5; ++i) {
        ZView* b = row.ci("button_upgrade_equipped_slot_0" + std::to_string(i));
        ASSERT_TRUE(b);
        if (!rooms_test::shown_in(p.root(), b)) continue;
        const PixelRect at = b->screen_rect();
        p.move_mouse({at.x + at.w / 2, at.y + at.h / 2});
        p.frames(12, 1.0 / 60);
        titles.push_back(rooms_test::label_text(&row, "label_skill_tooltip_title"));
    }
    ASSERT_EQ(titles.size(), 1u) << "one real skill, shown once";
    for (const std::string& t : titles)
        for (const char* raw : {"bogus_node", "skill_1", "origin", "?branch", "hero_zudova"})
            EXPECT_EQ(t.find(raw), std::string::npos) << t;
    EXPECT_FALSE(titles.front().empty());
    // The log names the two nodes the tree lacks, and nothing else.
    for (const std::string& l : p.lines(LogLevel::error))
        EXPECT_TRUE(l.find("bogus_node") != std::string::npos || l.find("?branch") != std::string::npos) << l;
}

// Every hero's room text is its own: no two heroes share a description.
TEST(HeroRoom, EachHerosTextIsItsOwn) {
    MenuPlay p;
    open_hero_room(p, 0);
    p.frames(15);
    auto* room = dynamic_cast<HeroRoomView*>(p.view("hero_room_view"));
    ASSERT_TRUE(room);
    std::map<std::string, std::string> by_text;
    for (const std::string& hero : room->units()) {
        click_roster(p, *room, hero);
        ASSERT_EQ(room->unit_shown(), hero);
        const std::string text = rooms_test::label_text(room, "label_description_hero");
        EXPECT_GT(text.size(), 40u) << hero;
        const auto [it, fresh] = by_text.emplace(text, hero);
        EXPECT_TRUE(fresh) << hero << " reads as " << it->second << ": " << text;
    }
    EXPECT_GE(by_text.size(), 15u);
}

TEST(HeroRoom, ItsSoundsPlayAndTheShownHerosPortraitsFlashAndStayMarked) {
    MenuPlay p;
    open_hero_room(p, 0);
    ASSERT_TRUE(p.shown("hero_room_view"));
    p.frames(30);
    const ZView* big = p.view("image_portrait_big");
    ASSERT_TRUE(big);
    struct Step {
        const char* click;
        const char* sound;
    };
    const Step steps[] = {{"button_roster_hero_vizoz", "GUIHeroScroll"},
                          {"button_select", "GUIButtonCommon"},
                          {"button_selected_slot_01", "GUIHeroTowerSelect"},
                          {"button_selected_slot_02", "GUIHeroScroll"},
                          {"button_upgrade", "GUIButtonCommon"},
                          {"button_upgrades_reset", "GUIResetUpgrade"},
                          {"button_close_upgrades", "GUIButtonOut"}};
    for (const Step& s : steps) {
        const std::size_t before = queued(p, s.sound);
        p.click_view(s.click);
        EXPECT_EQ(queued(p, s.sound), before + 1) << s.click;
    }
    // Showing a hero flashes his big portrait and his roster portrait white, a short while.
    p.click_view("button_roster_hero_ravazu");
    const ZView* small = p.view_at("button_roster_hero_ravazu").ci("image_portrait");
    EXPECT_GT(big->color("tint").value_or(Color{}).r, 255);
    EXPECT_GT(small->color("tint").value_or(Color{}).r, 255);
    p.frames(30);
    EXPECT_EQ(big->color("tint").value_or(Color{}), Color{});
    EXPECT_EQ(small->color("tint").value_or(Color{}), Color{});
    // The shown hero's portrait stays highlighted in the roster, no other.
    EXPECT_FALSE(p.view_at("button_roster_hero_ravazu").ci("image_portrait_small_selected_highlight")->hidden);
    EXPECT_TRUE(p.view_at("button_roster_hero_vizoz").ci("image_portrait_small_selected_highlight")->hidden);
    const std::size_t before = queued(p, "GUIButtonOut");
    p.key("escape");
    EXPECT_FALSE(p.view_as<RoomView>("hero_room_view").is_shown());
    EXPECT_EQ(queued(p, "GUIButtonOut"), before + 1);
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// Fifteen heroes are more rows than the roster's panel holds.
TEST(HeroRoom, TheRosterScrollsByWheelDragAndTheFocusKeepsItsPortraitInView) {
    MenuPlay p;
    open_hero_room(p, 0);
    p.frames(30);
    auto* strip = dynamic_cast<RoomStrip*>(p.view("tower_room_towers_slider"));
    const ZView* host = p.view("tower_room_towers");
    ASSERT_TRUE(strip && host);
    ASSERT_LT(strip->min(), 0) << "the roster is longer than its panel";
    const PixelRect box = host->screen_rect();
    const Vec2 mid{box.x + box.w / 2, box.y + box.h / 2};
    p.wheel(mid, -1);
    EXPECT_LT(strip->offset(), 0) << "the wheel scrolls it";
    p.wheel(mid, 1);
    EXPECT_EQ(strip->offset(), 0);
    p.drag(mid, {mid.x, mid.y - 200});
    p.frames(60);
    EXPECT_LT(strip->offset(), 0) << "a drag scrolls it";
    EXPECT_GE(strip->offset(), strip->min()) << "and it settles within its ends";
    p.wheel(mid, 1);
    p.wheel(mid, 1);
    p.wheel(mid, 1);
    p.wheel(mid, 1);
    p.wheel(mid, 1);
    ASSERT_EQ(strip->offset(), 0);
    // Tab walks the focus through the portraits, the arrows down their
    // column; each focused one is in view.
    bool below_reached = false;
    for (int i = 0; i < 40; ++i) {
        p.key(i < 2 ? "tab" : i < 8 ? "down" : i < 14 ? "up" : "tab");
        p.frames(1);
        const ZView* f = p.view(p.focused());
        if (!f || f->parent() != strip) continue;
        const PixelRect r = f->screen_rect();
        EXPECT_GE(r.y, box.y - 0.5) << f->id;
        EXPECT_LE(r.y + r.h, box.y + box.h + 0.5) << f->id;
        below_reached = below_reached || f->pos.y + f->size.y > host->size.y;
    }
    EXPECT_TRUE(below_reached) << "the focus reached a portrait the panel did not show at first";
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

TEST(PowerRoom, ATreeNodeBoughtAndSwappedAndKeptThroughANewStorage) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zq6-rooms-trees";
    std::filesystem::remove_all(folder);
    {
        MenuPlay p(menu_play_kit::MenuPlayOptions{.saves = folder});
        add_room_classes(p.services);
        TablePtr slot = start_slot(p, 0);
        slot->get("powers").as_table()->get("status").as_table()->get("reinforcements").as_table()->set("xp", 1500.0);
        p.storage->save_slot(slot);  // level 3: two points
        p.open<RoomsScreen>();
        p.click_view("button_map_powers");
        auto* room = &p.view_as<PowerRoomView>("power_room_view");
        ASSERT_EQ(room->unit_shown(), "reinforcements");
        EXPECT_EQ(room->unit_level("reinforcements").remaining_points, 2);
        p.click_view("button_upgrade");
        for (int i = 0; i < 2; ++i) p.click_view("button_upgrade_5_5");  // l2a
        EXPECT_EQ(bought(p, "power_reinforcements"), std::vector<std::string>{"l2a"});
        // The other choice of the decision is shown swappable; two taps swap it in.
        const auto* tree = dynamic_cast<HexTreeView*>(p.view("group_power_lvl_tree"));
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->node_state("l2b"), "swap");
        EXPECT_EQ(tree->node_state("l3"), "available");
        for (int i = 0; i < 2; ++i) p.click_view("button_upgrade_5_9");
        EXPECT_EQ(bought(p, "power_reinforcements"), std::vector<std::string>{"l2b"});
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    }
    MenuPlay again(menu_play_kit::MenuPlayOptions{.saves = folder});
    again.storage->set_active_slot(1);
    EXPECT_EQ(bought(again, "power_reinforcements"), std::vector<std::string>{"l2b"});
    std::filesystem::remove_all(folder);
}

// Each power's info panel names its kind as its launcher gives it, in the
// player's language.
TEST(PowerRoom, EveryPowersTypeLineNamesItsKind) {
    MenuPlay p;
    p.services.templates = &room_test_kit::game_templates();
    add_room_classes(p.services);
    const TablePtr slot = start_slot(p, 0);
    p.open<RoomsScreen>();
    p.click_view("button_map_powers");
    auto* room = dynamic_cast<PowerRoomView*>(p.view("power_room_view"));
    ASSERT_TRUE(room);
    const std::map<std::string, std::string> types = {
        {"aspect_of_sol", "SUMMON"},      {"knight_patrol", "SUMMON"},   {"musketeers", "SUMMON"},
        {"reinforcements", "SUMMON"},     {"rain_of_fire", "DAMAGE"},    {"roravi", "DAMAGE"},
        {"soaring_shop", "DAMAGE"},       {"thunder_zapper", "DAMAGE"},  {"regeneration_circle", "UTILITY"},
        {"royal_edict", "UTILITY"},       {"sheepmorph", "UTILITY"},     {"teleportation_sigil", "UTILITY"},
        {"wintersongs_wrath", "UTILITY"}};
    std::vector<std::string> keys;
    slot->get("powers").as_table()->get("status").as_table()->for_each([&](const Key& k, const Value&) {
        keys.push_back(k.string());
    });
    EXPECT_EQ(keys.size(), types.size());
    // From the last to the first, so that no line is the one left by the power before.
    std::ranges::sort(keys, std::greater<>());
    for (const std::string& key : keys) {
        click_roster(p, *room, key);
        ASSERT_EQ(room->unit_shown(), key);
        const auto type = types.find(key);
        ASSERT_TRUE(p.shown("label_power_type_desc")) << key;
        EXPECT_EQ(room_test_kit::label_of(p, "power_room_view", "label_power_type_desc"),
                  type == types.end() ? "?" : type->second)
            << key;
    }
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// Each room's roster shows every unit by its own face, the one the level
// select's roster shows, and the big portrait follows the unit clicked.
TEST(UnitRooms, EveryRosterPortraitShowsItsOwnUnitAndTheBigOneTheUnitShown) {
    struct Case {
        const char* button;
        const char* room;
        const char* group;
        const char* prefix;  // of the room icon's name before the unit's key
        const char* big;     // of the big portrait's
    };
    const Case cases[] = {{"button_map_heroes", "hero_room_view", "heroes", "icon_room_", "room_portrait_big_"},
                          {"button_map_towers", "tower_room_view", "towers", "icon_room_tower_", "room_portrait_big_tower_"},
                          {"button_map_powers", "power_room_view", "powers", "icon_room_power_", "room_portrait_big_power_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        MenuPlay p;
        add_room_classes(p.services);
        const TablePtr slot = start_slot(p, 0);
        p.open<RoomsScreen>();
        p.click_view(c.button);
        ASSERT_TRUE(p.shown(c.room));
        std::vector<std::string> keys;
        slot->get(c.group).as_table()->get("status").as_table()->for_each([&](const Key& k, const Value&) {
            keys.push_back(k.string());
        });
        ASSERT_GE(keys.size(), 3u);
        for (const std::string& key : keys) {
            const ZView* b = p.view("button_roster_" + key);
            ASSERT_TRUE(b) << key;
            const auto* face = dynamic_cast<const ZImageView*>(b->ci("image_portrait"));
            ASSERT_TRUE(face) << key;
            EXPECT_EQ(face->image_name, c.prefix + key);
        }
        p.click_view("button_roster_" + keys[1]);
        const auto* big = dynamic_cast<const ZImageView*>(p.view("image_portrait_big"));
        ASSERT_TRUE(big);
        EXPECT_EQ(big->image_name, c.big + keys[1]);
    }
}

// Each tower's info panel names its four skills and its type, the family
// whose global upgrades reach it.
TEST(TowerRoom, EveryTowersFourSkillsAndItsTypeShowTheirOwnNames) {
    MenuPlay p;
    add_room_classes(p.services);
    const TablePtr slot = start_slot(p, 0);
    p.open<RoomsScreen>();
    p.click_view("button_map_towers");
    std::vector<std::string> keys;
    slot->get("towers").as_table()->get("status").as_table()->for_each([&](const Key& k, const Value&) {
        keys.push_back(k.string());
    });
    ASSERT_GE(keys.size(), 10u);
    const std::regex stand_in(R"(Skill [A-D]|.*_TITLE|)");
    auto* room = dynamic_cast<TowerRoomView*>(p.view("tower_room_view"));
    ASSERT_TRUE(room);
    for (const std::string& key : keys) {
        click_roster(p, *room, key);
        ASSERT_EQ(room->unit_shown(), key);
        for (int i = 1; i <= 4; ++i) {
            const auto* l = dynamic_cast<const ZLabel*>(
                p.view_at("group_tower_skills").ci("button_upgrade_equipped_slot_0" + std::to_string(i))->ci("label_skill_level"));
            ASSERT_TRUE(l) << key;
            EXPECT_FALSE(std::regex_match(l->text, stand_in)) << key << "'s skill " << i << " reads \"" << l->text << "\"";
        }
        const std::map<std::string, std::string> types = {
            {"archers", "Marksman"}, {"ranger", "Marksman"}, {"sniper", "Marksman"}, {"crossbows", "Marksman"},
            {"owl", "Marksman"}, {"knights", "Barracks"}, {"elven_barrack", "Barracks"}, {"wildcat", "Barracks"},
            {"miners", "Barracks"}, {"tree", "Barracks"}, {"wizard", "Mage"}, {"sunray_master", "Mage"},
            {"light_priestess", "Mage"}, {"forger", "Mage"}, {"catapult", "Artillery"}, {"culverine", "Artillery"},
            {"alchemist", "Artillery"}};
        const auto type = types.find(key);
        const auto* line = dynamic_cast<const ZLabel*>(p.view("label_tower_type"));
        ASSERT_TRUE(line && p.shown("label_tower_type")) << key;
        EXPECT_EQ(line->text, type == types.end() ? "?" : type->second) << key;
    }
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// A fresh slot's map in the language `code`, with the room of `button` open.
void open_in_language(MenuPlay& p, const char* code, const char* button) {
    std::string why;
    ASSERT_TRUE(p.locale.load_locale(code, &why)) << why;
    p.services.env.text = p.locale.lookup();
    add_room_classes(p.services);
    start_slot(p, 0);
    p.open<RoomsScreen>();
    p.click_view(button);
}

// In every language the game speaks, the tooltip of each of every tower's
// four skills, opened by the pointer over its preview, shows a title and a
// description in words, never a text key.
TEST(TowerRoom, EverySkillTooltipReadsAsWordsInEveryLanguage) {
    for (const char* code : room_texts_kit::k_languages) {
        SCOPED_TRACE(code);
        MenuPlay p;
        open_in_language(p, code, "button_map_towers");
        auto* room = dynamic_cast<TowerRoomView*>(p.view("tower_room_view"));
        ASSERT_TRUE(room);
        ZView& row = p.view_at("group_tower_skills");
        ZView& tip = gui_play_kit::found(row.ci("group_skill_tooltip"), "group_skill_tooltip");
        auto* title = dynamic_cast<const ZLabel*>(tip.ci("label_skill_tooltip_title"));
        auto* body = dynamic_cast<const ZLabel*>(tip.ci("label_skill_tooltip_description"));
        ASSERT_TRUE(title && body);
        ASSERT_GE(room->units().size(), 17u);
        for (const std::string& tower : room->units()) {
            click_roster(p, *room, tower);
            ASSERT_EQ(room->unit_shown(), tower);
            for (int i = 1; i <= 4; ++i) {
                const PixelRect at = p.view_at("group_tower_skills").ci("button_upgrade_equipped_slot_0" + std::to_string(i))->screen_rect();
                p.move_mouse({at.x + at.w / 2, at.y + at.h / 2});
                p.frames(18, 1.0 / 60);
                EXPECT_TRUE(focus_kit::shown_in_tree(&tip)) << tower << " skill " << i;
                for (const ZLabel* l : {title, body}) {
                    EXPECT_FALSE(l->text.empty()) << tower << " skill " << i;
                    EXPECT_FALSE(room_texts_kit::is_text_key(l->text)) << tower << "'s skill " << i << " reads \"" << l->text << "\"";
                }
                p.move_mouse({5, 400});
                p.frames(6, 1.0 / 60);
            }
        }
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// In every language, each hero's page in the hero room, its panel and its
// skill previews, reads in words.
TEST(HeroRoom, EveryHerosPageReadsAsWordsInEveryLanguage) {
    for (const char* code : room_texts_kit::k_languages) {
        SCOPED_TRACE(code);
        MenuPlay p;
        open_in_language(p, code, "button_map_heroes");
        auto* room = dynamic_cast<HeroRoomView*>(p.view("hero_room_view"));
        ASSERT_TRUE(room);
        std::set<std::string> raw;
        for (const std::string& hero : room->units()) {
            click_roster(p, *room, hero);
            ASSERT_EQ(room->unit_shown(), hero);
            std::vector<std::string> texts;
            room_texts_kit::shown_texts(*room, texts);
            for (const std::string& t : texts)
                if (room_texts_kit::is_text_key(t)) raw.insert(hero + ": " + t);
        }
        EXPECT_EQ(raw, std::set<std::string>{});
    }
}

TEST(TowerRoom, PickModeEquipsTheShownTowerIntoTheTappedSlot) {
    MenuPlay p;
    add_room_classes(p.services);
    start_slot(p, 0);
    p.open<RoomsScreen>();
    p.click_view("button_map_towers");
    auto* room = dynamic_cast<TowerRoomView*>(p.view("tower_room_view"));
    ASSERT_TRUE(room && room->is_shown());
    EXPECT_FALSE(p.shown("button_upgrades_lvlup_gems")) << "towers have no levels";
    p.click_view("button_roster_catapult");
    EXPECT_EQ(room->unit_shown(), "catapult");
    // Its four skill previews show the encyclopedia's pictures of its skills
    // (it has no tree of its own), the archers' those of their tree's nodes.
    const auto preview = [&](int i) {
        return dynamic_cast<const ZImageView*>(
            p.view_at("group_tower_skills").ci("button_upgrade_equipped_slot_0" + std::to_string(i))->ci("image_equipped_icon"));
    };
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(preview(i)->image_name, "room_encyclopedia_image_skill_catapult_000" + std::to_string(i));
    const ZView& slot = gui_play_kit::found(p.view_at("group_tower_skills").ci("button_upgrade_equipped_slot_01"),
                                            "button_upgrade_equipped_slot_01");
    EXPECT_EQ(gui_play_kit::found<const ZLabel>(slot.ci("label_skill_level"), "label_skill_level").text, "Tar Pot");
    p.click_view("button_roster_archers");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(preview(i)->image_name, std::string("upgrade_tower_archers_skill_") + static_cast<char>('a' + i - 1));
    p.click_view("button_roster_crossbows");
    p.click_view("button_select");
    EXPECT_TRUE(room->picking());
    p.click_view("button_selected_slot_02");
    EXPECT_FALSE(room->picking());
    EXPECT_EQ(room->selection().at(1), "crossbows");
    // A tower has no upgrades of its own to open: it buys its skills in the stage.
    p.click_view("button_roster_archers");
    EXPECT_FALSE(p.shown("button_upgrade"));
    EXPECT_FALSE(p.shown("group_tower_lvl_tree"));
    p.key("escape");
    EXPECT_FALSE(room->is_shown());
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

TEST(UpgradesRoom, CampaignWinsAllowPointsSpentOnTheFamiliesTreesAndAResetGivesThemBack) {
    MenuPlay p;
    add_room_classes(p.services);
    TablePtr slot = start_slot(p, 0);
    TablePtr levels = Table::make();
    // Stages 1 to 3 won in the campaign; stage 20, a content update's, gives no allowance.
    for (double stage : {1.0, 2.0, 3.0, 20.0}) {
        TablePtr won = Table::make();
        won->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
        levels->set(Key(stage), won);
    }
    slot->set("levels", levels);
    p.storage->save_slot(slot);
    p.open<RoomsScreen>();
    p.click_view("button_map_upgrades");
    auto* room = dynamic_cast<UpgradesRoomView*>(p.view("upgrades_room_view"));
    ASSERT_TRUE(room && room->is_shown());
    EXPECT_EQ(room->available_points(), 4) << "stage 3's allowance";
    // The barracks' first node at (1, 7), the first tree's: tooltip, then purchase.
    p.click_view("button_upgrade_1_7");
    p.click_view("button_upgrade_1_7");
    EXPECT_EQ(bought(p, "barracks"), std::vector<std::string>{"l1"});
    EXPECT_EQ(room->available_points(), 3);
    EXPECT_EQ(p.view_as<ZLabel>("label_upgrades").text, "POINTS 3");
    p.click_view("button_upgrades_reset");
    EXPECT_TRUE(bought(p, "barracks").empty());
    EXPECT_EQ(room->available_points(), 4);
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// The info panel drawn by a pixel renderer: the room opened by its HUD
// button on the stand-in map, the frame read as the player sees it.
class DrawnPanel : public ::testing::Test {
protected:
    void open(const char* hud, const std::function<void(Table&)>& fill = {}) {
        p.services.env.fonts = &fonts.db;
        add_room_classes(p.services);
        TablePtr slot = start_slot(p, 0);
        if (fill) fill(*slot);
        p.storage->save_slot(slot);
        p.open<RoomsScreen>();
        p.click_view(hud);
        p.frames(30);
    }
    RgbaImage shot() { return focus_kit::drawn(*p.root(), *r); }
    int drawn_by(ZView& v) { return room_test_kit::drawn_by(*p.root(), *r, v); }
    double filled_share(ZView& row) { return room_test_kit::filled_share(*p.root(), *r, row); }
    /// The drawn pixels of a box, as bytes, to tell pictures apart.
    std::string picture(const PixelRect& b) {
        const RgbaImage f = shot();
        std::string px;
        for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.h); y += 2)
            for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.w); x += 2)
                px.append(reinterpret_cast<const char*>(f.at(x, y)), 3);
        return px;
    }

    // The program's faces, so that every text is fitted as the player sees it.
    ProgramFonts fonts;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p{menu_play_kit::MenuPlayOptions{.target = "desktop", .renderer = r.get()}};
};

// A unit shown fills each bar from where it stood, not at once: in the
// frames of the first 0.2 s the drawn fill grows, then rests at the rating.
TEST_F(DrawnPanel, EachStatBarGrowsToItsRatingOverAFifthOfASecond) {
    struct Case {
        const char* hud;
        const char* room;
        const char* unit;
        const char* row;
        double rating;
    };
    const Case cases[] = {
        {"button_map_towers", "tower_room_view", "catapult", "group_tower_stats_01", 7},
        {"button_map_heroes", "hero_room_view", "hero_vizoz", "group_hero_stats_01", 7.5},
        {"button_map_powers", "power_room_view", "rain_of_fire", "group_power_stats_01", 6.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        open(c.hud);
        ZView* row = p.view_at(c.room).ci(c.row);
        ASSERT_TRUE(row);
        // Another unit first, whose bars have settled; then this one.
        p.click_view(std::string("button_roster_") + c.unit);
        std::vector<double> shares;
        for (int i = 0; i < 14; ++i) {
            shares.push_back(filled_share(*row));
            p.frames(1, 1.0 / 60);
        }
        const double end = shares.back();
        EXPECT_NEAR(end, c.rating / 10, 0.06) << "it ends at its rating";
        EXPECT_GT(std::abs(shares.front() - end), 0.08) << "the first frame does not show it full";
        // Each frame is nearer the end than the one before, until it rests.
        int moved = 0;
        for (std::size_t i = 1; i < shares.size(); ++i) {
            EXPECT_LE(std::abs(shares[i] - end), std::abs(shares[i - 1] - end) + 0.01) << i;
            moved += std::abs(shares[i] - shares[i - 1]) > 0.005 ? 1 : 0;
        }
        EXPECT_GE(moved, 5) << "it moves over several frames";
        p.frames(30, 1.0 / 60);
        EXPECT_NEAR(filled_share(*row), end, 0.01) << "and rests there";
        p.key("escape");
        p.frames(30);
    }
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// Each place of a hero's or a power's skill row shows its bought skill or,
// where none is, an empty slot drawn in its place; a click on an empty slot
// opens the tree that fills it.
TEST_F(DrawnPanel, AnEmptySkillSlotIsDrawnWhereNoSkillIsBoughtAndOpensTheTree) {
    struct Case {
        const char* hud;
        const char* room;
        const char* menu;
        const char* tree;
        const char* unit;
        std::vector<int> filled;
    };
    const Case cases[] = {
        {"button_map_heroes", "hero_room_view", "hero", "group_hero_lvl_tree", "hero_zudova", {1, 3}},
        {"button_map_powers", "power_room_view", "power", "group_power_lvl_tree", "reinforcements", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        open(c.hud, [](Table& slot) {
            TablePtr bought = Table::make();
            for (const char* n : {"skill_1", "skill_3"}) bought->push(Value(n));
            slot.get("upgrades_trees").as_table()->set("hero_zudova", Value(bought));
        });
        ZView& room = p.view_at(c.room);
        ZView* stats = room.ci(std::string("group_") + c.menu + "_stats");
        ZView* row = room.ci(std::string("group_") + c.menu + "_skills");
        ASSERT_TRUE(stats && row);
        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE(i);
            ZView* empty = stats->ci("button_upgrade_slot_" + two_digits(i));
            ZView* preview = row->ci("button_upgrade_equipped_slot_" + two_digits(i));
            ASSERT_TRUE(empty && preview);
            const bool bought = std::find(c.filled.begin(), c.filled.end(), i) != c.filled.end();
            EXPECT_EQ(focus_kit::shown_in_tree(preview), bought);
            EXPECT_EQ(focus_kit::shown_in_tree(empty), !bought);
            // The empty slot lies where the skill would stand.
            const PixelRect a = empty->screen_rect(), b = preview->screen_rect();
            EXPECT_NEAR(a.x, b.x, 1);
            EXPECT_NEAR(a.y, b.y, 1);
            EXPECT_NEAR(a.w, b.w, 1);
            if (!bought) {
                EXPECT_GT(drawn_by(*empty), 1500) << "the empty slot is drawn";
            }
        }
        const int first_empty = c.filled.empty() ? 1 : 2;
        ZView* tree = room.ci(c.tree);
        ASSERT_TRUE(tree);
        EXPECT_FALSE(focus_kit::shown_in_tree(tree));
        const PixelRect at = stats->ci("button_upgrade_slot_" + two_digits(first_empty))->screen_rect();
        p.click({at.x + at.w / 2, at.y + at.h / 2});
        p.frames(30);
        EXPECT_TRUE(focus_kit::shown_in_tree(tree)) << "the click on an empty slot opens the tree";
        p.key("escape");
        p.key("escape");
        p.frames(30);
    }
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// The damage row's icon tells the kind of damage the balance gives the
// unit's attack: a magic, a true and a physical one each wear their own
// picture; a tower's kind shows its own icon beside its name.
TEST_F(DrawnPanel, TheDamageIconAndTheTowerTypeIconShowTheUnitsKind) {
    struct Case {
        const char* hud;
        const char* room;
        const char* unit;
        const char* row;
        const char* icon;
    };
    const Case cases[] = {
        {"button_map_towers", "tower_room_view", "archers", "group_tower_stats_01", "damage"},
        {"button_map_towers", "tower_room_view", "wizard", "group_tower_stats_01", "magic_damage"},
        {"button_map_towers", "tower_room_view", "alchemist", "group_tower_stats_01", "true_damage"},
        {"button_map_heroes", "hero_room_view", "hero_vizoz", "group_hero_stats_01", "damage"},
        {"button_map_heroes", "hero_room_view", "hero_ravazu", "group_hero_stats_01", "magic_damage"},
    };
    // Each room's damage pictures, by kind.
    std::map<std::string, std::map<std::string, std::string>> looks;
    std::string room_open;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        if (room_open != c.hud) {
            if (!room_open.empty()) {
                p.key("escape");
                p.frames(30);
                p.click_view(c.hud);
                p.frames(30);
            } else {
                open(c.hud);
            }
            room_open = c.hud;
        }
        ZView& room = p.view_at(c.room);
        click_roster(p, room, c.unit);
        p.frames(10);
        ZView* row = room.ci(c.row);
        ASSERT_TRUE(row);
        for (const char* kind : {"damage", "magic_damage", "true_damage"}) {
            ZView* icon = row->ci(std::string("image_stat_icon_") + kind);
            ASSERT_TRUE(icon) << kind;
            EXPECT_EQ(focus_kit::shown_in_tree(icon), std::string(kind) == c.icon) << kind;
        }
        ZView& shown = gui_play_kit::found(row->ci(std::string("image_stat_icon_") + c.icon), c.icon);
        EXPECT_GT(drawn_by(shown), 100) << "the icon is drawn";
        const std::string drawn = picture(shown.screen_rect());
        const auto [it, fresh] = looks[c.room].emplace(c.icon, drawn);
        EXPECT_TRUE(fresh || it->second == drawn) << "one kind, one picture";
    }
    for (const auto& [room, kinds] : looks) {
        std::set<std::string> pictures;
        for (const auto& [kind, drawn] : kinds) pictures.insert(drawn);
        EXPECT_EQ(pictures.size(), kinds.size()) << room << ": each kind of damage looks different";
    }
    EXPECT_EQ(looks["tower_room_view"].size(), 3u);

    // The tower's kind: one icon of four, drawn, each its own picture.
    p.key("escape");
    p.frames(30);
    p.click_view("button_map_towers");
    p.frames(30);
    ZView& room = p.view_at("tower_room_view");
    const std::pair<const char*, int> kinds[] = {{"archers", 1}, {"knights", 2}, {"catapult", 3}, {"wizard", 4}};
    std::set<std::string> type_looks;
    for (const auto& [tower, icon] : kinds) {
        SCOPED_TRACE(tower);
        click_roster(p, room, tower);
        p.frames(2);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(focus_kit::shown_in_tree(room.ci("image_tower_type_icon_" + std::to_string(i))), i == icon) << i;
        ZView& shown = gui_play_kit::found(room.ci("image_tower_type_icon_" + std::to_string(icon)), "type icon");
        EXPECT_GT(drawn_by(shown), 80) << "the type icon is drawn";
        type_looks.insert(picture(shown.screen_rect()));
    }
    EXPECT_EQ(type_looks.size(), 4u) << "each kind has its own picture";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// A skill's tooltip comes in from a smaller, fainter look to its full size
// in about a quarter of a second, and goes by fading out in a tenth: the
// frames in between show it part way.
TEST_F(DrawnPanel, TheSkillTooltipGrowsInAndFadesOut) {
    open("button_map_towers");
    ZView& room = p.view_at("tower_room_view");
    ZView* row = room.ci("group_tower_skills");
    ASSERT_TRUE(row);
    ZView& tip = gui_play_kit::found(row->ci("group_skill_tooltip"), "group_skill_tooltip");
    ZView& plate = gui_play_kit::found(tip.ci("image_skill_tooltip_bg"), "image_skill_tooltip_bg");
    const PixelRect at = row->ci("button_upgrade_equipped_slot_02")->screen_rect();
    const RgbaImage none = shot();
    p.move_mouse({at.x + at.w / 2, at.y + at.h / 2});
    // Its first frame: smaller and fainter than at rest.
    const PixelRect first = plate.screen_rect();
    const double first_alpha = tip.alpha;
    EXPECT_TRUE(focus_kit::shown_in_tree(&tip));
    p.frames(18, 1.0 / 60);
    const PixelRect rest = plate.screen_rect();
    EXPECT_LT(first.w, rest.w * 0.95) << "it grows";
    EXPECT_GT(first.w, rest.w * 0.7);
    EXPECT_LT(first_alpha, 0.95);
    EXPECT_DOUBLE_EQ(tip.alpha, 1);
    // At rest its plate's bottom edge stands where the layout puts it, over the row.
    EXPECT_LE(rest.y + rest.h, at.y);
    const int full = focus_kit::changed_round(none, shot(), rest, 0).first;
    EXPECT_GT(full, 2000) << "the tooltip is drawn";
    // Leaving: a frame later it still shows, fainter; a tenth of a second on it is gone.
    p.move_mouse({20, 20});
    EXPECT_TRUE(focus_kit::shown_in_tree(&tip)) << "it fades, not vanishes";
    EXPECT_LT(tip.alpha, 1);
    p.frames(6, 1.0 / 60);
    EXPECT_FALSE(focus_kit::shown_in_tree(&tip));
    EXPECT_LT(focus_kit::changed_round(none, shot(), rest, 0).first, full / 20) << "nothing of it is left drawn";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// Opening a room plays its timeline: the window fades in over its first
// frames while the regions come a short way into place (the roster from
// the right, the info panel and buttons from above, the slots from the
// left); the upgrades panel grows in over the room, which stays; closing
// sends everything back, and the closed room is gone from the frame with
// the map's buttons under it taking the clicks again.
TEST(UnitRoomMotion, TheRoomAndItsUpgradesPanelComeInAndLeaveAsTheirKeyframesSay) {
    MenuPlay p;
    add_room_classes(p.services);
    start_slot(p, 0);
    p.open<RoomsScreen>();
    ZView& room = p.view_at("hero_room_view");
    const auto part = [&room](const char* id) { return [&room, id] { return room.ci(id); }; };
    // A click on the map's button, read before the screen's next update.
    const PixelRect hud = p.view_at("button_map_heroes").screen_rect();
    const Vec2 at{hud.x + hud.w / 2, hud.y + hud.h / 2};
    p.screen_input().mousemoved(at.x, at.y, 0, 0, false);
    p.screen_input().mousepressed(at.x, at.y, 1, false);
    p.screen_input().mousereleased(at.x, at.y, 1, false);
    ASSERT_TRUE(dynamic_cast<RoomView&>(room).is_shown());
    // Where each region rests: the opening's last keyframe.
    const ZView* timeline = room.ci("timeline_tower_room");
    const auto rest = [&](const char* id) {
        const std::optional<Vec2> end = sequence_end_pos(timeline, id, "anim_in");
        EXPECT_TRUE(end) << id;
        return end.value_or(Vec2{});
    };
    const Vec2 roster = rest("group_tower_roster"), info = rest("group_unit_info"), slots = rest("group_selected_towers");
    ZView& window = gui_play_kit::found(room.ci("l12_room_desktop_bg"), "l12_room_desktop_bg");
    const double window_first = window.alpha;
    rooms_test::expect_comes_in(p, {{"the roster", part("group_tower_roster"), false, roster.x + 20, roster.x},
                                    {"the info panel", part("group_unit_info"), true, info.y - 20, info.y},
                                    {"the buttons", part("group_room_buttons"), true, rest("group_room_buttons").y - 20,
                                     rest("group_room_buttons").y},
                                    {"the slots", part("group_selected_towers"), false, slots.x - 20, slots.x}},
                                6.0 / 30);
    EXPECT_LT(window_first, 0.7) << "the window fades in";
    EXPECT_DOUBLE_EQ(window.alpha, 1);

    // The panel grows in from 94.4 hundredths of its size, fading in; the room stays in view.
    ZView& panel = gui_play_kit::found(room.ci("group_tower_upgrades"), "group_tower_upgrades");
    p.click_view("button_upgrade");
    p.frames(1, 1.0 / 60);
    EXPECT_LT(panel.alpha, 0.5);
    EXPECT_LT(panel.scale.x, 0.98);
    EXPECT_GT(panel.scale.x, 0.94);
    p.frames(4, 1.0 / 60);
    EXPECT_GT(panel.alpha, 0.2);
    EXPECT_LT(panel.alpha, 1);
    p.frames(12, 1.0 / 60);
    EXPECT_DOUBLE_EQ(panel.alpha, 1);
    EXPECT_DOUBLE_EQ(panel.scale.x, 1);
    EXPECT_DOUBLE_EQ(room.ci("group_unit_info")->alpha, 1) << "the room stays under the panel";
    // Closed, it shrinks and fades where it stands and is hidden at its end;
    // the room's own button takes the click again.
    p.click_view("button_close_upgrades");
    p.frames(2, 1.0 / 60);
    EXPECT_TRUE(rooms_test::shown_in(&room, &panel)) << "it leaves, it does not vanish";
    EXPECT_LT(panel.alpha, 1);
    EXPECT_LT(panel.scale.x, 1);
    p.frames(12, 1.0 / 60);
    EXPECT_FALSE(rooms_test::shown_in(&room, &panel));
    EXPECT_DOUBLE_EQ(room.ci("group_unit_info")->alpha, 1);
    p.click_view("button_upgrade");
    EXPECT_TRUE(rooms_test::shown_in(&room, &panel)) << "the room takes the clicks again";
    p.frames(20, 1.0 / 60);
    p.click_view("button_close_upgrades");
    p.frames(20, 1.0 / 60);

    // Closing: the regions go back the way they came and fade; the window
    // holds, then fades over the last frames.
    EXPECT_GT(screen_kit::drawn_by(*p.root(), room), 0U);
    p.key("escape");
    p.frames(2, 1.0 / 60);
    EXPECT_GT(room.ci("group_tower_roster")->pos.x, roster.x + 1) << "the roster goes right";
    EXPECT_LT(room.ci("group_unit_info")->pos.y, info.y - 1) << "the info panel rises";
    EXPECT_LT(room.ci("group_selected_towers")->pos.x, slots.x - 1) << "the slots go left";
    EXPECT_LT(room.ci("group_tower_roster")->alpha, 1);
    EXPECT_DOUBLE_EQ(window.alpha, 1) << "the window holds at first";
    p.frames(5, 1.0 / 60);
    EXPECT_LT(window.alpha, 1) << "then fades";
    p.frames(30, 1.0 / 60);
    EXPECT_EQ(screen_kit::drawn_by(*p.root(), room), 0U) << "the closed room is gone from the frame";
    p.click_view("button_map_towers");
    EXPECT_TRUE(dynamic_cast<RoomView&>(p.view_at("tower_room_view")).is_shown()) << "the map's button under it takes the click";
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// The equipped slots show their units' faces, the shown unit's slot its
// frame, a lagging unit's slot its +XP badge; in pick mode every slot
// swings (the drawn slot changes from frame to frame) and, the pick made,
// stands straight again.
TEST_F(DrawnPanel, TheSlotsShowTheirUnitsAndShakeWhileTheRoomWaitsForAPick) {
    open("button_map_heroes", [](Table& slot) {
        // Four stages won expect a hero at level 4: a fresh Zudova lags.
        for (double i = 1; i <= 4; ++i) slot.get("levels").as_table()->set(Key(i), Value(Table::make()));
    });
    ZView& room = p.view_at("hero_room_view");
    const auto slot = [&](int i) -> ZView& {
        const std::string id = "button_selected_slot_0" + std::to_string(i);
        return gui_play_kit::found(room.ci(id), id);
    };
    const auto part = [&](int i, const char* id) -> ZView& { return gui_play_kit::found(slot(i).ci(id), id); };
    // Two heroes, two faces; the first is shown.
    EXPECT_NE(picture(slot(1).screen_rect()), picture(slot(2).screen_rect())) << "each slot shows its own unit";
    EXPECT_GT(drawn_by(part(1, "image_tower_icon")), 500);
    EXPECT_GT(drawn_by(part(1, "frame_selected")), 100) << "the shown unit's slot wears the frame";
    EXPECT_FALSE(focus_kit::shown_in_tree(&part(2, "frame_selected")));
    EXPECT_GT(drawn_by(part(1, "group_xp_small_portrait")), 100) << "Zudova lags: her slot wears +XP";
    p.click_view("button_roster_hero_ravazu");
    EXPECT_FALSE(focus_kit::shown_in_tree(&part(1, "frame_selected")));
    EXPECT_GT(drawn_by(part(2, "frame_selected")), 100) << "the frame follows the unit shown";
    // Pick mode with a hero of no slot.
    p.click_view("button_roster_hero_vizoz");
    const PixelRect box = slot(1).screen_rect();
    const PixelRect wide{box.x - 4, box.y - 4, box.w + 8, box.h + 8};
    const std::string still = picture(wide);
    p.click_view("button_select");
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        p.frames(1, 1.0 / 60);
        seen.insert(picture(wide));
        EXPECT_LE(std::abs(slot(1).r), UnitSelectionSlotButton::k_rot_amp + 1e-12);
    }
    EXPECT_GE(seen.size(), 4u) << "the slot swings from frame to frame";
    p.click_view("button_selected_slot_01");
    EXPECT_DOUBLE_EQ(slot(1).r, 0) << "the pick made, it stands straight";
    EXPECT_DOUBLE_EQ(slot(2).r, 0);
    p.frames(3, 1.0 / 60);
    EXPECT_EQ(picture(wide).size(), still.size());
    EXPECT_NE(picture(wide), still) << "Vizoz's face is in the slot now";
    EXPECT_EQ(p.storage->load_slot()->get("heroes").as_table()->get("team").as_table()->get(1).string_or(""),
              "hero_vizoz");
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// The pointer over a skill preview puts its selection frame on it and off
// the one before; leaving the row takes it off.
TEST_F(DrawnPanel, OneSkillPreviewAtATimeWearsItsSelectionFrame) {
    open("button_map_towers");
    ZView& row = gui_play_kit::found(p.view_at("tower_room_view").ci("group_tower_skills"), "group_tower_skills");
    const auto frame = [&](int i) -> ZView& {
        ZView* b = row.ci("button_upgrade_equipped_slot_0" + std::to_string(i));
        return gui_play_kit::found(b ? b->ci("frame_selected") : nullptr, "frame_selected");
    };
    const auto over = [&](int i) {
        const PixelRect at = row.ci("button_upgrade_equipped_slot_0" + std::to_string(i))->screen_rect();
        p.move_mouse({at.x + at.w / 2, at.y + at.h / 2});
        p.frames(12, 1.0 / 60);
    };
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(focus_kit::shown_in_tree(&frame(i))) << i;
    over(1);
    EXPECT_GT(drawn_by(frame(1)), 200);
    over(3);
    EXPECT_FALSE(focus_kit::shown_in_tree(&frame(1))) << "the first lets go";
    EXPECT_GT(drawn_by(frame(3)), 200);
    p.move_mouse({20, 20});
    p.frames(12, 1.0 / 60);
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(focus_kit::shown_in_tree(&frame(i))) << i;
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// Every unit room layout builds in every target's context and holds each id
// the room classes look up.
TEST(UnitRoomLayouts, BuildInEveryContextWithEveryIdTheRoomsAskFor) {
    struct Layout {
        const char* name;
        std::vector<std::string> ids;
    };
    std::vector<std::string> room_ids = {
        "label_item_name", "button_close_popup", "button_room_back", "tower_room_towers", "label_unit_name",
        "label_description", "label_description_hero", "label_power_description", "group_name_lvl_xp",
        "label_lvl_number", "label_xp", "image_xp_bar", "label_tower_type", "group_tower_skills", "group_hero_skills",
        "group_power_skills", "group_tower_type", "group_power_type", "label_upgrade_points_info", "button_select",
        "button_upgrade", "button_upgrades_lvlup_gems", "label_gems", "group_tower_upgrades", "label_upgrade_points",
        "button_upgrades_reset", "button_close_upgrades", "group_hero_lvl_tree", "group_power_lvl_tree", "group_tower_lvl_tree",
        "hero_room_tutorial_focus_circle_step_1", "hero_room_tutorial_focus_circle_step_4",
        "group_tooltip", "label_tooltip_title", "label_tooltip_desc", "group_popup_lvlup_gems",
        "timeline_tower_room", "l12_room_desktop_bg", "group_selected_towers", "timeline_room_back_btn"};
    for (int i = 1; i <= 5; ++i) {
        room_ids.push_back("button_selected_slot_0" + std::to_string(i));
        room_ids.push_back("button_upgrade_equipped_slot_0" + std::to_string(i));
    }
    const Layout layouts[] = {
        {"room_tower", room_ids},
        {"group_popup_lvlup_gems",
         {"label_name", "upgrade_counter", "label_lvl_number", "button_level_up_plus", "button_level_up_minus",
          "button_lvlup_gems", "button_lvlup_gems_disabled", "label_lvlup_gems_cost", "image_popup_gem",
          "button_close_popup_gems"}},
        {"button_room_roster_portrait",
         {"image_portrait", "label_portrait_name", "image_roster_equipped", "image_roster_lock",
          "image_portrait_small_selected_highlight"}},
        {"button_upgrade",
         {"image_upgrade_bg_shadow", "upgrade_icon", "image_upgrade_frame", "image_upgrade_frame_disabled",
          "image_frame_special_skill", "image_frame_special_skill_ulti", "image_frame_special_skill_disabled",
          "image_upgrade_bought", "image_upgrade_cost_bg", "label_upgrade_cost", "image_upgrade_cost_bg_disabled",
          "label_upgrade_cost_disabled", "group_image_swap", "image_icon_swap", "image_upgrade_level_up",
          "image_upgrade_level_up_disabled", "image_icon_swap_confirm", "upgrade_flash", "image_upgrade_resell",
          "image_upgrade_resell_disabled"}},
        // The room's parts, each a template of its own.
        {"group_tower_roster", {"tower_room_towers", "hero_room_tutorial_focus_circle_step_1"}},
        {"group_info_panel",
         {"image_portrait_big", "group_name_towers", "label_unit_name", "group_name_lvl_xp", "label_lvl_number",
          "label_xp", "image_xp_bar", "group_tower_type", "label_tower_type", "group_power_type", "label_power_type_desc",
          "label_description", "label_description_hero", "label_power_description", "label_upgrade_points_info",
          "group_tower_skills", "group_hero_skills", "group_power_skills", "button_upgrade_equipped_slot_05",
          "button_upgrade_slot_01", "button_upgrade_slot_05", "image_tower_type_icon_1", "image_tower_type_icon_4"}},
        {"group_info_panel_desktop",
         {"image_portrait_big", "group_name_towers", "label_unit_name", "group_name_lvl_xp", "label_lvl_number",
          "label_xp", "image_xp_bar", "group_tower_type", "label_tower_type", "group_power_type", "label_power_type_desc",
          "label_description", "label_description_hero", "label_power_description", "label_upgrade_points_info",
          "group_tower_skills", "group_hero_skills", "group_power_skills", "button_upgrade_equipped_slot_05",
          "button_upgrade_slot_01", "button_upgrade_slot_05", "image_tower_type_icon_1", "image_tower_type_icon_4",
          "group_xp_boost"}},
        {"group_room_towers_title", {"label_unit_name"}},
        {"group_room_lvl_xp_name", {"label_lvl_number", "label_xp", "group_xp_bar", "image_xp_bar"}},
        {"group_button_room_select", {"button_select"}},
        {"button_room_skill_preview", {"image_equipped_icon", "label_skill_level", "frame_selected"}},
        {"button_room_skill_preview_ulti", {"image_equipped_icon", "label_skill_level", "frame_selected"}},
        {"group_selected_towers", {"button_selected_slot_01", "button_selected_slot_05", "image_tower_icon"}},
        {"button_equipped_tower_slot",
         {"image_tower_icon", "alert_heroes", "frame_selected", "group_xp_small_portrait",
          "image_equipped_unit_slot_locked_icon"}},
        {"group_bgdark", {}},
        {"group_tower_upgrades",
         {"label_upgrade_points", "button_upgrades_reset", "button_close_upgrades", "group_hero_lvl_tree",
          "group_power_lvl_tree", "group_tower_lvl_tree", "group_tooltip", "label_tooltip_title", "label_tooltip_desc"}},
        // The room tutorial's tooltips: each step's timeline and labels.
        {"tutorial_rooms",
         {"timeline_room_tutorial_screen_map_tooltip", "label_tower_room_tutorial_screen_map_desc",
          "timeline_room_tutorial_tooltip_1", "label_room_tutorial_navigate_desc", "timeline_room_tutorial_tooltip_2",
          "label_room_tutorial_equip_desc", "timeline_room_tutorial_tooltip_3", "label_room_tutorial_upgrade_desc",
          "timeline_room_tutorial_tooltip_4", "label_room_tutorial_upgrade_points_desc", "label_tooltip_tutorial_title",
          "timeline_room_tutorial_tooltip_5", "timeline_tower_room_tutorial_tooltip_5",
          "label_room_tutorial_buy_skills_desc", "image_tooltip_bg", "image_tooltip_arrow_top_02"}},
        // The trees' cells by grid cell: hex_tree_view_test.cpp checks each tree of the file.
        {"group_hero_lvl_tree", {"button_tower_roster", "image_portrait_small", "group_lvl_connection_disabled"}},
        {"group_power_lvl_tree", {"button_tower_roster", "image_portrait_small", "group_lvl_connection_disabled"}},
        {"group_tower_lvl_tree", {"button_tower_roster", "image_portrait_small", "group_lvl_connection_disabled"}},
        {"group_tw_upgrade_lvl_tree", {"button_tower_roster", "image_portrait_small", "group_lvl_connection_disabled"}},
        {"room_tower_upgrade",
         {"label_item_name", "button_close_popup", "button_room_back", "group_tw_upgrade_lvl_tree_barracks",
          "group_tw_upgrade_lvl_tree_archers", "group_tw_upgrade_lvl_tree_mages", "group_tw_upgrade_lvl_tree_artillery",
          "group_tooltip", "label_tooltip_title", "label_tooltip_desc", "label_upgrades", "button_upgrades_reset"}},
    };
    for (const char* target : {"desktop", "phone", "tablet"}) {
        MenuPlay p(menu_play_kit::MenuPlayOptions{.target = target});
        add_room_classes(p.services);
        start_slot(p, 0);
        auto& screen = p.open<RoomsScreen>();
        for (const Layout& l : layouts) {
            TablePtr extra = Table::make_record({{"button_id", "b"}, {"node_id", "n"}, {"caption", "c"}});
            std::unique_ptr<ZView> v = screen.build(l.name, extra);
            ASSERT_TRUE(v) << target << ": " << l.name;
            for (const std::string& id : l.ids) EXPECT_TRUE(v->ci(id)) << target << ": " << l.name << " has no " << id;
        }
        // The desktop room takes the desktop panel, whose tower type goes with the tower stats.
        std::unique_ptr<ZView> room = screen.build("room_tower", Table::make());
        ASSERT_TRUE(room);
        const ZView* stats = room->ci("group_unit_info")->ci("group_tower_stats");
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->ci("group_tower_type") != nullptr, std::string(target) == "desktop") << target;
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << target << ": " << p.lines(LogLevel::error).front();
    }
}

}  // namespace
}  // namespace zq
