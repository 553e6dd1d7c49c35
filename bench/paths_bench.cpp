// The path database's most used query, nearest_nodes, over a stage of six
// long paths: the centre lanes alone, all three lanes, valid nodes only, and
// with the stride coarse callers pass.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

struct SixPaths {
    LogHub hub{LogOptions{.to_stderr = false}};
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zq_paths_bench";
    PathDb db{hub, dir};
    std::vector<Vec2> queries;

    // Six S-shaped curves across the stage, about 300 centre nodes each,
    // written and read back as a stage would load them.
    SixPaths() {
        std::vector<PathCurve> curves;
        for (int i = 0; i < 6; ++i) {
            const double y = 60 + 120 * i;
            curves.push_back(
                {{{-200, y}, {100, y + 300}, {400, y - 300}, {700, y}, {1000, y + 300}, {1300, y - 300}, {1600, y}},
                 {40, 40, 40}});
        }
        std::filesystem::create_directories(dir);
        db.set_curves(std::move(curves));
        if (!save_curves(db, "bench", dir, true, hub) ||
            !db.load("bench", VisibleCoords{-170, 1194, 0, 768}, [](double, double) { return 1u; })) {
            throw std::runtime_error("paths bench: cannot build its stage");
        }
        std::filesystem::remove_all(dir);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> px(-170, 1194);
        std::uniform_real_distribution<double> py(0, 768);
        for (int i = 0; i < 256; ++i) queries.push_back({px(rng), py(rng)});
    }
};

SixPaths& stage() {
    static SixPaths s;
    return s;
}

void run(benchmark::State& state, const NearestQuery& query) {
    SixPaths& s = stage();
    std::size_t i = 0;
    for (auto _ : state) {
        const Vec2 p = s.queries[i++ % s.queries.size()];
        benchmark::DoNotOptimize(s.db.nearest_nodes(p.x, p.y, query));
    }
    state.counters["nodes"] = static_cast<double>(s.db.paths()[0][0].size() * 6);
}

void BM_NearestNodesCentreLanes(benchmark::State& state) {
    run(state, {});
}
BENCHMARK(BM_NearestNodesCentreLanes);

void BM_NearestNodesThreeLanes(benchmark::State& state) {
    run(state, {.lanes = {1, 2, 3}});
}
BENCHMARK(BM_NearestNodesThreeLanes);

void BM_NearestNodesValidOnly(benchmark::State& state) {
    run(state, {.valid_only = true, .flags = NF_RANGE});
}
BENCHMARK(BM_NearestNodesValidOnly);

void BM_NearestNodesStride4(benchmark::State& state) {
    run(state, {.stride = 4});
}
BENCHMARK(BM_NearestNodesStride4);

}  // namespace
}  // namespace zq
