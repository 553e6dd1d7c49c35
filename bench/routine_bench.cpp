// Resuming routines is the main cost of a battle tick: every behaving entity
// takes one step of its routine per tick.

#include <benchmark/benchmark.h>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/main_script_system.hpp"

namespace zq {
namespace {

// A behaviour that waits a tick at a time with a little work between waits.
Task<> drift(EntityPtr self, Store&, Ref<MainScript>) {
    for (;;) {
        self->pos->x += 1;
        co_await next_tick();
    }
}

void register_bench_walker(EntityDb& db) {
    EntityPtr walker = db.register_t("walker_bench");
    db.add_comps(walker, {"pos", "health", "motion", "main_script", "unit"});
    walker->main_script->update = drift;
}

void BM_ResumeRoutines(benchmark::State& state) {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components, &register_bench_walker}};
    db.load();
    Store store;
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        EntityPtr e = db.create_entity("walker_bench");
        store.entities.emplace(e->id, e);
    }
    System system = make_main_script_system(hub);
    system.on_update(store.tick_length, 0, store);  // starts every routine
    for (auto _ : state) system.on_update(store.tick_length, 0, store);
    benchmark::DoNotOptimize(store.entities.begin()->second->pos->x);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_entity"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    system.destroy(store);
}
BENCHMARK(BM_ResumeRoutines)->Arg(1000);

}  // namespace
}  // namespace zq
