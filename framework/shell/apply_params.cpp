/*
 * Turns the finished start parameter table into settings and start-log text. apply_params runs the
 * numeric and naming parameters through checks and writes results to three places: the returned
 * AppliedParams, the VersionRecord's identity, and the parameter table itself, which it may
 * change. The other appliers read the table without changing it and act on the LogHub or just log.
 * A bad value does not stop the start: it is logged and a default or the old setting stays. The
 * get_ functions build strings and leave writing them to the caller; get_debug_info passes the
 * table through redacted first.
 */
#include "framework/shell/apply_params.hpp"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <set>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {

namespace {

const std::string k_rule(55, '-');

// Starts with a newline so that the block stands apart from whatever the log wrote before it, and
// ends every line, the last included, with one. A header "H" with the line "a" gives "\nH\na\n".
std::string block(std::string_view header, const std::vector<std::string>& lines) {
    std::string out = "\n";
    out.append(header).append("\n");
    for (const auto& l : lines) out.append(l).append("\n");
    return out;
}

// Pads the name to 12 characters so that the colons line up: "os" gets ten spaces, "cpu count"
// three. A longer name is kept whole and pushes its colon to the right.
std::string label(std::string_view name, std::string_view value) {
    std::string l(name);
    if (l.size() < 12) l.resize(12, ' ');
    return l + ": " + std::string(value);
}

// Values safe to read in a log someone may post: window, display, sound and
// direct-start switches. Anything else (names of files and code, addresses,
// free developer texts) shows only that it is set.
const std::set<std::string, std::less<>> k_shown_params = {
    "adv_hide_buy_av", "adv_no_letterbox", "allow_any_texture_size", "audio_mode", "colorspace", "diff",
    "display", "display_backing_scale", "draw_stats", "first_launch_fullscreen", "fps", "fullscreen",
    "fullscreentype", "height", "highdpi", "image_db_releases_compressed_data", "image_db_uses_canvas",
    "large_pointer", "level", "locale", "log_level", "mode", "msaa", "nojit", "pause_on_switch",
    "player_customized", "safe_frame", "skip_cutscenes", "skip_settings_dialog", "skip_to_boss", "slot",
    "texture_size", "volume_fx", "volume_music", "vsync", "width",
};

// Builds a new table, so the live parameters keep their real values. A key that is not a string
// counts as unlisted and is hidden. A shown value is deep-copied, so a nested table is not shared
// with the original.
Value redacted(const Table& params) {
    auto out = Table::make();
    params.for_each([&](const Key& k, const Value& v) {
        const bool shown = k.is_string() && k_shown_params.contains(k.string());
        out->set(k, shown ? v.deep_copy() : Value("(hidden)"));
    });
    return out;
}

}  // namespace

// Accepts or refuses the whole name and never repairs it. The loop variable is unsigned so that
// bytes from 0x80 up, as in UTF-8 names, do not turn negative and fall under the control character
// test.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// The order matters for the table: later start-up code reads skip_settings_dialog and highdpi as
// they are left here.
AppliedParams apply_params(Table& params, const StartPlatform& platform, VersionRecord& version, const Logger& log) {
    AppliedParams out;
    const Value& fps = params.get("fps");
    double n = fps.number_or(0);
    // Parameters may arrive as text. strtod gives 30 for "30" and 0 for "fast", and the zero then
    // fails the range test below.
    if (const std::string* s = fps.if_string()) n = std::strtod(s->c_str(), nullptr);
    // A frame rate of 0 or a word would make the tick length infinite or NaN.
    if (!(n > 0 && std::isfinite(n))) {
        // An fps that was not given takes 60 silently; the warning is for a value that was given
        // and refused.
        if (!fps.is_nil()) log.warning("fps %s is not a positive number; using 60", fps);
        n = 60;
    }
    // Both results come from the same n, so they stay reciprocal: 30 frames per second give a tick
    // of 1/30 second.
    out.draw_fps = n;
    out.tick_length = 1 / n;

    // Presence is enough here, whatever the value. It overwrites a skip_settings_dialog given by
    // the user.
    if (params.has("level") || params.has("screen")) params.set("skip_settings_dialog", true);

    // There is no just-in-time compiler here to switch off.
    if (params.get("nojit").truthy()) log.warning("JIT status: not present");

    if (params.has("identity")) {
        const Value& id = params.get("identity");
        // is_string is tested first because as_string needs a string. The identity names the save
        // folder, so a value such as "../elsewhere" must not get through.
        if (id.is_string() && is_plain_file_name(id.as_string())) {
            version.identity = id.as_string();
        } else {
            log.error("identity %s is not a plain folder name; keeping %s", id, version.identity);
        }
    }

    // Setting a nil value removes the key, so a later has("highdpi") is false. The iOS test goes
    // by the platform field and the OS X test by the os field.
    if (params.get("fullscreen").truthy() && platform.platform != "ios" && platform.os != "OS X")
        params.set("highdpi", Value());
    return out;
}

void apply_colorspace(const Table& params, const StartPlatform& platform, const Logger& log) {
    if (!params.has("colorspace") || platform.os != "OS X") return;
    log.error("zcolorspace library could not be loaded. skipping colorspace setting");
}

void apply_log_level(const Table& params, LogHub& hub, const Logger& log) {
    const Value& v = params.get("log_level");
    // No parameter means no change and no message, so the hub keeps the level it was built with.
    if (v.is_nil()) return;
    if (auto level = parse_log_level(v.string_or(""))) {
        hub.set_level(*level);
    } else {
        log.warning("unknown log_level %s", v);
    }
}

std::optional<std::filesystem::path> redirect_output(const Table& params, const std::filesystem::path& save_dir,
                                                     LogHub& hub, const Logger& log) {
    const Value& v = params.get("log_file");
    if (v.is_nil()) return std::nullopt;
    // The type test guards as_string. A number or a table is refused in the same way as a name
    // with a separator.
    if (!v.is_string() || !is_plain_file_name(v.as_string())) {
        log.error("log_file %s is not a plain file name; the log file stays in the save folder only", v);
        return std::nullopt;
    }
    // The name is a single path component by now, so the join cannot climb out of save_dir or
    // replace it with an absolute path.
    const std::filesystem::path path = save_dir / v.as_string();
    std::string reason;
    if (!hub.open_file(path.string(), LogFileMode::truncate, &reason)) {
        log.error("Failed to open log file %s for writing. Error: %s", path.string(), reason);
        return std::nullopt;
    }
    // Goes straight to stderr and not through the logger, so that it shows on the console where
    // the log went.
    std::fprintf(stderr, "redirecting log output to %s\n", path.string().c_str());
    return path;
}

void start_debugger(const Table& params, bool debug_build, const Logger& log) {
    if (!debug_build) return;
    // "debug" must be truthy while "repl" need only be present, and debug wins when both are
    // given, so at most one warning is logged.
    if (params.get("debug").truthy()) {
        log.warning("remote debugger not available in this build");
    } else if (params.has("repl")) {
        log.warning("interactive console not available in this build");
    }
}

std::string get_version_info(const VersionRecord& v) {
    return block("-- VERSION INFO -- ", {"identity  : " + v.identity, "title     : " + v.title,
                                         "bundle_id : " + v.bundle_id, "string    : " + v.string});
}

std::string get_os_info(const OsFacts& f) {
    return block("-- OS INFO -- ", {
                                       label("os", f.os),
                                       label("ZQ_OS", f.zq_os),
                                       label("ZQ_PLATFORM", f.zq_platform),
                                       label("ZQ_TARGET", f.zq_target),
                                       label("ZQ_GAME", f.zq_game),
                                       label("runtime", f.runtime),
                                       label("sdl", f.sdl),
                                       label("cpu count", std::to_string(f.cpu_count)),
                                   });
}

std::string get_graphics_features(const GraphicsFacts& f) {
    std::vector<std::string> lines;
    for (const auto& [name, on] : f.features) lines.push_back(name + ": " + (on ? "true" : "false"));
    for (const auto& [name, value] : f.limits) lines.push_back(name + ": " + format_number(value));
    lines.push_back("name  : " + f.name);
    lines.push_back("ver   : " + f.version);
    lines.push_back("vendor: " + f.vendor);
    lines.push_back("device: " + f.device);
    return block("-- GRAPHICS FEATURES -- ", lines);
}

std::optional<std::string> get_windows_report(std::string_view os) {
    if (os != "Windows") return std::nullopt;
    return block("-- WINDOWS REPORT -- ", {"zdiag not available"});
}

// Each step down yields null when the level above is missing or is no table, so a fresh save gives
// no report instead of failing.
std::optional<std::string> get_wq_varrow_global_report(const Value& global_save) {
    const Table* g = global_save.if_table();
    const Table* w = g ? g->get("wq_varrow").if_table() : nullptr;
    const Value id = w ? w->get("device_id") : Value();
    if (!id.is_string() || id.as_string().empty()) return std::nullopt;
    return block("-- WQ_VARROW GLOBAL -- ", {"device_id: (set, hidden)"});
}

std::string get_debug_info(const Table& params, const DebugFacts& f) {
    std::vector<std::string> l;
    l.push_back(k_rule);
    l.push_back(format("------------------- DEBUG IS %s -----------------------", f.debug));
    l.push_back(k_rule);
    l.push_back(format("ZQ_GAME-ZQ_TARGET ZQ_PLATFORM: %s-%s %s", f.game, f.target, f.platform));
    l.push_back(label("runtime", f.runtime));
    l.push_back(label("sdl", f.sdl));
    l.push_back("--");
    l.push_back(label("sourceBase", f.source_base));
    l.push_back(label("working", f.working));
    l.push_back(label("realDir", f.real_dir));
    l.push_back(label("saveDir", f.save_dir));
    l.push_back(label("userDir", f.user_dir));
    l.push_back("--");
    l.push_back("require path: " + f.require_path);
    l.push_back(k_rule);
    l.push_back("-- SCREEN SETTINGS ");
    l.push_back(format("FPS: %s  VSYNC: %s", f.draw_fps, params.get("vsync")));
    l.push_back(format("screen: %s,%s pixel scale:%s", f.window_w, f.window_h, f.pixel_scale));
    l.push_back("supported full screen modes for display 1:");
    std::string modes;
    // Each mode is followed by two spaces, the last one too: 1920,1080 and 1280,720 give
    // "1920,1080  1280,720  ".
    for (const auto& [w, h] : f.fullscreen_modes) modes += format("%s,%s  ", w, h);
    l.push_back(modes);
    l.push_back(k_rule);
    l.push_back("-- STARTING PARAMS ");
    l.push_back("");
    // The table must go through redacted here, since this text ends up in the start log.
    l.push_back(write_notation(redacted(params), WriteStyle::multi_line));
    l.push_back(k_rule);
    std::string out = "\n";
    for (const auto& line : l) out.append(line).append("\n");
    return out;
}

}  // namespace zq
