// The room tutorial on the real map and tower room, played with the keys,
// the pad and the mouse alike: it shows on the first visit after stage 1,
// every step goes on by return, space, the pad's A or a click, the asked
// button is pressed through it, and it never shows again.
#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "game/map/map_screen.hpp"
#include "game/map/room_tutorial_view.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/room_view.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;

TEST(RoomTutorial, ShownOnTheFirstVisitGoesOnByKeysThePadAndClicksAndNeverAgain) {
    MenuPlay p;
    add_room_classes(p.services);
    const TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    TablePtr won = Table::make();
    won->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
    TablePtr levels = Table::make();
    levels->set(Key(1.0), won);
    slot->set("levels", levels);
    p.storage->save_slot(slot);

    auto& map = p.open<MapScreen>();
    auto* tutorial = dynamic_cast<RoomTutorialView*>(map.view("room_tutorial_view"));
    ASSERT_TRUE(tutorial && tutorial->running()) << "the first visit after stage 1 shows it";
    ASSERT_TRUE(p.view("tutorial_rooms")) << "its tooltips' layout";
    auto* room = dynamic_cast<RoomView*>(map.view("tower_room_view"));
    ASSERT_TRUE(room);
    const auto step_after = [&](auto press) {
        p.frames(60);  // the step's tooltip comes in and waits
        const int before = tutorial->current_step;
        press();
        p.frames(2);
        return tutorial->current_step == before && !tutorial->awaiting_input;
    };
    // Step 1 asks for the map's towers button: return presses it.
    EXPECT_TRUE(step_after([&] { p.key("return"); }));
    EXPECT_TRUE(room->is_shown()) << "the towers button opened the room";
    EXPECT_TRUE(step_after([&] { p.key("space"); })) << "step 2: a key";
    EXPECT_TRUE(step_after([&] { p.pad("a"); })) << "step 3: the pad";
    EXPECT_TRUE(step_after([&] { p.pad("a"); })) << "step 4: the pad, over the tower's skills";
    EXPECT_FALSE(p.shown("group_tower_upgrades")) << "a tower room has no upgrades to open";
    EXPECT_TRUE(step_after([&] { p.click({20, 20}); })) << "step 5: a click";
    // Step 6, over the tower's panel, ends it.
    p.frames(60);
    p.key("return");
    p.play_until([&] { return !tutorial->running(); }, 3);
    EXPECT_FALSE(tutorial->running());
    p.frames(2);
    EXPECT_FALSE(p.view("tutorial_overlay")) << "the screen is clear again";
    EXPECT_TRUE(p.storage->load_slot()->get("seen").if_table()->get("tower_room_tutorial").truthy());
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();

    auto& again = p.open<MapScreen>();
    auto* later = dynamic_cast<RoomTutorialView*>(again.view("room_tutorial_view"));
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->running()) << "once only";
}

}  // namespace
}  // namespace zq
