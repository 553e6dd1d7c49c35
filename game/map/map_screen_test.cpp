// The map screen on the game's layouts and a real save folder.
#include "game/map/map_screen.hpp"

#include <gtest/gtest.h>

#include "game/menus/menu_play_test_kit.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;

TEST(MapScreen, AFreshSlotShowsFlagOneAlone) {
    MenuPlay p;
    p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    p.open<MapScreen>();
    EXPECT_TRUE(p.shown("flag_01"));
    EXPECT_FALSE(p.shown("flag_02"));
    for (const auto& l : p.lines(LogLevel::warning)) ADD_FAILURE() << l;
}

}  // namespace
}  // namespace zq
