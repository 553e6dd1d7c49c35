// Routes for free-walking units over a stage-sized terrain grid: the bare
// grid search and the whole waypoint request with its straightening.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

constexpr int stage_w = 90;
constexpr int stage_h = 54;

// Land with scattered water ponds and a river crossed by two fords, so a
// route across the stage has to bend.
GridColumns stage_grid() {
    GridColumns grid(stage_w, std::vector<std::uint32_t>(stage_h, TERRAIN_LAND));
    // A fixed seed gives both benchmarks, and every run, the same ponds.
    Random random = Random::from_seed(7);
    for (int pond = 0; pond < 40; ++pond) {
        // The upper bounds leave room for a pond of 4 by 3 cells: from x = 85 it reaches column 88
        // of 0 to 89, and from y = 49 row 51 of 0 to 53.
        const auto x = static_cast<int>(random.integer(2, stage_w - 5));
        const auto y = static_cast<int>(random.integer(2, stage_h - 5));
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j)
                grid[static_cast<std::size_t>(x + i)][static_cast<std::size_t>(y + j)] = TERRAIN_WATER;
        }
    }
    for (int j = 0; j < stage_h; ++j) {
        if (j == 10 || j == 40) continue;
        grid[45][static_cast<std::size_t>(j)] = TERRAIN_WATER;
    }
    // Skipping the fords in the loop isn't enough, as a pond may have covered them earlier. The
    // same goes for the two ends of the route, so these lines must come last.
    grid[45][10] = grid[45][40] = TERRAIN_LAND;
    grid[2][2] = grid[87][51] = TERRAIN_LAND;
    return grid;
}

void BM_GridSearchAcrossStage(benchmark::State& state) {
    const GridColumns grid = stage_grid();
    // Passes a cell only if it has no bit set besides land, so water blocks the route.
    const CellTest land = [](int, int, std::uint32_t v) { return (v & ~TERRAIN_LAND) == 0; };
    for (auto _ : state) {
        // Cells count from 1 here: (3, 3) and (88, 52) are grid[2][2] and grid[87][51], the ends
        // cleared to land above.
        auto route = get_path({3, 3}, {88, 52}, grid, land);
        benchmark::DoNotOptimize(route);
        // -1 marks a search that found no route, so a broken grid shows up in the counters.
        state.counters["cells"] = route ? static_cast<double>(route->size()) : -1;
    }
}
BENCHMARK(BM_GridSearchAcrossStage);

void BM_FindWaypointsAcrossStage(benchmark::State& state) {
    LogHub hub{LogOptions{.to_stderr = false}};
    TerrainGrid gr(hub, GridFolders{});
    gr.init_grid(stage_w, stage_h, -192, -48);
    const GridColumns grid = stage_grid();
    // The terrain grid counts cells from 1 and the columns from 0, hence the shift by one in the
    // copy.
    for (int i = 1; i <= stage_w; ++i) {
        for (int j = 1; j <= stage_h; ++j)
            gr.set_cell(i, j, grid[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
    }
    // The same two cells as in the bare search, turned into positions once, outside the timing.
    const Vec2 from = gr.cell_pos(3, 3);
    const Vec2 to = gr.cell_pos(88, 52);
    for (auto _ : state) {
        auto route = gr.find_waypoints(from, std::nullopt, to, TERRAIN_LAND, true);
        benchmark::DoNotOptimize(route);
        state.counters["waypoints"] = route ? static_cast<double>(route->size()) : -1;
    }
}
BENCHMARK(BM_FindWaypointsAcrossStage);

}  // namespace
}  // namespace zq
