/*
 * Builds the table of start parameters from saved settings, the command line and defaults that
 * depend on platform and device. make_start_params copies the saved table, lets parse_args
 * overwrite it, then hands it to default_params, which applies a device preset, probes the device,
 * merges the game's main_params, fills in platform defaults and checks the locale last. The order
 * carries the precedence: set_default fills only missing keys, so an earlier source wins, while a
 * plain set overrules whatever came before. The switch table drives both the parser and the help
 * text, and the gamepad mapping texts are registered along the way.
 */
#include "framework/shell/start_params.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <thread>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {

namespace {

enum class Kind : std::uint8_t {
    text,       // the next argument as it is
    number,     // the next argument as a number; absent when it is none
    set_true,   // no value: the key becomes true
    set_false,  // no value: the key becomes false
    is_true,    // the next argument compared with "true"
    text_list,  // the next argument split at commas
    number_list,
};

// One row of the command line. The name has no leading dash, and the key may differ from it: auto
// writes auto_player, and jit writes false under nojit. An empty value_help marks a switch that
// takes no value.
struct Switch {
    std::string_view name;
    Kind kind;
    std::string_view key;
    std::string_view value_help;
    std::string_view help;
};

// The parser's order: a later row overwrites an earlier one, which is what
// lets -windowed beat -fullscreen on any command line.
const std::vector<Switch> k_switches = {
    {"audio_mode", Kind::text, "audio_mode", "MODE", "one source mode for every sound"},
    {"fps", Kind::text, "fps", "N", "frame rate"},
    {"fullscreen", Kind::set_true, "fullscreen", "", "full-screen window"},
    {"fullscreentype", Kind::text, "fullscreentype", "TYPE", "\"desktop\" or \"exclusive\""},
    {"height", Kind::number, "height", "N", "window height in pixels"},
    {"large_pointer", Kind::set_true, "large_pointer", "", "larger mouse pointer"},
    {"msaa", Kind::text, "msaa", "N", "multisample count"},
    {"nojit", Kind::set_true, "nojit", "", "no just-in-time compiler"},
    {"jit", Kind::set_false, "nojit", "", "just-in-time compiler allowed (beats -nojit)"},
    {"texture_size", Kind::text, "texture_size", "NAME", "texture size folder"},
    {"vsync", Kind::set_true, "vsync", "", "vertical sync"},
    {"novsync", Kind::set_false, "vsync", "", "no vertical sync (beats -vsync)"},
    {"width", Kind::number, "width", "N", "window width in pixels"},
    {"windowed", Kind::set_false, "fullscreen", "", "windowed (beats -fullscreen)"},
    {"highdpi", Kind::is_true, "highdpi", "true|false", "high-DPI window (only \"true\" turns it on)"},
    {"pause_on_switch", Kind::set_true, "pause_on_switch", "", "pause when the window loses focus"},
    {"custom_script", Kind::text, "custom_script", "NAME", "developer option, handed through"},
    {"colorspace", Kind::text, "colorspace", "NAME", "\"srgb\" or \"displayp3\" (OS X only)"},
    {"display", Kind::text, "display", "N", "display to open the window on, from 1"},
    {"launcher", Kind::set_true, "launcher", "", "developer option, handed through"},
    {"adv_hide_buy_av", Kind::is_true, "adv_hide_buy_av", "true|false", "hide the highlight of affordable towers"},
    {"adv_no_letterbox", Kind::is_true, "adv_no_letterbox", "true|false", "no letterbox in fit-width mode"},
    {"custom", Kind::text, "custom", "TEXT", "direct start: custom value (test case)"},
    {"custom2", Kind::text, "custom2", "TEXT", "direct start: second custom value"},
    {"custom3", Kind::text, "custom3", "TEXT", "developer option, handed through"},
    {"exporter", Kind::text, "exporter", "TEXT", "developer option, handed through"},
    {"debug", Kind::set_true, "debug", "", "remote debugger (not available in this build)"},
    {"debug_from_start", Kind::set_true, "debug_from_start", "", "debugger breakpoints from the start"},
    {"auto", Kind::set_true, "auto_player", "", "the automatic test player plays every stage of the run (developer)"},
    {"diff", Kind::text, "diff", "N", "direct start: difficulty"},
    {"draw-stats", Kind::set_true, "draw_stats", "", "draw statistics"},
    {"identity", Kind::text, "identity", "NAME", "save folder name (a plain name)"},
    {"images", Kind::text, "images", "DIR", "level editor: the particles tool's custom images"},
    {"level", Kind::text, "level", "N", "direct start: stage"},
    {"locale", Kind::text, "locale", "CODE", "language"},
    {"localuser", Kind::set_true, "localuser", "", "developer option, handed through"},
    {"log_file", Kind::text, "log_file", "NAME", "log file in the save folder (a plain name)"},
    {"log_level", Kind::text, "log_level", "LEVEL", "paranoid, debug, info, warning or error"},
    {"mode", Kind::text, "mode", "N", "direct start: game mode"},
    {"profiler", Kind::set_true, "profiler", "", "developer option, handed through"},
    {"repl", Kind::text, "repl", "ADDR:PORT", "interactive console (not available in this build)"},
    {"challenge", Kind::text, "challenge", "CODE", "direct start: challenge"},
    {"screen", Kind::text, "screen", "NAME", "direct start: screen"},
    {"wpos", Kind::text_list, "wpos", "X,Y", "window position"},
    {"device_presets", Kind::text, "device_presets", "ID", "imitate a device"},
    {"safe_frame", Kind::number_list, "safe_frame", "N,N,...", "safe frame margins"},
    {"skip_cutscenes", Kind::set_true, "skip_cutscenes", "", "skip the cinematics"},
    {"skip_to_boss", Kind::set_true, "skip_to_boss", "", "start a stage with a boss at its boss fight (stage 8)"},
    {"slot", Kind::text, "slot", "N", "direct start: save slot"},
    {"test_crash_log", Kind::set_true, "test_crash_log", "", "developer option, handed through"},
};

// Reads the whole text as a finite number, or gives none. Blanks around it are allowed, but "12px"
// fails because from_chars stops before the end.
std::optional<double> to_number(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign, so "+5" would fail without this.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // from_chars also accepts "inf" and "nan", hence the test for a finite value.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Keeps empty parts and returns at least one: "a,,b" gives three parts and an empty text gives one
// empty part. Callers rely on that when they read parts[0] unchecked.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto at = s.find(sep, start);
        out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

bool absent(const Table& p, std::string_view key) { return !p.has(key); }

// Code further down clears a bad value by storing an empty Value and counts on a later set_default
// to fill the key again. Such clearing must therefore come before the defaults.
void set_default(Table& p, std::string_view key, Value v) {
    if (absent(p, key)) p.set(key, std::move(v));
}

// The empty value is static because the function returns a reference, which must stay valid when
// features is not a table.
const Value& feature(const StartServices& s, std::string_view key) {
    static const Value nil;
    const Table* t = s.features.if_table();
    return t ? t->get(key) : nil;
}

// Null when features or its main_params entry is not a table; callers test for it.
const Table* main_params(const StartServices& s) { return feature(s, "main_params").if_table(); }

// Language, script and region of a locale text; the forms differ by platform.
struct LocaleParts {
    std::string lang, script, region;
};

// Android: ll, optional _RR, optional _#Script (zh_CN_#Hans).
std::optional<LocaleParts> parse_android_locale(const std::string& text) {
    // The region may be empty, so "zh__#Hans" gives zh and Hans without a region. The pattern is
    // tied to the start only, and a tail it does not know is ignored.
    static const std::regex re(R"(^([A-Za-z]{2})(?:_([A-Za-z]{0,2}))?(?:_#([A-Za-z]+))?)");
    std::smatch m;
    if (!std::regex_search(text, m, re)) return std::nullopt;
    // Android puts the region before the script, but LocaleParts holds the script first, so groups
    // 3 and 2 change places. A group that did not match gives an empty text.
    return LocaleParts{m[1].str(), m[3].str(), m[2].str()};
}

// iOS and desktop: ll, optional -Script, optional _RR (zh-Hans_CN, en_US).
// A POSIX locale (en_US.UTF-8@euro) has the same head.
std::optional<LocaleParts> parse_apple_locale(const std::string& text) {
    // "zh-Hans_CN" gives zh, Hans and CN; "en_US.UTF-8" gives en and US, with the encoding
    // ignored. A text such as "C" has too few letters and gives none.
    static const std::regex re(R"(^([A-Za-z]{2,3})(?:-([A-Za-z]+))?(?:_([A-Za-z]{1,2}))?)");
    std::smatch m;
    if (!std::regex_search(text, m, re)) return std::nullopt;
    return LocaleParts{m[1].str(), m[2].str(), m[3].str()};
}

// Without a lookup service the bare language is the answer. With one, the service may answer none;
// the locale key then stays open for the default at the end of default_params.
std::optional<std::string> map_locale(const StartServices& s, const LocaleParts& parts, bool with_region) {
    if (!s.find_fallback_locale) return parts.lang;
    return s.find_fallback_locale(parts.lang, parts.script, with_region ? std::string_view(parts.region) : "");
}

// Families of the model text ("iPhone14,2") and the first generation of
// each that runs at the high profile.
DeviceProfile ios_profile(const std::optional<std::string>& model) {
    if (!model) return DeviceProfile::low;
    // The generation is the number before the comma: "iPhone14,2" gives 14 and runs high,
    // "iPad4,1" gives 4 and runs low. A text without that shape, or of another family, runs low.
    static const std::regex re(R"(([A-Za-z]+)(\d+),)");
    std::smatch m;
    if (!std::regex_search(*model, m, re)) return DeviceProfile::low;
    const int gen = std::atoi(m[2].str().c_str());
    if (m[1] == "iPhone") return gen >= 9 ? DeviceProfile::high : DeviceProfile::low;
    if (m[1] == "iPad") return gen >= 5 ? DeviceProfile::high : DeviceProfile::low;
    return DeviceProfile::low;
}

// Turns the platform's raw answers into a DeviceInfo, with one branch for each platform family. An
// unlisted platform leaves the DeviceInfo at its defaults. The table p is touched only for the
// backing scale on OS X.
DeviceInfo probe(Table& p, const StartPlatform& plat, const StartServices& s, const Logger& log) {
    DeviceInfo d;
    const DeviceAnswers& a = s.device;
    const std::string& pf = plat.platform;
    if (pf == "android") {
        auto prop = [&](std::string_view k) -> std::optional<std::string> {
            auto it = a.properties.find(k);
            return it == a.properties.end() ? std::nullopt : std::optional(it->second);
        };
        d.has_menu_key = prop("HAS_PERMANENT_MENU_KEY") == "true";
        // A text that is no number leaves the level unset. That rules out the high profile below,
        // yet mobile_defaults treats an unset level as able to run full screen.
        if (auto api = prop("API_LEVEL")) d.api_level = to_number(*api);
        // A missing or unreadable property counts as 1, which is below both limits of the high
        // profile.
        auto number_prop = [&](std::string_view k) {
            auto text = prop(k);
            return text ? to_number(*text).value_or(1) : 1.0;
        };
        const double cores = number_prop("DEVICE_CPU_CORES");
        const double ram = number_prop("DEVICE_RAM");
        d.model = prop("DEVICE_MODEL");
        d.cpu_cores = cores;
        d.ram_mb = ram;
        // The limits themselves are not enough: 8 cores, 4096 MB and level 33 give the high
        // profile, but 4 cores do not, whatever the rest.
        if (cores > 4 && ram > 3000 && d.api_level && *d.api_level > 30) {
            d.profile = DeviceProfile::high;
            log.debug("setting android profile to HIGH");
        }
        if (auto text = prop("CURRENT_LOCALE")) {
            d.real_locale = *text;
            // The region is held back here, so "zh_CN_#Hans" is looked up as zh with Hans alone.
            if (auto parts = parse_android_locale(*text)) d.locale = map_locale(s, *parts, false);
        }
    } else if (pf == "ios") {
        d.model = a.model;
        d.ram_mb = a.ram_mb;
        d.profile = ios_profile(a.model);
        if (a.locale) {
            d.real_locale = a.locale;
            if (auto parts = parse_apple_locale(*a.locale)) d.locale = map_locale(s, *parts, true);
        }
    } else if (pf == "nx") {
        if (a.locale) {
            auto parts = split(*a.locale, '-');
            d.locale = s.find_fallback_locale ? s.find_fallback_locale(parts[0], parts.size() > 1 ? parts[1] : "", "")
                                              : std::optional(parts[0]);
        }
    } else if (pf == "xbox") {
        // Without a product name neither the profile nor the locale is set, since both are read in
        // the other branch.
        if (!a.product_name) {
            log.error("Could not load %s to get default locale, device name", "the console library");
        } else {
            log.debug("xbox device name: %s", *a.product_name);
            // The names are compared whole, so "Xbox One X" counts as high.
            const bool old = *a.product_name == "Xbox One" || *a.product_name == "Xbox One S";
            d.profile = old ? DeviceProfile::low : DeviceProfile::high;
            if (a.locale) {
                auto parts = split(*a.locale, '-');
                LocaleParts lp{parts[0], "", ""};
                // The length of the second part tells a script from a region: "zh-Hans" fills the
                // script, "en-US" the region. Further parts are not read.
                if (parts.size() > 1 && parts[1].size() == 4) lp.script = parts[1];
                if (parts.size() > 1 && parts[1].size() == 2) lp.region = parts[1];
                d.locale = map_locale(s, lp, true);
            }
        }
    } else if (pf == "mac" || pf == "mac-appstore" || pf == "win" || pf == "linux") {
        if (plat.os == "OS X") p.set("display_backing_scale", 1);
        // No native system library is built: the probe reads what the
        // entry point found on the machine itself.
        d.model = a.model;
        d.ram_mb = a.ram_mb;
        d.cpu_cores = a.cpu_cores;
        if (a.locale) {
            d.real_locale = a.locale;
            if (auto parts = parse_apple_locale(*a.locale)) {
                d.locale = map_locale(s, *parts, true);
                // Both arms are wrapped in a Value so that a failed mapping can be logged too.
                log.debug("DEVICE LOCALE: %s -> %s", *a.locale, d.locale ? Value(*d.locale) : Value());
            }
        }
    }
    return d;
}

bool is_phone_os(const std::string& pf) { return pf == "ios" || pf == "android"; }

// Compares by the order of the enum, so profiles declared before high get 30 frames a second and
// those from high on get 60. A new profile must be placed with that in mind.
double by_profile(const DeviceInfo& d) { return d.profile >= DeviceProfile::high ? 60 : 30; }

// Serves the phone and tablet targets, which may also run on another platform; hence the branches
// for neither ios nor android. On those two, the window mode, fps and nojit are set outright, over
// saved values and switches. Elsewhere most values are only defaults.
void mobile_defaults(Table& p, const StartPlatform& plat, const DeviceInfo& d, double music) {
    const std::string& pf = plat.platform;
    if (pf == "ios") {
        p.set("fullscreen", true);
    } else if (pf == "android") {
        // An unknown level counts as full screen. Below 19 only a device with a menu key gets it:
        // level 17 without the key stays windowed.
        const bool full = !d.api_level || *d.api_level >= 19 || d.has_menu_key;
        p.set("fullscreen", full);
    } else {
        set_default(p, "fullscreen", false);
    }
    if (is_phone_os(pf)) p.set("fullscreentype", "exclusive");
    if (pf == "ios") set_default(p, "highdpi", true);
    if (is_phone_os(pf)) {
        p.set("fps", by_profile(d));
        p.set("nojit", true);
    } else {
        set_default(p, "fps", 60);
        // Set outright, so on such a Mac -jit has no effect for these targets.
        if (plat.os == "OS X" && plat.cpu_arch == "arm64") p.set("nojit", true);
    }
    set_default(p, "width", 1024);
    set_default(p, "height", 768);
    set_default(p, "texture_size", plat.target == "phone" ? "iphonehd" : "ipadhd");
    set_default(p, "volume_music", music);
}

// Frame rate and nojit follow the device and overrule saved values and switches; the other keys
// are filled only when missing.
void console_defaults(Table& p, const DeviceInfo& d, double music) {
    set_default(p, "fullscreen", false);
    set_default(p, "highdpi", false);
    p.set("fps", by_profile(d));
    p.set("nojit", true);
    set_default(p, "width", 1920);
    set_default(p, "height", 1080);
    set_default(p, "texture_size", "fullhd");
    set_default(p, "pause_on_switch", false);
    set_default(p, "volume_music", music);
}

// The size is compared with what at(2) gives for each row. Rows that are not tables are passed
// over, and a list that is no table contains nothing.
bool texture_size_listed(const Value& list, const Value& size) {
    const Table* t = list.if_table();
    if (!t) return false;
    for (const Value& row : t->array())
        if (const Table* r = row.if_table(); r && r->at(2) == size) return true;
    return false;
}

// Repairs saved values first and fills defaults after, since clearing a bad value is what lets the
// later steps choose a new one. base_w and base_h carry the window size from the first launch step
// to the defaults.
void desktop_defaults(Table& p, const StartPlatform& plat, const StartServices& s, const DeviceInfo& d,
                      double music, const Logger& log) {
    const bool osx = plat.os == "OS X";
    double base_w = 1024, base_h = 768;
    if (osx && p.get("display_backing_scale").number_or(1) > 1) set_default(p, "highdpi", true);

    // A saved display that this machine no longer has is forgotten.
    if (p.has("display")) {
        const Value& v = p.get("display");
        // A saved display may be a number, while the -display switch stores text, so both forms
        // are read. The result is a copy and does not depend on v once the key is overwritten.
        std::optional<double> n = v.is_number() ? std::optional(v.as_number()) : to_number(v.string_or(""));
        // With two displays, 3, 0 and 1.5 are all cleared, and display 1 is filled in below. A
        // good value is stored back as a number, whichever form it came in.
        if (!n || !is_integral(*n) || *n < 1 || *n > plat.display_count)
            p.set("display", Value());
        else
            p.set("display", *n);
    }

    // The check needs both sizes as numbers; one saved size alone is left as it is.
    if (p.get("width").is_number() && p.get("height").is_number() && s.resolution_fits) {
        const double w = p.get("width").as_number(), h = p.get("height").as_number();
        auto fit = s.resolution_fits(w, h, p.get("fullscreen").truthy(), p.get("fullscreentype").string_or(""));
        if (!fit.fits) {
            log.warning("saved resolution %s x %s does not fit any display (largest %s x %s); clearing", w, h,
                        fit.largest_w, fit.largest_h);
            // player_customized and fullscreen go with the size, so that the first launch test
            // below can hold again and pick a fresh resolution.
            for (const char* k : {"width", "height", "player_customized", "fullscreen"}) p.set(k, Value());
        }
    }

    const Table* mp = main_params(s);
    const Value list = mp ? mp->get("texture_size_list") : Value();
    const Value clamp = mp ? mp->get("texture_size_detection_clamp") : Value();
    const bool highdpi = p.get("highdpi").truthy();
    // Must be worked out after the clearing above. It needs the first_launch_fullscreen wish, a
    // player who has customized nothing, and at least one of the three window keys missing.
    const bool first_launch = p.get("first_launch_fullscreen").truthy() && !p.get("player_customized").truthy() &&
                              (absent(p, "width") || absent(p, "height") || absent(p, "fullscreen"));
    if (first_launch) {
        const int display = static_cast<int>(p.get("display").number_or(1));
        // When no resolution is offered, the base size stays 1024 x 768 and is also what the
        // texture size is chosen for.
        if (s.best_fullscreen_resolution)
            if (auto best = s.best_fullscreen_resolution(display)) std::tie(base_w, base_h) = *best;
        // Only a default: a fullscreen value already present is kept. The texture size found next
        // replaces one that is already there.
        set_default(p, "fullscreen", true);
        if (list.is_table() && s.best_texture_size)
            if (auto ts = s.best_texture_size(base_w, base_h, list, highdpi, clamp)) p.set("texture_size", *ts);
        log.info("setting first launch fullscreen: %s x %s : %s highdpi:%s scale:%s", base_w, base_h,
                 p.get("texture_size"), highdpi, p.get("display_backing_scale"));
    } else if (p.has("texture_size") && list.is_table() && !p.get("allow_any_texture_size").truthy() &&
               !texture_size_listed(list, p.get("texture_size")) && s.best_texture_size) {
        // Reached when the current texture size is not in the game's list and the game does not
        // allow others. Missing sizes fall back to the base size. If the service finds none, the
        // current name stays.
        const double w = p.get("width").number_or(base_w), h = p.get("height").number_or(base_h);
        if (auto ts = s.best_texture_size(w, h, list, highdpi, clamp)) {
            log.error("current texture_size %s not in texture_size_list. replaced by %s", p.get("texture_size"), *ts);
            p.set("texture_size", *ts);
        }
    }

    // The base size is the best resolution after a first launch and 1024 x 768 otherwise. Width
    // and height are filled separately, so one that was given is kept.
    set_default(p, "width", base_w);
    set_default(p, "height", base_h);
    set_default(p, "display", 1);
    set_default(p, "texture_size", "fullhd");
    set_default(p, "fps", 60);
    set_default(p, "msaa", 0);
    // On OS X vsync follows fullscreen, so this must come after the first launch step, which may
    // turn fullscreen on. A missing fullscreen counts as off.
    const bool vsync = plat.os == "Windows" ? true : osx ? p.get("fullscreen").truthy() : false;
    set_default(p, "vsync", vsync);
    set_default(p, "fullscreentype", osx || plat.os == "Windows" ? "desktop" : "exclusive");
    set_default(p, "volume_music", music);
    set_default(p, "volume_fx", 1);
    set_default(p, "highdpi", false);
    set_default(p, "pause_on_switch", false);
    set_default(p, "image_db_uses_canvas", false);
    // Without a mapped locale the key stays open, and default_params fills it from default_locale.
    if (d.locale) set_default(p, "locale", *d.locale);
    if (osx) set_default(p, "colorspace", "srgb");
    // -jit stores false under this key, which counts as present, so the default does not undo it.
    set_default(p, "nojit", true);
}

// Joins the fields with commas: bindings "a:b0 b:b1" become ",a:b0,b:b1" after the platform.
// Exactly one blank must part the bindings, as split would turn a second one into an empty field.
std::string mapping_text(std::string_view guid, std::string_view name, std::string_view platform,
                         std::string_view bindings) {
    std::string out;
    out.append(guid).append(",").append(name).append(",").append(platform);
    for (const auto& b : split(bindings, ' ')) out.append(",").append(b);
    return out;
}

}  // namespace

DeviceAnswers probe_linux_machine() {
    DeviceAnswers a;
    // This is the POSIX order of precedence. "C" and "POSIX" name no language, so the search goes
    // on: LC_ALL=C with LANG=de_DE.UTF-8 gives de_DE.UTF-8.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v && std::string_view(v) != "C" && std::string_view(v) != "POSIX") {
            a.locale = v;
            break;
        }
    }
    a.model = "linux";
    // hardware_concurrency returns 0 when it does not know; the count then stays unset.
    if (auto cores = std::thread::hardware_concurrency()) a.cpu_cores = cores;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure. The factors become doubles before they are multiplied, so the
    // byte count cannot overflow a long: 4194304 pages of 4096 bytes give 16384 MB.
    if (pages > 0 && page > 0) a.ram_mb = static_cast<double>(pages) * static_cast<double>(page) / (1024.0 * 1024.0);
    return a;
}

// Walks the switch table and searches the arguments for each row, so the order on the command line
// does not matter between switches. Of a switch given twice the first counts: "-fps 30 -fps 60"
// gives 30. Arguments that match no row are ignored.
void parse_args(const std::vector<std::string>& args, Table& params) {
    for (const Switch& sw : k_switches) {
        const std::string flag = "-" + std::string(sw.name);
        auto it = std::find(args.begin(), args.end(), flag);
        if (it == args.end()) continue;
        // The value is whatever argument comes next, even one that begins with a dash. It is null
        // when the switch stands last.
        const std::string* value = (it + 1 != args.end()) ? &*(it + 1) : nullptr;
        Value v;
        switch (sw.kind) {
        case Kind::text:
            if (value) v = *value;
            break;
        case Kind::number:
            if (value)
                if (auto n = to_number(*value)) v = *n;
            break;
        case Kind::set_true: v = true; break;
        case Kind::set_false: v = false; break;
        // Anything but "true", a missing value included, gives false and not an empty value.
        case Kind::is_true: v = value != nullptr && *value == "true"; break;
        case Kind::text_list:
            if (value) {
                auto t = Table::make();
                // The parts stay texts: "10,20" gives "10" and "20".
                for (auto& part : split(*value, ',')) t->push(part);
                v = t;
            }
            break;
        case Kind::number_list:
            if (value) {
                auto t = Table::make();
                // One part that is no number drops the whole list: "10,x,20" leaves v empty.
                bool ok = true;
                for (auto& part : split(*value, ','))
                    if (auto n = to_number(part))
                        t->push(*n);
                    else
                        ok = false;
                // A margin list with a hole would shift every later margin.
                if (ok) v = t;
            }
            break;
        }
        // Also runs when v is empty, so a switch with a missing or unreadable value takes away the
        // saved one. After "-width abc" the width comes from the defaults.
        params.set(sw.key, v);
    }
}

// Completes p in place and returns the device it found. Throws StartParamsError when a device
// preset is asked for but cannot be had, before anything is written to p.
DeviceInfo default_params(Table& p, const StartPlatform& plat, const StartServices& s, const Logger& log) {
    if (p.has("device_presets")) {
        const Value id = p.get("device_presets");
        std::optional<TablePtr> preset;
        if (s.device_preset && id.is_string()) preset = s.device_preset(id.as_string());
        // Two failures are told apart from a good answer: no answer at all and a null table. An id
        // that is no text never reaches the service and ends here as well.
        if (!preset || !*preset) throw StartParamsError(format("Could not load device_presets for device '%s'", id));
        // The preset's keys are then set outright, so they win over saved values and switches.
        // They are copied deeply so that changes to p do not reach the preset.
        log.info("Setting params from device_presets:%s\n%s", id, write_notation(Value(*preset), WriteStyle::multi_line));
        (*preset)->for_each([&](const Key& k, const Value& v) { p.set(k, v.deep_copy()); });
    }

    // Must run before main_params are merged: the backing scale it sets on OS X then counts as
    // present and is not replaced by the game's value.
    DeviceInfo d = probe(p, plat, s, log);

    if (plat.joystick_support && s.register_gamepad_mapping)
        for (const auto& m : gamepad_mapping_texts()) s.register_gamepad_mapping(m);

    // The game's values fill the gaps before the platform defaults do, so they win over
    // set_default but lose to the values the platform blocks set outright.
    if (const Table* mp = main_params(s)) mp->for_each([&](const Key& k, const Value& v) {
        if (!p.has(k)) p.set(k, v.deep_copy());
    });

    const double music = (plat.is_trevane || plat.is_zq5) ? 0.5 : 1;

    // The target chooses the block of defaults; the platform decides details inside it.
    if (plat.target == "phone" || plat.target == "tablet" || plat.target == "console") {
        if (plat.target == "console")
            console_defaults(p, d, music);
        else
            mobile_defaults(p, plat, d, music);
        set_default(p, "skip_settings_dialog", true);
        set_default(p, "msaa", 0);
        set_default(p, "vsync", true);
        set_default(p, "volume_fx", 1);
        set_default(p, "image_db_uses_canvas", true);
        if (d.locale) set_default(p, "locale", *d.locale);
    } else {
        desktop_defaults(p, plat, s, d, music, log);
    }

    set_default(p, "adv_no_letterbox", true);

    // Comes after the platform blocks, so the locale is checked whether it was saved, given by a
    // switch or found on the device.
    if (p.has("locale")) {
        const Value& loc = p.get("locale");
        // Without a service to ask, any text passes; a value that is no text fails either way.
        const bool ok = loc.is_string() && (!s.is_supported_locale || s.is_supported_locale(loc.as_string()));
        if (!ok) {
            log.error("locale %s is not supported. using default locale", loc);
            p.set("locale", Value());
        }
    }
    const Value& def = feature(s, "default_locale");
    // Fills the key when no source gave a locale or the check just cleared it, with "en" as the
    // last resort.
    set_default(p, "locale", def.is_string() ? def : Value("en"));
    // desktop_defaults has done this already; here it covers the phone, tablet and console targets
    // run on OS X.
    if (plat.os == "OS X") set_default(p, "colorspace", "srgb");
    return d;
}

// The saved table is copied deeply, so the caller's settings stay unchanged. parse_args must run
// before default_params, since a switch would otherwise overwrite values the platform forces. An
// error thrown for a bad preset passes through to the caller.
StartParams make_start_params(const Value& saved, const std::vector<std::string>& args, const StartPlatform& plat,
                              const StartServices& s, const Logger& log) {
    StartParams out;
    out.params = saved.is_table() ? saved.as_table()->deep_copy() : Table::make();
    parse_args(args, *out.params);
    out.device = default_params(*out.params, plat, s, log);
    return out;
}

// The list is built on the first call and kept until the program ends, so the reference may be
// held.
const std::vector<std::string>& gamepad_mapping_texts() {
    static const std::vector<std::string> texts = [] {
        // Shared by three of the rows below; a change here reaches all of them.
        const std::string_view joycons =
            "a:b4 b:b5 x:b6 y:b7 back:b15 start:b14 leftstick:b12 rightstick:b13 leftshoulder:b8 rightshoulder:b9 "
            "dpup:b0 dpdown:b1 dpleft:b2 dpright:b3 leftx:a0 lefty:a1 rightx:a2 righty:a3 lefttrigger:b10 "
            "righttrigger:b11";
        // In the SDL notation b is a button, a an axis and h a hat with its direction bit:
        // dpdown:h0.4 is hat 0, bit 4. The two rows that use this text differ only in their
        // platform.
        const std::string_view xinput =
            "a:b0 b:b1 x:b2 y:b3 back:b6 guide:b8 start:b7 leftstick:b9 rightstick:b10 leftshoulder:b4 "
            "rightshoulder:b5 dpup:h0.1 dpdown:h0.4 dpleft:h0.8 dpright:h0.2 leftx:a0 lefty:a1 rightx:a3 righty:a4 "
            "lefttrigger:a2 righttrigger:a5";
        const std::string_view nx = "platform:Nintendo Switch";
        return std::vector<std::string>{
            // The first row names its platform twice; kept, since the
            // engine takes the last platform field it reads.
            mapping_text("6e7061645f68616e6468656c64307801", "Joy-Cons connected to console",
                         std::string(nx) + "," + std::string(nx), joycons),
            mapping_text("6e7061645f6a6f796c65667430307801", "Joy-Con (Left)", nx,
                         "a:b3 b:b1 x:b0 y:b2 start:b7 leftstick:b6 leftshoulder:b8 rightshoulder:b4 leftx:a0 "
                         "lefty:a1 lefttrigger:b9 righttrigger:b5"),
            mapping_text("6e7061645f6a6f797269676874307801", "Joy-Con (Right)", nx,
                         "a:b0 b:b1 x:b2 y:b3 start:b7 leftstick:b6 leftshoulder:b9 rightshoulder:b4 leftx:a0 "
                         "lefty:a1 lefttrigger:b8 righttrigger:b5"),
            mapping_text("6e7061645f6a6f796475616c30307801", "Joy-Con (Dual)", nx, joycons),
            mapping_text("6e7061645f66756c6c6b657930307801", "Switch Pro Controller compatible", nx, joycons),
            mapping_text("030000005e040000ea02000008040000", "XInput Controller", "platform: Xbox One", xinput),
            mapping_text("030000005e040000ea02000008040000", "XInput Controller", "platform: Linux", xinput),
            mapping_text("5e04000000000000fd02000000000000", "Xbox One Controller", "platform:Mac OS X",
                         "a:b0 b:b1 back:b16 dpdown:h0.4 dpleft:h0.8 dpright:h0.2 dpup:h0.1 guide:b15 "
                         "leftshoulder:b6 leftstick:b13 lefttrigger:a5 leftx:a0 lefty:a1 rightshoulder:b7 "
                         "rightstick:b14 righttrigger:a4 rightx:a2 righty:a3 start:b11 x:b3 y:b4"),
        };
    }();
    return texts;
}

// The public view of the switch table, without kinds and keys. It is filled once from k_switches,
// so it must not be called from another file's static initializer, which may run before that table
// is built.
const std::vector<SwitchInfo>& start_switches() {
    static const std::vector<SwitchInfo> list = [] {
        std::vector<SwitchInfo> out;
        for (const Switch& s : k_switches) out.push_back({s.name, s.value_help, s.help});
        return out;
    }();
    return list;
}

std::string params_help_text() {
    std::string out = "usage: zq6 [switches]\n";
    for (const SwitchInfo& s : start_switches()) {
        std::string head = "  -" + std::string(s.name);
        if (!s.value.empty()) head += " " + std::string(s.value);
        // Pads short heads so the help texts line up: "  -fps N" has 8 characters and gets 22
        // blanks. The test is needed because resize would cut a longer head.
        if (head.size() < 30) head.resize(30, ' ');
        out += head + " " + std::string(s.help) + "\n";
    }
    return out;
}

// Matches whole arguments at any position. Neither spelling is in the switch table, so parse_args
// does not react to them and the caller has to ask here.
bool wants_help(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-help"; });
}

}  // namespace zq
