// The texture memory a stage loads, from the generated atlas descriptions:
// the game screen's groups, the level data's and a fresh slot's deck, with
// the group "common" every stage loads and without it. Counters per stage
// (MiB of RGBA texture): `stage_mib` without "common", `common_mib` what it
// adds (0 where the level already lists it). Needs the game's art built in
// the build folder (ninja zq6).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/screen/game_screen.hpp"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// RGBA bytes of a group's atlas images; 0 for a group the art lacks.
double group_bytes(const fs::path& art, const std::string& group) {
    const zq::AtlasParse parse = zq::parse_atlas_description(text_of(art / (group + ".atlas")));
    if (parse.error) return 0;
    double bytes = 0;
    for (const zq::AtlasImage& a : parse.description.atlases) bytes += 4.0 * a.size.w * a.size.h;
    return bytes;
}

// The groups a stage loads without those two: the game screen's, the
// level's own, the deck of a fresh slot (its hero, towers, powers, items).
std::set<std::string> stage_groups(int stage) {
    std::set<std::string> out;
    for (const std::string& g : zq::game_screen_textures()) {
        if (g != "common" && g != "exoskeletons") out.insert(g);
    }
    out.insert("gui");
    const zq::ReadResult level = zq::read_notation(
        text_of(fs::path("data/levels") / zq::format("level%02i_data.tbl", stage)), zq::NotationMode::data);
    if (level.ok() && level.value.is_table()) {
        if (const zq::Table* list = level.value.as_table()->get("required_textures").if_table()) {
            for (const zq::Value& v : list->array()) {
                if (const std::string* g = v.if_string()) out.insert(*g);
            }
        }
    }
    out.insert("go_hero_zudova");
    for (const char* t : {"archers", "knights", "wizard", "catapult"}) out.insert(std::string("go_towers_") + t);
    for (const char* p : {"reinforcements", "rain_of_fire"}) out.insert(std::string("go_power_") + p);
    for (const char* i : {"hearts", "gold", "bomb"}) out.insert(std::string("go_items_") + i);
    return out;
}

void BM_StageTextureMemory(benchmark::State& state) {
    const fs::path art = fs::path(ZQ_BENCH_ART_DIR);
    const int stage = static_cast<int>(state.range(0));
    if (!fs::is_regular_file(art / "common.atlas")) {
        state.SkipWithError("the game's art is not built");
        return;
    }
    double without = 0, always = 0;
    for (auto _ : state) {
        const std::set<std::string> groups = stage_groups(stage);
        without = 0;
        for (const std::string& g : groups) without += group_bytes(art, g);
        always = 0;
        for (const char* g : {"common", "exoskeletons"})
            if (!groups.contains(g)) always += group_bytes(art, g);
        benchmark::DoNotOptimize(without);
    }
    state.counters["stage_mib"] = without / (1024.0 * 1024.0);
    state.counters["always_mib"] = always / (1024.0 * 1024.0);
    state.counters["always_share"] = without > 0 ? always / without : 0;
}
BENCHMARK(BM_StageTextureMemory)->DenseRange(1, 24)->Unit(benchmark::kMillisecond);

}  // namespace
