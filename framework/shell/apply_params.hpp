#pragma once
// Applying the finished start parameter table: frame rate and tick length,
// the save identity, the log file and level, the colour space and the
// developer consoles; and the text blocks the entry point writes to the
// start log. Nothing a parameter names is ever run or loaded as code, and
// names that become files stay plain names inside the save folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/shell/start_params.hpp"

namespace zq {

/// The build's version record; apply_params may replace `identity`.
struct VersionRecord {
    std::string identity = "zq6";  ///< save folder name
    std::string title = "zq6";
    std::string bundle_id;
    std::string string;  ///< version text
    std::string string_short;
};

/// What the rest of the program takes from apply_params.
struct AppliedParams {
    double draw_fps = 60;           ///< frames per second of drawing and ticking
    double tick_length = 1.0 / 60;  ///< seconds per simulation tick
};

/// Whether a parameter may name a file: not empty, no path separator, no
/// drive colon, not "." or "..", no control characters.
bool is_plain_file_name(std::string_view name);

/// Frame rate, settings dialog, compiler switch, identity and high DPI, in
/// that order. An `fps` that is no positive number gives 60 with a warning;
/// an identity that is no plain name is refused with an error and the
/// version's identity stays.
AppliedParams apply_params(Table& params, const StartPlatform& platform, VersionRecord& version, const Logger& log);

/// The window's colour space: only on OS X, which this build does not run
/// on, so it only reports that the colour-space library is absent there.
void apply_colorspace(const Table& params, const StartPlatform& platform, const Logger& log);

/// Sets the hub's level from `log_level`; an unknown name is a warning and
/// leaves the level.
void apply_log_level(const Table& params, LogHub& hub, const Logger& log);

/// Sends the log to `log_file` inside `save_dir` as well (truncated first).
/// Returns the file's path, or none when not asked, refused (not a plain
/// name) or not writable.
std::optional<std::filesystem::path> redirect_output(const Table& params, const std::filesystem::path& save_dir,
                                                     LogHub& hub, const Logger& log);

/// Neither a remote debugger nor a network console is built: a debug build
/// asked for one logs that it is not available; a release build ignores it.
void start_debugger(const Table& params, bool debug_build, const Logger& log);

/// "-- VERSION INFO -- " block.
std::string get_version_info(const VersionRecord& v);

/// What the OS block shows; the entry point fills it.
struct OsFacts {
    std::string os, zq_os, zq_platform, zq_target, zq_game = "zq6";
    std::string runtime = "C++20";
    std::string sdl = "unavailable";
    int cpu_count = 1;
};
/// "-- OS INFO -- " block.
std::string get_os_info(const OsFacts& f);

/// What the renderer reports about itself.
struct GraphicsFacts {
    std::vector<std::pair<std::string, bool>> features;
    std::vector<std::pair<std::string, double>> limits;
    std::string name, version, vendor, device;
};
/// "-- GRAPHICS FEATURES -- " block.
std::string get_graphics_features(const GraphicsFacts& f);

/// Windows only: the hardware report; none elsewhere. No diagnostics
/// library is built, so on Windows it says so.
std::optional<std::string> get_windows_report(std::string_view os);

/// Whether the global save holds the analytics device id; the id itself
/// is never written out.
std::optional<std::string> get_wq_varrow_global_report(const Value& global_save);

/// What the debug block shows besides the parameters.
struct DebugFacts {
    bool debug = false;
    std::string game = "zq6", target, platform;
    std::string runtime = "C++20", sdl = "unavailable";
    std::string source_base, working, real_dir, save_dir, user_dir, require_path;
    double draw_fps = 60;
    int window_w = 0, window_h = 0;
    double pixel_scale = 1;
    std::vector<std::pair<int, int>> fullscreen_modes;
};
/// The debug block, ending with the parameter table, whose values are
/// shown only for the window, display and sound switches; every other one
/// is listed by name with its value hidden.
std::string get_debug_info(const Table& params, const DebugFacts& f);

}  // namespace zq
