#pragma once
// The game program zq6: finds its data, fills and applies the start
// parameters, opens the window, builds every service the director needs
// and runs the frame loop until quit. The entry point only calls run_zq6,
// whose phases each set up one part (zq6_app.cpp); the first phase and the
// services are here too, for the tests of a start.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/shell/screen_flow.hpp"
#include "game/app/zq6_registrations.hpp"

namespace zq {

class AppPlatformServices;
class HttpTransport;
class Locale;
class SignalBus;
class Storage;

/// Reads a setting of the environment; none when unset or empty.
using Zq6Env = std::function<std::optional<std::string>(std::string_view name)>;

/// Where the program reads from. Each data file is looked for in `data`
/// first, then in `base_data`, so a folder holding only a stage's levels
/// can stand in for the data folder.
struct Zq6Folders {
    std::filesystem::path data;       ///< ZQ6_DATA_DIR, else the checkout's data/
    std::filesystem::path base_data;  ///< the checkout's data/
    std::filesystem::path assets;     ///< generated art (`images/<size>/`) and sound files (`sounds/files/`)

    /// `name` under `data` when it exists there, else under `base_data`.
    std::filesystem::path find(const std::filesystem::path& name) const;
};

/// The folders for this environment: ZQ6_DATA_DIR and ZQ6_ASSETS_DIR
/// replace the built-in checkout and build folders.
Zq6Folders zq6_folders(const Zq6Env& env);

/// Whether a window can be opened: a display server is named (DISPLAY or
/// WAYLAND_DISPLAY), or SDL_VIDEODRIVER names a driver to try. Without
/// either SDL would quietly fall back to drawing into memory, and a
/// program started without a display would run unseen.
bool display_named(const Zq6Env& env);

/// What the data folder says of this build before anything opens: the
/// feature table (with the build settings put in), the game settings, the
/// template of a new slot and the screen flow.
struct Zq6Settings {
    Features features;
    BuildTarget target;
    LoadedGameSettings game;
    TablePtr slot_template;
    ScreenFlow flow;
};

/// The start's first phase: reads the four files of `folders`, taking keys
/// and addresses from `build`. Build settings left unset are one info line;
/// a broken screen flow row is a warning. None, with the reason in `error`,
/// when a file is missing or broken.
std::optional<Zq6Settings> load_zq6_settings(const Zq6Folders& folders, const BuildSettings& build, const Logger& log,
                                             std::string* error);

/// The program's platform services over the settings' feature table and
/// service settings; `clock` is the engine's, `launch_count` the global
/// save's, `transport` carries their requests (curl in the program);
/// `storage` (may be none) keeps the consent token in its global save and
/// the event buffers in its cache file; crash files are read from `save_dir`;
/// `locale` (may be none) is the language the news is asked in.
std::unique_ptr<AppPlatformServices> make_zq6_services(LogHub& hub, SignalBus& signals, const Zq6Settings& settings,
                                                       const Zq6Folders& folders, std::function<double()> clock,
                                                       std::function<std::optional<double>()> launch_count,
                                                       std::shared_ptr<HttpTransport> transport,
                                                       Storage* storage = nullptr,
                                                       const std::filesystem::path& save_dir = {},
                                                       const Locale* locale = nullptr);

/// Runs the program with its arguments (without the program name).
/// 0 after a normal quit; 2 without a display, with a bad start parameter
/// or missing data, each with a one-line reason on `err`.
/// ZQ6_EXIT_AFTER_FRAMES ends the run after that many frames (frames spent
/// loading a screen do not count);
/// ZQ6_SCREENSHOT names a PNG written from the last frame drawn.
int run_zq6(const std::vector<std::string>& args, const Zq6Env& env, std::ostream& out, std::ostream& err);

}  // namespace zq
