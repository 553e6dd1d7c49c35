// Range searches over a crowded stage with the spatial index and with a scan
// of the store, and the index's per-tick rebuild.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/sso_systems.hpp"

namespace zq {
namespace {

constexpr int enemy_count = 500;
constexpr int other_count = 100;       // towers, soldiers, decorations: not searchable
constexpr double search_radius = 180;  // a typical tower range

// Holds 600 entities with ids 1 to 600. No index is attached here: a benchmark that wants one
// points `store.services.index` at the member `index` itself, and without that the searches scan.
struct CrowdedStage {
    LogHub hub{LogOptions{.to_stderr = false}};
    SpatialIndex index;
    Store store;
    System sso = make_sso_system(hub);
    std::vector<Vec2> centres;

    CrowdedStage() {
        store.visible_coords = {.left = -170.666, .right = 1194.666, .bottom = 0, .top = 768};
        // The fixed seed gives each benchmark the same entities and centres, so the scan and the
        // index answer the same searches.
        std::mt19937 rng(42);
        // Wider than the visible area by roughly 50 to 80 units a side, so entities can stand off
        // screen.
        std::uniform_real_distribution<double> px(-250, 1270);
        std::uniform_real_distribution<double> py(-50, 820);
        EntityId id = 1;
        for (int i = 0; i < enemy_count + other_count; ++i, ++id) {
            EntityPtr e = EntityPtr::make();
            e->id = id;
            e->pos = Ref<Pos>::make();
            e->pos->x = px(rng);
            e->pos->y = py(rng);
            // The first 500 become enemies; the last 100 keep only an id and a position.
            if (i < enemy_count) {
                e->health = Ref<Health>::make();
                e->vis = Ref<Vis>::make();
                e->enemy = Ref<Enemy>::make();
            }
            store.entities[id] = e;
        }
        for (int i = 0; i < 256; ++i) centres.push_back({px(rng), py(rng)});
    }
    void rebuild() { sso.on_update(store.tick_length, store.tick_ts, store); }
};

// What a tower's search asks beyond the range: an enemy.
bool is_enemy(const EntityPtr& e) {
    return static_cast<bool>(e->enemy);
}

void run_searches(benchmark::State& state, CrowdedStage& stage) {
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // Wraps round after 256 searches, so search 256, counting from 0, uses centre 0 again.
        const Vec2 centre = stage.centres[i++ % stage.centres.size()];
        const std::vector<EntityPtr> hits = entities_in_range(stage.store, centre, search_radius, is_enemy);
        found += hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    // The mean over the run: 300 hits in 100 searches give 3.
    state.counters["hits_per_search"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_RangeSearch500Scan(benchmark::State& state) {
    CrowdedStage stage;
    run_searches(state, stage);
}
BENCHMARK(BM_RangeSearch500Scan);

void BM_RangeSearch500Index(benchmark::State& state) {
    CrowdedStage stage;
    // Must come before rebuild(): the system was made with the log hub alone, so it can reach the
    // index only through the store.
    stage.store.services.index = &stage.index;
    stage.rebuild();
    run_searches(state, stage);
}
BENCHMARK(BM_RangeSearch500Index);

// The `sso` system's pass of one tick over 600 entities.
void BM_SsoRebuild600(benchmark::State& state) {
    CrowdedStage stage;
    stage.store.services.index = &stage.index;
    for (auto _ : state) {
        stage.rebuild();
        // Makes the compiler treat memory as read here, so the rebuild's writes are not dropped as
        // unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SsoRebuild600);

}  // namespace
}  // namespace zq
