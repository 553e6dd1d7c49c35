// Resolving the skeletal frames of 500 sprites in one tick, as the render
// system does: the animation database turns each sprite's key and clock into
// a frame name, and the skeletal runtime gives the shared frame behind it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/skeletal_runtime.hpp"

namespace zq {
namespace {

constexpr int k_sprites = 500;
constexpr int k_skeletons = 12;
constexpr int k_frames = 30;
constexpr int k_parts = 8;

// A text-form skeleton of `k_parts` parts, with a walk and an attack of
// `k_frames` frames each, every part placed in every frame.
std::string skeleton_text(int n) {
    std::string s;
    for (int p = 1; p <= k_parts; ++p) s += "pa bench_" + std::to_string(n) + "_part" + std::to_string(p) + " 1 2\n";
    s += "ta hand\n";
    for (const char* animation : {"walk", "attack"}) {
        s += std::string("a ") + animation + "\n";
        for (int f = 0; f < k_frames; ++f) {
            s += "f\n";
            for (int p = 1; p <= k_parts; ++p) {
                s += "P " + std::to_string(p) + " 1 " + std::to_string(f + p) + " " + std::to_string(p) + " 1 1 0.1 0 0\n";
            }
            s += "T 1 1 4 5 1 1 0 0 0\n";
        }
    }
    return s;
}

struct SkeletalBenchStage {
    std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zq_skeletal_bench_" + std::to_string(::getpid()));
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    AnimationTableDb animations{hub, AnimationFolders{}};
    SkeletalRuntime exo{hub, base, &animations.db};
    std::vector<std::string> keys;

    SkeletalBenchStage() {
        std::filesystem::create_directories(base);
        std::vector<std::string> names;
        for (int n = 0; n < k_skeletons; ++n) {
            names.push_back("bench_" + std::to_string(n));
            std::ofstream(base / (names.back() + ".exo")) << skeleton_text(n);
        }
        exo.load(names, SkeletalRuntime::k_required_group);
        for (int i = 0; i < k_sprites; ++i) keys.push_back(names[i % k_skeletons] + (i % 3 ? "_walk" : "_attack"));
    }
    ~SkeletalBenchStage() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

void BM_ResolveSkeletalFrames500(benchmark::State& state) {
    SkeletalBenchStage stage;
    double clock = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        clock += 1.0 / 30;
        for (int i = 0; i < k_sprites; ++i) {
            // Sprites started at different times show different frames.
            const auto frame = stage.animations.fn(stage.keys[static_cast<std::size_t>(i)], clock + i * 0.013, true);
            const auto skeletal = stage.exo.f(frame->name);
            entries += skeletal->entries.size();
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * k_sprites);
}
BENCHMARK(BM_ResolveSkeletalFrames500);

}  // namespace
}  // namespace zq
