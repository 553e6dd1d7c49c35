/*
 * Checks the base view without a window or renderer: mapping screen points into view units,
 * searching the tree and measuring it, choosing animation frames and reading layout values. The
 * hit and frame checks walk tables of cases and name the failing row by its text or time. The tree
 * and key checks change one small set of views step by step, so later expectations depend on
 * earlier changes.
 */
#include "framework/ui/view.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "framework/ui/kit_views.hpp"

namespace zq {
namespace {

// Rows that miss leave `local` empty, because only hits have their view units compared.
struct HitCase {
    const char* what;
    Vec2 pos, anchor, scale, base_scale;
    double r;
    Vec2 point;  // screen point
    bool inside;
    Vec2 local;  // expected view units when inside
};

// A 100 x 50 view inside a parent moved to (10, 20) with base scale 2.
TEST(UiViewHit, MapsScreenPointsThroughTheChainOfTransforms) {
    const double q = std::numbers::pi / 2;
    // The parent maps its units to 10 + 2x and 20 + 2y, so the rows write points in that form. In
    // the combined scale row, 290 parent units over 2 x 1.5 = 3 give 96.67 view units, still
    // inside the width of 100.
    const HitCase cases[] = {
        {"plain", {0, 0}, {0, 0}, {1, 1}, {1, 1}, 0, {10 + 2 * 99, 20 + 2 * 49}, true, {99, 49}},
        {"just outside the right edge", {0, 0}, {0, 0}, {1, 1}, {1, 1}, 0, {10 + 2 * 100.5, 21}, false, {}},
        {"anchored at its centre", {50, 25}, {50, 25}, {1, 1}, {1, 1}, 0, {10 + 2 * 50, 20 + 2 * 25}, true, {50, 25}},
        {"anchor moves the rectangle up and left", {0, 0}, {50, 25}, {1, 1}, {1, 1}, 0, {10 + 2 * 60, 20 + 2 * 30}, false, {}},
        {"scale and base scale multiply", {0, 0}, {0, 0}, {2, 1}, {1.5, 1}, 0, {10 + 2 * 290, 20 + 2 * 10}, true, {96.666666666666671, 10}},
        // A quarter turn counter-clockwise about the top-left corner: the view's +x runs up the screen.
        {"turned a quarter counter-clockwise", {0, 0}, {0, 0}, {1, 1}, {1, 1}, q, {10 + 2 * 10, 20 - 2 * 30}, true, {30, 10}},
        {"turned, the old place is empty", {0, 0}, {0, 0}, {1, 1}, {1, 1}, q, {10 + 2 * 30, 20 + 2 * 10}, false, {}},
        {"turned about its centre anchor", {50, 25}, {50, 25}, {1, 1}, {1, 1}, q, {10 + 2 * 50, 20 + 2 * (25 - 40)}, true, {90, 25}},
    };
    for (const HitCase& c : cases) {
        ZView parent;
        parent.pos = {10, 20};
        parent.base_scale = {2, 2};
        auto& v = parent.add(std::make_unique<ZView>());
        v.size = {100, 50};
        v.pos = c.pos, v.anchor = c.anchor, v.scale = c.scale, v.base_scale = c.base_scale, v.r = c.r;
        Vec2 local;
        EXPECT_EQ(v.hit(c.point.x, c.point.y, &local), c.inside) << c.what;
        if (c.inside) {
            EXPECT_NEAR(local.x, c.local.x, 1e-9) << c.what;
            EXPECT_NEAR(local.y, c.local.y, 1e-9) << c.what;
        }
    }
}

TEST(UiViewTree, FindsByIdDepthFirstAndReportsBoundsWithDescendants) {
    const auto child = [](ZView& parent, std::string id, Vec2 pos, Vec2 size) -> ZView& {
        auto v = std::make_unique<ZView>();
        v->id = std::move(id);
        v->pos = pos;
        v->size = size;
        return parent.add(std::move(v));
    };
    ZView root;
    ZView& a = child(root, "a", {10, 10}, {20, 20});
    // Starts 30 units into `a`, past its width of 20, so the bounds of `a` must stretch to 30 + 10
    // = 40.
    ZView& deep = child(a, "x", {30, 0}, {10, 5});
    child(root, "x", {0, 0}, {0, 0});  // the same id, later in the tree
    EXPECT_EQ(root.ci("x"), &deep) << "depth first, in child order";
    EXPECT_EQ(a.ci("a"), nullptr) << "the view itself is not below itself";
    const PixelRect box = a.bounds();
    EXPECT_EQ(box, (PixelRect{10, 10, 40, 20}));
    deep.hidden = true;
    EXPECT_EQ(a.bounds(), (PixelRect{10, 10, 20, 20})) << "hidden views take no room";
    // The root has no id and appears in the path under its class name.
    EXPECT_EQ(deep.id_path(), "x->a->ZView");
}

struct FrameCase {
    int from, to;
    double ts;
    bool loop;
    int frame, count, runs;
};

TEST(UiFrameChoice, CountsFramesFromOneAndWrapsOrHolds) {
    // The range 74..100 has 27 frames: at 30 fps, count 27 shows frame 100 with no completed run,
    // and count 28 completes the run while frame 100 stays. Looping over 1..4, count 5 wraps to
    // frame 1 after one run and count 9 after two.
    const FrameCase cases[] = {
        {74, 100, 0.0, false, 74, 0, 0},       {74, 100, 0.01, false, 74, 1, 0},
        {74, 100, 27.0 / 30, false, 100, 27, 0}, {74, 100, 28.0 / 30, false, 100, 28, 1},
        {74, 100, 100.0, false, 100, 3000, 1}, {1, 4, 4.0 / 30, true, 4, 4, 0},
        {1, 4, 5.0 / 30, true, 1, 5, 1},       {1, 4, 9.0 / 30, true, 1, 9, 2},
    };
    for (const FrameCase& c : cases) {
        const UiFrameChoice got = ui_frame_choice({"p", c.from, c.to, false}, c.ts, c.loop, 30);
        EXPECT_EQ(got.frame, c.frame) << c.from << ".." << c.to << " at " << c.ts;
        EXPECT_EQ(got.count, c.count) << c.ts;
        EXPECT_EQ(got.runs, c.runs) << c.ts;
    }
    EXPECT_EQ(ui_frame_name("stars", 7), "stars_0007");
}

TEST(UiViewKeys, ReadsLayoutValuesAndKeepsDefaultsForUnusableOnes) {
    ZLabel label;
    EXPECT_TRUE(label.set_key("colors", Value(Table::make_record({{"text", Value(Table::make({1, 2, 3}))}}))));
    EXPECT_EQ(label.color("text"), (Color{1, 2, 3, 255})) << "a missing alpha is opaque";
    EXPECT_TRUE(label.set_key("can_drag", Value("true")));
    EXPECT_TRUE(label.can_drag) << "the text \"true\" counts as true";
    EXPECT_TRUE(label.set_key("pos", Value(Table::make({3, 4}))));
    EXPECT_EQ(label.pos, (Vec2{3, 4}));
    // An unreadable value still counts as a known key: set_key gives true and the earlier position
    // stays.
    EXPECT_TRUE(label.set_key("pos", Value("nonsense")));
    EXPECT_EQ(label.pos, (Vec2{3, 4}));
    EXPECT_TRUE(label.set_key("line_height_extra", Value("-8")));
    EXPECT_EQ(label.line_height_extra, -8);
    EXPECT_FALSE(label.set_key("shown_y", Value(5))) << "unknown keys are left to the free fields";
}

}  // namespace
}  // namespace zq
