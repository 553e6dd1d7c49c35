// The achievements and star rewards rooms opened from the real map's HUD,
// with the program's room classes, over a slot a player left after winning
// stage 1: the claim from the room reaches the map's gem counter and the
// slot file.
#include <gtest/gtest.h>

#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/achievements_room.hpp"
#include "game/rooms/progression_room.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

struct MapWithRooms {
    explicit MapWithRooms(std::string target = "desktop") : p(MenuPlayOptions{.target = std::move(target)}) {
        add_room_classes(p.services);
        const TablePtr slot = p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        slot->set("levels", Value(Table::make()));
        slot->get("levels").if_table()->set(Key(1.0), Value(Table::make_record({{"stars", 3}})));
        slot->get("achievements").if_table()->set("PERFECT_BEGINNING", true);
        p.storage->save_slot(slot);
        map = &p.open<MapScreen>();
    }
    MenuPlay p;
    MapScreen* map = nullptr;
};

// On a phone, whose HUD counts the gems.
TEST(MapRooms, TheHudOpensTheAchievementsRoomWhoseClaimReachesTheGemCounter) {
    MapWithRooms m("phone");
    m.p.click_view("button_map_achievements");
    m.p.frames(10);
    auto* room = dynamic_cast<AchievementsRoomView*>(m.map->view("achievements_room_view"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(room->is_shown());
    ZView* claim = nullptr;
    for (AchievementItem* c : room->cards())
        if (c->row().name == "PERFECT_BEGINNING") claim = c->ci("achievement_room_achievement_claim_button");
    ASSERT_TRUE(claim);
    const PixelRect r = claim->screen_rect();
    m.p.click({r.x + r.w / 2, r.y + r.h / 2});
    m.p.frames(5);
    EXPECT_EQ(m.p.storage->load_slot()->get("gems"), Value(30));
    const auto* gems = dynamic_cast<const ZLabel*>(m.map->view("label_map_gems"));
    ASSERT_TRUE(gems);
    EXPECT_EQ(gems->text, "30");
    m.p.key("escape");
    m.p.frames(30);
    EXPECT_FALSE(room->is_shown());
    EXPECT_TRUE(m.p.lines(LogLevel::error).empty()) << m.p.lines(LogLevel::error).front();
}

TEST(MapRooms, TheStarCounterOpensTheStarRewardsAtTheSlotsStars) {
    MapWithRooms m;
    m.p.click_view("group_map_stars");
    m.p.frames(5);
    auto* room = dynamic_cast<ProgressionRoomView*>(m.map->view("progression_room_view"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(room->is_shown());
    EXPECT_EQ(room->current_stars(), 3);
    EXPECT_TRUE(m.p.shown("label_pr_stars"));
    const ZView* back = room->ci("button_room_back");
    ASSERT_TRUE(back);
    const PixelRect r = back->screen_rect();
    m.p.click({r.x + r.w / 2, r.y + r.h / 2});
    EXPECT_FALSE(room->is_shown());
    EXPECT_TRUE(m.p.lines(LogLevel::error).empty()) << m.p.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
