/*
 * Checks the editor widgets through their public fields and handlers, with no screen or font set
 * up here. Each test builds widgets directly, drives them with `set_value`, clicks or keys, and
 * compares the value, text or size that results. The number test also writes the program-wide held
 * modifiers, so it sets them before each use and clears them afterwards.
 */
#include "game/editor/editor_widgets.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(EditorWidgets, AVerticalLayoutStacksItsChildrenWithTheSeparation) {
    ZELayout l;
    l.add_child(std::make_unique<ZESep>("Tools"));
    l.add_child(std::make_unique<ZEProp>("a", "", false));
    l.add_child(std::make_unique<ZEPropNum>("b", 0, 1, std::nullopt));
    l.update_layout();
    // The heading is 30 high and 6 separates the children, so the second starts at 36. That row is
    // 40 high, which puts the third at 36 + 40 + 6 = 82.
    EXPECT_EQ(l.children()[1]->pos.y, 36);
    EXPECT_EQ(l.children()[2]->pos.y, 82);
    // The size counts a separation after the last child too: 82 + 40 + 6 = 128, and 180 + 6 = 186
    // across.
    EXPECT_EQ(l.size, (Vec2{186, 128}));
    ZELayout none("diagonal");
    none.add_child(std::make_unique<ZESep>("x"));
    none.update_layout();
    EXPECT_EQ(none.size, (Vec2{0, 0}));
}

TEST(EditorWidgets, ANumberClampsToItsRangeButItsStepButtonsMayLeaveIt) {
    ZENum n("", 100, 5, std::pair{0.0, 100.0});
    ze::held_modifiers() = {};
    n.plus->on_click(1, 0, 0);
    EXPECT_EQ(n.value, 105) << "steps pass the range";
    n.set_value(150);
    EXPECT_EQ(n.value, 100);
    const struct {
        ze::Modifiers held;
        double expect;
    } cases[] = {{{true, false, false}, 10}, {{true, true, false}, 0.1}, {{true, true, true}, 0.01}};
    for (const auto& c : cases) {
        ze::held_modifiers() = c.held;
        EXPECT_DOUBLE_EQ(n.step_factor(), c.expect);
    }
    ze::held_modifiers() = {};
    ZENum half("half", 0, 1, std::nullopt);
    EXPECT_EQ(half.size.x, 70 + 18 + 1);
}

TEST(EditorWidgets, AnEnumWalksItsListAndNoneBothWays) {
    ZEEnum e("", {Value(10), Value(20), Value(30)}, std::nullopt);
    EXPECT_TRUE(e.get_value().is_nil());
    std::vector<Value> seen;
    // Four steps from none give positions 1, 2, 3 and 4; the last is past the list and so gives
    // none again.
    for (int i = 0; i < 4; ++i) {
        e.set_value(e.index.value_or(0) + 1);
        seen.push_back(e.get_value());
    }
    EXPECT_EQ(seen, (std::vector<Value>{Value(10), Value(20), Value(30), Value()}));
    e.set_value(-1);
    EXPECT_EQ(e.get_value(), Value(30)) << "minus from none is the last";
}

TEST(EditorWidgets, AnEditableRowTakesTypingAndDropsWholeCharacters) {
    // The last character takes two bytes, and one backspace must drop both.
    ZEProp p("t", "ab\xc3\xa9", true);
    EXPECT_TRUE(p.on_keypressed("backspace"));
    EXPECT_EQ(p.value, "ab");
    EXPECT_TRUE(p.on_keypressed("delete"));
    EXPECT_EQ(p.value, "");
    // An empty editable row still takes the key.
    EXPECT_TRUE(p.on_keypressed("backspace"));
    EXPECT_FALSE(p.on_keypressed("return"));
    EXPECT_TRUE(p.on_textinput("x"));
    ZEProp fixed("t", "", false);
    EXPECT_FALSE(fixed.on_textinput("x"));
}

TEST(EditorWidgets, ADropdownShowsNameAndValueAndOpensBelowItself) {
    ZELayout l;
    auto& d = dynamic_cast<ZEPropDropdown&>(l.add_child(std::make_unique<ZEPropDropdown>("mode", Value(2))));
    l.add_child(std::make_unique<ZEProp>("next", "", false));
    d.set_list({{Value(1), "Campaign"}, {Value(2), "Heroic"}, {Value(3), std::string(30, 'a')}});
    EXPECT_EQ(d.lv->text, "Heroic  (2)  v");
    EXPECT_EQ(d.options[2]->text, std::string(21, 'a') + "...");
    l.update_layout();
    const double below = l.children()[1]->pos.y;
    d.set_open(true);
    EXPECT_EQ(d.size.y, 100);
    // Three options of 20 each add 60, and `set_open` moves the next sibling without a layout call
    // from here.
    EXPECT_EQ(l.children()[1]->pos.y, below + 60);
    int changes = 0;
    d.on_change = [&](ZEPropDropdown&) { ++changes; };
    d.options[0]->on_click(1, 0, 0);
    EXPECT_EQ(d.value, Value(1));
    EXPECT_FALSE(d.open);
    EXPECT_EQ(changes, 1);
    d.set_value(Value(9), true);
    // A value missing from the list stands in for its own name.
    EXPECT_EQ(d.lv->text, "9  (9)  v");
}

TEST(EditorWidgets, ASwitchShowsItsTitleByItsValue) {
    ZEPropBool b("running", true, std::string("paused"));
    EXPECT_EQ(b.text, "running");
    EXPECT_EQ(b.colors.at("background"), ze::ACTIVE_BG);
    b.on_click(1, 0, 0);
    EXPECT_EQ(b.text, "paused");
    EXPECT_EQ(b.colors.at("background"), ze::BUTTON_BG);
    // Assigning the title alone does not redraw the text; `set_value` does, even when silent.
    b.active_title = "going";
    b.set_value(true, true);
    EXPECT_EQ(b.text, "going");
}

}  // namespace
}  // namespace zq
