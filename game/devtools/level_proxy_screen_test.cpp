#include "game/devtools/level_proxy_screen.hpp"

#include "framework/core/constants.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/screen_test_kit.hpp"

namespace zq::devtools {
namespace {

// The buttons' touch area is centred on their position.
void press(menu_play_kit::MenuPlay& play, std::string_view id) {
    ASSERT_TRUE(play.shown(id)) << id;
    const PixelRect r = play.view(id)->screen_rect();
    play.click({r.x, r.y});
}

TEST(LevelProxyScreen, ButtonThreeMakesAFreshSlotWithItsDifficultyAndTeamAndGoesToTheMap) {
    menu_play_kit::MenuPlay play;
    // Slot 3 with progress on hard.
    TablePtr old = play.storage->create_slot(3);
    old->set("difficulty", DIFFICULTY_HARD);
    old->set("gems", 1234.0);
    play.storage->save_slot(old, 3);
    TablePtr two = play.storage->create_slot(2);
    two->set("gems", 77.0);
    play.storage->save_slot(two, 2);
    play.open<LevelProxyScreen>();
    EXPECT_TRUE(play.shown("button_level_debug_01"));
    EXPECT_TRUE(play.shown("button_level_debug_03"));
    for (const char* hidden : {"button_level_debug_04", "button_level_debug_08"}) EXPECT_FALSE(play.shown(hidden)) << hidden;
    press(play, "button_level_debug_03");
    ASSERT_TRUE(play.outcome && play.outcome->if_table());
    EXPECT_EQ(play.outcome->as_table()->get("next_item_name"), Value("map"));
    const TablePtr slot = play.storage->load_slot(3);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get("difficulty").number_or(0), DIFFICULTY_HARD);
    EXPECT_NE(slot->get("gems").number_or(0), 1234);
    const Table* team = slot->get("heroes").as_table()->get("team").if_table();
    ASSERT_TRUE(team);
    EXPECT_EQ(team->at(1), Value("hero_vizoz"));
    EXPECT_EQ(team->at(2), Value("hero_ravazu"));
    EXPECT_EQ(play.storage->load_slot(2)->get("gems").number_or(0), 77);  // other slots keep theirs
}

TEST(LevelProxyScreen, ASlotWithoutAFileStartsOnNormal) {
    menu_play_kit::MenuPlay play;
    play.open<LevelProxyScreen>();
    press(play, "button_level_debug_02");
    const TablePtr slot = play.storage->load_slot(2);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get("difficulty").number_or(0), DIFFICULTY_NORMAL);
    // Its preset names heroes the game has, so the slot keeps them and nothing is repaired.
    EXPECT_EQ(slot->get("heroes").as_table()->get("selected"), Value("hero_drakkan"));
    EXPECT_EQ(play.storage->active_slot_idx(), 2);
    for (const std::string& l : play.lines(LogLevel::error)) ADD_FAILURE() << l;
}

// The popup stands framed, under its title plate with the game's title, and
// shows its close button; every piece is in the drawn frame.
TEST(LevelProxyScreen, ThePopupShowsItsTitleFrameAndCloseButton) {
    menu_play_kit::MenuPlay play;
    play.open<LevelProxyScreen>();
    auto* title = dynamic_cast<ZLabel*>(play.view("label_title_options"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, play.locale.text("GAME_TITLE_ZQ6"));
    EXPECT_NE(title->text, "levels");
    // A nine-slice plate whose image is missing or too small hides itself (the kit draws none).
    EXPECT_TRUE(play.shown("tittle_bg"));
    for (const char* id : {"label_title_options", "button_close_popup", "button_level_debug_01"}) {
        ASSERT_TRUE(play.shown(id)) << id;
        EXPECT_GT(screen_kit::drawn_by(*play.root(), play.view_at(id)), 0u) << id << " is not drawn";
    }
    // The frame: a side, a corner and a nail of the window's border are drawn over its plate.
    ZView* frame = play.view_at("tittle_bg").parent();
    ASSERT_TRUE(frame);
    std::size_t pieces = 0;
    for (const auto& c : frame->children())
        if (c->image_name.find("_ui_popup_") != std::string::npos && screen_kit::drawn_by(*play.root(), *c) > 0) ++pieces;
    EXPECT_EQ(pieces, 11u) << "four sides, three corners, four nails";
    for (const std::string& l : play.lines(LogLevel::error)) ADD_FAILURE() << l;
}

}  // namespace
}  // namespace zq::devtools
