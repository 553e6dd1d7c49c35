// zq6-soak: plays every stage that has level files in every mode it offers,
// back to back in one process, each again and again with the automatic test
// player until it has run for the given simulated minutes, and reports the
// routine errors and the resident memory after each stage. Memory that
// grows from stage to stage is what it looks for.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "game/balance/build_target.hpp"
#include "framework/core/constants.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/app/zq6_registrations.hpp"
#include "game/stages/stages.hpp"

namespace {

// The switches are only described here; main prints this text after an unknown switch and when the
// data folder or the minutes are not usable.
constexpr std::string_view k_usage =
    "usage: zq6-soak --data DIR [--minutes M] [--level NAME]... [--difficulty easy|normal|hard|impossible]\n";

// Joins the three names of one mode: the one printed, the one in the wave file names and the
// engine's constant. The first two differ in the last row, where first_ed looks for files ending
// in zq1.
struct ModeName {
    std::string_view name;
    std::string_view wave_suffix;  ///< how the stage's wave files name the mode
    double mode;
};
constexpr ModeName k_modes[] = {{"campaign", "campaign", zq::GAME_MODE_CAMPAIGN},
                                {"heroic", "heroic", zq::GAME_MODE_HEROIC},
                                {"iron", "iron", zq::GAME_MODE_IRON},
                                {"first_ed", "zq1", zq::GAME_MODE_ZQ1}};

/// Resident memory now, in KiB (the kernel's count of pages in memory).
long resident_kib() {
    // The first two numbers of statm are the total and the resident size, both in pages. If the
    // file can't be read the result is 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // A page counts as 4 KiB, so 1000 resident pages give 4000.
    return resident * 4;
}

// The highest resident size the process has reached so far, which Linux gives in KiB. It can't
// fall during the process, so a rise between two stages means new memory was needed.
long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// True if one of four candidates exists, for example waves/level01_waves_iron.tbl or
// levels/level01_waves_iron.tsv. Errors go to ec, so a folder that can't be read counts as having
// no file instead of throwing.
bool has_wave_file(const std::filesystem::path& data, const std::string& level, std::string_view mode) {
    std::error_code ec;
    for (const char* folder : {"waves", "levels"})
        for (const char* ext : {".tbl", ".tsv"})
            if (std::filesystem::exists(data / folder / (level + "_waves_" + std::string(mode) + ext), ec))
                return true;
    return false;
}

std::vector<std::string> stages_with_files(const std::filesystem::path& data) {
    std::vector<std::string> levels;
    std::error_code ec;
    // With ec given, a missing levels folder yields an empty loop, and main then reports that no
    // stage was found.
    for (const auto& e : std::filesystem::directory_iterator(data / "levels", ec)) {
        const std::string name = e.path().filename().string();
        const std::string_view suffix = "_data.tbl";
        // The stage name must be "level" and two more characters: level01_data.tbl has 7 + 9
        // characters and gives level01, while level1_data.tbl has 15 and is passed over.
        if (name.size() == 7 + suffix.size() && name.starts_with("level") && name.ends_with(suffix))
            levels.push_back(name.substr(0, 7));
    }
    // Directory order is unspecified; sorting keeps the order of stages, and so the memory
    // figures, comparable between runs.
    std::sort(levels.begin(), levels.end());
    return levels;
}

}  // namespace

int main(int argc, char** argv) {
    zq::game::read_data_for_this_build();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::filesystem::path data;
    double minutes = 30;
    double difficulty = zq::DIFFICULTY_NORMAL;
    std::vector<std::string> levels;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A switch given last without its value matches no branch below and ends as an unknown
        // switch with exit code 2.
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--data" && has_value) {
            data = std::string(args[++i]);
        } else if (args[i] == "--minutes" && has_value) {
            minutes = std::atof(std::string(args[++i]).c_str());
        } else if (args[i] == "--level" && has_value) {
            levels.emplace_back(args[++i]);
        } else if (args[i] == "--difficulty" && has_value) {
            const std::string_view d = args[++i];
            // The word normal has no test of its own; it takes the last branch, as does any other
            // word.
            difficulty = d == "easy" ? zq::DIFFICULTY_EASY
                         : d == "hard" ? zq::DIFFICULTY_HARD
                         : d == "impossible" ? zq::DIFFICULTY_IMPOSSIBLE
                                             : zq::DIFFICULTY_NORMAL;
        } else {
            std::cerr << "zq6-soak: unknown switch " << args[i] << "\n" << k_usage;
            return 2;
        }
    }
    // Written as !(minutes > 0) so that NaN is refused too; text that is no number reads as 0 and
    // also ends here.
    if (data.empty() || !(minutes > 0)) {
        std::cerr << k_usage;
        return 2;
    }
    if (levels.empty()) levels = stages_with_files(data);
    if (levels.empty()) {
        std::cerr << "zq6-soak: no stage has level files in " << data.string() << "/levels\n";
        return 2;
    }

    zq::StageProgram program;
    program.registrations = zq::zq6_registrations(data);
    program.scripts = zq::game::game_stage_scripts();

    double total_errors = 0;
    long first_peak = 0;
    long last_peak = 0;
    std::printf("%-8s %-9s %6s %8s %7s %12s %10s\n", "stage", "mode", "runs", "minutes", "errors", "resident_kib",
                "peak_kib");
    for (const std::string& level : levels) {
        for (const ModeName& m : k_modes) {
            // Campaign runs even without a wave file of its own; the other modes need one.
            if (!has_wave_file(data, level, m.wave_suffix) && m.mode != zq::GAME_MODE_CAMPAIGN) continue;
            double seconds = 0;
            double errors = 0;
            int runs = 0;
            while (seconds < minutes * 60) {
                zq::StageRunOptions o;
                o.data_dir = data;
                o.level = level;
                o.mode = m.mode;
                o.difficulty = difficulty;
                // Seeds run 1, 2, 3 and start again for each stage and mode, so runs differ from
                // each other but the whole soak can be repeated.
                o.seed = static_cast<std::uint64_t>(runs + 1);
                o.auto_player = true;
                o.log_to_stderr = false;
                zq::StageReport r;
                try {
                    r = zq::run_stage(program, o);
                } catch (const std::exception& e) {
                    std::cerr << "zq6-soak: " << level << " " << m.name << ": " << e.what() << "\n";
                    return 2;
                }
                // A run counts for at least one second, so runs that end at once still finish the
                // loop: 30 minutes allow at most 1800 runs.
                seconds += std::max(r.sim_seconds, 1.0);
                errors += r.errors;
                ++runs;
            }
            total_errors += errors;
            last_peak = peak_kib();
            // The baseline is taken after the first stage and mode, when the shared data and
            // templates are already loaded.
            if (first_peak == 0) first_peak = last_peak;
            std::printf("%-8s %-9s %6d %8.1f %7.0f %12ld %10ld\n", level.c_str(), std::string(m.name).c_str(), runs,
                        seconds / 60, errors, resident_kib(), last_peak);
            std::fflush(stdout);
        }
    }
    // From 200000 to 210000 KiB gives +5.0 %. Growth is only printed; the exit code depends on
    // routine errors alone.
    const double growth = first_peak > 0 ? 100.0 * static_cast<double>(last_peak - first_peak) / static_cast<double>(first_peak) : 0;
    std::printf("errors %.0f, peak resident memory %ld KiB after the first stage, %ld KiB after the last (%+.1f %%)\n",
                total_errors, first_peak, last_peak, growth);
    return total_errors > 0 ? 1 : 0;
}
