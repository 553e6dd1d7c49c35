#pragma once
// The start parameter table: every choice settled before the first screen.
// It is filled in three layers, in this order: the saved settings, the
// command line (which always replaces), then the defaults, where a device
// preset or the platform may force a value and everything else only fills
// what is still absent. The table is a flat zq::Value table; an absent key
// reads as nil.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// Raised when the parameters cannot be completed (an unknown device
/// preset): the program must not start.
class StartParamsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Only the order matters: a profile is high at `high` or above.
enum class DeviceProfile : int { low = 1, high = 2 };

/// What the build and the machine say before any parameter is read.
struct StartPlatform {
    std::string target = "desktop";  ///< "phone", "tablet", "desktop" or "console"
    std::string platform = "linux";  ///< "android", "ios", "nx", "xbox", "mac", "win", "linux" ...
    std::string os = "Linux";        ///< the engine's OS name ("Windows", "OS X", ...)
    std::string cpu_arch;            ///< "arm64" matters on OS X
    bool is_trevane = false;         ///< edition flags: a quieter default music volume
    bool is_zq5 = false;
    bool joystick_support = true;
    int display_count = 1;
};

/// What a device reports about itself. Android answers through its system
/// properties, iOS and the desktop through native texts; a missing answer
/// stays absent.
struct DeviceAnswers {
    std::map<std::string, std::string, std::less<>> properties;  ///< Android: "API_LEVEL", "DEVICE_RAM" ...
    std::optional<std::string> locale;  ///< iOS, desktop, Switch: the device's locale text
    std::optional<std::string> model;   ///< iOS: "iPhone14,2"; desktop: free text
    std::optional<double> ram_mb;
    std::optional<double> cpu_cores;
    std::optional<std::string> product_name;  ///< Xbox: the console's name
};

/// Reads what this Linux machine tells about itself: the locale from the
/// environment (LC_ALL, LC_MESSAGES, LANG), memory and processor count.
DeviceAnswers probe_linux_machine();

/// The device globals the probes set.
struct DeviceInfo {
    std::optional<std::string> model;
    std::optional<double> ram_mb;
    std::optional<double> cpu_cores;
    std::optional<std::string> real_locale;  ///< the device's text before mapping
    std::optional<std::string> locale;       ///< mapped to a supported locale
    DeviceProfile profile = DeviceProfile::low;
    std::optional<double> api_level;  ///< Android
    bool has_menu_key = false;        ///< Android
};

/// The neighbours the defaults consult. Each is optional; what a missing
/// one means is written beside it.
struct StartServices {
    /// The build's feature table; nil reads as every switch off.
    Value features;
    /// A device preset by id; none: unknown (and a missing function knows none).
    std::function<std::optional<TablePtr>(std::string_view id)> device_preset;
    /// Whether a locale code is supported; missing: every code is.
    std::function<bool(std::string_view code)> is_supported_locale;
    /// A supported locale for a language, script and region; missing: the language itself.
    std::function<std::optional<std::string>(std::string_view lang, std::string_view script,
                                             std::string_view region)>
        find_fallback_locale;
    /// Whether a window of that size fits a display, with the largest display size.
    struct Fit {
        bool fits = true;
        double largest_w = 0, largest_h = 0;
    };
    /// The fit test; missing: every size fits.
    std::function<Fit(double w, double h, bool fullscreen, std::string_view fullscreentype)> resolution_fits;
    /// The widest full-screen mode of a display; none when it lists none.
    std::function<std::optional<std::pair<double, double>>(int display)> best_fullscreen_resolution;
    /// The texture size for a window, from the feature table's list.
    std::function<std::optional<std::string>(double w, double h, const Value& list, bool highdpi,
                                             const Value& clamp)>
        best_texture_size;
    /// Registers one game-controller mapping text with the engine.
    std::function<void(const std::string& mapping)> register_gamepad_mapping;
    /// The device's answers; the entry point fills them with a real probe.
    DeviceAnswers device;
};

/// Fills `params` from the program's arguments (the program name first is
/// allowed: it matches no switch). Switches are taken in a fixed order, so
/// a later switch of that order wins whatever the order on the command line.
void parse_args(const std::vector<std::string>& args, Table& params);

/// Completes `params` in place: preset, probes, gamepad mappings, the
/// build's own parameters, then the target's defaults and the locale.
/// Throws StartParamsError for an unknown device preset.
DeviceInfo default_params(Table& params, const StartPlatform& platform, const StartServices& services,
                          const Logger& log);

/// The whole table: a copy of the saved settings, the command line over
/// it, then the defaults. The saved table itself is left untouched.
struct StartParams {
    TablePtr params;
    DeviceInfo device;
};
/// Builds the start parameter table in its three layers.
StartParams make_start_params(const Value& saved_settings, const std::vector<std::string>& args,
                              const StartPlatform& platform, const StartServices& services, const Logger& log);

/// The eight game-controller mapping texts the defaults register, in order.
const std::vector<std::string>& gamepad_mapping_texts();

/// One switch of the command line, for the help text and the parser.
struct SwitchInfo {
    std::string_view name;   ///< without the leading "-"
    std::string_view value;  ///< what follows it ("" for none)
    std::string_view help;
};
/// The switches in the order the parser takes them.
const std::vector<SwitchInfo>& start_switches();

/// The text `zq6 --help` prints: one line per switch.
std::string params_help_text();

/// Whether the arguments ask for the help text ("--help" or "-help").
bool wants_help(const std::vector<std::string>& args);

}  // namespace zq
