/*
 * Derives a camera's edges, view size and zoom range from the screen, then keeps its centre and
 * zoom within them. Both clamp and tween pass the centre through limit_centre, so a tween aims at
 * a place that is already limited, and update merely interpolates towards it without clamping on
 * the way.
 */
#include "framework/screen/game_camera.hpp"

#include <algorithm>

namespace zq {
namespace {

constexpr double k_aspect_16_9 = 16.0 / 9.0;
// The visible width: a 16:9 view of the reference height.
constexpr double k_visible_w = REF_H * 16 / 9;

double max_aspect(std::string_view target) {
    return target == OV_PHONE ? 2.25 : k_aspect_16_9;
}

// Limits a value to lo..hi; when the range is empty the lower bound wins.
double limit(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

bool list_holds(const Value& list, std::string_view s) {
    const Table* t = list.if_table();
    if (!t) return false;
    return std::any_of(t->array().begin(), t->array().end(),
                       [&](const Value& v) { return v.is_string() && v.as_string() == s; });
}

}  // namespace

FitWidthMode fit_width_mode_for(const Value& features, const Value& params, std::string_view target, int screen_w,
                                int screen_h) {
    const Table* f = features.if_table();
    if (!f) return FitWidthMode::none;
    const Value& mode = f->get("ingame_fit_width_mode");
    if (!mode.is_string() || !list_holds(f->get("ingame_fit_width_targets"), target)) return FitWidthMode::none;
    const double aspect = static_cast<double>(screen_w) / screen_h;
    if (target == OV_DESKTOP && aspect >= k_aspect_16_9) return FitWidthMode::none;
    if (const Table* p = params.if_table(); p && p->get("adv_no_letterbox").truthy()) return FitWidthMode::none;
    if (mode.as_string() == "zoom-ui") return FitWidthMode::zoom_ui;
    if (mode.as_string() == "no-zoom") return FitWidthMode::no_zoom;
    return FitWidthMode::none;
}

ScreenCamera make_screen_camera(int screen_w, int screen_h, double game_scale, const VisibleCoords& visible,
                                std::string_view target, FitWidthMode mode) {
    const double sw = screen_w, sh = screen_h;
    const double aspect = sw / sh;
    ScreenCamera c;
    c.game_scale = game_scale;
    c.mode = mode;
    c.x = sw / 2;
    c.y = sh / 2;
    c.zoom = 1;
    const double visible_aspect = std::clamp(aspect / k_aspect_16_9, 0.0, 1.0);
    // At 2048x1536 and scale 2 the aspect is 0.75 of 16:9, so the width is 2730.67 * 0.75 = 2048.
    c.ww = aspect < 4.0 / 3.0 ? sw : k_visible_w * game_scale * visible_aspect;
    c.wh = REF_H * game_scale;
    c.wl = visible.left * game_scale;
    c.wr = visible.right * game_scale;
    // Visible coordinates count y upwards and the camera downwards, hence the flip: with a
    // reference height of 768 and scale 1.40625, a top of 808 gives -56.25.
    c.wt = (REF_H - visible.top) * game_scale;
    c.wb = (REF_H - visible.bottom) * game_scale;
    // Width beyond the target's widest aspect is not counted: a 2560x1080 phone uses 2.25 * 1080 =
    // 2430.
    const double fit_w = std::min(sw, max_aspect(target) * sh);
    if (mode != FitWidthMode::none) {
        c.ww = c.wr - c.wl;
        c.y_center = REF_H * game_scale / 2;
        c.x = (c.wl + c.wr) / 2;
        c.y = c.y_center;
        c.min_zoom = fit_w / (k_visible_w * game_scale);
        c.zoom_fit_h = sh / (REF_H * game_scale);
    } else {
        // A 2340x1080 phone at scale 1.40625 gets 2340 / 1920 = 1.21875; up to 16:9 the floor
        // stays 1.
        c.min_zoom = aspect > k_aspect_16_9 ? fit_w / (k_visible_w * game_scale) : 1;
    }
    c.min_zoom_clamp = c.min_zoom;
    const double screen_factor = fit_w / (REF_H * 14 / 9 * game_scale);
    if (target == OV_TABLET)
        c.max_zoom = 1.25;
    else if (target == OV_DESKTOP)
        c.max_zoom = 1.2;
    else
        c.max_zoom = screen_factor + 0.7;
    if (mode == FitWidthMode::no_zoom) {
        // Must follow the choice of max_zoom above, which it overrides to leave a single zoom.
        c.zoom = c.max_zoom = c.min_zoom_clamp = c.min_zoom;
    }
    c.pin_y_center = mode == FitWidthMode::no_zoom;
    return c;
}

Vec2 ScreenCamera::limit_centre(double cx, double cy, double z) const {
    // The half view width shrinks as z grows and is ww / 2 at min_zoom. With ww 1920 and edges
    // -240 and 1680 that is 960, so both bounds are 720 and x cannot move. z must be above zero.
    const double half_w = ww * min_zoom / (2 * z);
    Vec2 c{limit(cx, wl + half_w, wr - half_w), cy};
    if (pin_y_center || (mode == FitWidthMode::zoom_ui && z <= zoom_fit_h)) {
        c.y = y_center;
    } else {
        const double half_h = wh / (2 * z);
        c.y = limit(cy, wt + half_h, wb - half_h);
    }
    return c;
}

void ScreenCamera::clamp() {
    // Zoom comes first because the centre's limits depend on it.
    zoom = limit(zoom, min_zoom_clamp, max_zoom);
    const Vec2 c = limit_centre(x, y, zoom);
    x = c.x;
    y = c.y;
}

void ScreenCamera::tween(double time, std::optional<double> tx, std::optional<double> ty, std::optional<double> tzoom,
                         EaseKind ease) {
    damped_x.reset();
    damped_y.reset();
    const double z1 = limit(tzoom.value_or(zoom), min_zoom, max_zoom);
    // Limited for the final zoom, not the present one, since that is where the tween comes to
    // rest.
    const Vec2 c1 = limit_centre(tx.value_or(x), ty.value_or(y), z1);
    cancel_tween();
    m_tween = Tween{time, 0, x, y, zoom, c1.x, c1.y, z1, ease};
    if (time <= 0) update(0);
}

std::optional<ScreenCamera::Target> ScreenCamera::tween_target() const {
    if (!m_tween) return std::nullopt;
    return Target{m_tween->x1, m_tween->y1, m_tween->z1, std::max(0.0, m_tween->time - m_tween->elapsed), m_tween->ease};
}

void ScreenCamera::cancel_tween() {
    m_tween.reset();
}

void ScreenCamera::update(double dt) {
    if (!m_tween) return;
    Tween& t = *m_tween;
    t.elapsed += dt;
    // Ticks summed in floating point fall a hair short of the time they make up.
    const double u = t.time > 0 && t.elapsed < t.time - 1e-9 ? t.elapsed / t.time : 1.0;
    x = ease_value(t.x0, t.x1, u, t.ease);
    y = ease_value(t.y0, t.y1, u, t.ease);
    zoom = ease_value(t.z0, t.z1, u, t.ease);
    if (u >= 1) {
        // Assigned outright, so the end values are exact whatever rounding the easing leaves. The
        // reset comes last because t refers into m_tween.
        x = t.x1;
        y = t.y1;
        zoom = t.z1;
        m_tween.reset();
    }
}

}  // namespace zq
