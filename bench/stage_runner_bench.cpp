// Whole-stage speed: simulated seconds per wall second of the runner's test
// stage, and one tick of a crowded world (500 enemies, 30 towers and the
// bullets they have in the air). Run from the source folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/crowd_bench.hpp"
#include "framework/tools/stage_fixture.hpp"

namespace zq {
namespace {

std::filesystem::path write_plan() {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zq_bench_plan_" + std::to_string(::getpid()) + ".tbl");
    std::ofstream(file) << "return {\n"
                           "    {at = 0, build = \"tower_archer_fixture\", holder = \"1\"},\n"
                           "    {at = 0, build = \"tower_archer_fixture\", holder = \"2\"},\n"
                           "}\n";
    return file;
}

StageRunOptions fixture_options() {
    StageRunOptions o;
    o.data_dir = k_stage_fixture_dir;
    o.level = "level01";
    o.log_to_stderr = false;
    return o;
}

void BM_FixtureStage(benchmark::State& state) {
    const StageProgram program = stage_fixture_program();
    StageRunOptions options = fixture_options();
    const std::filesystem::path plan = write_plan();
    options.plan = plan;
    play_whole(state, program, options, "sim_seconds_per_second");
    std::filesystem::remove(plan);
}
BENCHMARK(BM_FixtureStage)->Unit(benchmark::kMillisecond);

void BM_CrowdedTick(benchmark::State& state) {
    Crowd crowd(stage_fixture_program(), fixture_options());
    EntityDb& db = crowd.db;
    for (int i = 0; i < 500; ++i) {
        EntityPtr e = db.create_entity("enemy_fixture");
        e->health->hp_max = 1e9;
        e->health->hp = 1e9;
        e->nav_path->pi = 1;
        e->nav_path->spi = i % 3 + 1;
        e->nav_path->ni = 1 + (i * 7) % 100;  // none reaches the goal during the run
        crowd.sim.queue_insert_entity(e);
    }
    for (int i = 0; i < 30; ++i) {
        EntityPtr t = db.create_entity("tower_archer_fixture");
        t->pos->x = 40 + 32 * (i % 15);
        t->pos->y = i < 15 ? 380 : 220;
        crowd.sim.queue_insert_entity(t);
    }
    for (int i = 0; i < 90; ++i) crowd.run.tick();  // towers aim and their arrows fly
    for (auto _ : state) crowd.run.tick();
    crowd.count(state);
}
BENCHMARK(BM_CrowdedTick)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
}  // namespace zq
