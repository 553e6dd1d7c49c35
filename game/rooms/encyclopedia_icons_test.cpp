// The encyclopedia's damage icon is a picture of the game's art for every
// damage type: the names the details can ask for (one per suffix of the
// game settings) are in the generated atlases, and those the details show
// for the entries of the first page of each tab, clicked one by one, too.
#include <gtest/gtest.h>

#include <set>

#include "framework/core/format.hpp"
#include "game/rooms/encyclopedia_room.hpp"
#include "game/rooms/room_test_kit.hpp"
#include "game/widgets/gui_utils.hpp"

namespace zq {
namespace {

using room_test_kit::RoomsPlay;

TEST(EncyclopediaIcons, EveryDamageIconTheDetailsCanAskForIsAPictureOfTheArt) {
    RoomsPlay r("desktop");
    menu_play_kit::MenuPlay& p = r.play;
    const std::vector<EncEntry> enemies = encyclopedia_enemies(*p.game_settings, "desktop");
    const std::vector<EncEntry> towers = encyclopedia_towers(*p.game_settings);
    RoomsPlay seen_all("desktop", [&](Table& slot) {
        TablePtr marks = Table::make();
        for (const EncEntry& e : enemies) marks->set(e.name, true);
        for (const EncTowerSlot& s : tower_thumb_slots(towers))
            if (s.entry >= 0) marks->set(s.template_name, true);
        slot.set("seen", marks);
    });
    seen_all.open();
    menu_play_kit::MenuPlay& q = seen_all.play;
    q.click_view("button_map_encyclopedia");
    ASSERT_TRUE(q.atlases.find("room_encyclopedia_image_stat_icon_damage_0002_")) << "the room's art is loaded";

    // Every type the settings name, none and a mage tower's default among them.
    const Table* suffixes = q.game_settings->get("damage_icon_suffix").if_table();
    ASSERT_TRUE(suffixes);
    const double types[] = {DAMAGE_NONE, DAMAGE_TRUE, DAMAGE_PHYSICAL, DAMAGE_MAGICAL, DAMAGE_EXPLOSION,
                            DAMAGE_PHYSICAL | DAMAGE_EXPLOSION};
    std::set<std::string> asked;
    for (const double t : types) asked.insert(get_damage_icon(t, ENC_DAMAGE_ICON_FMT, nullptr, *suffixes));
    EXPECT_EQ(asked.size(), 4u) << "one icon per damage type";

    // The icons the details show, entry by entry, in both tabs.
    std::set<std::string> shown;
    for (const char* tab : {"button_tab_enemies", "button_tab_towers"}) {
        SCOPED_TRACE(tab);
        if (q.shown(tab)) q.click_view(tab);
        for (int i = 1; i <= 20; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "button_thumbs_%02d", i);
            if (!q.shown(id)) continue;
            q.click_view(id);
            for (const char* icon : {"enemy_stat_icon_damage", "tower_stat_icon_damage", "barrack_stat_icon_damage"}) {
                if (q.shown(icon)) shown.insert(q.view(icon)->image_name);
            }
        }
    }
    EXPECT_TRUE(shown.contains("room_encyclopedia_image_stat_icon_damage_physical_"));
    EXPECT_TRUE(shown.contains("room_encyclopedia_image_stat_icon_damage_magical_")) << "a mage tower or a caster";
    asked.insert(shown.begin(), shown.end());
    for (const std::string& name : asked) EXPECT_TRUE(q.atlases.find(name)) << name << " has no picture";
}

}  // namespace
}  // namespace zq
