// The menu screen host on the game's own layout of a coming room: clicks,
// keys and the pad reach its buttons, popups are modal and escape closes
// them first, a room takes the input while shown and gives it back.
#include "game/menus/menu_screen.hpp"

#include <gtest/gtest.h>

#include "game/menus/map_host_test_stub.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/room_view.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// A screen of one panel whose back button and escape both end it.
class PanelScreen final : public MenuScreen {
public:
    explicit PanelScreen(MenuServices& s, std::string layout = "room_coming") : MenuScreen(s, std::move(layout), "test") {}
    int backs = 0;

protected:
    void built() override {
        on_click("button_room_back", [this] { finish(Value("clicked")); });
    }
    bool back() override {
        ++backs;
        return true;
    }
};

TEST(MenuScreen, TheBackButtonAnswersAClickATapAndTheKeyboardFocus) {
    struct Case {
        const char* how;
        std::string target;
    };
    for (const Case& c : {Case{"click", "desktop"}, Case{"tap", "phone"}, Case{"keys", "desktop"}, Case{"pad", "tablet"}}) {
        SCOPED_TRACE(c.how);
        MenuPlay p(MenuPlayOptions{.target = c.target});
        p.open<PanelScreen>();
        ASSERT_TRUE(p.shown("button_room_back"));
        const std::string how = c.how;
        if (how == "click") p.click_view("button_room_back");
        if (how == "tap") p.touch(p.centre_of("button_room_back"));
        if (how == "keys") {
            p.key("down");  // the first step shows the focus on the only button
            EXPECT_EQ(p.focused(), "button_room_back");
            p.key("return");
        }
        if (how == "pad") {
            p.pad("dpdown");
            p.pad("a");
        }
        ASSERT_TRUE(p.outcome) << "the screen did not end";
        EXPECT_EQ(p.outcome->string_or(""), "clicked");
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

TEST(MenuScreen, APopupTakesTheInputAndEscapeClosesItBeforeGoingBack) {
    MenuPlay p;
    auto& s = p.open<PanelScreen>();
    ZView* popup = s.show_popup("room_coming");
    ASSERT_TRUE(popup);
    EXPECT_EQ(s.popups().size(), 1u);
    // The screen's own button lies under the popup's overlay: a click there
    // reaches the popup's, not the screen's (both have the one id, so the
    // window's first is the screen's own; its centre is the popup's too).
    p.click(p.centre_of("button_room_back"));
    EXPECT_FALSE(p.outcome) << "the click went through the popup";
    p.key("escape");
    EXPECT_TRUE(s.popups().empty());
    EXPECT_EQ(s.backs, 0) << "escape went back while a popup was open";
    p.key("escape");
    EXPECT_EQ(s.backs, 1);
    p.pad("b");
    EXPECT_EQ(s.backs, 2);
    p.click_view("button_room_back");
    EXPECT_TRUE(p.outcome);
}

TEST(MenuScreen, AMissingLayoutIsOneErrorAndTheScreenStaysInert) {
    MenuPlay p(MenuPlayOptions{.capture = LogLevel::error});
    auto& s = p.open<PanelScreen>("no_such_layout");
    EXPECT_EQ(s.root(), nullptr);
    p.click({640, 360});
    p.key("return");
    p.frames(3);
    EXPECT_FALSE(p.outcome);
    EXPECT_FALSE(p.lines(LogLevel::error).empty());
}

// A layout holding one room of a class no family has built.
class RoomScreen final : public MenuScreen, public StubMapHost {
public:
    explicit RoomScreen(MenuServices& s) : MenuScreen(s, "test_rooms", "map"), StubMapHost(static_cast<MenuScreen&>(*this)) {
        zui().add_text("test_rooms",
                       "return { class = 'ZWindow', children = {"
                       " { id = 'button_open', class = 'GG5Button', pos = v(100, 100), size = v(200, 80),"
                       "   default_image_name = 'room_coming_button_back_0001' },"
                       " { id = 'encyclopedia_room_view', class = 'EncyclopediaRoomView', size = v(ctx.sw, ctx.sh) } } }");
    }

protected:
    void built() override {
        on_click("button_open", [this] { open_room("encyclopedia_room_view"); });
    }
};

TEST(RoomView, AComingRoomOpensModalAndItsBackButtonTellsTheMap) {
    MenuPlay p;
    p.services.classes.push_back(
        [](UiFactory& f, MenuScreen& s) { add_coming_room(f, s, "EncyclopediaRoomView"); });
    auto& s = p.open<RoomScreen>();
    ASSERT_TRUE(s.view("encyclopedia_room_view"));
    EXPECT_FALSE(p.shown("encyclopedia_room_view"));
    p.click_view("button_open");
    ASSERT_TRUE(p.shown("encyclopedia_room_view"));
    ASSERT_TRUE(p.shown("label_room_coming_title"));
    p.key("down");  // the first step shows the focus where the room put it
    EXPECT_EQ(p.focused(), "button_room_back") << "the room's back button takes the focus";
    // Modal: the map's button under the room's overlay does not answer.
    p.click(p.centre_of("button_open"));
    EXPECT_EQ(s.popups().size(), 1u);
    p.key("return");  // presses the focused back button
    EXPECT_EQ(s.closed, std::vector<std::string>{"encyclopedia_room_view"});
    p.frames(6);  // its fade
    EXPECT_FALSE(p.shown("encyclopedia_room_view"));
    // Escape closes it as well.
    p.click_view("button_open");
    p.key("escape");
    EXPECT_EQ(s.closed.size(), 2u);
    p.frames(6);
    EXPECT_FALSE(p.shown("encyclopedia_room_view"));
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
