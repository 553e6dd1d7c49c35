// Entity creation is a deep copy of a whole template and happens many times
// per tick in battle; property-path sets happen while level data loads.

#include <benchmark/benchmark.h>

#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

void register_bench_templates(EntityDb& db) {
    EntityPtr enemy = db.register_t("enemy_typical");
    db.add_comps(enemy, {"pos", "heading", "health", "health_bar", "render", "motion", "nav_path", "main_script",
                         "vis", "unit", "ui", "info", "sound_events", "melee", "enemy"});
    enemy->extra.set("custom", Table::make({1, 2, 3}));
}

struct BenchDb {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components, &register_bench_templates}};
    BenchDb() { db.load(); }
};

void BM_CreateEntity(benchmark::State& state) {
    BenchDb b;
    for (auto _ : state) {
        EntityPtr e = b.db.create_entity("enemy_typical");
        benchmark::DoNotOptimize(e.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("units");
}
BENCHMARK(BM_CreateEntity);

void BM_PropertyPathSet(benchmark::State& state) {
    BenchDb b;
    EntityPtr e = b.db.create_entity("enemy_typical");
    const Value name("enemy_walk");
    std::string err;
    for (auto _ : state) {
        bool ok = set_property(entity_node(e), "render.sprites[1].name", name, err);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PropertyPathSet);

}  // namespace
}  // namespace zq
