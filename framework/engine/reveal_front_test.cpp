// The reveal effect as the renderer draws it: nothing before the front
// starts, the whole sprite once it has passed, and between them the cells
// on the side the front comes from.
#include "framework/engine/reveal_front.hpp"

#include <gtest/gtest.h>

#include "framework/engine/recording_renderer.hpp"
#include "framework/engine/shader_effects.hpp"
#include "framework/engine/sprite_batch.hpp"

namespace zq {
namespace {

// The vertices one sprite of 200 x 100 under the reveal submits at `threshold`.
std::size_t drawn(double threshold, double* mean_x = nullptr) {
    RecordingRenderer r;
    const TextureId t = r.create_canvas({256, 256});
    SpriteBatch batch(4);
    batch.set_texture(t, {256, 256});
    batch.add({0, 0, 200, 100}, SpriteXform{});
    r.set_shader(find_shader_effect("p_corrupt_reveal"));
    r.send("threshold", Value(threshold));
    r.send("origin", Value(Table::make({0.0, 0.5})));
    r.send("dist_scale", Value(Table::make({0.9, 0.45})));
    r.send("noise_amp", Value(0.25));
    r.draw(batch);
    std::size_t n = 0;
    for (const RecordingRenderer::Op& op : r.ops)
        if (op.kind == RecordingRenderer::Op::submit) n += op.vertices;
    if (mean_x && !r.ops.empty() && !r.ops.back().first_quad.empty()) *mean_x = r.ops.back().first_quad.front().x;
    return n;
}

TEST(RevealEffect, NothingBeforeTheFrontAllAfterItAndTheNearSideBetween) {
    EXPECT_EQ(drawn(0), 0u);
    const std::size_t all = drawn(1);
    EXPECT_EQ(all, 48u * 48u * 4u);
    double first_x = -1;
    const std::size_t some = drawn(0.3, &first_x);
    EXPECT_GT(some, 0u);
    EXPECT_LT(some, all);
    EXPECT_LT(first_x, 100) << "the front starts on the left edge";
}

TEST(RevealEffect, TheFrontNoiseStaysBetweenZeroAndOne) {
    EXPECT_NEAR(front_noise(0, 0), 0.6983, 1e-4);
    for (double x = -30; x <= 30; x += 0.29)
        for (double y = -30; y <= 30; y += 0.31) {
            const double n = front_noise(x, y);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 1);
        }
}

}  // namespace
}  // namespace zq
