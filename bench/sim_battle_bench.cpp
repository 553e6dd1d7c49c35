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
#include "framework/world/paths.hpp"
#include "game/app/zq6_app.hpp"
#include "game/stages/stages.hpp"

extern char** environ;

namespace zq {
namespace {

const std::filesystem::path k_data = "data";
const std::filesystem::path k_stage8_plan = "game/stages/testdata/level08_win.plan";

StageProgram game_program() {
    StageProgram p;
    p.registrations = zq6_registrations(k_data);
    p.scripts = game::game_stage_scripts();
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

// Top towers of four kinds along the roads where the crowd walks, 500
// stage-8 enemies spread over the first two thirds of the open roads,
// immortal and slow so the crowd stays; the enemies hit per tick show the
// fight is real.
void BM_GameCrowdedTick(benchmark::State& state) {
    Crowd crowd(game_program(), stage8_options());
    EntityDb& db = crowd.db;
    const PathDb& paths = *crowd.store.services.path_db;
    // The (up to) three roads with the longest stretch open to targeting: the stage
    // keeps some of its roads shut in its first phase, and towers see no
    // enemy on a shut road or off the visible stretch.
    std::vector<std::vector<int>> open(static_cast<std::size_t>(paths.path_count()) + 1);
    std::vector<int> roads;
    for (int pi = 1; pi <= paths.path_count(); ++pi) {
        open[static_cast<std::size_t>(pi)] = paths.get_valid_nodes(pi);
        if (!open[static_cast<std::size_t>(pi)].empty()) roads.push_back(pi);
    }
    const auto open_nodes = [&](int pi) -> const std::vector<int>& { return open[static_cast<std::size_t>(pi)]; };
    std::stable_sort(roads.begin(), roads.end(),
                     [&](int a, int b) { return open_nodes(a).size() > open_nodes(b).size(); });
    roads.resize(std::min<std::size_t>(roads.size(), 3));
    // The node `k` of a road's open stretch, from 0.
    const auto open_node = [&](int pi, std::size_t k) { return open_nodes(pi)[std::min(k, open_nodes(pi).size() - 1)]; };
    const std::array<const char*, 4> enemies = {"enemy_goblin", "enemy_orc_warrior", "enemy_orc_wildling",
                                                "enemy_orc_shaman"};
    std::vector<EntityPtr> members;
    for (int i = 0; i < 500; ++i) {
        const int pi = roads[i % roads.size()];
        EntityPtr e = db.create_entity(enemies[i % enemies.size()]);
        members.push_back(e);
        e->nav_path->pi = pi;
        e->nav_path->spi = i % 3 + 1;
        e->nav_path->ni = open_node(pi, static_cast<std::size_t>(i * 7) % (open_nodes(pi).size() * 2 / 3));
        crowd.sim.queue_insert_entity(e);
    }
    // Thirty towers shared among the roads, spread over the stretch the crowd walks, beside the road.
    const std::array<const char*, 4> towers = {"tower_archers_lvl4", "tower_wizard_lvl4", "tower_catapult_lvl4",
                                               "tower_knights_lvl4"};
    for (int i = 0; i < 30; ++i) {
        const int pi = roads[i % roads.size()];
        const int step = static_cast<int>(i / roads.size());
        const auto at = paths.node_pos(
            PathAddress{pi, 1, open_node(pi, 4 + static_cast<std::size_t>(step) * open_nodes(pi).size() / 30)});
        EntityPtr t = db.create_entity(towers[i % towers.size()]);
        const double side = i % 2 ? 1 : -1;
        t->pos->x = at ? at->x + 40 * side : 100 + 30 * i;
        t->pos->y = at ? at->y + 25 : 300;
        crowd.sim.queue_insert_entity(t);
    }
    // Immortal once inserted (the insertion gives an enemy its hit points),
    // and slow: the open roads of the stage's first phase are short, and the
    // crowd is to walk them for the whole run.
    crowd.run.tick();
    for (const EntityPtr& e : members) {
        e->health->hp_max = 1e9;
        e->health->hp = 1e9;
        e->motion->max_speed = 6;
    }
    for (int i = 0; i < 150; ++i) crowd.run.tick();  // towers aim, bullets fly, soldiers meet the crowd
    // Hits are counted between ticks, out of the timing: an enemy whose hit
    // points fell during a tick was hit in it.
    std::vector<std::pair<EntityPtr, double>> crowd_hp;
    for (const EntityPtr& e : members) crowd_hp.emplace_back(e, e->health->hp.value_or(0));
    double hits = 0, hp_lost = 0, ticks = 0;
    for (auto _ : state) {
        crowd.run.tick();
        state.PauseTiming();
        for (auto& [e, hp] : crowd_hp) {
            const double now = e->health->hp.value_or(0);
            if (now < hp) {
                hits += 1;
                hp_lost += hp - now;
            }
            hp = now;
        }
        ticks += 1;
        state.ResumeTiming();
    }
    crowd.count(state);
    state.counters["hits_per_tick"] = hits / ticks;
    state.counters["hp_lost_per_tick"] = hp_lost / ticks;
}
BENCHMARK(BM_GameCrowdedTick)->Unit(benchmark::kMicrosecond)->Iterations(300);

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
