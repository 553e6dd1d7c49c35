// Creating the catalogue's most common templates: what a battle tick pays
// for each arrow, modifier, hit effect and damage record it makes.

#include <benchmark/benchmark.h>

#include "bench/crowd_bench.hpp"
#include "framework/templates/templates.hpp"

namespace zq {
namespace {

struct CatalogueDb {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components, &register_framework_templates}};
    CatalogueDb() {
        db.allow_unbound_hooks = true;  // the catalogue alone, without behaviours
        db.load();
    }
};

void BM_CreateTemplate(benchmark::State& state, const char* name) {
    CatalogueDb c;
    create_each_iteration(state, c.db, name);
}
BENCHMARK_CAPTURE(BM_CreateTemplate, bullet_arrow, "arrow");
BENCHMARK_CAPTURE(BM_CreateTemplate, modifier_poison, "mod_poison");
BENCHMARK_CAPTURE(BM_CreateTemplate, effect_blood_splat, "fx_blood_splat");
BENCHMARK_CAPTURE(BM_CreateTemplate, pop_shunt, "pop_shunt");
BENCHMARK_CAPTURE(BM_CreateTemplate, damage, "damage");

// A level run's reload registers the whole catalogue again.
void BM_RegisterCatalogue(benchmark::State& state) {
    CatalogueDb c;
    for (auto _ : state) c.db.load();
}
BENCHMARK(BM_RegisterCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zq
