// One tick of the health system in a crowded wave: 500 enemies each hit by
// one new record, while last tick's 500 resolved records leave the queue.

#include <benchmark/benchmark.h>

#include <vector>

#include "framework/core/log.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/health_system.hpp"

namespace zq {
namespace {

void register_health_bench_templates(EntityDb& db) {
    db.add_comps(db.register_t("damage"), {"damage"});
    EntityPtr enemy = db.register_t("enemy_health_bench");
    db.add_comps(enemy, {"pos", "health", "health_bar", "regen", "unit", "enemy"});
    // Nobody dies: every tick does the same work.
    enemy->health->hp_max = 1e15;
    enemy->health->armor = 0.3;
}

void BM_HealthTick500(benchmark::State& state) {
    constexpr int enemies = 500;
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components, &register_health_bench_templates}};
    db.load();
    Store store;
    store.services.db = &db;
    System health = make_health_system(hub);
    health.init(store);

    std::vector<EntityPtr> records;
    for (int i = 0; i < enemies; ++i) {
        EntityPtr e = db.create_entity("enemy_health_bench");
        health.on_insert(e, store);
        store.entities.emplace(e->id, e);
        EntityPtr d = db.create_entity("damage");
        d->damage->damage_type = DAMAGE_PHYSICAL;
        d->damage->value = 25;
        d->damage->target_id = e->id;
        records.push_back(d);
    }

    double ts = 0;
    for (auto _ : state) {
        // Behaviours queue this tick's hits; copies would add a deep copy per hit.
        for (const EntityPtr& d : records) {
            d->damage->damage_applied.reset();
            d->damage->damage_result = 0;
            store.damage_queue.push_back(d);
        }
        ts += 1.0 / 30;
        health.on_update(1.0 / 30, ts, store);
        benchmark::DoNotOptimize(store.damage_queue.data());
    }
    state.SetItemsProcessed(state.iterations() * enemies);
    state.SetLabel("500 records per tick");
}
BENCHMARK(BM_HealthTick500);

}  // namespace
}  // namespace zq
