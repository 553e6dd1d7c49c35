// Wheel and pinch zoom of the world map within its range, and its drag limits.
#include "game/map/map_touch_view.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/ui/window.hpp"
#include "game/map/map_view.hpp"

namespace zq {

MapTouchView::MapTouchView(std::string_view target) {
    m_mobile = target == OV_PHONE || target == OV_TABLET;
    forced_min_zoom = target == OV_PHONE ? 1 : target == OV_TABLET ? 0.8 : 0.2;
    zoom_range = target == OV_PHONE ? 0.4 : 0.2;
    propagate_on_click = propagate_on_down = propagate_on_up = true;
    disable_mouse_enter = true;
}

void MapTouchView::set_puppet(MapView* view) {
    m_puppet = view;
    ZWindow* w = window();
    // Without a window the map is still remembered, but its scale and the zoom range stay as they
    // were.
    if (!w || !view) {
        logger("map_touch_view").error("window not set yet... skipping min zoom adjusts.");
        return;
    }
    const Vec2 win = w->size;
    const Vec2 ps = view->size;
    // The smallest scale at which the map covers the window.
    const double fit = ps.x / ps.y > win.x / win.y ? win.y / ps.y : win.x / ps.x;
    // A map of 2000 by 1250 in a window of 1000 by 500 has a fit of 0.5. On a phone the floor of 1
    // wins: range 1 to 1.4, start at 1.2. On a desktop the range is 0.5 to 0.7, starting at 0.5.
    min_zoom = std::max(forced_min_zoom, fit);
    max_zoom = min_zoom + zoom_range;
    zoom = m_mobile ? (min_zoom + max_zoom) / 2 : min_zoom;
    view->scale = {zoom, zoom};
    update_drag_limits();
}

void MapTouchView::update_drag_limits(bool no_clamp) {
    if (!m_puppet) return;
    const ZWindow* w = window();
    const Vec2 win = w ? w->size : size;
    const double s = m_puppet->scale.x;
    // A map larger than the window gives a negative size: 2000 wide at scale 0.7 in a window of
    // 1000 gives -400, so pos.x may run from -400 to 0.
    m_puppet->drag_limits = MapRect{{0, 0}, {win.x - m_puppet->size.x * s, win.y - m_puppet->size.y * s}};
    if (!no_clamp) m_puppet->pos = m_puppet->clamped(m_puppet->pos);
}

void MapTouchView::on_scroll(std::string_view button, double x, double y, bool istouch) {
    if (istouch || !m_puppet) return;
    if (button == "wd") zoom *= 0.95;
    if (button == "wu") zoom *= 1.05;
    zoom = std::clamp(zoom, min_zoom, max_zoom);
    // Once the zoom sits at an end of its range, sf equals si and the position stays. Going from
    // 0.5 to 0.525 with the pointer at 100 and the map at 0 moves x to -5.
    const double si = m_puppet->scale.x, sf = zoom;
    // The map point under the pointer stays under it.
    m_puppet->pos = {x * (1 - sf / si) + m_puppet->pos.x * sf / si, y * (1 - sf / si) + m_puppet->pos.y * sf / si};
    m_puppet->scale = {sf, sf};
    update_drag_limits();
}

void MapTouchView::pass_through(bool on) {
    propagate_on_click = propagate_on_down = propagate_on_up = on;
    propagate_on_touch_down = propagate_on_touch_up = on;
    if (m_puppet) m_puppet->can_drag = on;
}

void MapTouchView::on_touch_down(std::int64_t finger, double x, double y) {
    if (std::none_of(m_fingers.begin(), m_fingers.end(), [&](const Finger& f) { return f.id == finger; })) {
        m_fingers.push_back({finger, x, y, x, y});
    }
    if (m_fingers.size() > 1) {
        // Stays false until the last finger lifts, so the finger left over from a pinch does not
        // drag the map.
        drag_enable = false;
        pass_through(false);
    }
}

void MapTouchView::on_touch_up(std::int64_t finger, double, double) {
    for (auto it = m_fingers.rbegin(); it != m_fingers.rend(); ++it) {
        if (it->id != finger) continue;
        // The base of a reverse iterator lies one element further on, hence the step before
        // converting.
        m_fingers.erase(std::next(it).base());
        break;
    }
    if (!drag_enable && m_fingers.empty()) {
        drag_enable = true;
        pass_through(true);
    }
    // One finger of a pinch lifted: the map must not fly off.
    if (!m_fingers.empty() && m_puppet) m_puppet->reset_inertia();
}

void MapTouchView::on_touch_move(std::int64_t finger, double x, double y) {
    if (m_fingers.empty()) m_fingers.push_back({finger, x, y, x, y});
    if (m_fingers.size() < 2 || !m_puppet) return;
    // The first two fingers held steer the pinch; a move of a later one gives 2 and is ignored.
    const std::size_t moving = m_fingers[0].id == finger ? 0 : m_fingers[1].id == finger ? 1 : 2;
    if (moving > 1) return;
    Finger& a = m_fingers[moving];
    const Finger& b = m_fingers[1 - moving];
    const double ax = a.x, ay = a.y;
    a.x = x;
    a.y = y;
    const double di = std::hypot(ax - b.x, ay - b.y), df = std::hypot(x - b.x, y - b.y);
    // With the default factors one move changes the scale by 5 percent at most: a spread from 100
    // to 110 gives 1.1, cut to 1.05. Fingers on one point would divide by zero, so they keep the
    // scale.
    const double ds = di > 0 ? std::clamp(df / di, min_scale_factor, max_scale_factor) : 1;
    const double si = m_puppet->scale.x;
    const double sf = std::clamp(si * ds, min_zoom, max_zoom);
    const Vec2 bi{(ax + b.x) / 2, (ay + b.y) / 2}, bf{(x + b.x) / 2, (y + b.y) / 2};
    // The map point under the fingers' midpoint follows the midpoint.
    m_puppet->pos = {bf.x - sf / si * (bi.x - m_puppet->pos.x), bf.y - sf / si * (bi.y - m_puppet->pos.y)};
    m_puppet->scale = {sf, sf};
    update_drag_limits();
    m_puppet->reset_inertia();
}

void MapTouchView::enable() {
    ZView::enable();
    pass_through(true);
}

void MapTouchView::disable(bool, std::optional<Color>) {
    // Both arguments are ignored; the layer is invisible and needs no tint.
    ZView::disable(false);
    pass_through(false);
}

}  // namespace zq
