// The world map's HUD opens the game's real encyclopedia and shop rooms
// (the program's room classes, not the coming panels), and a purchase in
// the shop reaches the map's own gem counter.
#include <gtest/gtest.h>

#include "game/map/map_screen.hpp"
#include "game/rooms/room_test_kit.hpp"

namespace zq {
namespace {

using room_test_kit::label_of;
using room_test_kit::RoomsPlay;

TEST(MapRooms, TheHudOpensTheEncyclopediaAndOnPhonesTheShop) {
    for (const char* target : {"desktop", "phone"}) {
        SCOPED_TRACE(target);
        RoomsPlay r(target, [](Table& slot) { slot.set("gems", 400); });
        menu_play_kit::MenuPlay& p = r.play;
        auto& screen = p.open<MapScreen>();
        p.click_view("button_map_encyclopedia");
        ZView* room = p.view("encyclopedia_room_view");
        ASSERT_TRUE(room && p.shown("encyclopedia_room_view"));
        EXPECT_FALSE(room->ci("label_room_coming_title")) << "the real room, not the coming panel";
        EXPECT_EQ(label_of(p, "encyclopedia_room_view", "label_title_thumbs"), "ENEMIES");
        p.key("escape");
        EXPECT_TRUE(screen.popups().empty());
        if (std::string(target) != "phone") continue;
        p.frames(20);
        p.touch(p.centre_of("button_map_shop"));
        ASSERT_TRUE(p.shown("shop_room_view"));
        p.touch(p.centre_of("button_item_card_hearts"));
        ASSERT_TRUE(p.shown("popup_item_description"));
        p.touch(p.centre_of("button_select"));
        EXPECT_EQ(r.slot()->get("gems").number_or(-1), 0);
        EXPECT_EQ(label_of(p, "", "label_map_gems"), "0") << "the map's own counter follows the purchase";
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
