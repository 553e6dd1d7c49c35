/*
 * Exercises the editor widgets without a screen: each test builds a widget, sets the pointer state
 * in ze::pointer() by hand where it matters, then calls the handlers and update directly and reads
 * the resulting fields. Windows are hung in an 800 by 600 parent, whose bounds decide how far they
 * may move or grow. The pointer state is shared by the widgets and outlives a test, so the fixture
 * resets it before and after each one.
 */
#include "game/editor/editor_windows.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

struct EditorWindows : ::testing::Test {
    ZView parent;
    void SetUp() override {
        parent.size = {800, 600};
        ze::pointer() = {};
    }
    void TearDown() override { ze::pointer() = {}; }
    // The parent owns the window; the reference returned is valid only while the parent keeps it.
    ZEWindow& window(Vec2 size, Vec2 at) {
        auto w = std::make_unique<ZEWindow>("w", size);
        w->pos = at;
        return parent.add(std::move(w));
    }
};

TEST_F(EditorWindows, AWindowCollapsesToItsTitleAndExpandsBack) {
    ZEWindow& w = window({300, 200}, {10, 10});
    // resize_handle is null by default, so the window is made resizable before the handle is read
    // below.
    w.set_resizable(100, 100);
    w.collapse_button->on_click(1, 0, 0);
    EXPECT_EQ(w.size.y, ze::WIN_TITLE_H);
    EXPECT_EQ(w.collapse_button->text, "+");
    EXPECT_TRUE(w.resize_handle->hidden);
    EXPECT_TRUE(w.content->hidden);
    w.collapse_button->on_click(1, 0, 0);
    EXPECT_EQ(w.size.y, 200);
    EXPECT_EQ(w.collapse_button->text, "-");
    EXPECT_FALSE(w.resize_handle->hidden);
}

TEST_F(EditorWindows, ResizingKeepsTheMinimumAndTheTitleBarInside) {
    // At x = 700 only 100 of the 800 remain to the right, less than the minimum of 150, so the
    // window takes 150 and moves left to 650.
    ZEWindow& w = window({200, 200}, {700, 550});
    w.set_resizable(150, 100);
    ze::pointer() = {{2000, 2000}, true};
    w.start_resize();
    w.update(1.0 / 30);
    EXPECT_EQ(w.size.x, 150) << "the room to the right is below the minimum";
    EXPECT_EQ(w.full_h, 100);
    EXPECT_EQ(w.pos.x, 650);
    EXPECT_EQ(w.pos.y, 550) << "only the title bar must stay inside";
}

TEST_F(EditorWindows, ADraggedWindowStaysWithinItsParent) {
    ZEWindow& w = window({300, 200}, {0, 0});
    ze::pointer() = {{10, 10}, true};
    w.title_label->on_down(1, 10, 10);
    w.update(1.0 / 30);
    // The pointer moves 900 to the right, but a window 300 wide in a parent 800 wide stops at 500.
    ze::pointer() = {{910, 10}, true};
    w.update(1.0 / 30);
    EXPECT_EQ(w.pos.x, 500);
    ze::pointer() = {{10, 2000}, true};
    w.update(1.0 / 30);
    EXPECT_EQ(w.pos.y, 600 - ze::WIN_TITLE_H);
    // An update must see the button up before the next press, or the drag would simply go on.
    ze::pointer() = {{10, 10}, false};
    w.update(1.0 / 30);
    ze::pointer() = {{400, 300}, true};
    w.update(1.0 / 30);
    EXPECT_EQ(w.pos.y, 600 - ze::WIN_TITLE_H) << "a released window stops following";
}

TEST_F(EditorWindows, ASliderTakesTheNearestWholeStep) {
    ZESlider s({100, 10}, 10, {0, 255, 0, 255});
    int calls = 0;
    s.on_change = [&](ZESlider&, int) { ++calls; };
    // Ten steps over a width of 100 make 10 per step: 34 is 3.4 and gives 3, 35 is 3.5 and gives
    // 4. Positions outside the bar clamp to 0 and 10.
    const struct {
        double x;
        int value;
    } cases[] = {{34, 3}, {35, 4}, {-20, 0}, {150, 10}};
    for (const auto& c : cases) {
        s.on_down(1, c.x, 0);
        EXPECT_EQ(s.value, c.value) << c.x;
    }
    const int before = calls;
    // 98 rounds to 10, which the slider already holds from the last case.
    s.set_from_x(98);
    EXPECT_EQ(calls, before) << "the same step calls nothing";
}

TEST_F(EditorWindows, ASwatchMarkIsDarkOnLightColours) {
    ZESwatch light({20, 20}, {200, 200, 200, 255});
    light.set_mark("a");
    EXPECT_EQ(light.mark->colors.at("text"), (Color{0, 0, 0, 255}));
    // One channel at its full 255 is not enough to count as a light colour.
    ZESwatch dark({20, 20}, {0, 0, 255, 255});
    dark.set_mark("b");
    EXPECT_EQ(dark.mark->colors.at("text"), ze::WIN_TEXT);
}

TEST_F(EditorWindows, APopupCentresItsBoxAndSizesItsButtonsByTheirLabels) {
    ZEPopup p({600, 400});
    // A margin of 32 on each side: 600 - 64 = 536 and 400 - 64 = 336.
    EXPECT_EQ(p.box->size, (Vec2{536, 336}));
    EXPECT_EQ(p.box->pos, (Vec2{32, 32}));
    int pressed = 0;
    p.show("title", {255, 0, 0, 255}, "a message", "footer", {{"ok", [&] { ++pressed; }}, {"cancel", {}}});
    ASSERT_EQ(p.buttons.size(), 2u);
    EXPECT_EQ(p.buttons[0]->size.x, 33);
    EXPECT_EQ(p.buttons[1]->size.x, 58);
    EXPECT_EQ(p.buttons[0]->pos.x, 8);
    // The first button ends at 8 + 33 = 41, and a gap of 4 puts the next at 45.
    EXPECT_EQ(p.buttons[1]->pos.x, 45);
    EXPECT_TRUE(p.buttons[0]->active);
    p.buttons[0]->on_click(1, 0, 0);
    EXPECT_EQ(pressed, 1);
    p.show("again", {0, 0, 0, 255}, "another", "", {{"x", {}}});
    EXPECT_EQ(p.buttons.size(), 1u) << "the old buttons go";
    EXPECT_EQ(p.text->text, "another");
    EXPECT_EQ(p.body->content().children().size(), 1u);
}

TEST_F(EditorWindows, ATextInputStepsOverWholeCharacters) {
    ZETextInput t;
    t.focus();
    t.edit("a\xc3\xa9" "bcd", 3);  // five characters, six bytes; the caret after the second
    // The second character takes two bytes, so one step left moves the caret from 3 to 1.
    EXPECT_TRUE(t.on_keypressed("left"));
    EXPECT_EQ(t.caret, 1u);
    t.on_keypressed("right");
    EXPECT_EQ(t.caret, 3u);
    t.on_keypressed("backspace");
    EXPECT_EQ(t.value, "abcd");
    EXPECT_EQ(t.caret, 1u);
    // The filter is asked about one character at a time, so "x1y2" leaves "12". Input with nothing
    // allowed in it is still taken.
    t.allowed = [](std::string_view ch) { return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9'; };
    t.on_keypressed("end");
    EXPECT_TRUE(t.on_textinput("x1y2"));
    EXPECT_EQ(t.value, "abcd12");
    EXPECT_TRUE(t.on_textinput("zz"));
    EXPECT_EQ(t.value, "abcd12");
    std::string submitted;
    t.on_submit = [&](const std::string& v) { submitted = v; };
    t.on_keypressed("escape");
    EXPECT_EQ(t.value, "") << "escape restores the value from when editing began";
    EXPECT_TRUE(submitted.empty());
    EXPECT_FALSE(t.editing);
    EXPECT_FALSE(t.on_keypressed("a")) << "not editing: not taken";
    t.focus();
    t.on_textinput("5");
    t.on_keypressed("return");
    EXPECT_EQ(submitted, "5");
}

TEST_F(EditorWindows, AStepperSteps) {
    int steps = 0;
    ZEStepperField s({80, 20}, "", {}, {}, [&](int d) { steps += d; });
    s.place_children();
    for (const auto& c : s.children()) EXPECT_EQ(c->pos.x, 68);
    s.on_wheel(0, 1);
    s.on_wheel(0, -1);
    s.on_wheel(0, -1);
    EXPECT_EQ(steps, -1);
    // The first child is the plus button, which brings the sum from -1 back to 0.
    s.children()[0]->on_click(1, 0, 0);
    EXPECT_EQ(steps, 0);
}

}  // namespace
}  // namespace zq
