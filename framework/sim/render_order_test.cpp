/*
 * Checks the order pair by pair in both directions, then the list sort on a short mixed list and
 * on a long one far out of order. Lists are compared by handle, so two frames with equal keys
 * still count as different and a swap of ties is caught.
 */
#include "framework/sim/render_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace zq {
namespace {

// Sets only the keys the order reads; the two optional ones stay empty unless a case passes them,
// so plain y counts as the depth.
RenderFrame at(double z, double x, double y, double draw_order, std::optional<double> sort_y = {},
               std::optional<double> sort_y_offset = {}) {
    RenderFrame f;
    f.z = z;
    f.pos = {x, y};
    f.draw_order = draw_order;
    f.sort_y = sort_y;
    f.sort_y_offset = sort_y_offset;
    return f;
}

TEST(RenderFrameOrder, LayerThenDepthThenDrawOrderThenX) {
    const struct {
        const char* what;
        RenderFrame a, b;
        bool a_first, b_first;
    } cases[] = {
        {"lower layer first, whatever the depth", at(1000, 0, 0, 9), at(3000, 0, 500, 1), true, false},
        {"higher on the stage lies behind", at(3000, 0, 200, 9), at(3000, 0, 100, 1), true, false},
        {"sort_y replaces y", at(3000, 0, 0, 1, 300.0), at(3000, 0, 200, 1), true, false},
        {"sort_y_offset is added to y", at(3000, 0, 100, 1, {}, 150.0), at(3000, 0, 200, 1), true, false},
        {"same depth: lower draw order", at(3000, 5, 100, 100001), at(3000, 0, 100, 200001), true, false},
        {"same draw order: further left", at(3000, -5, 100, 7), at(3000, 5, 100, 7), true, false},
        {"equal in all four: neither", at(3000, 5, 100, 7), at(3000, 5, 100, 7), false, false},
    };
    // Asking both ways catches a comparison that answers yes twice for equal frames, which no sort
    // could work with.
    for (const auto& c : cases) {
        EXPECT_EQ(render_frame_before(c.a, c.b), c.a_first) << c.what;
        EXPECT_EQ(render_frame_before(c.b, c.a), c.b_first) << c.what;
    }
}

TEST(RenderFrameOrder, TheSortIsStableAndNewEqualFramesFollowOlderOnes) {
    std::vector<std::shared_ptr<RenderFrame>> frames;
    const auto add = [&](RenderFrame f) {
        frames.push_back(std::make_shared<RenderFrame>(f));
        return frames.back();
    };
    auto old_equal = add(at(3000, 5, 100, 7));
    auto front = add(at(1000, 0, 0, 0));
    auto behind = add(at(3000, 0, 300, 0));
    auto new_equal = add(at(3000, 5, 100, 7));
    frames.push_back(nullptr);
    auto left = add(at(3000, 1, 100, 7));
    sort_render_frames(frames);
    // Layer 1000 comes first, then depth 300, then x = 1 before x = 5; the two equal frames stay
    // in the order they were added, and the empty handle is gone.
    EXPECT_EQ(frames, (std::vector<std::shared_ptr<RenderFrame>>{front, behind, left, old_equal, new_equal}));
}

// A crowd turned round moves every frame far, past what the insertion sort
// takes on: the order must still be the stable one, ties in list order.
TEST(RenderFrameOrder, AListFarOutOfOrderSortsAsStablyAsANearlySortedOne) {
    std::vector<std::shared_ptr<RenderFrame>> frames;
    // i / 4 is a whole-number division: four frames share each depth, with x = 0, 1, 2, 0, so the
    // first and fourth tie. Greater depth is drawn first, so the groups of four have to end up
    // reversed.
    for (int i = 0; i < 600; ++i) {
        // Depth falls as the list goes on, with runs of equal frames.
        frames.push_back(std::make_shared<RenderFrame>(at(3000, i % 3, 10.0 * (i / 4), 0)));
    }
    std::vector<std::shared_ptr<RenderFrame>> expected = frames;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return render_frame_before(*a, *b); });
    sort_render_frames(frames);
    EXPECT_EQ(frames, expected);
}

}  // namespace
}  // namespace zq
