#pragma once
// The game screen's camera: which part of the stage the two camera passes
// show and how far the player may pan and zoom. Camera units are pixels at
// zoom 1 from the reference stage's top-left corner, y down. The camera only
// keeps its numbers within limits; the view transform is the screen's.

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq {

/// How the whole visible width is fitted, when the build asks for it.
enum class FitWidthMode : unsigned char { none, zoom_ui, no_zoom };

/// The fit-width mode of a screen: `ingame_fit_width_mode` of the feature
/// table when it and `ingame_fit_width_targets` are set, the list holds the
/// target, the target is not the desktop or the screen is narrower than
/// 16:9, and the start parameters leave `adv_no_letterbox` unset.
FitWidthMode fit_width_mode_for(const Value& features, const Value& params, std::string_view target, int screen_w,
                                int screen_h);

/// The camera record; the level system sees its GameCamera part.
struct ScreenCamera : GameCamera {
    std::optional<double> damped_x, damped_y;  ///< the GUI's damped pan target
    double ww = 0, wh = 0;                     ///< view size the limits are computed with
    double wl = 0, wr = 0, wt = 0, wb = 0;     ///< visible area's edges, camera units
    double min_zoom = 1;
    double min_zoom_clamp = 1;  ///< floor of clamp; the GUI may raise it
    double max_zoom = 1;
    double zoom_fit_h = 1;  ///< zoom at which the reference height fills the screen
    FitWidthMode mode = FitWidthMode::none;

    /// Brings zoom, x and y within the limits.
    void clamp();
    /// Moves to (x, y, zoom) over `time` seconds with `ease`; an absent
    /// target keeps the current value. Targets are limited first (zoom from
    /// min_zoom). A running tween is replaced.
    void tween(double time, std::optional<double> x, std::optional<double> y, std::optional<double> zoom,
               EaseKind ease = EaseKind::linear);
    /// Stops a running tween where it is; nothing without one.
    void cancel_tween();
    /// Whether a tween runs.
    bool tweening() const { return m_tween.has_value(); }
    /// Advances a running tween by `dt` seconds; it ends exactly on its targets.
    void update(double dt);

    /// Where a running tween ends, with the seconds it has left and its easing.
    struct Target {
        double x, y, zoom;
        double time_left;
        EaseKind ease;
    };
    /// The running tween's target; none without one.
    std::optional<Target> tween_target() const;
    /// The centre (x, y) limited as clamp() limits it at `zoom`, which is
    /// taken as it is (the caller limits it).
    Vec2 limit_centre(double x, double y, double zoom) const;

private:
    struct Tween {
        double time, elapsed;
        double x0, y0, z0, x1, y1, z1;
        EaseKind ease;
    };
    std::optional<Tween> m_tween;
};

/// The camera of a screen of `screen_w` x `screen_h` pixels on `target`
/// ("phone", "tablet", "desktop", "console") at `game_scale`, over `visible`.
ScreenCamera make_screen_camera(int screen_w, int screen_h, double game_scale, const VisibleCoords& visible,
                                std::string_view target, FitWidthMode mode);

}  // namespace zq
