// The in-game GUI moves the camera: the stage scripts' "pan-zoom-camera",
// the player's pan (a mouse or finger drag on the battlefield, held keys, the
// pad's right stick) and zoom (the wheel, a two-finger pinch, keys, the right
// stick's button), the view following the keys' focus, and, when a cinematic
// ends, a view that holds every build spot and hero again.

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/store.hpp"
#include "game/gui/game_gui.hpp"

namespace zq {
namespace {

const GuiCameraData* camera_data(const GameGuiSetup& setup) {
    return setup.data && setup.data->camera ? &*setup.data->camera : nullptr;
}

double limit(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// A centre on one axis that keeps [lo, hi] inside a view of `half` on each
// side, as near `want` as it can; when it cannot, `otherwise`.
double hold_span(double want, double lo, double hi, double half, double otherwise) {
    const double from = hi - half, to = lo + half;
    return from <= to ? limit(want, from, to) : otherwise;
}

// The pan keys, in the order of m_pan_keys, with their way in camera units
// (y down). The arrows walk the focus, so the pan has the letter cluster.
struct PanKey {
    std::string_view key;
    double dx, dy;
};
constexpr PanKey k_pan_keys[] = {{"a", -1, 0}, {"d", 1, 0}, {"w", 0, -1}, {"s", 0, 1}};
constexpr std::string_view k_zoom_in_keys[] = {"=", "+", "kp+"};
constexpr std::string_view k_zoom_out_keys[] = {"-", "kp-"};

bool one_of(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Where the view is going: a running move's end, else a pan's target, else here.
ScreenCamera::Target coming_view(const ScreenCamera& cam) {
    return cam.tween_target().value_or(
        ScreenCamera::Target{cam.damped_x.value_or(cam.x), cam.damped_y.value_or(cam.y), cam.zoom, 0, EaseKind::linear});
}

// The shown HUD panels' screen rectangles: the counters plate and the pause
// button at the top, the heroes', powers' and bag's buttons at the bottom.
std::vector<PixelRect> hud_panels(const ZView* root) {
    std::vector<PixelRect> out;
    if (!root) return out;
    const auto shown = [](const ZView* v) {
        for (; v; v = v->parent())
            if (v->hidden) return false;
        return true;
    };
    if (const ZView* plate = root->ci("hud_view"); plate && shown(plate)) out.push_back(plate->screen_rect());
    for (const char* row : {"pause_button_view", "hero_portraits_view", "powers_view", "bag_view"}) {
        const ZView* group = root->ci(row);
        if (!group || !shown(group)) continue;
        for (const auto& c : group->children())
            if (!c->hidden) out.push_back(c->screen_rect());
    }
    return out;
}
}  // namespace

bool is_camera_key(std::string_view key) {
    return one_of(key, k_zoom_in_keys) || one_of(key, k_zoom_out_keys) ||
           std::any_of(std::begin(k_pan_keys), std::end(k_pan_keys), [key](const PanKey& p) { return p.key == key; });
}

void StageGameGui::connect_camera() {
    m_pan = {};
    m_pan_keys = {};
    m_stick = {};
    m_fingers.clear();
    m_first_finger.reset();
    // The start position, or a restart's, keeps the build spots in view too.
    m_frame_pending = 0.0;
    Store* s = store();
    if (!s || !s->services.signals) return;
    SignalBus& bus = *s->services.signals;
    m_subs.push_back(bus.subscribe("pan-zoom-camera", [this](std::span<const Value> args) { camera_signal(args); }));
    m_subs.push_back(bus.subscribe("end-cinematic", [this](std::span<const Value>) {
        m_frame_pending = camera_data(m_setup) ? camera_data(m_setup)->frame_time : 0.0;
    }));
}

void StageGameGui::camera_signal(std::span<const Value> args) {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    if (!cam) return;
    const double seconds = !args.empty() ? args[0].number_or(0) : 0;
    std::optional<double> x, y, zoom;
    if (const Table* at = args.size() > 1 ? args[1].if_table() : nullptr) {
        // World units, y up, to camera units, y down from the stage's top.
        if (const double* wx = at->get("x").if_number()) x = *wx * cam->game_scale;
        if (const double* wy = at->get("y").if_number()) y = (REF_H - *wy) * cam->game_scale;
    }
    if (const double* z = args.size() > 2 ? args[2].if_number() : nullptr) zoom = *z;
    EaseKind ease = EaseKind::linear;
    if (const std::string* name = args.size() > 3 ? args[3].if_string() : nullptr) {
        if (const std::optional<EaseKind> k = parse_ease(*name)) {
            ease = *k;
        } else {
            m_log.error("pan-zoom-camera: unknown easing %s", *name);
        }
    }
    // The stage takes the camera from the player's gesture.
    m_pan.panning = m_pan.panning || m_pan.down;
    cam->tween(seconds, x, y, zoom, ease);
    // Before the first wave, a move outside a cinematic is where a skipped
    // opening (a restart, or cutscenes switched off) leaves the view.
    const Store* s = store();
    if (s && !s->cinematic && s->wave_group_number == 0) m_frame_pending = 0.0;
}

bool StageGameGui::gestures_on() const {
    const Store* s = store();
    return camera_data(m_setup) && m_game && m_game->camera() && m_root && s && !m_gui_hidden && !s->cinematic &&
           s->game_outcome.is_nil();
}

bool StageGameGui::on_battlefield(double x, double y) const {
    if (!m_root) return false;
    for (const ZView* v : m_root->hits(x, y)) {
        if (v->id == "touch_view") return true;
        if (!v->propagate_on_down) return false;
    }
    return false;
}

void StageGameGui::pan_press(double x, double y) {
    m_pan = {};
    if (!gestures_on() || !on_battlefield(x, y)) return;
    m_pan.down = true;
    m_pan.start = m_pan.last = {x, y};
}

void StageGameGui::pan_move(double x, double y) {
    if (!m_pan.down) return;
    const Vec2 at{x, y};
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    const GuiCameraData* data = camera_data(m_setup);
    if (!cam || !data || !gestures_on()) {
        m_pan.down = false;
        return;
    }
    if (!m_pan.panning) {
        if (std::hypot(x - m_pan.start.x, y - m_pan.start.y) <= data->drag_threshold) return;
        // Past the threshold the view follows from where the press began.
        m_pan.panning = true;
        m_pan.last = m_pan.start;
    }
    const Vec2 d{at.x - m_pan.last.x, at.y - m_pan.last.y};
    m_pan.last = at;
    cam->cancel_tween();
    cam->clamp();
    // The ground under the pointer goes with it: the view moves against the drag.
    const Vec2 to = cam->limit_centre(cam->damped_x.value_or(cam->x) - d.x / cam->zoom,
                                      cam->damped_y.value_or(cam->y) - d.y / cam->zoom, cam->zoom);
    cam->damped_x = to.x;
    cam->damped_y = to.y;
}

void StageGameGui::zoom_about(Vec2 at, double factor) {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    if (!cam) return;
    cam->cancel_tween();
    cam->clamp();
    const double z0 = cam->zoom;
    const double z1 = limit(z0 * factor, cam->min_zoom_clamp, cam->max_zoom);
    // The camera point under `at` stays under it.
    const double ox = (at.x - m_w / 2.0), oy = (at.y - m_h / 2.0);
    const double ux = cam->damped_x.value_or(cam->x) + ox / z0, uy = cam->damped_y.value_or(cam->y) + oy / z0;
    cam->zoom = z1;
    cam->x = ux - ox / z1;
    cam->y = uy - oy / z1;
    cam->damped_x.reset();
    cam->damped_y.reset();
    cam->clamp();
}

void StageGameGui::pinch_step(Vec2 from, Vec2 to, Vec2 other) {
    const double before = std::hypot(from.x - other.x, from.y - other.y);
    const double after = std::hypot(to.x - other.x, to.y - other.y);
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    if (!cam || before <= 0 || after <= 0) return;
    // The ground under the fingers' midpoint follows the midpoint, so a pinch pans as well.
    const Vec2 m0{(from.x + other.x) / 2, (from.y + other.y) / 2};
    const Vec2 m1{(to.x + other.x) / 2, (to.y + other.y) / 2};
    zoom_about(m0, after / before);
    cam->x -= (m1.x - m0.x) / cam->zoom;
    cam->y -= (m1.y - m0.y) / cam->zoom;
    cam->clamp();
}

void StageGameGui::wheelmoved(double, double dy) {
    const GuiCameraData* data = camera_data(m_setup);
    if (!data || dy == 0 || !gestures_on()) return;
    const Vec2 at = m_game->mouse_point();
    if (!on_battlefield(at.x, at.y)) return;
    zoom_about(at, std::pow(data->wheel_zoom_step, dy));
}

void StageGameGui::touchpressed(std::int64_t id, double x, double y, double, double, double) {
    m_fingers[id] = {x, y};
    if (m_fingers.size() == 1) {
        m_first_finger = id;
        mousepressed(x, y, 1, true);
        return;
    }
    // A second finger makes the gesture a pinch: no tap when the fingers lift.
    if (m_pan.down) m_pan.panning = true;
}

void StageGameGui::touchmoved(std::int64_t id, double x, double y, double dx, double dy, double) {
    const auto it = m_fingers.find(id);
    if (it == m_fingers.end()) return;
    const Vec2 from = it->second;
    it->second = {x, y};
    if (m_fingers.size() >= 2 && m_pan.down) {
        // The first two fingers down steer; a third is ignored.
        auto other = m_fingers.begin();
        if (other->first == id) ++other;
        const bool steering = std::distance(m_fingers.begin(), it) < 2 && std::distance(m_fingers.begin(), other) < 2;
        if (steering && gestures_on()) pinch_step(from, {x, y}, other->second);
        return;
    }
    if (m_first_finger != id) return;
    pan_move(x, y);
    if (m_root) m_root->mouse_moved(x, y, dx, dy);
}

void StageGameGui::touchreleased(std::int64_t id, double x, double y, double, double, double) {
    if (m_fingers.erase(id) == 0) return;
    if (m_first_finger == id) {
        m_first_finger.reset();
        mousereleased(x, y, 1, true);
    }
    // Once the first finger is up the rest only end the gesture.
    if (m_fingers.empty()) m_pan = {};
}

bool StageGameGui::camera_keys_on() const {
    return gestures_on() && !m_root->responder() && m_noti_name.empty();
}

bool StageGameGui::camera_key(std::string_view key, bool down) {
    if (!down) {
        // A pan key held before it was bound, or before a popup came up, still lets go.
        for (std::size_t i = 0; i < std::size(k_pan_keys); ++i) {
            if (k_pan_keys[i].key == key) m_pan_keys[i] = false;
        }
    }
    const GuiCameraData* data = camera_data(m_setup);
    if (!data) return false;
    // A key the player bound to an action keeps that action.
    for (const std::string_view binding : gui_key_bindings()) {
        if (key_of(binding) == key) return false;
    }
    for (std::size_t i = 0; i < std::size(k_pan_keys); ++i) {
        if (k_pan_keys[i].key != key) continue;
        m_pan_keys[i] = down && camera_keys_on();
        return true;
    }
    const bool in = one_of(key, k_zoom_in_keys);
    if (!in && !one_of(key, k_zoom_out_keys)) return false;
    if (!down || !camera_keys_on()) return true;
    zoom_about({m_w / 2.0, m_h / 2.0}, in ? data->wheel_zoom_step : 1 / data->wheel_zoom_step);
    follow_focus();
    return true;
}

bool StageGameGui::camera_axis(std::string_view axis, double value) {
    if (axis == "rightx") {
        m_stick.x = value;
    } else if (axis == "righty") {
        m_stick.y = value;
    } else {
        return false;
    }
    return true;
}

void StageGameGui::pad_zoom() {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    const GuiCameraData* data = camera_data(m_setup);
    if (!cam || !data || !camera_keys_on()) return;
    cam->clamp();
    const ScreenCamera::Target now = coming_view(*cam);
    // Past the middle of the zoom range, back out; else all the way in.
    const double zoom = now.zoom * 2 > cam->min_zoom_clamp + cam->max_zoom ? cam->min_zoom_clamp : cam->max_zoom;
    const Vec2 c = holding_focus({now.x, now.y}, zoom);
    cam->tween(data->follow_time, c.x, c.y, zoom, EaseKind::quad_out);
}

void StageGameGui::focus(bool on) {
    // Keys let go while the window is away send no release.
    if (!on) m_pan_keys = {};
}

void StageGameGui::joystickremoved(int) {
    // A pad pulled out with its stick pushed sends no rest.
    m_stick = {};
}

void StageGameGui::key_pan(double dt) {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    const GuiCameraData* data = camera_data(m_setup);
    if (!cam || !data || dt <= 0) return;
    Vec2 v;
    for (std::size_t i = 0; i < std::size(k_pan_keys); ++i) {
        if (!m_pan_keys[i]) continue;
        v.x += k_pan_keys[i].dx * data->key_pan_speed;
        v.y += k_pan_keys[i].dy * data->key_pan_speed;
    }
    // A round dead zone; past it the speed grows from nothing to the full.
    const double push = std::hypot(m_stick.x, m_stick.y);
    if (push > data->stick_dead_zone) {
        const double k = std::min(1.0, (push - data->stick_dead_zone) / (1 - data->stick_dead_zone)) / push;
        v.x += m_stick.x * k * data->stick_pan_speed;
        v.y += m_stick.y * k * data->stick_pan_speed;
    }
    // A drag in hand keeps the camera to itself.
    if ((v.x == 0 && v.y == 0) || m_pan.down || !camera_keys_on()) return;
    cam->cancel_tween();
    cam->clamp();
    // As a drag does: the target moves, the camera closes on it.
    const Vec2 to = cam->limit_centre(cam->damped_x.value_or(cam->x) + v.x * dt / cam->zoom,
                                      cam->damped_y.value_or(cam->y) + v.y * dt / cam->zoom, cam->zoom);
    cam->damped_x = to.x;
    cam->damped_y = to.y;
}

Vec2 StageGameGui::holding_focus(Vec2 c, double zoom) const {
    const ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    const GuiCameraData* data = camera_data(m_setup);
    if (!cam || !data || !m_focus || zoom <= 0) return c;
    const double g = cam->game_scale;
    // Along one axis, in camera units: the least move that keeps the point
    // `lo` inside the view's low edge and `hi` inside its high one; a view
    // too small for both centres the point.
    const auto hold = [](double at, double lo, double hi, double centre, double half) {
        return lo + hi >= 2 * half ? at : limit(centre, at + hi - half, at - lo + half);
    };
    // The margin, as the framing's, stops at the reference stage's edges, the
    // ground its art covers.
    const double m = data->follow_margin;
    const auto room = [m](double to_edge) { return limit(to_edge, 0, m); };
    const Vec2 f = *m_focus;
    Vec2 want{hold(f.x * g, room(f.x) * g, room(REF_W - f.x) * g, c.x, m_w / (2 * zoom)),
              hold((REF_H - f.y) * g, room(REF_H - f.y) * g, room(f.y) * g, c.y, m_h / (2 * zoom))};
    // A shown HUD panel is an edge too: a focus at its side of the screen
    // and across its width moves up or down clear of it, by the same margin.
    // Screen pixels are camera units times the zoom, about the centre.
    const double fx = (f.x * g - want.x) * zoom + m_w / 2.0, fy = (REF_H - f.y) * g;
    const double mx = m * g * zoom;
    double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
    for (const PixelRect& r : hud_panels(m_root.get())) {
        if (fx < r.x - mx || fx > r.x + r.w + mx) continue;
        if (r.y + r.h / 2 > m_h / 2.0)
            lo = std::max(lo, fy - (r.y - room(f.y) * g * zoom - m_h / 2.0) / zoom);
        else
            hi = std::min(hi, fy - (r.y + r.h + room(REF_H - f.y) * g * zoom - m_h / 2.0) / zoom);
    }
    // Between a panel above and one below with no room for both, the one below wins.
    if (want.y > hi) want.y = hi;
    if (want.y < lo) want.y = lo;
    return cam->limit_centre(want.x, want.y, zoom);
}

void StageGameGui::follow_focus() {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    const GuiCameraData* data = camera_data(m_setup);
    if (!cam || !data || !m_focus || !gestures_on()) return;
    cam->clamp();
    const ScreenCamera::Target now = coming_view(*cam);
    const Vec2 c = holding_focus({now.x, now.y}, now.zoom);
    if (std::abs(c.x - now.x) < 0.5 && std::abs(c.y - now.y) < 0.5) return;
    // A running zoom goes on to its end; the focus never zooms by itself.
    cam->tween(std::max(now.time_left, data->follow_time), c.x, c.y, now.zoom, EaseKind::quad_out);
}

void StageGameGui::refresh_camera(double dt) {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    if (!cam) return;
    if (m_frame_pending) {
        const double time = *m_frame_pending;
        m_frame_pending.reset();
        // A move that opens a cinematic comes just before its start: no framing then.
        if (const Store* s = store(); s && !s->cinematic) frame_build_spots(time);
    }
    key_pan(dt);
    const GuiCameraData* data = camera_data(m_setup);
    if (!cam->damped_x && !cam->damped_y) return;
    const double tx = cam->damped_x.value_or(cam->x), ty = cam->damped_y.value_or(cam->y);
    // Most of the way (all but e^-3) in pan_damping seconds.
    const double k = data && data->pan_damping > 0 ? 1 - std::exp(-3 * dt / data->pan_damping) : 1;
    cam->x += (tx - cam->x) * k;
    cam->y += (ty - cam->y) * k;
    if (std::abs(tx - cam->x) < 0.5 && std::abs(ty - cam->y) < 0.5) {
        cam->x = tx;
        cam->y = ty;
        cam->damped_x.reset();
        cam->damped_y.reset();
    }
}

void StageGameGui::frame_build_spots(double time_if_still) {
    ScreenCamera* cam = m_game ? m_game->camera() : nullptr;
    const Store* s = store();
    if (!cam || !s || m_w <= 0 || m_h <= 0) return;
    const GuiCameraData* data = camera_data(m_setup);
    const double margin = data ? data->frame_margin : 0;
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    const auto take = [&](const Entity& e) {
        x0 = std::min(x0, e.pos->x);
        x1 = std::max(x1, e.pos->x);
        y0 = std::min(y0, e.pos->y);
        y1 = std::max(y1, e.pos->y);
    };
    for (const auto& [id, e] : s->entities) {
        if (!e->tower || !e->tower->holder_id || !e->pos || e->pending_removal) continue;
        take(*e);
    }
    if (x0 > x1) return;
    // The heroes too: the player has to find them to move them.
    for (const EntityPtr& h : s->hero_team) {
        if (h && h->pos && !h->pending_removal && s->entities.count(h->id)) take(*h);
    }
    // The box in camera units (y down), with its margin. The margin stops at
    // the reference stage's edges, the ground the stage art covers; the
    // points themselves are always held.
    const double g = cam->game_scale;
    const auto widen = [](double lo, double hi, double m, double edge_lo, double edge_hi) {
        return std::pair{std::min(lo, std::max(lo - m, edge_lo)), std::max(hi, std::min(hi + m, edge_hi))};
    };
    const auto [wx0, wx1] = widen(x0, x1, margin, 0, REF_W);
    const auto [wy0, wy1] = widen(y0, y1, margin, 0, REF_H);
    const double bl = wx0 * g, br = wx1 * g;
    const double bt = (REF_H - wy1) * g, bb = (REF_H - wy0) * g;
    const ScreenCamera::Target want =
        cam->tween_target().value_or(ScreenCamera::Target{cam->x, cam->y, cam->zoom, time_if_still, EaseKind::linear});
    // Phones and tablets keep the zoom the stage chose for them; elsewhere the
    // view comes back to the smallest zoom, which shows the whole stage.
    const bool mobile = m_setup.target.target == OV_PHONE || m_setup.target.target == OV_TABLET;
    const double zoom = mobile ? limit(want.zoom, cam->min_zoom, cam->max_zoom) : cam->min_zoom;
    // Spots wider than the view: a phone keeps the stage's point, the desktop
    // centres them.
    const double x = hold_span(want.x, bl, br, m_w / (2 * zoom), mobile ? want.x : (bl + br) / 2);
    const double y = hold_span(want.y, bt, bb, m_h / (2 * zoom), mobile ? want.y : (bt + bb) / 2);
    const Vec2 c = cam->limit_centre(x, y, zoom);
    if (std::abs(c.x - want.x) < 0.5 && std::abs(c.y - want.y) < 0.5 && std::abs(zoom - want.zoom) < 1e-6) return;
    cam->tween(want.time_left, x, y, zoom, want.ease);
}

}  // namespace zq
