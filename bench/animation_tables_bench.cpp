// The game's animation tables: loading every one of them, as a stage with
// every group would, and one tick of frame lookups for 2,000 sprites.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/engine/animation_db.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

// Run from the repository root, as scripts/bench.sh does.
const fs::path k_tables = "data/animations";
const fs::path k_global_table = "data/game_animations.tbl";

std::vector<std::string> every_group() {
    std::set<std::string> out;
    for (const fs::path& dir : {k_tables, k_tables / "all"}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& f : fs::directory_iterator(dir)) {
            if (f.is_directory() && f.path().filename() != "all") out.insert(f.path().filename().string());
        }
    }
    return {out.begin(), out.end()};
}

AnimationFolders game_folders() {
    return AnimationFolders{k_tables, fs::exists(k_global_table) ? k_global_table : fs::path()};
}

void BM_AnimationLoadEveryTable(benchmark::State& state) {
    LogHub logs(LogOptions{LogLevel::error, false});
    AnimationTableDb db(logs, game_folders());
    const std::vector<std::string> groups = every_group();
    if (groups.empty()) {
        state.SkipWithError("no animation tables: run from the repository root");
        return;
    }
    for (auto _ : state) {
        db.unload_all();
        const std::vector<std::string> errors = db.load(groups);
        benchmark::DoNotOptimize(errors.data());
    }
    state.counters["keys"] = static_cast<double>(db.db.size());
    state.counters["groups"] = static_cast<double>(groups.size());
}
BENCHMARK(BM_AnimationLoadEveryTable)->Unit(benchmark::kMillisecond);

// Each sprite has its own key and start time, looping or not, as the render
// system asks once per tick.
void BM_AnimationFrame2000Sprites(benchmark::State& state) {
    LogHub logs(LogOptions{LogLevel::error, false});
    AnimationTableDb db(logs, game_folders());
    (void)db.load(every_group());
    if (db.db.empty()) {
        state.SkipWithError("no animation tables: run from the repository root");
        return;
    }
    struct SpriteClock {
        std::string key;
        double start;
        bool loop;
    };
    std::vector<SpriteClock> sprites;
    auto it = db.db.begin();
    for (int i = 0; i < 2000; ++i, ++it) {
        if (it == db.db.end()) it = db.db.begin();
        sprites.push_back({it->first, -0.013 * i, i % 3 != 0});
    }
    double now = 0;
    for (auto _ : state) {
        now += 1.0 / 30;
        for (const SpriteClock& s : sprites) {
            benchmark::DoNotOptimize(db.fn(s.key, now - s.start, s.loop));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sprites.size()));
}
BENCHMARK(BM_AnimationFrame2000Sprites)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zq
