// The difficulty room on the game's layouts over a screen of the test:
// impossible's lock by the three slots' progress, a choice saves and
// closes, and the phone's and desktop's panels.
#include "game/map/difficulty_room.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "game/map/level_select_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/menus/menu_play_test_kit.hpp"

namespace zq {
namespace {

using level_select_kit::win;
using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// The room as the game opens it: the first stage window of a slot asks for the difficulty.
struct Visit {
    // Slot 1 active; `others` fills the slots before.
    explicit Visit(std::function<void(Storage&)> others = {}, std::string target = "desktop", int width = 1280,
                   int height = 720)
        : pl([](Table& s) { s.set("seen", Table::make()); },
             MenuPlayOptions{.target = std::move(target), .width = width, .height = height}),
          p(pl.p) {
        if (others) others(*p.storage);
        pl.open_flag();
        room = dynamic_cast<DifficultyRoomView*>(p.view("difficulty_room_view"));
        EXPECT_TRUE(room && room->is_shown());
    }
    ZView* toggle(int i) { return p.view("toggle_difficulty_level_" + std::to_string(i)); }
    std::string desc(int i) {
        auto* l = dynamic_cast<ZLabel*>(toggle(i)->ci("label_difficulty_desc"));
        return l ? l->text : "";
    }
    level_select_kit::Player pl;
    MenuPlay& p;
    DifficultyRoomView* room = nullptr;
};

void set_slot(Storage& st, int index, const std::function<void(Table&)>& change) {
    TablePtr s = st.load_slot(index);
    if (!s) s = st.create_slot(index);
    change(*s);
    st.save_slot(s, index);
}

TEST(DifficultyRoom, ImpossibleOpensByTheLastMainStageWonInTheCampaignInAnySlot) {
    struct Case {
        const char* why;
        std::function<void(Storage&)> slots;
        bool open;
    };
    const std::vector<Case> cases = {
        {"a fresh slot", {}, false},
        {"the active slot already plays it",
         [](Storage& st) { set_slot(st, 1, [](Table& s) { s.set("difficulty", DIFFICULTY_IMPOSSIBLE); }); }, true},
        {"slot 3 has won stage 18",
         [](Storage& st) { set_slot(st, 3, [](Table& s) { win(s, 18, GAME_MODE_CAMPAIGN, 1); }); }, true},
        {"stage 18 won only in iron",
         [](Storage& st) { set_slot(st, 2, [](Table& s) { win(s, 18, GAME_MODE_IRON, 3); }); }, false},
        {"stage 17 is not the last", [](Storage& st) { set_slot(st, 1, [](Table& s) { win(s, 17, GAME_MODE_CAMPAIGN, 3); }); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Visit v(c.slots);
        EXPECT_EQ(!v.toggle(4)->disabled(), c.open);
        EXPECT_EQ(v.desc(4), v.p.locale.lookup()(c.open ? "DIFFICULTY_SELECTION_IMPOSSIBLE_DESCRIPTION"
                                                         : "DIFFICULTY_SELECTION_IMPOSSIBLE_LOCKED_DESCRIPTION"));
        EXPECT_FALSE(v.toggle(3)->disabled());
    }
}

TEST(DifficultyRoom, AChoiceIsSavedAndClosesTheRoomTheCurrentOneToo) {
    for (int choice : {1, 2, 3}) {
        SCOPED_TRACE(choice);
        Visit v;
        auto* current = dynamic_cast<GGToggleButton*>(v.toggle(2));
        ASSERT_TRUE(current);
        EXPECT_FALSE(current->value) << "the slot's difficulty shows its false image";
        auto* other = dynamic_cast<GGToggleButton*>(v.toggle(1));
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->value);
        v.p.click(level_select_kit::centre(*v.toggle(choice)));
        EXPECT_FALSE(v.room->is_shown());
        EXPECT_EQ(v.p.storage->load_slot()->get("difficulty").number_or(0), choice);
        for (int i = 1; i <= 4; ++i) EXPECT_TRUE(v.toggle(i)->disabled()) << "no second choice while it goes";
    }
}

// Chosen by keys, the difficulty hands the focus on to the level select
// under it: the next arrow shows it on the fight button.
TEST(DifficultyRoom, AChoiceByKeysLeavesTheFocusToTheLevelSelect) {
    Visit v;
    v.p.key("down");
    ASSERT_EQ(v.p.focused(), "toggle_difficulty_level_2");
    v.p.key("return");
    v.p.frames(60);
    EXPECT_FALSE(v.room->is_shown());
    v.p.key("down");
    EXPECT_EQ(v.p.focused(), "button_select");
}

TEST(DifficultyRoom, TheDesktopPanelHasACloseButtonThePhonesNone) {
    {
        Visit v;
        ASSERT_TRUE(v.p.view("button_close_popup"));
        EXPECT_FALSE(v.p.shown("image_room_bg"));
        v.p.key("down");
        EXPECT_EQ(v.p.focused(), "toggle_difficulty_level_2") << "the current difficulty takes the focus";
        v.p.click(level_select_kit::centre(*v.p.view("button_close_popup")));
        EXPECT_FALSE(v.room->is_shown());
        EXPECT_EQ(v.p.storage->load_slot()->get("difficulty").number_or(0), DIFFICULTY_NORMAL);
    }
    {
        Visit v({}, "phone");
        EXPECT_FALSE(v.p.view("button_close_popup"));
        EXPECT_TRUE(v.p.shown("image_room_bg"));
        v.p.key("escape");
        EXPECT_FALSE(v.room->is_shown()) << "escape still closes it";
    }
    // Left to right: casual, normal, veteran, impossible.
    Visit v;
    for (int i = 1; i < 4; ++i) EXPECT_LT(v.toggle(i)->pos.x, v.toggle(i + 1)->pos.x);
}

// On a 4:3 window the desktop panel still shows its four choices, and the
// first, at the left, is picked by a click.
TEST(DifficultyRoom, OnANarrowWindowEveryChoiceIsInViewAndClicks) {
    Visit v({}, "desktop", 1024, 768);
    for (int i = 1; i <= 4; ++i) {
        const Vec2 c = level_select_kit::centre(*v.toggle(i));
        EXPECT_GT(c.x, 0) << i;
        EXPECT_LT(c.x, 1024) << i;
    }
    v.p.click(level_select_kit::centre(*v.toggle(1)));
    EXPECT_FALSE(v.room->is_shown());
    EXPECT_EQ(v.p.storage->load_slot()->get("difficulty").number_or(0), DIFFICULTY_EASY);
}

}  // namespace
}  // namespace zq
