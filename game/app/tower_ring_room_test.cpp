// The tower room opened from the real map's HUD on desktop: its equipped
// towers stand in the tower ring, whose slots show the saved towers, take
// the tower on display in pick mode and swap two towers by a drag, each
// change in the slot file; phones keep the slot row.
#include <gtest/gtest.h>

#include "game/map/level_select_test_kit.hpp"
#include "game/map/map_screen.hpp"
#include "game/map/tower_ring_item_button.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/room_classes.hpp"
#include "game/rooms/unit_rooms.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

struct TowerRoomOnMap {
    explicit TowerRoomOnMap(std::string target = "desktop") : p(MenuPlayOptions{.target = std::move(target)}) {
        add_room_classes(p.services);
        const TablePtr slot = p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        p.storage->save_slot(slot);
        p.open<MapScreen>();
        p.click_view("button_map_towers");
        p.frames(15);
        room = dynamic_cast<TowerRoomView*>(p.view("tower_room_view"));
        EXPECT_TRUE(room && room->is_shown());
    }
    std::vector<std::string> selected() {
        std::vector<std::string> out;
        for (const Value& v : p.storage->load_slot()->get("towers").if_table()->get("selected").if_table()->array())
            out.emplace_back(v.string_or(""));
        return out;
    }
    std::string ring_slot(int i) { return "button_tower_ring_sel_0" + std::to_string(i); }
    // What a ring slot shows: its tower's icon, or "locked".
    std::string shows(int i) {
        ZView* slot = p.view(ring_slot(i));
        if (!slot) return "missing";
        if (ZView* lock = slot->ci("image_slot_locked"); lock && !lock->hidden) return "locked";
        ZView* icon = slot->ci("image_slot_icon");
        return icon && !icon->hidden ? icon->image_name : "nothing";
    }
    std::vector<std::string> ring() {
        std::vector<std::string> out;
        for (int i = 1; i <= 5; ++i) out.push_back(shows(i));
        return out;
    }
    MenuPlay p;
    TowerRoomView* room = nullptr;
};

TEST(TowerRingRoom, TheDesktopRoomShowsPicksAndSwapsTheEquippedTowersInItsRing) {
    TowerRoomOnMap m;
    ASSERT_TRUE(m.room && m.room->has_ring());
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(m.p.shown(m.ring_slot(i))) << i;
    EXPECT_FALSE(m.p.shown("group_tower_selected")) << "the ring stands in for the slot row";
    const std::vector<std::string> start{"icon_room_tower_archers", "icon_room_tower_knights", "icon_room_tower_wizard",
                                         "icon_room_tower_catapult", "locked"};
    EXPECT_EQ(m.ring(), start);
    // Each filled slot's icon is drawn with nothing over it, the shown tower's highlighted slot too.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(level_select_kit::drawn_over(*m.p.root(), *m.p.view(m.ring_slot(i))->ci("image_slot_icon")),
                  std::vector<std::string>{})
            << i;
    // A slot's click shows its tower.
    m.p.click_view(m.ring_slot(3));
    EXPECT_EQ(m.room->unit_shown(), "wizard");
    // A roster tower, select, then a ring slot: equipped there.
    m.p.click_view("button_roster_crossbows");
    EXPECT_EQ(m.room->unit_shown(), "crossbows");
    m.p.click_view("button_select");
    EXPECT_TRUE(m.room->picking_units_slot);
    m.p.click_view(m.ring_slot(2));
    EXPECT_EQ(m.selected(), (std::vector<std::string>{"archers", "crossbows", "wizard", "catapult"}));
    EXPECT_EQ(m.shows(2), "icon_room_tower_crossbows");
    EXPECT_FALSE(m.room->picking_units_slot);
    // A drag of slot 1 onto slot 4 swaps the two towers.
    m.p.drag(m.p.centre_of(m.ring_slot(1)), m.p.centre_of(m.ring_slot(4)), 8);
    m.p.frames(10);
    EXPECT_EQ(m.selected(), (std::vector<std::string>{"catapult", "crossbows", "wizard", "archers"}));
    // The slots keep their places on the screen, each with its saved tower.
    std::vector<std::string> by_place;
    for (ZView* v : m.room->roster_sel_items) by_place.push_back(v->ci("image_slot_icon")->image_name);
    EXPECT_EQ(by_place[0], "icon_room_tower_catapult");
    EXPECT_EQ(by_place[3], "icon_room_tower_archers");
    EXPECT_TRUE(m.p.lines(LogLevel::error).empty()) << m.p.lines(LogLevel::error).front();
}

TEST(TowerRingRoom, APhoneKeepsTheSlotRow) {
    TowerRoomOnMap m("phone");
    ASSERT_TRUE(m.room);
    EXPECT_FALSE(m.room->has_ring());
    EXPECT_FALSE(m.p.view("button_tower_ring_sel_01"));
    EXPECT_TRUE(m.p.shown("button_selected_slot_01"));
    EXPECT_TRUE(m.p.lines(LogLevel::error).empty()) << m.p.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
