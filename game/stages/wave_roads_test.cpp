// Every wave sheet of every stage, on the game's own files: each row the
// reader sees holds its cells in the columns its header names, so no row
// is dropped unseen, every spawn waits by its own increment, and every
// enemy comes on a road the stage's paths file has. A row shifted by one
// column spawns nothing or comes a road early, and a pause written as a
// bare time is passed over, and the stage still loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/log.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/tsv.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {
namespace {

struct Sheet {
    std::string level;
    double mode = 0;
    std::string file;
};

// The sheets on disk, with the mode their file name stands for.
std::vector<Sheet> sheets() {
    std::map<std::string, double> modes;
    for (double m = 1; m <= 16; ++m)
        if (const auto s = WaveDb::mode_suffix(m)) modes.emplace(std::string(*s), m);
    const std::regex name(R"((level\d+)_waves_(\w+)\.tsv)");
    std::vector<Sheet> out;
    for (const auto& f : std::filesystem::directory_iterator("data/waves")) {
        std::smatch m;
        const std::string file = f.path().filename().string();
        if (!std::regex_match(file, m, name)) continue;
        const auto mode = modes.find(m[2].str());
        EXPECT_NE(mode, modes.end()) << file << " names no game mode";
        if (mode != modes.end()) out.push_back({m[1].str(), mode->second, file});
    }
    std::sort(out.begin(), out.end(), [](const Sheet& a, const Sheet& b) { return a.file < b.file; });
    return out;
}

bool blank(const std::string& c) { return c.empty() || c == "\r"; }

// What is wrong with one sheet's rows, one line each.
std::vector<std::string> faults(const Sheet& s) {
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    PathDb paths{hub, "data/levels"};
    if (!paths.load(s.level, std::nullopt, [](double, double) { return 0u; })) return {"its paths file does not load"};
    WaveDb waves{hub, "data/waves", false};
    if (!waves.load_tsv(s.level, s.mode, nullptr)) return {"the sheet does not load"};
    std::vector<std::string> out;
    std::set<std::size_t> read;
    for (std::size_t i = 1; i <= waves.cmds().size(); ++i) {
        const WaveCmd& cmd = *waves.cmd_at(i);
        read.insert(cmd.tsv_row_idx);
        if (cmd.kind != WaveCmdKind::spawn) continue;
        const std::string row = "row " + std::to_string(cmd.tsv_row_idx);
        const std::optional<std::size_t> h = waves.find_prev_cmd(WaveCmdKind::column_names, i);
        const WaveCmd* header = h ? waves.cmd_at(*h) : nullptr;
        if (!header) continue;  // the reader refuses it already
        std::set<std::size_t> named;
        if (header->time_columns.inc) named.insert(*header->time_columns.inc);
        if (header->time_columns.abs) named.insert(*header->time_columns.abs);
        for (const auto& [pi, lanes] : header->path_columns)
            for (const auto& [spi, col] : lanes) named.insert(col);
        for (std::size_t col = 1; col <= cmd.tsv_row.size(); ++col)
            if (!blank(cmd.tsv_row[col - 1]) && !named.contains(col))
                out.push_back(row + ": \"" + cmd.tsv_row[col - 1] + "\" in column " + column_letters(col) +
                              ", which its header names nothing");
        if (header->time_columns.inc) {
            const std::string* inc = tsv_cell(cmd.tsv_row, *header->time_columns.inc);
            if (!inc || blank(*inc) || !parse_number(*inc))
                out.push_back(row + ": no increment under \"inc\" (\"" + (inc ? *inc : "") + "\")");
        }
        for (const SpawnEntry& e : cmd.spawns) {
            const Lane* lane = paths.path(e.pi, e.spi == any_lane ? 1 : e.spi);
            if (!lane || lane->empty())
                out.push_back(row + ": " + e.enemy + " on road " + std::to_string(e.pi) + ", which the paths file lacks");
        }
    }
    // A row the reader passes over must be empty: a bare time in it is a
    // pause never waited (a pause holds a blank in a road's cell), anything
    // else an enemy or a command lost.
    const WaveCmd* header = nullptr;
    std::size_t next = 1;
    for (std::size_t r = 1; r <= waves.rows().size(); ++r) {
        for (; next <= waves.cmds().size() && waves.cmd_at(next)->tsv_row_idx <= r; ++next)
            if (waves.cmd_at(next)->kind == WaveCmdKind::column_names) header = waves.cmd_at(next);
        if (read.contains(r)) continue;
        const TsvRow& cells = waves.rows()[r - 1];
        for (std::size_t col = 1; col <= cells.size(); ++col) {
            const std::string& c = cells[col - 1];
            const bool time_col =
                header && (col == header->time_columns.inc.value_or(0) || col == header->time_columns.abs.value_or(0));
            if (blank(c)) continue;
            if (time_col && parse_number(c))
                out.push_back("row " + std::to_string(r) + ": a bare time \"" + c +
                              "\", a pause the reader never waits (it wants a blank in a road's cell)");
            else
                out.push_back("row " + std::to_string(r) + ": \"" + c + "\" in column " + column_letters(col) +
                              " of a row the reader drops");
            break;
        }
    }
    return out;
}

TEST(WaveRoads, EverySpawnRowOfEveryStageSitsInItsHeadersColumnsOnARoadTheStageHas) {
    const std::vector<Sheet> all = sheets();
    std::set<int> stages;
    for (const Sheet& s : all) {
        stages.insert(std::stoi(s.level.substr(5)));
        const std::vector<std::string> found = faults(s);
        for (std::size_t i = 0; i < found.size() && i < 5; ++i) ADD_FAILURE() << s.file << " " << found[i];
        if (found.size() > 5) ADD_FAILURE() << s.file << ": " << found.size() - 5 << " more";
    }
    for (int n = 1; n <= 24; ++n) EXPECT_TRUE(stages.contains(n)) << "stage " << n << " has no wave sheet";
}

}  // namespace
}  // namespace zq
