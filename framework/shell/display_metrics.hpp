#pragma once
// Display metrics: every screen lays itself out on a virtual screen as tall
// as its reference height and as wide as the window's aspect allows, scaled
// to the window and centred with bars outside the aspect bounds. Inside it
// UI keeps clear of the safe frame: margins around notches, rounded corners
// and system bars, from the device where it tells them (corrected per model),
// else from defaults by aspect, never below the mobile minimums. The screen
// context carries these to the layout templates.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

/// The virtual screen of a window: its size in reference units, the scale
/// to window pixels and where its top-left corner sits in the window.
struct VirtualScreen {
    double sw = 0, sh = 0;
    double scale = 1;
    Vec2 origin;
};

/// The virtual screen for a `w` x `h` window; the reference width plays no part.
VirtualScreen clamp_window_aspect(double w, double h, double ref_h, double min_aspect, double max_aspect);
/// The same with the target's aspect bounds.
VirtualScreen clamp_window_aspect(double w, double h, double ref_h, const BuildTarget& build);

/// The twelve safe margins, in reference units inward from the virtual
/// screen's edges; the members follow the order of a safe frame list.
struct SafeMargins {
    double r = 0, t = 0, l = 0, b = 0;
    double rt = 0, lt = 0, lb = 0, rb = 0;  ///< side margins near the corners
    double tr = 0, tl = 0, bl = 0, br = 0;  ///< top and bottom margins near the corners
    friend bool operator==(const SafeMargins&, const SafeMargins&) = default;
};

/// A safe frame list: r, t, l, b, rt, lt, lb, rb, tr, tl, bl, br; an entry may be absent.
using SafeFrameList = std::array<std::optional<double>, 12>;

/// The margins of a list; absent corners take their edge (rt, rb from r;
/// lt, lb from l; tr, tl from t; bl, br from b), absent edges 0.
SafeMargins margins_from_list(const SafeFrameList& list);
/// The margins as a full list.
SafeFrameList margins_to_list(const SafeMargins& m);
/// The margins as a table with the twelve named fields.
TablePtr margins_table(const SafeMargins& m);

/// A correction of the device's safe frame for some device models.
struct SafeFrameOverride {
    std::string_view game, target, platform;  ///< empty: any
    std::string_view device;  ///< model pattern: anywhere in the name; [a-b] is one character of the range
    bool factors = false;     ///< entries multiply the values instead of replacing them
    SafeFrameList entries;
};

/// The corrections, tried in order; the first match applies.
extern const std::array<SafeFrameOverride, 5> k_safe_frame_overrides;

/// Whether a model pattern occurs in a device model name.
bool device_pattern_matches(std::string_view pattern, std::string_view model);
/// The first override whose game, target, platform and device fit; the
/// operating system is passed but not compared. Empty `device` matches any pattern.
const SafeFrameOverride* get_safe_frame_override(std::string_view game, std::string_view target,
                                                 std::string_view platform, std::string_view os,
                                                 std::string_view device);

/// A named screen size and safe frame that stand in for the start parameters.
struct DevicePreset {
    std::string_view name;
    double width = 0, height = 0;
    std::vector<double> safe_frame;  ///< in window pixels, list order
};
/// The preset of a name; none for a name the table lacks.
const DevicePreset* get_device_preset(std::string_view name);

/// The native side's answer to "what is your safe area": "right,top,left,
/// bottom" in window pixels, or empty.
using NativeSafeArea = std::function<std::string()>;

/// What the safe frame is computed from besides the window.
struct SafeFrameSources {
    BuildTarget build;
    std::string device_model;
    NativeSafeArea native;  ///< none: the device tells nothing
    /// The start parameter `safe_frame`, window pixels in list order.
    std::optional<std::vector<double>> param_safe_frame;
    bool is_sequel = IS_SEQUEL;
    bool is_mobile = false;
};

/// The device's safe frame in reference units (pixels times `factor`), made
/// symmetric, corners filled and corrected by the override table; none when
/// the platform cannot ask or the answer is empty or malformed.
std::optional<SafeMargins> get_device_safe_frame(double factor, const SafeFrameSources& src, const Logger* log = nullptr);

/// The safe frame of a `w` x `h` window: the start parameter, else the
/// device, else the defaults by aspect; then the mobile minimums of the
/// sequel editions. The device is asked on every call.
SafeMargins get_safe_frame(double w, double h, double ref_h, const SafeFrameSources& src, const Logger* log = nullptr);

/// HUD scale rows by aspect, widest first.
struct HudScaleStep {
    double aspect, scale;
};
inline constexpr std::array<HudScaleStep, 3> HUD_SCALE_STEPS{{{2.053125, 1}, {1.775, 1}, {0, 0.85}}};
/// The HUD scale: by aspect in the edition that scales its HUD, else 1.
double get_hud_scale(double w, double h, bool scaled_hud_edition = IS_TREVANE);

/// The default base scale of views on the build's target (x = y).
Vec2 get_default_base_scale(const BuildTarget& build, std::optional<double> sw = std::nullopt,
                            std::optional<double> sh = std::nullopt, double fit_aspect = 16.0 / 9.0);

/// Gives every scale `base` with `force`, else only those exactly (1, 1).
void apply_base_scale(std::span<Vec2> scales, Vec2 base, bool force);

/// Each entry of `list` (a vector {x, y} or a number) times the factor of
/// the largest aspect key of `factors` not above `aspect` (1 without one).
TablePtr factor_base_scale_list(const Table& list, const Table* factors, double aspect);

/// The screen a context is made for: window pixels, reference height, virtual size.
struct ScreenMetrics {
    double w = 0, h = 0, ref_h = 0, sw = 0, sh = 0;
};

/// The table screens hand to the layout templates: sw, sh, game, target,
/// platform, is_mobile, default_base_scale, safe_frame and shader_scale.
/// The value selectors of the templates are chosen by the reader's target.
TablePtr new_screen_ctx(const ScreenMetrics& screen, const SafeFrameSources& src, const Logger* log = nullptr);

}  // namespace zq
