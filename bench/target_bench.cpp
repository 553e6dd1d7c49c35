// The foremost-enemy search of a tower over 500 enemies on four paths, with
// the spatial index and with a scan of the store, without and with a second
// of prediction.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

constexpr int enemy_count = 500;
constexpr int path_count = 4;
constexpr int node_count = 234;  // x from -200 to 1198, 6 units apart
constexpr double tower_range = 180;

double path_y(int pi) {
    return 150.0 * pi;
}

// `ni` counts from 1, as `pi` does: path 2, node 35 lies at x = -200 + 6 * 34 = 4 and y = 300.
Vec2 node_pos(int pi, int ni) {
    return {-200 + 6.0 * (ni - 1), path_y(pi)};
}

// Writes the four paths and returns the folder holding the file.
std::filesystem::path write_paths() {
    // The process id keeps runs going at the same time out of each other's folder. Stages in one
    // process share the name, so one must be destroyed before the next is built.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_target_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The table nests paths, then three lanes, then 234 nodes.
    std::string text = "return {paths = {";
    for (int pi = 1; pi <= path_count; ++pi) {
        text += "{";
        for (int lane = 0; lane < 3; ++lane) {
            text += "{";
            for (int ni = 1; ni <= node_count; ++ni) {
                const Vec2 p = node_pos(pi, ni);
                // The lanes lie at y offsets of 0, 10 and 20 from node_pos(), so the second lane
                // of path 2 runs at y = 310.
                text += "{x = " + std::to_string(p.x) + ", y = " + std::to_string(p.y + 10 * lane) + "},";
            }
            text += "},";
        }
        text += "},";
    }
    text += "}}";
    // The unnamed stream is closed at the end of this statement, so the text is written out before
    // the caller opens the file.
    std::ofstream(dir / paths_file_name("bench")) << text;
    return dir;
}

// Member order matters: `hub` and `dir` are initialised before `paths`, which is built from both,
// so the path file is written before the constructor body loads it. The index is left unattached
// for the benchmarks that scan.
struct PathStage {
    LogHub hub{LogOptions{.to_stderr = false}};
    std::filesystem::path dir = write_paths();
    PathDb paths{hub, dir};
    SpatialIndex index;
    Store store;
    System sso = make_sso_system(hub);
    std::vector<Vec2> origins;

    PathStage() {
        paths.load("bench", VisibleCoords{-170.666, 1194.666, 0, 768}, {});
        store.services.path_db = &paths;
        store.visible_coords = {.left = -170.666, .right = 1194.666, .bottom = 0, .top = 768};
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> pick_path(1, path_count);
        std::uniform_int_distribution<int> pick_node(1, node_count);
        std::uniform_real_distribution<double> jitter(-8, 8);
        for (EntityId id = 1; id <= enemy_count; ++id) {
            EntityPtr e = EntityPtr::make();
            e->id = id;
            e->health = Ref<Health>::make();
            e->vis = Ref<Vis>::make();
            e->enemy = Ref<Enemy>::make();
            e->motion = Ref<Motion>::make();
            e->motion->speed = {30, 0};
            e->nav_path = Ref<NavPath>::make();
            e->nav_path->pi = pick_path(rng);
            e->nav_path->ni = pick_node(rng);
            // The position is the node's own, on the first lane, moved by up to 8 units in x and
            // in y, so it agrees with `pi` and `ni` without sitting exactly on the path.
            const Vec2 p = node_pos(static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->ni));
            e->pos = Ref<Pos>::make();
            e->pos->x = p.x + jitter(rng);
            e->pos->y = p.y + jitter(rng);
            store.entities[id] = e;
        }
        // Tower spots between the paths.
        std::uniform_real_distribution<double> px(0, 1024);
        // The paths lie at y = 150 to 600, so this range takes in all four and 50 units beyond
        // each outer one.
        std::uniform_real_distribution<double> py(100, 650);
        for (int i = 0; i < 256; ++i) origins.push_back({px(rng), py(rng)});
    }
    ~PathStage() { std::filesystem::remove_all(dir); }
    void rebuild() { sso.on_update(store.tick_length, store.tick_ts, store); }
};

// Times the same search for all four benchmarks; they differ only in `prediction` and in whether
// the store has an index.
void run_foremost(benchmark::State& state, PathStage& stage, std::optional<double> prediction) {
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const Vec2 origin = stage.origins[i++ % stage.origins.size()];
        const auto f =
            find_foremost_enemy(stage.store, stage.store.entities, origin, 0, tower_range, prediction, F_RANGED, 0);
        // A search without a result adds nothing, yet its iteration still counts in the mean
        // below.
        if (f) found += f->sorted.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["kept_per_search"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_ForemostEnemy500Scan(benchmark::State& state) {
    PathStage stage;
    run_foremost(state, stage, std::nullopt);
}
BENCHMARK(BM_ForemostEnemy500Scan);

void BM_ForemostEnemy500Index(benchmark::State& state) {
    PathStage stage;
    // The order is attach, rebuild, search: the rebuild gets at the index through the store, and
    // the search needs it filled.
    stage.store.services.index = &stage.index;
    stage.rebuild();
    run_foremost(state, stage, std::nullopt);
}
BENCHMARK(BM_ForemostEnemy500Index);

void BM_ForemostEnemy500PredictedScan(benchmark::State& state) {
    PathStage stage;
    run_foremost(state, stage, 1.0);
}
BENCHMARK(BM_ForemostEnemy500PredictedScan);

void BM_ForemostEnemy500PredictedIndex(benchmark::State& state) {
    PathStage stage;
    stage.store.services.index = &stage.index;
    stage.rebuild();
    run_foremost(state, stage, 1.0);
}
BENCHMARK(BM_ForemostEnemy500PredictedIndex);

}  // namespace
}  // namespace zq
