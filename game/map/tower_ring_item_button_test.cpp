// The tower ring's slots on the map screen: a drag swaps two towers in the
// ring and the save slot, a short drop snaps home, a pick equips the tower on
// display, a locked slot stays put.
#include "game/map/tower_ring_item_button.hpp"

#include <gtest/gtest.h>

#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/tower_ring_room.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;

// A ring of five slots filled from the save slot, as the tower room fills it.
class RingRoom final : public ZView, public TowerRingRoom {
public:
    explicit RingRoom(MenuScreen& s) : m_screen(s) {}
    // Rebuilds both lists side by side, so the same index gives a slot and its home. The homes are
    // read from where the slots stand now, so this must run before any slot has moved.
    void fill() {
        roster_sel_items.clear();
        roster_sel_positions.clear();
        // `selected` is a plain pointer into this table, so `slot` has to be held until the loop
        // is done.
        const TablePtr slot = m_screen.services().storage->load_slot();
        const Table* selected = slot->get("towers").if_table()->get("selected").if_table();
        for (int i = 1; i <= 5; ++i) {
            auto* b = ci_as<TowerRingItemButton>("button_tower_ring_sel_0" + std::to_string(i));
            roster_sel_items.push_back(b);
            roster_sel_positions.push_back(b->pos);
            // `i` counts from 1 and the saved array from 0. With four towers saved, slots 1 to 4
            // are filled and slot 5 gets the lock.
            if (static_cast<std::size_t>(i) <= selected->length()) {
                b->set_unit("tower_" + std::string(selected->array()[static_cast<std::size_t>(i - 1)].string_or("")));
            } else {
                b->set_locked();
            }
        }
    }
    // Sets the two flags that on_click() and on_drag() read, and counts the calls so that a test
    // can tell one start from several.
    void pick_unit_start(bool reordering) override {
        picking_units_slot = true;
        drag_reordering = reordering;
        ++starts;
    }
    void pick_unit_stop() override {
        // Both flags fall together. If drag_reordering stayed set, the next click on a slot would
        // only stop the picking again and show no tower.
        picking_units_slot = drag_reordering = false;
        ++stops;
    }
    // The name is copied, because the view may point to text that changes or ends before the test
    // reads the list.
    void show_unit(std::string_view tower) override { shown.emplace_back(tower); }
    // Only counted: the slots carry their own towers through a swap, so nothing has to be redrawn
    // for these tests.
    void refresh_selected() override { ++refreshes; }
    int starts = 0, stops = 0, refreshes = 0;
    std::vector<std::string> shown;

private:
    MenuScreen& m_screen;
};

// The slots stand 150 apart in one row at y 300, from x 200 to x 800. The position checks below
// rest on these numbers: 350 is home 2, 500 home 3 and 650 home 4. The child ids are those that
// the slot's built() looks up.
constexpr const char* k_ring =
    "return { class = 'ZView', children = {"
    " { id = 'button_tower_ring_sel_01', class = 'TowerRingItemButton', pos = v(200, 300), size = v(100, 100), default_image_name = 'room_tower_image_tower_icon_frame_0001', focus_image_name = 'room_tower_image_tower_icon_frame_0003', children = { { id = 'image_slot_icon', class = 'ZImageView' }, { id = 'image_slot_locked', class = 'ZImageView' }, { id = 'image_tower_icon_equip_highligth', class = 'ZImageView' }, { id = 'image_tower_icon_flash_01', class = 'ZImageView' } } },"
    " { id = 'button_tower_ring_sel_02', class = 'TowerRingItemButton', pos = v(350, 300), size = v(100, 100), default_image_name = 'room_tower_image_tower_icon_frame_0001', focus_image_name = 'room_tower_image_tower_icon_frame_0003', children = { { id = 'image_slot_icon', class = 'ZImageView' }, { id = 'image_slot_locked', class = 'ZImageView' }, { id = 'image_tower_icon_equip_highligth', class = 'ZImageView' }, { id = 'image_tower_icon_flash_01', class = 'ZImageView' } } },"
    " { id = 'button_tower_ring_sel_03', class = 'TowerRingItemButton', pos = v(500, 300), size = v(100, 100), default_image_name = 'room_tower_image_tower_icon_frame_0001', focus_image_name = 'room_tower_image_tower_icon_frame_0003', children = { { id = 'image_slot_icon', class = 'ZImageView' }, { id = 'image_slot_locked', class = 'ZImageView' }, { id = 'image_tower_icon_equip_highligth', class = 'ZImageView' }, { id = 'image_tower_icon_flash_01', class = 'ZImageView' } } },"
    " { id = 'button_tower_ring_sel_04', class = 'TowerRingItemButton', pos = v(650, 300), size = v(100, 100), default_image_name = 'room_tower_image_tower_icon_frame_0001', focus_image_name = 'room_tower_image_tower_icon_frame_0003', children = { { id = 'image_slot_icon', class = 'ZImageView' }, { id = 'image_slot_locked', class = 'ZImageView' }, { id = 'image_tower_icon_equip_highligth', class = 'ZImageView' }, { id = 'image_tower_icon_flash_01', class = 'ZImageView' } } },"
    " { id = 'button_tower_ring_sel_05', class = 'TowerRingItemButton', pos = v(800, 300), size = v(100, 100), default_image_name = 'room_tower_image_tower_icon_frame_0001', focus_image_name = 'room_tower_image_tower_icon_frame_0003', children = { { id = 'image_slot_icon', class = 'ZImageView' }, { id = 'image_slot_locked', class = 'ZImageView' }, { id = 'image_tower_icon_equip_highligth', class = 'ZImageView' }, { id = 'image_tower_icon_flash_01', class = 'ZImageView' } } },"
    " } }";

struct Ring {
    MenuPlay p;
    RingRoom* room = nullptr;
    Ring() {
        // fill() reads whatever load_slot() gives, so the save slot is created and made active
        // before the ring is filled.
        TablePtr slot = p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        auto& screen = p.open<MapScreen>();
        screen.zui().add_text("test_ring", k_ring);
        std::unique_ptr<ZView> built = screen.build("test_ring");
        // The root of the built layout is a plain ZView, which a slot's room() would walk past.
        // Under a RingRoom the slots find their room among their ancestors.
        auto holder = std::make_unique<RingRoom>(screen);
        // The slots move into the room, which the screen holds on top.
        while (!built->children().empty()) holder->add_child(built->remove_child(*built->children().front()));
        // The screen owns the room from here on, and `room` only points to it. The cast holds
        // because the view just added is the RingRoom made above.
        room = &static_cast<RingRoom&>(screen.root()->add_child(std::move(holder)));
        room->fill();
        p.frames(1);
    }
    // Finds a slot by its present place in the list, not by its id. After a swap of 2 and 4,
    // slot(2) would give the button that began as the fourth.
    TowerRingItemButton& slot(int i) {
        return gui_play_kit::found<TowerRingItemButton>(room->roster_sel_items[static_cast<std::size_t>(i - 1)],
                                                        "button_tower_ring_sel_0" + std::to_string(i));
    }
    // Reads the save again at each call, so the checks see what was stored and not what the ring
    // shows.
    std::vector<std::string> selected() {
        std::vector<std::string> out;
        for (const Value& v : p.storage->load_slot()->get("towers").if_table()->get("selected").if_table()->array())
            out.emplace_back(v.string_or(""));
        return out;
    }
};

TEST(TowerRing, ADragSwapsTwoTowersInTheRingAndTheSaveSlot) {
    Ring r;
    ASSERT_EQ(r.selected(), (std::vector<std::string>{"archers", "knights", "wizard", "catapult"}));
    // Both references are taken before the drag, so they stay with the same two buttons after the
    // list has been reordered.
    TowerRingItemButton& second = r.slot(2);
    TowerRingItemButton& fourth = r.slot(4);
    // Slot 3 lies between the two. Its "wizard" must stay third, which shows that only the slot
    // under the drop takes part in the swap.
    r.p.drag(r.p.centre_of("button_tower_ring_sel_02"), r.p.centre_of("button_tower_ring_sel_04"), 8);
    EXPECT_EQ(r.selected(), (std::vector<std::string>{"archers", "catapult", "wizard", "knights"}));
    EXPECT_EQ(r.room->roster_sel_items[1], &fourth);
    EXPECT_EQ(r.room->roster_sel_items[3], &second);
    // The two glides last 0.15 seconds, so some frames have to run before the slots can be
    // expected at their new homes.
    r.p.frames(10);
    EXPECT_NEAR(fourth.pos.x, 350, 1e-6) << "each glides to the other's home";
    EXPECT_NEAR(second.pos.x, 650, 1e-6);
    // The drag calls on_drag() for its moves, yet the picking may start only once: m_drag_started
    // holds back the later calls.
    EXPECT_EQ(r.room->starts, 1);
    EXPECT_FALSE(r.room->picking_units_slot) << "the drag's picking ends with it";
    EXPECT_FALSE(r.room->hover_idx || r.room->drag_idx);
    // Any error logged on the way fails the test too, with its text as the message.
    for (const auto& l : r.p.lines(LogLevel::error)) ADD_FAILURE() << l;
}

TEST(TowerRing, AShortOrEmptyDropGoesHome) {
    struct Case {
        const char* what;
        Vec2 by;  // window pixels
        bool glides;
    };
    // A locked slot has no tower, so it never becomes a swap target. The third drop therefore
    // takes the same way home as one on empty ground.
    for (const Case& c : {Case{"ten units or less snaps", {8, 0}, false}, Case{"further glides", {60, 40}, true},
                          Case{"onto the locked slot", {420, 0}, true}}) {
        SCOPED_TRACE(c.what);
        // Each case gets a new ring and a new save, so no slot or tower moved by one case reaches
        // the next.
        Ring r;
        TowerRingItemButton& third = r.slot(3);
        const Vec2 from = r.p.centre_of("button_tower_ring_sel_03");
        r.p.drag(from, {from.x + c.by.x, from.y + c.by.y}, 2);
        // Counted right after the release, before more frames run. Later a snap and a finished
        // glide look alike, since both leave the slot at home.
        EXPECT_EQ(r.p.root()->tweens().active(&third) > 0, c.glides);
        r.p.frames(10);
        EXPECT_NEAR(third.pos.x, 500, 1e-6);
        EXPECT_NEAR(third.pos.y, 300, 1e-6);
        // Going home equips nothing, so the save must still hold the first order.
        EXPECT_EQ(r.selected(), (std::vector<std::string>{"archers", "knights", "wizard", "catapult"}));
    }
}

TEST(TowerRing, APickEquipsTheTowerOnDisplayAndALockedSlotStaysShut) {
    Ring r;
    // The flag is set by hand, which leaves drag_reordering false. With that flag on, on_click()
    // would only end the picking and equip nothing.
    r.room->picking_units_slot = true;
    r.room->unit_shown = "crossbows";
    r.p.click_view("button_tower_ring_sel_03");
    // Index 2 is the third ring place, where "wizard" stood before the click.
    EXPECT_EQ(r.selected()[2], "crossbows");
    EXPECT_FALSE(r.room->picking_units_slot);
    // The tower is shown exactly once: the picking branch returns before the plain click's own
    // show_unit().
    EXPECT_EQ(r.room->shown, std::vector<std::string>{"crossbows"});
    // A plain click shows the slot's tower.
    r.p.click_view("button_tower_ring_sel_01");
    EXPECT_EQ(r.room->shown.back(), "archers");
    // The locked fifth slot: no click, no drag.
    TowerRingItemButton& fifth = r.slot(5);
    // set_locked() leaves the slot disabled and not draggable, so the click below ends at the
    // first test of on_click().
    EXPECT_TRUE(fifth.disabled());
    EXPECT_FALSE(fifth.can_drag);
    // The count is compared instead of the last name, since showing the same tower again would not
    // change that name.
    const std::size_t shows = r.room->shown.size();
    r.p.click_view("button_tower_ring_sel_05");
    EXPECT_EQ(r.room->shown.size(), shows);
}

}  // namespace
}  // namespace zq
