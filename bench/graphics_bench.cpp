// Drawing 2,000 sprites from 5 atlases per frame, through the SDL software
// backend and through the recording backend: batching and vertex work.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/engine/recording_renderer.hpp"
#include "framework/engine/shader_effects.hpp"
#include "framework/engine/sprite_batch.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"

namespace zq {
namespace {

constexpr int kSprites = 2000;
constexpr int kAtlases = 5;

// One frame: runs of 20 sprites from one atlas, the five atlases taking
// turns, as a layer-sorted list alternates between units, effects and
// bullets: 100 batches.
void draw_frame(Renderer& r, const std::vector<TextureId>& atlases, std::vector<SpriteBatch>& pool) {
    std::size_t bi = 0;
    SpriteBatch* batch = &pool[bi];
    batch->clear();
    batch->set_texture(atlases[0], r.texture_size(atlases[0]));
    for (int i = 0; i < kSprites; ++i) {
        // Integer division gives runs of 20: sprites 0 to 19 use atlas 0, 20 to 39 atlas 1, and at
        // sprite 100 (100 / 20 = 5, 5 % 5 = 0) the turn comes back to atlas 0.
        const TextureId t = atlases[(i / 20) % kAtlases];
        if (batch->texture() != t || batch->full()) {
            r.draw(*batch);
            // The pool grows one batch at a time when a frame needs more than it holds. Growth may
            // move the elements, so the pointer has to be taken again from the pool afterwards.
            if (++bi == pool.size()) pool.emplace_back(50);
            batch = &pool[bi];
            batch->clear();
            batch->set_texture(t, r.texture_size(t));
        }
        SpriteXform xf;
        // Multiplying by the index and wrapping scatters the sprites over 1000 by 740, the same
        // way every frame, so frames are comparable.
        xf.x = (i * 37) % 1000;
        xf.y = (i * 53) % 740;
        xf.r = i * 0.01;
        xf.ox = 16;
        xf.oy = 16;
        // Eight cells of 32 pixels span the 256-pixel atlas: sprite 7 starts at 224 and ends on
        // the right edge.
        batch->add({static_cast<double>((i % 8) * 32), 0, 32, 32}, xf);
    }
    // The loop draws a batch only when it moves on to the next, so the last run is still pending
    // here.
    r.draw(*batch);
}

void run(benchmark::State& state, Renderer& r) {
    std::vector<TextureId> atlases;
    for (int a = 0; a < kAtlases; ++a) {
        RgbaImage img(256, 256);
        // The byte cast wraps at 256, and the factor runs from 3 to 7, so each atlas gets its own
        // pattern.
        for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * (a + 3));
        atlases.push_back(r.create_texture(img));
    }
    // Kept across iterations: the first frame grows it from 60 to the 100 batches it uses, and
    // later frames reuse them without growth.
    std::vector<SpriteBatch> pool(60, SpriteBatch(50));
    for (auto _ : state) {
        r.reset_stats();
        draw_frame(r, atlases, pool);
        benchmark::DoNotOptimize(r.stats().draws);
    }
    // Stats are reset at the start of each frame, so this is the count of the last frame, not a
    // sum over iterations.
    state.counters["batches"] = static_cast<double>(r.stats().batches);
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_Sprites2000_Recording(benchmark::State& state) {
    RecordingRenderer r;
    run(state, r);
}
BENCHMARK(BM_Sprites2000_Recording)->Unit(benchmark::kMicrosecond);

void BM_Sprites2000_SdlSoftware(benchmark::State& state) {
    // Declared before the renderer so that it is destroyed after it.
    SdlContext sdl;
    auto r = make_software_renderer({1024, 768});
    run(state, *r);
}
BENCHMARK(BM_Sprites2000_SdlSoftware)->Unit(benchmark::kMillisecond);

// A night over a wide stage with its lit ellipse cut out (stage 11's
// veil): one sprite cut into the effect's cells.
void veil(benchmark::State& state, Renderer& r) {
    RgbaImage img(64, 48);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = 40;
    const TextureId texture = r.create_texture(img);
    SpriteBatch batch(1);
    batch.set_texture(texture, r.texture_size(texture));
    SpriteXform xf;
    xf.x = 512;
    xf.y = 384;
    // 64 by 48 scaled by 40 and 26 is 2560 by 1248, which centred on (512, 384) overhangs the 1024
    // by 768 target on every side.
    xf.sx = 40;
    xf.sy = 26;
    xf.ox = 32;
    xf.oy = 24;
    batch.add({0, 0, 64, 48}, xf);
    // The effect, its values and the batch are set up once, so the timed loop holds only the draw
    // and the stats reset.
    r.set_shader(find_shader_effect("p_lit_ellipse"));
    r.send("center", Value(Table::make({512.0, 400.0})));
    r.send("radius", Value(Table::make({300.0, 189.0})));
    r.send("edge", Value(0.12));
    for (auto _ : state) {
        r.reset_stats();
        r.draw(batch);
        benchmark::DoNotOptimize(r.stats().draws);
    }
}

void BM_LitEllipseVeil_Recording(benchmark::State& state) {
    RecordingRenderer r;
    veil(state, r);
}
BENCHMARK(BM_LitEllipseVeil_Recording)->Unit(benchmark::kMicrosecond);

void BM_LitEllipseVeil_SdlSoftware(benchmark::State& state) {
    SdlContext sdl;
    auto r = make_software_renderer({1024, 768});
    veil(state, *r);
}
BENCHMARK(BM_LitEllipseVeil_SdlSoftware)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq
