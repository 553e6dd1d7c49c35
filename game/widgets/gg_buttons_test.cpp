/*
 * Drives the button widgets and the nine-slice boxes by hand and compares what they leave in their
 * public fields. The button tests call the press, hover and focus handlers directly and then read
 * the scale, image, colour or value. The slice tests check plans, which are lists of cells with
 * positions and scales, and end with whole views built through the factory. Tests that need a
 * factory, images or logged lines make a WidgetKit of their own.
 */
#include "game/widgets/gg_buttons.hpp"

#include <gtest/gtest.h>

#include "game/widgets/widget_test_kit.hpp"

namespace zq {
namespace {

TEST(GGButtons, APressShrinksOnceAndLeavingOrReleasingRestores) {
    WidgetKit kit;
    auto node = Table::make_record({{"class", "GGButton"},
                                    {"default_image_name", "btn_0001"},
                                    {"size", Value(Table::make_record({{"x", 100}, {"y", 40}}))},
                                    {"label_text", "Go"}});
    auto b = kit.factory.new_from_table_as<GGButton>(*node, "GGButton");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->label, nullptr);
    EXPECT_EQ(b->label->text, "Go");
    EXPECT_EQ(b->label->font_name, "button");
    EXPECT_EQ(b->label->pos, (Vec2{0, 18}));
    EXPECT_EQ(b->label->shaders, (std::vector<std::string>{"p_glow"}));
    EXPECT_TRUE(b->label->propagate_on_click) << "the caption passes clicks to its button";
    EXPECT_EQ(b->anchor, (Vec2{0, 0})) << "only buttons built in code centre their anchor";
    b->on_down(1, 0, 0);
    b->on_down(1, 0, 0);
    // A shrink that multiplied on each press would leave 0.95 * 0.95 = 0.9025 here.
    EXPECT_DOUBLE_EQ(b->scale.x, 0.95) << "pressed twice without a release: shrunk once";
    b->on_enter(nullptr);
    EXPECT_EQ(b->label->color("text"), (Color{246, 228, 132, 255}));
    // No on_up is called in this test, so leaving alone has to undo the shrink, along with the
    // hover colour.
    b->on_exit(nullptr);
    EXPECT_EQ(b->scale, (Vec2{1, 1}));
    EXPECT_EQ(b->label->color("text"), (Color{233, 233, 178, 255}));
    // Nothing draws in this test, and it is GGShaderLabel::draw_text that sets this flag.
    EXPECT_FALSE(b->label->canvases_drawn);
}

TEST(GGButtons, ImageButtonStatesFallBackToTheImagesGiven) {
    struct Case {
        const char* what;
        std::string def, hover, click;
        std::vector<std::string> shown;  // after enter, down, up, exit, focus
    };
    // An empty string is an image not given. In the second row the press falls back to the hover
    // image, so it shows h; in the first both fall back to d and the picture never changes.
    const Case cases[] = {
        {"only a default image", "d", "", "", {"d", "d", "d", "d", "d"}},
        {"default and hover", "d", "h", "", {"h", "h", "h", "d", "h"}},
        {"all three", "d", "h", "c", {"h", "c", "h", "d", "h"}},
    };
    for (const Case& c : cases) {
        GGImageButton b(c.def, c.hover, c.click);
        b.down_scale = 0.9;
        std::vector<std::string> shown;
        b.on_enter(nullptr);
        shown.push_back(b.image_name);
        b.on_down(1, 0, 0);
        shown.push_back(b.image_name);
        EXPECT_DOUBLE_EQ(b.scale.x, 0.9) << c.what;
        // This second enter comes while the button is held and is not pushed to the list, which is
        // why six events leave five entries.
        b.on_enter(nullptr);
        EXPECT_EQ(b.image_name, b.click_image_name) << "entering keeps the click image: " << c.what;
        b.on_up(1, 0, 0);
        shown.push_back(b.image_name);
        b.on_exit(nullptr);
        shown.push_back(b.image_name);
        // The exit before it has put the default image back, so the last two rows can show that
        // focus brings up the hover image.
        b.on_focus(false);
        shown.push_back(b.image_name);
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(b.scale, (Vec2{1, 1})) << c.what;
    }
}

TEST(GGButtons, ToggleFlipsOnThePressAndReportsEverySet) {
    GGToggleButton t("on", "off");
    std::vector<bool> seen;
    t.on_change = [&](bool v) { seen.push_back(v); };
    t.on_down(1, 0, 0);
    // The press gives false, so the toggle starts out as true with its first image.
    EXPECT_FALSE(t.value);
    EXPECT_EQ(t.image_name, "off");
    t.on_up(1, 0, 0);
    EXPECT_FALSE(t.value) << "the release changes nothing";
    t.set_value(true);
    // Setting the value it already has still calls on_change, so a listener cannot take a call to
    // mean that the value differs.
    t.set_value(true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(t.propagate_on_click || t.propagate_on_down || t.propagate_on_touch_move);
}

TEST(GG9Slices, TheMiddleRepeatsWholeAndStretchesToTheExactSize) {
    // A 30 x 30 image whose middle is the 10 x 10 square at (10, 10).
    const PixelRect slice{10, 10, 10, 10};
    struct Case {
        double width;
        int cw;
        double sw;
    };
    // The corners take 20 of the width and the rest is shared by whole middles of 10, rounded to
    // the nearest count. 55 leaves 35, so 3.5 becomes 4 middles squeezed from 40 to 35; 44 leaves
    // 24, so 2 middles stretch from 20 to 24; 25.1 leaves 5.1, just enough for one.
    const Case cases[] = {{50, 3, 1}, {55, 4, 35.0 / 40}, {44, 2, 24.0 / 20}, {25.1, 1, 5.1 / 10}};
    for (const Case& c : cases) {
        const GG9Plan p = gg9_plan(slice, {30, 30}, 1, {c.width, 30});
        ASSERT_FALSE(p.error) << c.width;
        EXPECT_EQ(p.cw, c.cw) << c.width;
        EXPECT_DOUBLE_EQ(p.sw, c.sw) << c.width;
        // Two corner columns join the middles, and the height of 30 needs just one middle row, so
        // a width of 55 gives 6 * 3 = 18 cells.
        EXPECT_EQ(p.cells.size(), static_cast<std::size_t>((c.cw + 2) * 3));
        const GG9Cell& last = p.cells.back();  // bottom-right corner
        EXPECT_DOUBLE_EQ(last.x + last.src.w * last.sx, c.width) << "the right edge lands on the width";
        EXPECT_EQ(last.sx, 1) << "corners keep their scale";
    }
    // 24.9 leaves 4.9 between the corners, less than half a middle, so not even one would be used.
    const GG9Plan small = gg9_plan(slice, {30, 30}, 1, {24.9, 30});
    ASSERT_TRUE(small.error.has_value()) << "below w1 + w3 + w2 / 2 no box is possible";
    EXPECT_NE(small.error->find("is smaller than which is possible for the slice_rect:10,10,10,10"), std::string::npos);
    const GG9Plan scaled = gg9_plan({20, 20, 20, 20}, {30, 30}, 2, {100, 60});
    EXPECT_EQ(scaled.canvas, (PixelSize{50, 30})) << "sizes in units are pixels times the image's scale";
}

TEST(GG9Slices, MissingRightAndBottomSlicesAreMirrors) {
    WidgetKit kit;
    // Only four of the nine pieces are registered, so the right column and the bottom row have to
    // come from these.
    kit.image("box_lt", 10, 8);
    kit.image("box_ct", 6, 8);
    kit.image("box_lc", 10, 5);
    kit.image("box_cc", 6, 5);
    // A + Z = 20 wide, so 1.5 middles more take two whole ones.
    const GG9SlicesPlan p = gg9_slices_plan("box", "", {29, 16}, kit.images);
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_EQ(p.columns, 4);
    // The top piece and its mirror are 8 high each and fill the 16 asked, so no middle row is
    // left.
    EXPECT_EQ(p.rows, 2);
    EXPECT_EQ(p.canvas, (PixelSize{32, 16})) << "half a middle wider than asked";
    const GG9SliceCell& rb = p.cells.back();
    EXPECT_EQ(rb.image, "box_lt");
    EXPECT_EQ(rb.sx, -1);
    EXPECT_EQ(rb.sy, -1);
    // A mirrored cell is still placed by its top left edge: 22 is 32 - 10, and the 8 below is 16 -
    // 8.
    EXPECT_EQ(rb.x, 22);
    EXPECT_EQ(rb.y, 8);
    // Cells run down each column before the next begins: with two rows, index 3 is column 1, row
    // 1.
    const GG9SliceCell& cb = p.cells[3];  // second column, bottom row
    EXPECT_EQ(cb.image, "box_ct");
    EXPECT_EQ(cb.sy, -1);
    const GG9SlicesPlan v = gg9_slices_plan("box", "v", {500, 30}, kit.images);
    EXPECT_EQ(v.columns, 1);
    EXPECT_EQ(v.canvas.w, 10) << "a column ignores the width asked";
    // The top and bottom take 16 of the 30; the 14 left hold 2.8 middles of 5, which become 3.
    EXPECT_EQ(v.rows, 2 + 3);
    EXPECT_TRUE(gg9_slices_plan("nothing", "", {10, 10}, kit.images).error.has_value());
}

TEST(GG9Slices, ABoxThatCannotBeBuiltIsLoggedAndNotDrawn) {
    WidgetKit kit;
    kit.image("panel", 30, 30);
    struct Case {
        TablePtr node;
        const char* error;
    };
    // Each row lacks one thing: the slice, the size, and last an image that exists.
    const Case cases[] = {
        {Table::make_record({{"image_name", "panel"}, {"size", Value(Table::make({50, 30}))}}),
         "No slice_rect. GG9View not created"},
        {Table::make_record({{"image_name", "panel"},
                             {"slice_rect", Value(Table::make_record({{"pos", Value(Table::make({10, 10}))},
                                                                      {"size", Value(Table::make({10, 10}))}}))}}),
         "No size. GG9View not created"},
        {Table::make_record({{"image_name", "nowhere"},
                             {"size", Value(Table::make({50, 30}))},
                             {"slice_rect", Value(Table::make_record({{"pos", Value(Table::make({10, 10}))},
                                                                      {"size", Value(Table::make({10, 10}))}}))}}),
         "Image not found nowhere"},
    };
    for (const Case& c : cases) {
        auto v = kit.factory.new_from_table_as<GG9View>(*c.node, "GG9View");
        // A box that cannot be built still yields a view, so callers have to ask ok() and not test
        // for null.
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->ok());
        EXPECT_TRUE(v->hidden) << c.error;
        EXPECT_EQ(kit.logged(LogLevel::error, c.error), 1) << c.error;
    }
    auto good = Table::make_record({{"image_name", "panel"},
                                    {"size", Value(Table::make({55, 30}))},
                                    {"slice_rect", Value(Table::make_record({{"pos", Value(Table::make({10, 10}))},
                                                                             {"size", Value(Table::make({10, 10}))}}))}});
    auto v = kit.factory.new_from_table_as<GG9View>(*good, "GG59View");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->ok());
    // The view keeps the class name it was asked for, though its type is GG9View.
    EXPECT_EQ(v->class_name(), "GG59View");
    EXPECT_EQ(v->size, (Vec2{55, 30}));
}

}  // namespace
}  // namespace zq
