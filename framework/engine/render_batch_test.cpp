/*
 * Checks batching, pool growth and sprite placement by drawing hand-made frames and reading back
 * what a recording renderer received. BatchRig wires a batcher to in-memory atlases and images; a
 * test registers atlases, adds frames, adjusts them through the returned reference and then draws.
 * Results come from the renderer's recorded operations and counters, from the batcher's own
 * getters, or from the attach points written on the frame. SkeletalRig extends the rig with one
 * skeletal frame, and the last test calls frame_draw_params directly.
 */
#include "framework/engine/render_batch.hpp"

#include <gtest/gtest.h>

#include <map>

#include "framework/core/format.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/recording_renderer.hpp"

namespace zq {
namespace {

// Atlases by name, made as textures of the recording renderer.
class MapTextures final : public AtlasTextures {
public:
    // An unknown name yields 0, the interface's value for an atlas that is not loaded.
    TextureId texture(std::string_view atlas) const override {
        auto it = ids.find(std::string(atlas));
        return it == ids.end() ? 0 : it->second;
    }
    std::map<std::string, TextureId> ids;
};

// Image records by name for skeletal parts; plain frames carry their record themselves and never
// look here. The last two arguments of add are ignored.
class ImagesByName final : public ImageDb {
public:
    std::shared_ptr<const ImageDesc> s(std::string_view name) const override {
        auto it = m.find(std::string(name));
        return it == m.end() ? nullptr : it->second;
    }
    void add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view, double) override {
        m[std::string(name)] = std::move(image);
    }
    void remove(std::string_view name) override { m.erase(std::string(name)); }
    std::map<std::string, std::shared_ptr<const ImageDesc>> m;
};

// The batcher keeps pointers to the members declared above it. Members are destroyed in reverse
// order, so it must stay below them for its sources to outlive it.
struct BatchRig {
    RecordingRenderer renderer;
    MapTextures textures;
    ImagesByName images;
    EffectShaderDb shaders;
    LogHub hub{LogOptions{.level = LogLevel::info, .to_stderr = false}};
    std::shared_ptr<CaptureSink> lines = std::make_shared<CaptureSink>();
    RenderBatcher batcher{{&textures, &images, &shaders, &hub}};
    std::vector<std::shared_ptr<RenderFrame>> frames;

    BatchRig() {
        hub.add_sink(lines);
        batcher.init();
    }
    // The side matters because the batcher asks the renderer for the texture's size and picks the
    // bar quad from it. The default of 512 falls in the smallest class.
    void atlas(const std::string& name, int side = 512) { textures.ids[name] = renderer.create_canvas({side, side}); }
    // Builds a new record on each call, so sprites that share a batch do so by atlas name and not
    // by sharing a record. Untrimmed and at reference scale 1, the image is drawn 16 by 16.
    std::shared_ptr<const ImageDesc> image(const std::string& atlas_name) {
        auto d = std::make_shared<ImageDesc>();
        d->name = "img_" + atlas_name;
        d->atlas = atlas_name;
        d->quad = {8, 8, 16, 16};
        d->size = {16, 16};
        return d;
    }
    // The reference stays valid as more frames are added: the vector moves its pointers, not the
    // frames they own. A null image is allowed, and the default z lies below the limit used by
    // draw_all.
    RenderFrame& add(std::shared_ptr<const ImageDesc> ss, double z = 1000) {
        auto f = std::make_shared<RenderFrame>();
        f->ss = std::move(ss);
        f->z = z;
        f->pos = {100, 100};
        frames.push_back(f);
        return *f;
    }
    // One entry per submission, in drawing order, at four vertices to a sprite. Operations pile up
    // over several draws until a test clears them.
    std::vector<std::size_t> submitted_sprites() const {
        std::vector<std::size_t> out;
        for (const auto& op : renderer.ops) {
            if (op.kind == RecordingRenderer::Op::submit) out.push_back(op.vertices / 4);
        }
        return out;
    }
    std::size_t draw_all() {
        // Rewinds to the first batch; without it a second draw would go on from where the first
        // one stopped.
        batcher.new_frame();
        return batcher.draw_frames_range(renderer, frames, 0, 4000);
    }
};

// With no atlas name the record takes the corner-dot quad, and its default size of 1 by 1 leaves
// the frame's scale to set the bar's size.
std::shared_ptr<const ImageDesc> bar_image() {
    auto bar = std::make_shared<ImageDesc>();
    bar->name = "bar";
    return bar;
}

TEST(RenderBatcher, BreaksBatchesOnFullnessAtlasShaderAndArgumentIdentity) {
    struct Case {
        const char* name;
        std::function<void(BatchRig&)> build;
        std::vector<std::size_t> sprites;  // per submission
    };
    const Case cases[] = {
        {"120 frames on one atlas",
         [](BatchRig& r) {
             // Batches break when the next sprite finds 50 in place, so 120 sprites leave as 50,
             // 50 and 20.
             r.atlas("A");
             for (int i = 0; i < 120; ++i) r.add(r.image("A"));
         },
         {50, 50, 20}},
        {"atlases A, B, A",
         [](BatchRig& r) {
             r.atlas("A");
             r.atlas("B");
             // Sprites keep their list order: the second A is not gathered with the first, which
             // costs a third batch.
             for (const char* a : {"A", "B", "A"}) r.add(r.image(a));
         },
         {1, 1, 1}},
        {"one shader, two argument tables of equal content",
         [](BatchRig& r) {
             r.atlas("A");
             const auto bands = r.shaders.get("p_bands");
             // Each pass makes its own table, so the addresses differ although the contents match,
             // and the batch breaks.
             for (int i = 0; i < 2; ++i) {
                 RenderFrame& f = r.add(r.image("A"));
                 f.shader = bands;
                 f.shader_args = Table::make_record({{"thickness", 2}});
             }
         },
         {1, 1}},
        {"one shader sharing one argument table",
         [](BatchRig& r) {
             r.atlas("A");
             const auto bands = r.shaders.get("p_bands");
             // Made once outside the loop, so both frames hold the same table and stay together.
             const Value args = Table::make_record({{"thickness", 2}});
             for (int i = 0; i < 2; ++i) {
                 RenderFrame& f = r.add(r.image("A"));
                 f.shader = bands;
                 f.shader_args = args;
             }
         },
         {2}},
        {"a shader starting halfway",
         [](BatchRig& r) {
             r.atlas("A");
             r.add(r.image("A"));
             // Both lookups of the name have to return the same shader object for the last two
             // frames to share a batch.
             r.add(r.image("A")).shader = r.shaders.get("p_tint");
             r.add(r.image("A")).shader = r.shaders.get("p_tint");
         },
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case keeps recorded operations, the batch index and the last texture from
        // leaking into the next.
        BatchRig r;
        c.build(r);
        EXPECT_EQ(r.draw_all(), r.frames.size());
        EXPECT_EQ(r.submitted_sprites(), c.sprites);
        EXPECT_EQ(r.renderer.shader(), nullptr);  // the default shader is back after the range
        EXPECT_EQ(r.renderer.color(), Color{});
    }
}

// The first frame sends two arguments along with its shader, the next two frames send nothing, and
// the fourth sends two more because its table is another object, though equal in content.
TEST(RenderBatcher, ArgumentsAreSentOnlyWhenTheTableChanges) {
    BatchRig r;
    r.atlas("A");
    const auto bands = r.shaders.get("p_bands");
    const Value shared = Table::make_record({{"thickness", 2}, {"glow_color", Table::make({1, 0, 0, 1})}});
    for (int i = 0; i < 3; ++i) {
        RenderFrame& f = r.add(r.image("A"));
        f.shader = bands;
        f.shader_args = shared;
    }
    RenderFrame& other = r.add(r.image("A"));
    other.shader = bands;
    other.shader_args = Table::make_record({{"thickness", 2}, {"glow_color", Table::make({1, 0, 0, 1})}});
    r.draw_all();
    EXPECT_EQ(r.renderer.stats().uniforms, 4u);  // two arguments, for each of the two tables
}

TEST(RenderBatcher, BarsUseTheCornerQuadOfTheLastAtlasSizeAndJoinItsBatch) {
    struct Case {
        int atlas_side;  // 0: no atlas bound yet
        PixelRect quad;
    };
    // Sides sit exactly on the class limits, which pins them as inclusive: 2048 still takes quad
    // 1. With side 0 no texture was ever bound, so the bar falls back to quad 0.
    const Case cases[] = {{0, k_health_bar_corner_dot_quads[0]},
                          {1024, k_health_bar_corner_dot_quads[0]},
                          {2048, k_health_bar_corner_dot_quads[1]},
                          {4096, k_health_bar_corner_dot_quads[2]},
                          {8192, k_health_bar_corner_dot_quads[3]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atlas_side);
        BatchRig r;
        if (c.atlas_side) {
            r.atlas("A", c.atlas_side);
            r.add(r.image("A"));
        }
        RenderFrame& bar = r.add(bar_image());
        bar.scale = Vec2{30, 4};
        bar.color = std::array<double, 3>{255, 0, 0};
        r.draw_all();
        EXPECT_EQ(r.batcher.bar_quad(), c.quad);
        // The bar joins the atlas sprite's batch, giving one submission of two; without an atlas
        // it is still drawn, alone.
        EXPECT_EQ(r.submitted_sprites(), std::vector<std::size_t>{c.atlas_side ? 2u : 1u});
        const FrameSprite s = frame_draw_params(bar, r.batcher.bar_quad());
        EXPECT_EQ(s.quad, c.quad);
        EXPECT_DOUBLE_EQ(s.xform.sx * s.quad.w, 30);  // one-pixel region: the bar is its scale wide
    }
}

TEST(RenderBatcher, PoolGrowsByTenWhenAFrameRunsPastItsEnd) {
    BatchRig r;
    // One atlas per frame forces one batch per frame, exactly as many as init makes.
    for (int i = 0; i < 30; ++i) {
        r.atlas(format("A%d", i));
        r.add(r.image(format("A%d", i)));
    }
    r.draw_all();
    EXPECT_EQ(r.submitted_sprites().size(), 30u);
    // Drawing the 30th batch moves the index to 30, the end of the pool, and the pool grows at
    // once, before any sprite needs the new batch.
    EXPECT_EQ(r.batcher.pool_size(), 40u);
    EXPECT_EQ(r.batcher.batch_index(), 30u);
    r.renderer.ops.clear();
    r.draw_all();  // the next frame reuses the pool
    EXPECT_EQ(r.batcher.pool_size(), 40u);
}

TEST(RenderBatcher, PoolPastAThousandBatchesLogsOnce) {
    BatchRig r;
    // The pool starts at 30, so the 99th call is the first to find more than 1000 batches, namely
    // 1010. It logs the error and the eleven calls after it stay silent.
    for (int i = 0; i < 110; ++i) r.batcher.add_batches(10);
    EXPECT_TRUE(r.batcher.too_many_batches());
    EXPECT_EQ(r.lines->texts(LogLevel::error).size(), 1u);
}

TEST(RenderBatcher, RangeStopsAtMaxZAndHandsOnItsStop) {
    BatchRig r;
    r.atlas("A");
    r.add(r.image("A"), 1999);
    r.add(r.image("A"), 3000);
    r.add(r.image("A"), 3899);
    r.batcher.new_frame();
    // The limit is exclusive, so a frame at z 1999 is left for the next range and the start index
    // comes back unchanged.
    EXPECT_EQ(r.batcher.draw_frames_range(r.renderer, r.frames, 0, 1999), 0u);  // first frame already at the limit
    EXPECT_TRUE(r.submitted_sprites().empty());
    EXPECT_EQ(r.batcher.draw_frames_range(r.renderer, r.frames, 0, 3899), 2u);
    // Starts at the index the previous call returned, the way consecutive ranges are chained.
    EXPECT_EQ(r.batcher.draw_frames_range(r.renderer, r.frames, 2, 3999), 3u);
    EXPECT_EQ(r.submitted_sprites(), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(r.batcher.batch_index(), 2u);  // consecutive batches within a frame
}

TEST(RenderBatcher, HiddenAndImagelessFramesArePassedOver) {
    BatchRig r;
    r.atlas("A");
    r.add(r.image("A")).hidden = true;
    r.add(nullptr);
    r.add(r.image("A"));
    // Passed-over frames still count as handled, so the returned index covers all three.
    EXPECT_EQ(r.draw_all(), 3u);
    EXPECT_EQ(r.submitted_sprites(), std::vector<std::size_t>{1});
}

// A skeleton of one part and one attach point.
struct SkeletalRig : BatchRig {
    // The same object as the one in `frames`, so changes made through it before drawing reach the
    // batcher.
    std::shared_ptr<RenderFrame> frame;
    SkeletalRig(bool flip, double part_alpha) {
        atlas("A");
        auto part = std::make_shared<ImageDesc>(*image("A"));
        images.m["arm"] = part;
        auto skeleton = std::make_shared<Skeleton>();
        skeleton->name = "hero";
        skeleton->parts = {SkeletonPart{"arm", {2, 0}}};
        auto sk = std::make_shared<SkeletalFrame>();
        sk->exo = skeleton;
        SkeletalEntry p;
        p.type = 1;
        p.index = 1;
        p.alpha = part_alpha;
        p.x = 10;
        p.y = 5;
        p.r = 0.3;
        // Index 2 is written to slot 1, so the frame's vector ends up with two entries, slot 0
        // being only filler.
        SkeletalEntry a;
        a.type = 8;
        a.index = 2;
        a.x = 4;
        a.y = -6;
        a.r = 0.5;
        sk->entries = {p, a};
        // No image is needed: the batcher looks at exo_frame before ss.
        RenderFrame& f = add(nullptr);
        f.exo_frame = sk;
        f.exo = skeleton;
        f.flip_x = flip;
        f.alpha = 128;
        frame = frames.back();
    }
};

TEST(RenderBatcher, SkeletalPartsAndAttachPointsMirrorWhenFlipped) {
    SkeletalRig plain(false, 1), flipped(true, 1);
    plain.draw_all();
    flipped.draw_all();
    ASSERT_EQ(plain.frame->last_attach_point_xform.size(), 2u);
    ASSERT_EQ(flipped.frame->last_attach_point_xform.size(), 2u);
    const auto& a = plain.frame->last_attach_point_xform[1];
    const auto& b = flipped.frame->last_attach_point_xform[1];
    // World terms, y up: the attach point sits 4 right and 6 up of the frame.
    EXPECT_DOUBLE_EQ(a[0], 104);
    // Entry offsets run y down, so the entry's -6 becomes 6 up: 100 + 6. Flipping in x changes
    // only the sign of the 4, giving 96.
    EXPECT_DOUBLE_EQ(a[1], 106);
    EXPECT_DOUBLE_EQ(b[0], 96);
    EXPECT_DOUBLE_EQ(b[1], 106);
    EXPECT_DOUBLE_EQ(a[2], 0.5);
    // One flipped axis turns the rotation the other way, and the unit x scale comes out as -1.
    EXPECT_DOUBLE_EQ(b[2], -0.5);
    EXPECT_DOUBLE_EQ(b[3], -1);
    // The drawn part: every corner mirrored around the frame's x.
    const auto& pa = plain.renderer.ops.back().first_quad;
    const auto& pb = flipped.renderer.ops.back().first_quad;
    ASSERT_EQ(pa.size(), 4u);
    ASSERT_EQ(pb.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Flipping is done with a negative scale, so the corners keep their order and corner i of
        // one quad mirrors corner i of the other.
        EXPECT_NEAR(pa[i].x - 100, -(pb[i].x - 100), 1e-3);
        EXPECT_NEAR(pa[i].y, pb[i].y, 1e-3);
    }
}

TEST(RenderBatcher, PartAlphaMultipliesFrameAlpha) {
    SkeletalRig r(false, 0.5);
    r.draw_all();
    ASSERT_EQ(r.renderer.ops.back().first_quad.size(), 4u);
    // 128 * 0.5.
    EXPECT_EQ(r.renderer.ops.back().first_quad[0].a, 64);
}

TEST(RenderBatcher, HiddenPartIsNotDrawnButItsAttachPointMoves) {
    SkeletalRig r(false, 1);
    // Flags go by entry position: the first entry, the drawn part, is hidden and the attach point
    // is not. The batch stays empty, so nothing is submitted.
    r.frame->exo_hidden = {true, false};
    r.draw_all();
    EXPECT_TRUE(r.submitted_sprites().empty());
    EXPECT_EQ(r.frame->last_attach_point_xform.size(), 2u);
}

TEST(RenderBatcher, PlainFrameParameters) {
    RenderFrame f;
    auto ss = std::make_shared<ImageDesc>();
    ss->atlas = "A";
    ss->quad = {4, 4, 20, 30};
    ss->size = {32, 40};
    ss->trim = {6, 5, 6, 5};
    ss->ref_scale = 2;
    f.ss = ss;
    f.pos = {100, 200};
    f.offset = {3, -4};
    f.r = 0.25;
    f.flip_x = true;
    f.scale = Vec2{1.5, 0.5};
    f.anchor = {0.5, 0.25};
    // The image has an atlas, so the bar quad passed here must not show up in the result.
    const FrameSprite s = frame_draw_params(f, k_health_bar_corner_dot_quads[0]);
    EXPECT_EQ(s.quad, (PixelRect{4, 4, 20, 30}));
    EXPECT_DOUBLE_EQ(s.xform.x, 103);
    // pos.y 200 plus offset.y -4 is 196, measured down from the reference height of 768.
    EXPECT_DOUBLE_EQ(s.xform.y, 768 - 196);
    EXPECT_DOUBLE_EQ(s.xform.r, -0.25);
    // Flip, reference scale and frame scale multiply: -1 * 2 * 1.5 for x, and 1 * 2 * 0.5 for y.
    EXPECT_DOUBLE_EQ(s.xform.sx, -3);
    EXPECT_DOUBLE_EQ(s.xform.sy, 1);
    EXPECT_DOUBLE_EQ(s.xform.ox, 16 - 6);
    // Anchor y 0.25 counts from the bottom, so the origin is 0.75 of the height 40 from the top,
    // less the top trim of 5. Flip and scale do not enter the origin.
    EXPECT_DOUBLE_EQ(s.xform.oy, 30 - 5);
}

}  // namespace
}  // namespace zq
