// The battle with the game's own records and templates: one tick of a
// crowded stage 8 (500 of its enemies against 30 of the game's towers, with
// their bullets, soldiers, auras and modifiers), creating a bullet and a
// damage record, loading stage 8, playing it whole with its plan, and the
// peak memory of zq6-sim playing it. Run from the source folder.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/crowd_bench.hpp"
#include "bench/crowded_fight.hpp"
#include "framework/world/paths.hpp"
#include "game/app/zq6_app.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stages.hpp"

extern char** environ;

namespace zq {
namespace {

const std::filesystem::path k_data = "data";
const std::filesystem::path k_stage8_plan = "game/stages/testdata/level08_win.plan";

// The headless runner's program (its plans buy upgrades and hero skills),
// with the records zq6 loads.
StageProgram game_program() {
    StageProgram p = game::game_stage_program();
    p.registrations = zq6_registrations(k_data);
    return p;
}

StageRunOptions stage8_options() {
    StageRunOptions o;
    o.data_dir = k_data;
    o.level = "level08";
    o.difficulty = 2;
    o.log_to_stderr = false;
    return o;
}

struct GameDb {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, zq6_registrations(k_data)};
    GameDb() { db.load(); }
};

void BM_GameCreate(benchmark::State& state, const char* name) {
    GameDb g;
    create_each_iteration(state, g.db, name);
}
BENCHMARK_CAPTURE(BM_GameCreate, bullet_arrow_archers, "arrow_archers_lvl4");
BENCHMARK_CAPTURE(BM_GameCreate, bomb_catapult, "bomb_catapult_lvl4");
BENCHMARK_CAPTURE(BM_GameCreate, damage, "damage");
BENCHMARK_CAPTURE(BM_GameCreate, enemy_orc_warrior, "enemy_orc_warrior");

// A real fight of a crowd of the argument's size against thirty top towers
// (bench/crowded_fight.hpp): enemies with their own hit points die, pay and
// are replaced, so the crowd keeps its size; the counters show the fight.
void BM_GameCrowdedTick(benchmark::State& state) {
    CrowdedFight fight(game_program(), stage8_options(), static_cast<int>(state.range(0)));
    const double gold = fight.store().player_gold;
    double ticks = 0;
    for (auto _ : state) {
        fight.tick();
        ticks += 1;
    }
    double alive = 0;
    for (const EntityPtr& e : fight.members()) alive += e->health && !e->health->dead;
    state.counters["died_per_tick"] = static_cast<double>(fight.died()) / ticks;
    state.counters["gone_per_tick"] = static_cast<double>(fight.gone()) / ticks;
    state.counters["gold_per_tick"] = (fight.store().player_gold - gold) / ticks;
    state.counters["crowd"] = alive;
}
BENCHMARK(BM_GameCrowdedTick)->Unit(benchmark::kMicrosecond)->Iterations(300)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000);

// Reading stage 8's files, loading the registry and starting its systems.
void BM_GameStageLoad(benchmark::State& state) {
    const StageProgram program = game_program();
    const StageRunOptions options = stage8_options();
    for (auto _ : state) {
        StageRun run(program, options);
        benchmark::DoNotOptimize(&run.store());
    }
}
BENCHMARK(BM_GameStageLoad)->Unit(benchmark::kMillisecond);

void BM_GameStage8Whole(benchmark::State& state) {
    const StageProgram program = game_program();
    StageRunOptions options = stage8_options();
    options.plan = k_stage8_plan;
    play_whole(state, program, options, "times_real_time");
}
BENCHMARK(BM_GameStage8Whole)->Unit(benchmark::kMillisecond);

// Peak resident memory of a zq6-sim process playing stage 8 with its plan.
// The kernel counts a spawned child's peak from the memory of the process
// that spawned it, so a child of this program would show this program's own
// peak (over 100 MB after the other benchmarks); GNU time, small itself,
// spawns the simulation and reports its peak alone.
void BM_GameStage8PeakMemory(benchmark::State& state) {
    const std::string sim = ZQ_BENCH_ZQ6_SIM;
    const std::string timer = "/usr/bin/time";
    if (access(timer.c_str(), X_OK) != 0) {
        state.SkipWithError("needs GNU time (/usr/bin/time, Debian package time)");
        return;
    }
    const std::filesystem::path peak_file =
        std::filesystem::temp_directory_path() / ("zq_bench_peak_" + std::to_string(getpid()));
    std::vector<std::string> words = {timer,     "-f",       "%M",         "-o",      peak_file.string(),
                                      sim,       "--data",   k_data.string(), "--level", "level08",
                                      "--difficulty", "normal", "--plan", k_stage8_plan.string(),
                                      "--report", "/dev/null"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    double peak_kb = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, timer.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("zq6-sim does not start");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        double kb = 0;
        std::ifstream in(peak_file);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(in >> kb)) {
            state.SkipWithError("zq6-sim failed");
            return;
        }
        peak_kb = std::max(peak_kb, kb);
    }
    std::filesystem::remove(peak_file);
    state.counters["peak_MB"] = peak_kb / 1024;
}
BENCHMARK(BM_GameStage8PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zq
