/*
 * Checks the view tweak tool at two levels: a fixture clicks and presses keys on a small
 * hand-built tree through ViewTweak itself, and a driver runs the start screen under
 * ViewTweakSwitch. Clicks put a view into the selection, keys then act on it, and the tests
 * compare the view's fields or the text that a capturing log sink received. Injection has to come
 * before the first selecting click, because it swaps the handlers. State carries over from step to
 * step within a test, so later numbers build on earlier keys.
 */
#include "game/devtools/view_tweak.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/start_screen.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq::devtools {
namespace {

// The view pointers are borrowed: root owns the views and lives as long as the fixture. The hub
// stands before the tool because members are built in order and the tool's constructor takes it.
struct ViewTweakTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::info, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    ViewTweak tool{hub};
    TweakScreen screen{"test_screen"};
    ZView root;
    GGLabel* label = nullptr;
    ZImageView* image = nullptr;
    ZView* button = nullptr;
    int own_clicks = 0;

    ViewTweakTest() {
        hub.add_sink(capture);
        root.id = "root";
        auto l = std::make_unique<GGLabel>();
        l->id = "title";
        l->pos = {10, 20};
        l->size = {100, 30};
        l->font_size = 20;
        l->text = "Hello\nthere";
        l->text_align = "left";
        label = &root.add(std::move(l));
        auto i = std::make_unique<ZImageView>();
        i->image_name = "frame_0001";
        i->pos = {5, 6};
        image = &root.add(std::move(i));
        // A class the tool does not edit (a plain view) keeps its own click.
        auto b = std::make_unique<ZView>();
        b->on_click_fn = [this](ZView&) { ++own_clicks; };
        button = &root.add(std::move(b));
        // Injection comes last, once the whole tree stands. The label and the image get the
        // selecting click, the plain view keeps its counter.
        tool.inject_editor(root, screen);
    }
    bool key(std::string_view k, bool shift = false, bool ctrl = false) {
        return tool.keypressed(screen.selected, k, shift, ctrl);
    }
};

TEST_F(ViewTweakTest, AClickSelectsAndHighlightsTheViewAndGivesTheLastOneItsLookBack) {
    label->on_click_fn(*label);
    EXPECT_EQ(screen.selected, label);
    EXPECT_EQ(label->colors.at("background"), (Color{255, 0, 0, 100}));
    image->on_click_fn(*image);
    EXPECT_EQ(screen.selected, image);
    // The label had no background entry before the click, so getting its look back means that the
    // entry is gone, not that it holds some default colour.
    EXPECT_FALSE(label->colors.contains("background"));
    button->on_click_fn(*button);
    EXPECT_EQ(own_clicks, 1);  // not injected: its own handler
    EXPECT_EQ(screen.selected, image);
}

TEST_F(ViewTweakTest, KeysMoveResizeRotateScaleAndStayInTheirBounds) {
    EXPECT_FALSE(key("/"));  // nothing selected: not even the switch
    EXPECT_TRUE(tool.enabled);
    label->on_click_fn(*label);
    struct Case {
        const char* key;
        bool shift, ctrl, handled;
    } cases[] = {{"up", false, false, false}, {"right", true, false, false}, {"down", false, true, false},
                 {"7", false, false, true},   {"s", false, false, true},     {"0", false, false, true},
                 {"q", false, false, false}};
    // The arrow keys change the view and still answer false. From pos (10, 20) and size (100, 30):
    // up takes y to 19, shift and right add 20 to x for 30, ctrl and down grow the height to 31.
    for (const Case& c : cases) EXPECT_EQ(key(c.key, c.shift, c.ctrl), c.handled) << c.key;
    EXPECT_EQ(label->pos, (Vec2{30, 19}));
    EXPECT_EQ(label->size, (Vec2{100, 31}));
    EXPECT_EQ(label->text_align, "center");
    // 300 presses are more than the way from 20 to 200 takes, so the size has to stop at its upper
    // bound; the same number the other way stops at 1.
    for (int i = 0; i < 300; ++i) key("=");
    EXPECT_EQ(label->font_size, 200);
    for (int i = 0; i < 300; ++i) key("-");
    EXPECT_EQ(label->font_size, 1);
    label->font_size = 20;
    label->text_align = "justify";
    // The key counts as handled although it has no next value for this alignment, which stays as
    // it was.
    EXPECT_TRUE(key("0"));
    EXPECT_EQ(label->text_align, "justify");
    EXPECT_EQ(ViewTweak::sibling_line(*label, false),
              "pos=v( 30, 19), size=v(100, 31), r=rad(-5), scale=v(1.01,1.01), font_size=20, ");
    // Shift and s take back the one scale step, and 8 turns by +5 degrees against the -5 from 7.
    // With scale 1 and rotation 0 both parts drop out of the line.
    EXPECT_TRUE(key("s", true));
    key("8");
    EXPECT_EQ(ViewTweak::sibling_line(*label, false), "pos=v( 30, 19), size=v(100, 31), font_size=20, ");
}

TEST_F(ViewTweakTest, TheLongDumpListsEverySiblingWithItsIdentity) {
    image->on_click_fn(*image);
    EXPECT_TRUE(key("return"));
    const std::vector<std::string> lines = capture->texts(LogLevel::info);
    ASSERT_FALSE(lines.empty());
    // The whole dump is one log entry with line breaks inside, so the last entry holds the
    // selected view's line and the siblings' lines together.
    const std::string dump = lines.back();
    EXPECT_NE(dump.find("\npos=v(5,6), size=v(0,0), font_size=nil, text_align='nil', text='nil'\n---------------------------\n"),
              std::string::npos)
        << dump;
    // This part is 47 characters long, so 23 spaces bring it to the 70 where the identity begins.
    // The line break in the label's text comes out as a space.
    const std::string title = "pos=v( 10, 20), size=v(100, 30), font_size=20, ";
    EXPECT_NE(dump.find(title + std::string(70 - title.size(), ' ') +
                        " || id='title', text_align='left', text='Hello there'\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find(" || image_name=frame_0001\n"), std::string::npos) << dump;
    // Disabled, a click on a view without a handler of its own still selects it.
    key("/");
    EXPECT_FALSE(tool.enabled);
    label->on_click_fn(*label);
    EXPECT_EQ(screen.selected, label);
}

// The program's routing of a key: the tool first, the screen when the tool
// leaves the key.
struct TweakedScreen {
    menu_play_kit::MenuPlay p;
    LogHub hub{LogOptions{.level = LogLevel::info, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    ViewTweakSwitch tweak{hub};

    TweakedScreen() {
        hub.add_sink(capture);
        p.open<StartScreen>();
        p.frames(15);
    }
    void down(std::string_view k) {
        if (!tweak.keypressed(p.screen.get(), k, false) && !p.screen->keypressed_consumed(k, false))
            p.screen->keypressed(k, false);
    }
    // A release goes to both sides, since the tool keeps track of held modifiers and must see them
    // let go.
    void up(std::string_view k) {
        tweak.keyreleased(k);
        p.screen->keyreleased(k);
        p.frames(1);
    }
    void key(std::string_view k) {
        down(k);
        up(k);
    }
};

TEST(ViewTweakSwitch, ItsKeyPutsTheToolOverTheStartScreenWhereClicksSelectAndKeysTweakUntilTheKeyTakesItOff) {
    TweakedScreen t;
    ZView* background = t.p.view("image_start_background");
    ASSERT_TRUE(background);
    ASSERT_EQ(background->class_name(), "ZImageView");
    const PixelRect r = background->screen_rect();
    const Vec2 corner{r.x + 20, r.y + 20};  // the background alone, away from the controls
    const Vec2 start_pos = background->pos;

    t.p.click(corner);
    EXPECT_EQ(t.tweak.selected(), nullptr) << "the tool is not on yet";
    t.key("right");
    EXPECT_EQ(background->pos, start_pos);

    t.key(k_view_tweak_key);
    ASSERT_TRUE(t.tweak.on());
    t.p.click(corner);
    ASSERT_EQ(t.tweak.selected(), background);
    EXPECT_EQ(background->colors.at("background"), (Color{255, 0, 0, 100}));
    // A press without its release keeps the modifier held across the next key.
    t.down("lshift");
    t.key("right");  // moved by 20 with the left shift held
    t.up("lshift");
    t.key("down");
    t.key("8");
    EXPECT_EQ(background->pos, (Vec2{start_pos.x + 20, start_pos.y + 1}));
    EXPECT_DOUBLE_EQ(background->r, 5 * std::numbers::pi / 180);
    t.key("return");
    const std::vector<std::string> info = t.capture->texts(LogLevel::info);
    ASSERT_FALSE(info.empty());
    EXPECT_NE(info.back().find("r=rad(5), "), std::string::npos) << info.back();
    EXPECT_NE(info.back().find(" || id='image_start_background', image_name=UI_main_menu_image_bg_start_\n"),
              std::string::npos)
        << info.back();

    // Off again: the look comes back and clicks select nothing.
    t.key(k_view_tweak_key);
    EXPECT_FALSE(t.tweak.on());
    EXPECT_FALSE(background->colors.contains("background"));
    t.p.click(corner);
    EXPECT_EQ(t.tweak.selected(), nullptr);
    // Switching off restores the look but not the tweaked place, so the comparison starts from
    // where the view stands now.
    const Vec2 moved = background->pos;
    t.key("right");
    EXPECT_EQ(background->pos, moved) << "keys reach the screen alone";
    EXPECT_EQ(t.p.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(ViewTweakSwitch, AnotherScreenTakesTheToolOffAndAScreenKeepsItsOwnClicks) {
    TweakedScreen t;
    t.key(k_view_tweak_key);
    ASSERT_TRUE(t.tweak.on());
    // A button of a class the tool does not edit still starts the game.
    t.p.click_view("button_start_desktop");
    EXPECT_EQ(dynamic_cast<StartScreen&>(*t.p.screen).stage(), StartScreen::Stage::slots);

    t.p.open<StartScreen>();
    t.p.frames(15);
    // Nothing tells the switch about the new screen; it finds out at the next key, when the window
    // differs from its own.
    t.key("h");
    EXPECT_FALSE(t.tweak.on()) << "the tool stays with the window it was put on";
    EXPECT_TRUE(t.p.shown("image_start_background"));
    // A screen without views has nothing to put the tool on.
    EXPECT_FALSE(t.tweak.keypressed(static_cast<DirectorItem*>(nullptr), k_view_tweak_key, false));
    // The cast above picks the DirectorItem overload; a bare nullptr would fit the ZView one
    // equally well and not compile.
    EXPECT_FALSE(t.tweak.on());
}

}  // namespace
}  // namespace zq::devtools
