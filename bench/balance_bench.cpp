// Loading the game's balance table: reading and evaluating every assignment
// of the file, as the game does once before its templates are registered,
// and the menu table beside it.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game/balance/balance_table.hpp"
#include "game/balance/tower_menus.hpp"

namespace zq {
namespace {

// scripts/bench.sh runs from the repository root; a build folder works too.
std::string read_data(const std::string& name) {
    for (const char* prefix : {"", "../", "../../"}) {
        std::ifstream in(prefix + name, std::ios::binary);
        if (!in) continue;
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    return {};
}

void BM_LoadBalanceTable(benchmark::State& state) {
    const std::string text = read_data("data/balance/balance.btbl");
    if (text.empty()) {
        state.SkipWithError("data/balance/balance.btbl not found");
        return;
    }
    for (auto _ : state) {
        BalanceRead r = read_balance_text(text, "balance.btbl");
        benchmark::DoNotOptimize(r.root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadBalanceTable)->Unit(benchmark::kMillisecond);

void BM_LoadTowerMenus(benchmark::State& state) {
    const std::string text = read_data("data/menus/tower_menus.tbl");
    if (text.empty()) {
        state.SkipWithError("data/menus/tower_menus.tbl not found");
        return;
    }
    for (auto _ : state) {
        TowerMenusRead r = read_tower_menus(text, "tower_menus.tbl");
        benchmark::DoNotOptimize(r.table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadTowerMenus)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq
