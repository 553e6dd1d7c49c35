// One frame of a crowded stage through the render batcher on the recording
// backend: 500 enemies with two health-bar frames each, 30 towers and one
// arrow per tower in flight, over a background and decals, in the three
// passes of the game screen. Enemies share one atlas, towers another and
// bullets a third, so the batch count follows the layer order as in a stage.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/engine/recording_renderer.hpp"
#include "framework/engine/render_batch.hpp"

namespace zq {
namespace {

class BenchTextures final : public AtlasTextures {
public:
    TextureId texture(std::string_view atlas) const override {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == atlas) return ids[i];
        }
        return 0;
    }
    std::vector<std::string> names;
    std::vector<TextureId> ids;
};

std::shared_ptr<const ImageDesc> image_on(const std::string& atlas, double w, double h) {
    auto d = std::make_shared<ImageDesc>();
    d->name = atlas + "_img";
    d->atlas = atlas;
    d->quad = {8, 8, w, h};
    d->size = {w, h};
    return d;
}

struct CrowdedFrame {
    RecordingRenderer renderer{{1920, 1080}};
    BenchTextures textures;
    RenderBatcher batcher{{&textures, nullptr, nullptr, nullptr}};
    std::vector<std::shared_ptr<RenderFrame>> frames;

    CrowdedFrame() {
        for (const char* a : {"stage", "enemies", "towers", "bullets"}) {
            textures.names.emplace_back(a);
            textures.ids.push_back(renderer.create_canvas({2048, 2048}));
        }
        batcher.init();
        auto add = [&](std::shared_ptr<const ImageDesc> ss, double z, double x, double y) {
            auto f = std::make_shared<RenderFrame>();
            f->ss = std::move(ss);
            f->z = z;
            f->pos = {x, y};
            f->anchor = {0.5, 0};
            frames.push_back(f);
            return f;
        };
        add(image_on("stage", 1024, 768), 1000, 512, 384);
        const auto decal = image_on("stage", 40, 20);
        for (int i = 0; i < 30; ++i) add(decal, 1300, 60 + i * 30.0, 300);
        const auto enemy = image_on("enemies", 48, 48);
        const auto tower = image_on("towers", 80, 90);
        auto bar = std::make_shared<ImageDesc>();
        bar->name = "bar";
        // Objects share a layer and interleave by depth, as the sort leaves them.
        for (int i = 0; i < 500; ++i) {
            const double x = (i * 37) % 1000, y = (i * 53) % 700;
            if (i % 17 == 0 && i / 17 < 30) add(tower, 3000, x, y);
            add(enemy, 3000, x, y);
        }
        const auto arrow = image_on("bullets", 16, 4);
        for (int i = 0; i < 30; ++i) add(arrow, 3400, 30 + i * 33.0, 500);
        for (int i = 0; i < 500; ++i) {
            const double x = (i * 37) % 1000, y = (i * 53) % 700 + 40;
            auto bg = add(bar, 3500, x, y);
            bg->scale = Vec2{30, 4};
            bg->color = std::array<double, 3>{0, 0, 0};
            auto fg = add(bar, 3500, x, y);
            fg->scale = Vec2{20, 4};
            fg->color = std::array<double, 3>{0, 255, 0};
        }
        add(image_on("stage", 64, 64), 3900, 40, 40);
        std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a->z < b->z; });
    }
};

void BM_RenderBatchCrowdedFrame(benchmark::State& state) {
    CrowdedFrame c;
    for (auto _ : state) {
        c.renderer.ops.clear();
        c.batcher.new_frame();
        std::size_t at = c.batcher.draw_frames_range(c.renderer, c.frames, 0, 1999);
        at = c.batcher.draw_frames_range(c.renderer, c.frames, at, 3899);
        at = c.batcher.draw_frames_range(c.renderer, c.frames, at, 3999);
        benchmark::DoNotOptimize(at);
    }
    state.counters["batches"] = static_cast<double>(c.batcher.batch_index());
    state.counters["frames"] = static_cast<double>(c.frames.size());
}
BENCHMARK(BM_RenderBatchCrowdedFrame);

}  // namespace
}  // namespace zq
