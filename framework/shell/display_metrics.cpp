/*
 * Turns a window size, a build target and the device's answer into layout numbers: a virtual
 * screen, twelve margins, HUD and base scales, and the context table for templates. Margins travel
 * as a list while entries may be missing and become a SafeMargins once corners are filled from
 * their edges. get_safe_frame picks one source and converts window pixels to reference units by
 * ref_h / h; for the device source, get_device_safe_frame parses the native answer and applies the
 * override table. new_screen_ctx gathers the results for one screen.
 */
#include "framework/shell/display_metrics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zq {

namespace {

// Leaves the computed margin as it is, unlike 0.0, which replaces it with zero or multiplies it by
// zero.
constexpr std::optional<double> k_no = std::nullopt;

// Members in list order, so list and record convert by one table.
constexpr std::array<double SafeMargins::*, 12> k_members{
    &SafeMargins::r,  &SafeMargins::t,  &SafeMargins::l,  &SafeMargins::b,
    &SafeMargins::rt, &SafeMargins::lt, &SafeMargins::lb, &SafeMargins::rb,
    &SafeMargins::tr, &SafeMargins::tl, &SafeMargins::bl, &SafeMargins::br,
};
// Must keep the order of k_members: margins_table pairs the two by index, so a swap in one alone
// files margins under wrong names.
constexpr std::array<std::string_view, 12> k_member_names{"r",  "t",  "l",  "b",  "rt", "lt",
                                                          "lb", "rb", "tr", "tl", "bl", "br"};
// The edge each entry defaults from: rt lt lb rb follow r l l r; tr tl bl br follow t t b b.
constexpr std::array<std::size_t, 12> k_edge_of{0, 1, 2, 3, 0, 2, 2, 0, 1, 1, 3, 3};

enum class Axis : std::uint8_t { horizontal, top, bottom };
constexpr std::array<Axis, 12> k_axis_of{Axis::horizontal, Axis::top,        Axis::horizontal, Axis::bottom,
                                         Axis::horizontal, Axis::horizontal, Axis::horizontal, Axis::horizontal,
                                         Axis::top,        Axis::top,        Axis::bottom,     Axis::bottom};

// The loop writes only from index 4 up and reads only edges below 4, so no filled corner feeds
// another. An absent edge leaves its corners absent too.
SafeFrameList fill_corners(SafeFrameList list) {
    for (std::size_t i = 4; i < 12; ++i) {
        if (!list[i]) list[i] = list[k_edge_of[i]];
    }
    return list;
}

// "right,top,left,bottom": exactly four finite numbers, else nothing.
std::optional<std::array<double, 4>> parse_native_answer(std::string_view text) {
    std::array<double, 4> out{};
    std::size_t n = 0;
    std::size_t start = 0;
    // `<=` lets the loop see the empty part after a trailing comma, so "1,2,3,4," is refused.
    // After the last part start is size + 1 and the loop ends.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string_view part = text.substr(start, comma - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (n == 4 || part.empty()) return std::nullopt;
        double v = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // from_chars stops at the first character it cannot use, so the end check refuses "12px".
        // It also accepts "inf" and "nan", which the finite check keeps out.
        if (ec != std::errc() || end != part.data() + part.size() || !std::isfinite(v)) return std::nullopt;
        out[n++] = v;
        start = comma + 1;
    }
    if (n != 4) return std::nullopt;
    return out;
}

std::string list_text(const SafeFrameList& list) {
    std::string s;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) s += ",";
        if (list[i]) {
            char buf[32];
            const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *list[i]);
            s.append(buf, ec == std::errc() ? end : buf);
        } else {
            s += "-";
        }
    }
    return s;
}

}  // namespace

VirtualScreen clamp_window_aspect(double w, double h, double ref_h, double min_aspect, double max_aspect) {
    VirtualScreen v;
    // A minimised window may report no area; lay out as at the reference
    // height rather than dividing by zero.
    if (!(w > 0 && h > 0)) {
        w = ref_h * min_aspect;
        h = ref_h;
    }
    const double a = w / h;
    v.sh = ref_h;
    if (a < min_aspect) {
        // Narrower than allowed: bars above and below.
        v.sw = ref_h * min_aspect;
        // The width sets the scale here: 1024 x 768 with a minimum aspect of 1.5 gives sw = 1152,
        // scale = 0.889 and bars of (768 - 682.67) / 2 = 42.67 pixels.
        v.scale = w / v.sw;
        v.origin = {0, (h - v.sh * v.scale) / 2};
        return v;
    }
    v.sw = ref_h * a;
    v.scale = h / ref_h;
    if (v.sw / v.sh > max_aspect) {
        // Wider than allowed: bars left and right.
        v.sw = v.sh * max_aspect;
        // The scale stays as set by the height. For 2560 x 1080 and a 16:9 maximum, sw = 1365.33
        // covers 1920 pixels and the other 640 split into 320 per side.
        v.origin.x = (w - v.sw * v.scale) / 2;
    }
    return v;
}

VirtualScreen clamp_window_aspect(double w, double h, double ref_h, const BuildTarget& build) {
    return clamp_window_aspect(w, h, ref_h, MIN_SCREEN_ASPECT(build), MAX_SCREEN_ASPECT(build));
}

SafeMargins margins_from_list(const SafeFrameList& list) {
    const SafeFrameList full = fill_corners(list);
    SafeMargins m;
    for (std::size_t i = 0; i < 12; ++i) m.*k_members[i] = full[i].value_or(0);
    return m;
}

SafeFrameList margins_to_list(const SafeMargins& m) {
    SafeFrameList list;
    for (std::size_t i = 0; i < 12; ++i) list[i] = m.*k_members[i];
    return list;
}

TablePtr margins_table(const SafeMargins& m) {
    TablePtr t = Table::make();
    for (std::size_t i = 0; i < 12; ++i) t->set(k_member_names[i], m.*k_members[i]);
    return t;
}

// Row order matters: "iPhone14,5" also fits the broader last pattern, so its own row has to stand
// first. In the rows with factors the closing zeros remove bl and br. The rows without factors
// hold reference units, which are not scaled by the window height.
const std::array<SafeFrameOverride, 5> k_safe_frame_overrides{{
    {"", "phone", "ios", "iPhone14", true,
     {0.75, k_no, 0.75, k_no, 0.55, 0.55, 0.55, 0.55, k_no, k_no, 0.0, 0.0}},
    {"", "phone", "ios", "iPhone15", true,
     {0.85, k_no, 0.85, k_no, 0.51, 0.51, 0.51, 0.51, k_no, k_no, 0.0, 0.0}},
    {"", "phone", "ios", "iPhone10,3", false,
     {k_no, k_no, k_no, k_no, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0}},
    {"", "phone", "ios", "iPhone10,6", false,
     {k_no, k_no, k_no, k_no, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0, 25.0}},
    {"", "phone", "ios", "iPhone1[1-9],", true,
     {0.75, k_no, 0.75, k_no, 0.63, 0.63, 0.63, 0.63, k_no, k_no, 0.0, 0.0}},
}};

bool device_pattern_matches(std::string_view pattern, std::string_view model) {
    // One step of the pattern: a literal character or a bracketed range "[a-b]".
    const auto step_matches = [](std::string_view p, std::size_t& pi, char c) {
        // A '[' that does not open a complete range is compared as a plain character. A range uses
        // five pattern characters but one of the model, so pi moves inside the step and mi
        // outside.
        if (p[pi] == '[' && pi + 4 < p.size() && p[pi + 2] == '-' && p[pi + 4] == ']') {
            const bool ok = c >= p[pi + 1] && c <= p[pi + 3];
            pi += 5;
            return ok;
        }
        return p[pi++] == c;
    };
    for (std::size_t start = 0; start <= model.size(); ++start) {
        std::size_t pi = 0, mi = start;
        bool ok = true;
        while (pi < pattern.size()) {
            if (mi >= model.size() || !step_matches(pattern, pi, model[mi])) {
                ok = false;
                break;
            }
            ++mi;
        }
        if (ok) return true;
    }
    return false;
}

const SafeFrameOverride* get_safe_frame_override(std::string_view game, std::string_view target,
                                                 std::string_view platform, std::string_view /*os*/,
                                                 std::string_view device) {
    for (const auto& row : k_safe_frame_overrides) {
        if (!row.game.empty() && row.game != game) continue;
        if (!row.target.empty() && row.target != target) continue;
        if (!row.platform.empty() && row.platform != platform) continue;
        // Without a model name the device test is skipped, so an ios phone gets the first row, the
        // one for "iPhone14".
        if (!row.device.empty() && !device.empty() && !device_pattern_matches(row.device, device)) continue;
        return &row;
    }
    return nullptr;
}

const DevicePreset* get_device_preset(std::string_view name) {
    // Static, so the returned pointer outlives the call. The frame lists hold from 4 to 12
    // entries, so check the size before indexing.
    static const std::array<DevicePreset, 5> presets{{
        {"reference", 1366, 768, {0, 0, 0, 0}},
        {"iphone10", 2436, 1125, {132, 0, 132, 63, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"iphone11", 1792, 828, {60, 0, 0, 20, 0, 0, 0, 0}},
        {"ipad", 1024, 768, {0, 0, 0, 0}},
        {"ipadmini6a", 1170, 768, {0, 0, 0, 0}},
    }};
    for (const auto& p : presets) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::optional<SafeMargins> get_device_safe_frame(double factor, const SafeFrameSources& src, const Logger* log) {
    const BuildTarget& b = src.build;
    const bool android_phone = b.platform == "android" && b.target == OV_PHONE;
    if (!(android_phone || b.platform == "ios") || !src.native) return std::nullopt;
    const std::optional<std::array<double, 4>> answer = parse_native_answer(src.native());
    if (!answer) return std::nullopt;
    auto [r, t, l, bottom] = *answer;
    // Both sides take the larger inset: "30,40,10,20" gives 30 left and right. Top and bottom stay
    // 40 and 20 on ios, while an android phone gets 40 for both.
    r = l = std::max(r, l);
    if (android_phone) t = bottom = std::max(t, bottom);
    SafeFrameList list{r * factor, t * factor, l * factor, bottom * factor};
    // Corners are filled before the override so that factors apply to the uncorrected edge: r = 30
    // with factors 0.75 and 0.55 gives r = 22.5 and rt = 16.5, not 12.375. It also ensures that
    // every list[i] dereferenced below holds a value.
    list = fill_corners(list);
    if (const SafeFrameOverride* o = get_safe_frame_override(b.game, b.target, b.platform, b.os, src.device_model)) {
        for (std::size_t i = 0; i < 12; ++i) {
            if (!o->entries[i]) continue;
            list[i] = o->factors ? *list[i] * *o->entries[i] : *o->entries[i];
        }
        if (log) {
            log->debug(o->factors ? "MATCHED OVERRIDE FACTORS: %s,%s,%s,%s : %s" : "MATCHED OVERRIDE FRAME: %s,%s,%s,%s : %s",
                       o->game, o->target, o->platform, o->device, list_text(o->entries));
        }
    }
    return margins_from_list(list);
}

SafeMargins get_safe_frame(double w, double h, double ref_h, const SafeFrameSources& src, const Logger* log) {
    if (!(w > 0 && h > 0)) {
        w = ref_h * 4 / 3;
        h = ref_h;
    }
    const double f = ref_h / h;
    // Asked afresh on every call: the margins change when the device turns.
    const std::optional<SafeMargins> device = get_device_safe_frame(f, src, log);
    SafeMargins m;
    // The parameter wins, but the device has already been asked, so its call and debug log happen
    // anyway. An empty list counts as no parameter.
    if (src.param_safe_frame && !src.param_safe_frame->empty()) {
        // Only the first four entries count, and missing ones read as 0. The frame 132, 0, 132, 63
        // at height 1125 and ref_h 768 gives lr = 90.11 and tb = 43.01, the latter for the top as
        // well.
        const auto at = [&](std::size_t i) { return i < src.param_safe_frame->size() ? (*src.param_safe_frame)[i] : 0.0; };
        const double lr = std::max(at(2), at(0)) * f;
        const double tb = std::max(at(1), at(3)) * f;
        for (std::size_t i = 0; i < 12; ++i) m.*k_members[i] = k_axis_of[i] == Axis::horizontal ? lr : tb;
    } else if (device) {
        m = *device;
    } else {
        const SafeFrame d = safe_frame_default(w / h);
        m = margins_from_list({d.r, d.t, d.l, d.b});
    }
    if (src.is_sequel && src.is_mobile) {
        for (std::size_t i = 0; i < 12; ++i) {
            // The minimums are window pixels, so f converts them too: at height 1080 and ref_h 768
            // they become 14.22, 19.91 and 12.8. Applied last, they also lift zeros left by an
            // override.
            const double least = k_axis_of[i] == Axis::horizontal ? 20 : k_axis_of[i] == Axis::top ? 28 : 18;
            m.*k_members[i] = std::max(m.*k_members[i], least * f);
        }
    }
    return m;
}

double get_hud_scale(double w, double h, bool scaled_hud_edition) {
    if (!scaled_hud_edition) return 1;
    const double a = w / h;
    for (const auto& step : HUD_SCALE_STEPS) {
        if (step.aspect <= a) return step.scale;
    }
    // Reached when no comparison holds, as with the NaN aspect of a 0 x 0 window.
    return HUD_SCALE_STEPS.back().scale;
}

Vec2 get_default_base_scale(const BuildTarget& build, std::optional<double> sw, std::optional<double> sh,
                            double fit_aspect) {
    // A tablet is scaled by how its width compares with a 768-high screen of fit_aspect: 1536 /
    // (16 / 9) / 768 = 1.125.
    const double fitted = sw && sh ? *sw / fit_aspect / 768 : 0.75;
    double s = 1;
    if (const std::optional<double> ov = find_base_scale(build)) {
        s = *ov;
    } else if (build.target == OV_PHONE) {
        s = 1;
    } else if (build.target == OV_TABLET) {
        s = fitted;
    } else if (build.target == OV_DESKTOP) {
        s = 0.55;
    } else if (build.target == OV_CONSOLE) {
        s = 0.65;
    }
    return {s, s};
}

void apply_base_scale(std::span<Vec2> scales, Vec2 base, bool force) {
    for (Vec2& s : scales) {
        // Exactly (1, 1) counts as not yet set, so a view given that scale on purpose is
        // overwritten even without force.
        if (force || s == Vec2{1, 1}) s = base;
    }
}

TablePtr factor_base_scale_list(const Table& list, const Table* factors, double aspect) {
    TablePtr out = Table::make();
    list.for_each([&](const Key& key, const Value& v) {
        double factor = 1;
        if (factors) {
            if (const Table* by_aspect = factors->get(key).if_table()) {
                std::optional<double> best;
                by_aspect->for_each([&](const Key& k, const Value& fv) {
                    // Keeps the largest fitting key whatever order the table is visited in. With
                    // keys 0 and 2 holding 1.0 and 0.9, aspect 2.1 takes 0.9 and aspect 1.9 takes
                    // 1.0.
                    if (k.is_number() && k.number() <= aspect && fv.is_number() && (!best || k.number() > *best)) {
                        best = k.number();
                        factor = fv.as_number();
                    }
                });
            }
        }
        // A new vector keeps the caller's list unchanged; a missing x or y becomes 0. Entries that
        // are neither table nor number are left out of the result.
        if (const Table* vec = v.if_table()) {
            out->set(key, Table::make_record({{"x", vec->get("x").number_or(0) * factor},
                                              {"y", vec->get("y").number_or(0) * factor}}));
        } else if (v.is_number()) {
            out->set(key, v.as_number() * factor);
        }
    });
    return out;
}

TablePtr new_screen_ctx(const ScreenMetrics& screen, const SafeFrameSources& src, const Logger* log) {
    const BuildTarget& b = src.build;
    const Vec2 base = get_default_base_scale(b, screen.sw, screen.sh);
    TablePtr ctx = Table::make();
    ctx->set("default_base_scale", Table::make_record({{"x", base.x}, {"y", base.y}}));
    ctx->set("sw", screen.sw);
    ctx->set("sh", screen.sh);
    ctx->set("game", b.game);
    ctx->set("target", b.target);
    ctx->set("platform", b.platform);
    ctx->set("is_mobile", b.target == OV_PHONE || b.target == OV_TABLET);
    // Passes the window size in pixels, not the virtual size, because get_safe_frame does the
    // conversion to reference units itself.
    ctx->set("safe_frame", margins_table(get_safe_frame(screen.w, screen.h, screen.ref_h, src, log)));
    ctx->set("shader_scale", screen.sh > 0 ? screen.h / screen.sh : 1.0);
    return ctx;
}

}  // namespace zq
