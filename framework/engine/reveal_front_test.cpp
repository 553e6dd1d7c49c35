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

// The pixels one sprite of 200 x 100 under the reveal covers at `threshold`.
double drawn(double threshold, double* mean_x = nullptr) {
    RecordingRenderer r;
    r.measure_area = true;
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
    double n = 0;
    for (const RecordingRenderer::Op& op : r.ops)
        if (op.kind == RecordingRenderer::Op::submit) n += op.area;
    if (mean_x && !r.ops.empty() && !r.ops.back().first_quad.empty()) *mean_x = r.ops.back().first_quad.front().x;
    return n;
}

TEST(RevealEffect, NothingBeforeTheFrontAllAfterItAndTheNearSideBetween) {
    EXPECT_EQ(drawn(0), 0);
    const double all = drawn(1);
    EXPECT_NEAR(all, 200 * 100, 1e-3);
    double first_x = -1;
    const double some = drawn(0.3, &first_x);
    EXPECT_GT(some, 0);
    EXPECT_LT(some, all);
    EXPECT_LT(first_x, 100) << "the front starts on the left edge";
}

// The pixels a 100 x 100 sprite at (x, y) covers under the straight
// dissolve with a record sweeping a 1024 x 768 ground from the top.
double dissolved(double x, double y, double threshold, bool invert) {
    RecordingRenderer r;
    r.measure_area = true;
    const TextureId t = r.create_canvas({256, 256});
    SpriteBatch batch(4);
    batch.set_texture(t, {256, 256});
    SpriteXform xf;
    xf.x = x;
    xf.y = y;
    batch.add({0, 0, 100, 100}, xf);
    r.set_shader(find_shader_effect("p_dissolve_reveal"));
    r.send("threshold", Value(threshold));
    r.send("bg_rect", Value(Table::make({0.0, 0.0, 1024.0, 768.0})));
    r.send("noise_amp", Value(0.1));
    if (invert) r.send("invert", Value(1.0));
    r.draw(batch);
    double n = 0;
    for (const RecordingRenderer::Op& op : r.ops)
        if (op.kind == RecordingRenderer::Op::submit) n += op.area;
    return n;
}

TEST(RevealEffect, TheDissolveSweepsOneFrontOverEverySpriteSharingItsRecord) {
    const double all = 100 * 100;
    struct Case {
        double y, threshold;
        bool invert;
        double expected;
    };
    // Near the top (v about 0.1) and near the bottom (v about 0.9) of the
    // ground; before the front starts, the complement is the sprite itself.
    const Case cases[] = {
        {20, 0, false, 0}, {20, 0.5, false, all}, {650, 0.5, false, 0},  {650, 1, false, all},
        {20, 0, true, all},  {20, 0.5, true, 0},    {650, 0.5, true, all}, {650, 1, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dissolved(400, c.y, c.threshold, c.invert), c.expected, 1e-3)
            << "y " << c.y << " threshold " << c.threshold << " invert " << c.invert;
    // Mid-way over a sprite the front crosses, the drawing and its complement share the cells out.
    const double part = dissolved(400, 330, 0.5, false), rest = dissolved(400, 330, 0.5, true);
    EXPECT_GT(part, 0);
    EXPECT_GT(rest, 0);
    EXPECT_GE(part + rest, all - 1e-3);
}

// A sweep drawn frame by frame through the kept front cuts the same cells
// as one worked out afresh at each threshold, for the drawing and its
// complement, also after the sprite has moved.
TEST(RevealEffect, TheKeptFrontCutsTheSameCellsAsAFreshOne) {
    std::vector<Vertex> quad(4);
    quad[1].x = quad[2].x = 300;
    quad[2].y = quad[3].y = 120;
    for (Vertex& v : quad) v.y += 200;
    TablePtr args = Table::make();
    args->set("bg_rect", Value(Table::make({0.0, 0.0, 1024.0, 768.0})));
    args->set("noise_amp", 0.1);
    RevealCellCache kept;
    for (const double invert : {0.0, 1.0}) {
        args->set("invert", invert);
        for (const double dy : {0.0, 250.0}) {
            for (Vertex& v : quad) v.y += static_cast<float>(dy);
            for (double threshold = 0.05; threshold < 1; threshold += 0.05) {
                args->set("threshold", threshold);
                const std::vector<Vertex> fresh = reveal_cells(quad, args.get());
                const std::vector<Vertex> again = reveal_cells(quad, args.get(), &kept);
                ASSERT_EQ(fresh.size(), again.size()) << threshold;
                for (std::size_t i = 0; i < fresh.size(); ++i) {
                    ASSERT_EQ(fresh[i].x, again[i].x);
                    ASSERT_EQ(fresh[i].y, again[i].y);
                    ASSERT_EQ(fresh[i].a, again[i].a);
                }
            }
        }
    }
}

TEST(RevealEffect, ARecordWithADirectionOrNoOriginSweepsStraight) {
    Table t;
    t.set("dir", Value(Table::make({1.0, 0.0})));
    const RevealFront side = reveal_front_of(&t);
    EXPECT_TRUE(side.straight);
    EXPECT_NEAR(reveal_progress(side, 0.25, 0.9), 0.25, 1e-9);
    t.set("dir", Value(Table::make({0.0, 0.0})));
    EXPECT_NEAR(reveal_progress(reveal_front_of(&t), 0.1, 0.9), 0.5, 1e-9) << "a zero direction goes nowhere";
    t.set("origin", Value(Table::make({0.0, 0.0})));
    t.set("dist_scale", Value(Table::make({0.8, 0.6})));
    const RevealFront radial = reveal_front_of(&t);
    EXPECT_FALSE(radial.straight) << "a start point with its metric wins over the direction";
    EXPECT_NEAR(reveal_progress(radial, 1, 1), 1, 1e-9);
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
