// The older room layouts kept beside the current rooms: every one builds by
// name on the map screen (whose classes and the rooms' build them) for each
// target, with the ids their Parts give and no error; phones keep the phone
// twins and drop the desktop frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// One layout name and the ids that must be found in the tree built from it. The list is a sample:
// an id left out of it is neither demanded nor refused, so a part removed from a layout is noticed
// only if its id stands here.
struct Layout {
    const char* name;
    std::vector<std::string> ids;
};

// The table is made on the first call and handed out by reference, so the passes for the three
// targets walk the same list. Each id must therefore hold on desktop, phone and tablet alike; one
// that depends on the target, such as button_hero_roster_18, belongs in the checks after the loop.
const std::vector<Layout>& older_layouts() {
    static const std::vector<Layout> all = {
        {"tower_room", {"v", "group_towerroom", "group_tower_room_tutorial_CENTER", "group_tower_info_panel", "label_tower_name",
                        "tower_stat_bar_3", "group_tower_skills", "button_tower_skill_02", "image_tower_skill_button_select",
                        "group_tower_roster", "tower_room_towers", "MovieClip219", "group_tower_portrait_big",
                        "button_tower_room_big_select", "label_button_locked", "tower_room_skill_tooltip",
                        "tower_room_done_button", "tower_room_roster_sel_overlay", "group_tower_ring",
                        "button_tower_ring_sel_05", "image_tower_icon_equip_highligth", "tower_room_tutorial_slots"}},
        {"hero_room", {"group_heroroom_bg", "group_heroroom", "group_hero_room_tutorial_CENTER", "group_hero_stats",
                       "hero_stat_bar_4", "hero_xp_bar", "label_hero_level", "label_hero_name", "label_heropoints",
                       "group_hero_room_skills", "hero_skill_bullet_3", "animation_skill_select_fx",
                       "hero_room_skill_tooltip_arrow_5", "hero_room_reset_button", "hero_room_done_button",
                       "button_hero_room_big_disabled", "image_heroroom_goodside", "hero_room_roster_sel_overlay",
                       "group_hero_roster_sel", "button_hero_roster_sel_02", "image_roster_thumb_locked",
                       "group_hero_roster", "hero_room_heroes", "hero_room_tutorial_navigate",
                       "label_hero_room_tutorial_hero_points_tooltip_desc"}},
        {"item_room", {"group_item_room", "group_item_room_tutorial_CENTER", "group_item_info_panel", "label_item_bottom_desc",
                       "item_room_button_confirm_ok", "item_room_button_item_equipped", "label_button_price",
                       "animation_item_buy_fx", "item_room_items", "button_item_roster_sel", "label_roster_item_quantity",
                       "label_item_room_gems", "label_title_equipped_items", "item_room_wheel_sel_overlay",
                       "button_item_ring_sel_03", "group_item_icon_01", "image_item_icon_equip_highligth_01",
                       "item_room_tutorial_equip", "label_item_room_tutorial_buy_tooltip_title"}},
        {"upgrades_room", {"group_upgrades_room", "group_upgrades_room_tutorial", "group_upgrades_towers", "upgrades_towers_icon_08",
                           "towers_link_07_08", "upgrades_heroes_icon_07", "heroes_link_06_07", "upgrades_reinforcements_icon_08",
                           "reinforcements_link_06_08", "upgrades_alliance_icon_09", "alliance_link_07_09", "label_upgrade_points",
                           "upgrades_room_reset_button", "upgrades_room_done_button", "label_button_room_small",
                           "upgrade_room_tutorial_souls", "label_upgrade_room_tutorial_tooltip_buy_desc"}},
        {"item_room_button_confirm_ok", {"label_button_ok"}},
        // Parts nested by none, loaded alone.
        {"button_room_big_select", {"label_button_select"}},
        {"button_room_big_disabled", {"label_button_selected"}},
        {"button_room_big_locked", {"label_button_locked"}},
        {"button_room_small", {"label_button_room_small"}},
        {"button_tower_roster_thumb", {"image_roster_thumb", "roster_flash", "image_roster_thumb_tick", "image_roster_thumb_new",
                                       "label_roster_thumb_new", "image_roster_thumb_locked"}},
        {"button_tower_roster_thumb_desktop", {"image_roster_thumb", "label_roster_thumb_new", "image_roster_thumb_locked"}},
        {"button_confirm_ok", {"label_button_ok"}},
        {"button_item_equip", {"label_button_select"}},
        {"button_item_equipped", {"label_button_selected"}},
        {"button_item_price", {"label_button_price"}},
        {"button_item_gems", {"label_item_room_gems"}},
        {"group_item_ring_quantity", {"image_item_ring_quantity_bg", "label_item_quantity"}},
        {"group_hero_roster_desktop", {"tower_room_towers", "hero_room_tutorial_focus_circle_step_1"}},
        {"group_power_roster_desktop", {"tower_room_towers", "hero_room_tutorial_focus_circle_step_1"}},
        {"group_tower_roster_desktop", {"tower_room_towers", "hero_room_tutorial_focus_circle_step_1"}},
        {"template_upgrade_tooltip", {"label_tooltip_title", "label_tooltip_desc"}},
    };
    return all;
}

// Each target gets its own play, slot and map screen, then builds the whole table through that
// screen. Nothing carries over from one target to the next, so an error found at the end belongs
// to the target named in the message.
TEST(OlderRoomLayouts, EachBuildsOnEveryTargetWithItsIds) {
    for (const char* target : {"desktop", "phone", "tablet"}) {
        MenuPlay p(MenuPlayOptions{.target = target});
        // The room classes and the active slot are set up before the map opens, so the screen and
        // what it builds have both from the start.
        add_room_classes(p.services);
        p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        // The screen belongs to the play, so this reference is good only within the current pass
        // of the loop.
        auto& map = p.open<MapScreen>();
        for (const Layout& l : older_layouts()) {
            // The built tree is owned here and never added to the map; it goes at the end of each
            // pass. Ids shared by several layouts, such as tower_room_towers, are thus looked up
            // in the right tree and not in one left from before.
            std::unique_ptr<ZView> v = map.build(l.name);
            // This must stop the test, because the next line looks inside the tree. A missing id
            // only records a failure, so one run lists all the ids a layout lacks.
            ASSERT_TRUE(v) << target << ": " << l.name;
            for (const std::string& id : l.ids) EXPECT_TRUE(v->ci(id)) << target << ": " << l.name << " has no " << id;
        }
        // The desktop frame and its close button only where there is no touch.
        std::unique_ptr<ZView> hero = map.build("hero_room");
        // The loop's hero room is gone by now, hence the second build. Each of the three checks
        // compares presence with the target, so it fails both when a view is missing and when it
        // turns up where it should not. The tablet counts with the phone: no close button, no
        // roster button 18.
        EXPECT_EQ(hero->ci("button_close_popup") != nullptr, std::string(target) == "desktop") << target;
        // This one runs the other way round: the label is absent on the desktop and present on
        // both touch targets.
        EXPECT_EQ(hero->ci("label_equipped_heroes") != nullptr, std::string(target) != "desktop") << target;
        EXPECT_EQ(hero->ci("button_hero_roster_18") != nullptr, std::string(target) == "desktop") << target;
        // Checked last, so it covers the opening of the map and every build on this target. The
        // message is put together only when the check fails, so front() is called only on a list
        // that has an entry; it shows the first error alone.
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << target << ": " << p.lines(LogLevel::error).front();
    }
}

}  // namespace
}  // namespace zq
