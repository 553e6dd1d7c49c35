/*
 * Checks the sprite map, the batch and the renderer's state, effect passes, text and polygons
 * without a screen. RecordingRenderer takes the place of a backend and keeps the calls it receives
 * in ops, so a test can count submissions and look at their first vertices. Counts and ops add up
 * within a test, which is why later steps reset them or index past the earlier entries.
 */
#include "framework/engine/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/engine/recording_renderer.hpp"
#include "framework/engine/sprite_batch.hpp"

namespace zq {
namespace {

struct XformCase {
    const char* what;
    SpriteXform xf;
    // Where the quad's corners (0,0) and (10,0) of a 10 x 10 quad land.
    double x0, y0, x1, y1;
};

TEST(SpriteAffine, PlacesTheOriginAtThePositionAndTurnsAroundIt) {
    // The transform lists position, angle, scale, origin and shear, in that order. The origin is
    // taken off before the position is added: 5 - 5 = 0 and 7 - 5 = 2. With the flip, 10 lands on
    // 20 - 10 = 10, and the shear adds 0.5 * 10 = 5 to y.
    const XformCase cases[] = {
        {"plain", {5, 7}, 5, 7, 15, 7},
        {"origin", {5, 7, 0, 1, 1, 5, 5}, 0, 2, 10, 2},
        {"flip x", {20, 0, 0, -1, 1}, 20, 0, 10, 0},
        {"quarter turn", {0, 0, M_PI / 2}, 0, 0, 0, 10},
        {"scaled", {0, 0, 0, 2, 3}, 0, 0, 20, 0},
        {"sheared y", {0, 0, 0, 1, 1, 0, 0, 0, 0.5}, 0, 0, 10, 5},
    };
    for (const auto& c : cases) {
        const Affine m = sprite_affine(c.xf);
        // The tolerance is needed for the quarter turn, where the cosine of M_PI / 2 is not
        // exactly 0.
        EXPECT_NEAR(m.apply_x(0, 0), c.x0, 1e-9) << c.what;
        EXPECT_NEAR(m.apply_y(0, 0), c.y0, 1e-9) << c.what;
        EXPECT_NEAR(m.apply_x(10, 0), c.x1, 1e-9) << c.what;
        EXPECT_NEAR(m.apply_y(10, 0), c.y1, 1e-9) << c.what;
    }
}

TEST(SpriteBatch, RefusesSpritesPastItsCapacityAndMapsQuadsToTextureCoordinates) {
    SpriteBatch b(2);
    b.set_texture(7, {100, 50});
    EXPECT_TRUE(b.add({50, 25, 10, 10}, SpriteXform{}));
    EXPECT_TRUE(b.add({0, 0, 1, 1}, SpriteXform{}));
    EXPECT_FALSE(b.add({0, 0, 1, 1}, SpriteXform{}));
    ASSERT_EQ(b.size(), 2u);
    // In a 100 x 50 texture the quad starts at 50 / 100 and 25 / 50; vertex 2 is the opposite
    // corner, at 60 / 100 and 35 / 50.
    EXPECT_FLOAT_EQ(b.vertices()[0].u, 0.5f);
    EXPECT_FLOAT_EQ(b.vertices()[0].v, 0.5f);
    EXPECT_FLOAT_EQ(b.vertices()[2].u, 0.6f);
    EXPECT_FLOAT_EQ(b.vertices()[2].v, 0.7f);
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.texture(), 7u);
}

class RecordingFixture : public ::testing::Test {
protected:
    // Draws `count` sprites from textures in `order`, batching as a caller
    // would: a new batch when the texture changes or the batch is full.
    void draw_sprites(const std::vector<TextureId>& order) {
        SpriteBatch batch(50);
        for (TextureId t : order) {
            // The batch is drawn before it is cleared and given a new texture, or its sprites
            // would be lost. If it is still empty, Renderer::draw returns without counting it.
            if (batch.texture() != t || batch.full()) {
                r.draw(batch);
                batch.clear();
                batch.set_texture(t, {256, 256});
            }
            batch.add({0, 0, 8, 8}, SpriteXform{});
        }
        // The last batch has met no change that would flush it.
        r.draw(batch);
    }
    RecordingRenderer r;
};

TEST_F(RecordingFixture, OneSubmissionPerBatchAndOneBindPerTextureChange) {
    const TextureId a = r.create_canvas({256, 256}), b = r.create_canvas({256, 256});
    draw_sprites(std::vector<TextureId>(120, a));
    // 120 sprites in batches of 50 make 50, 50 and 20; the last has 20 * 4 = 80 vertices and 20 *
    // 6 = 120 indices.
    EXPECT_EQ(r.stats().batches, 3u);
    EXPECT_EQ(r.stats().draws, 3u);
    EXPECT_EQ(r.stats().sprites, 120u);
    EXPECT_EQ(r.stats().binds, 1u);
    ASSERT_EQ(r.ops.size(), 3u);
    EXPECT_EQ(r.ops[2].vertices, 80u);
    EXPECT_EQ(r.ops[2].indices, 120u);

    r.reset_stats();
    draw_sprites({a, b, a});
    EXPECT_EQ(r.stats().batches, 3u);
    EXPECT_EQ(r.stats().binds, 2u) << "a is still bound from before";
}

TEST_F(RecordingFixture, StateReachesTheBackendOnlyWhenItChanges) {
    r.set_color({255, 255, 255, 255});  // already white
    r.set_blend(BlendMode::alpha);      // already alpha
    r.set_scissor(std::nullopt);
    EXPECT_EQ(r.stats().state_changes, 0u);
    EXPECT_TRUE(r.ops.empty());

    r.set_blend(BlendMode::additive);
    r.set_blend(BlendMode::additive);
    r.set_scissor(PixelRect{0, 0, 10, 10});
    r.set_scissor(PixelRect{0, 0, 10, 10});
    r.set_color({255, 0, 0, 255});
    EXPECT_EQ(r.stats().state_changes, 3u);
    EXPECT_EQ(r.ops.size(), 2u);  // the colour travels with the vertices

    const TextureId canvas = r.create_canvas({32, 32});
    r.set_target(canvas);
    EXPECT_FALSE(r.scissor().has_value()) << "a new target starts unclipped";
    EXPECT_EQ(r.output_size(), (PixelSize{32, 32}));
    r.set_target(0);
    EXPECT_EQ(r.output_size(), (PixelSize{1024, 768}));
}

TEST_F(RecordingFixture, ColourAndTransformApplyToTheSubmittedVertices) {
    const TextureId t = r.create_canvas({16, 16});
    r.set_color({255, 128, 0, 128});
    r.push();
    // The scale is appended second but acts on the points first: the corner at 1 + 16 = 17 goes to
    // 100 + 34 = 134. With the two calls swapped it would land on 2 * 117 = 234.
    r.translate(100, 50);
    r.scale(2, 2);
    r.draw_image(t, {0, 0, 16, 16}, SpriteXform{1, 1});
    r.pop();
    r.draw_image(t, {0, 0, 16, 16}, SpriteXform{1, 1});
    ASSERT_EQ(r.ops.size(), 2u);
    const Vertex& v = r.ops[0].first_quad[2];  // bottom-right corner
    EXPECT_FLOAT_EQ(v.x, 100 + 2 * 17);
    EXPECT_FLOAT_EQ(v.y, 50 + 2 * 17);
    EXPECT_EQ(v.g, 128);
    EXPECT_EQ(v.b, 0);
    EXPECT_EQ(v.a, 128);
    EXPECT_FLOAT_EQ(r.ops[1].first_quad[2].x, 17);
}

TEST_F(RecordingFixture, EffectsDrawExtraPassesAndUniformsCount) {
    const TextureId t = r.create_canvas({16, 16});
    struct Case {
        const char* effect;
        std::size_t draws;
    };
    for (const Case& c : {Case{"p_bands", 1}, Case{"p_tint", 1}, Case{"p_drop_shadow_2", 2},
                          Case{"p_outline_tint", 9}, Case{"p_glow", 9}}) {
        r.reset_stats();
        r.set_shader(find_shader_effect(c.effect));
        r.draw_image(t, {0, 0, 16, 16}, SpriteXform{});
        EXPECT_EQ(r.stats().draws, c.draws) << c.effect;
        r.set_shader(nullptr);
    }
    r.reset_stats();
    r.ops.clear();
    r.set_shader(find_shader_effect("p_drop_shadow_2"));
    // Sent after set_shader, which would drop them. The offset is in target pixels, while colour
    // channels run from 0 to 1, so a red of 1 becomes 255.
    r.send("shadow_offset", Value(Table::make({Value(3), Value(4)})));
    r.send("shadow_color", Value(Table::make({Value(1), Value(0), Value(0), Value(1)})));
    r.draw_image(t, {0, 0, 16, 16}, SpriteXform{});
    EXPECT_EQ(r.stats().uniforms, 2u);
    ASSERT_EQ(r.ops.size(), 2u);
    EXPECT_FLOAT_EQ(r.ops[0].first_quad[0].x, 3);  // the shadow, offset and red
    EXPECT_FLOAT_EQ(r.ops[0].first_quad[0].y, 4);
    EXPECT_EQ(r.ops[0].first_quad[0].r, 255);
    EXPECT_EQ(r.ops[0].first_quad[0].g, 0);
    EXPECT_FLOAT_EQ(r.ops[1].first_quad[0].x, 0);  // then the image itself
    EXPECT_EQ(r.ops[1].first_quad[0].g, 255);

    r.ops.clear();
    r.set_shader(find_shader_effect("p_tint"));
    r.send("tint_color", Value(Table::make({Value(0), Value(0.5), Value(1), Value(1)})));
    r.draw_image(t, {0, 0, 16, 16}, SpriteXform{});
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].first_quad[0].r, 0);
    // Half of 255 is 127.5, which rounds to 128.
    EXPECT_EQ(r.ops[0].first_quad[0].g, 128);
}

TEST_F(RecordingFixture, PrintReusesLineTexturesAndPolygonsAreFans) {
    FixedFont font(8, 16, 12);
    r.print(font, "one two three", 0, 0, 64);  // "one two" | "three"
    const std::size_t textures = r.live_textures();
    EXPECT_EQ(r.stats().texts, 2u);
    r.print(font, "one two three", 0, 0, 64);
    EXPECT_EQ(r.live_textures(), textures) << "the second print reuses the lines";
    EXPECT_EQ(r.stats().texts, 4u);

    r.ops.clear();
    r.fill_polygon({0, 0, 10, 0, 10, 10, 5, 15, 0, 10});
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].vertices, 9u);  // three triangles
    EXPECT_EQ(r.ops[0].texture, 0u);
    r.fill_polygon({0, 0, 1, 1});  // not a polygon: nothing
    EXPECT_EQ(r.ops.size(), 1u);

    r.stroke_polygon({0, 0, 10, 0, 10, 10, 0, 10}, 2);
    ASSERT_EQ(r.ops.size(), 2u);
    EXPECT_EQ(r.ops[1].vertices, 24u);  // four edges of two triangles
    // Along the first edge the normal is (0, 1), half the width of 2 to each side.
    EXPECT_FLOAT_EQ(r.ops[1].first_quad[0].y, 1) << "the band is centred on the edge";
    EXPECT_FLOAT_EQ(r.ops[1].first_quad[2].y, -1);
    // Left open, three corners have two edges of six vertices each; closed, they would have three
    // edges and 18 vertices.
    r.stroke_polygon({0, 0, 10, 0, 10, 10}, 2, false);
    EXPECT_EQ(r.ops[2].vertices, 12u);
}

}  // namespace
}  // namespace zq
