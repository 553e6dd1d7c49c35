#pragma once
// The invisible layer over the world map that zooms it: the wheel around
// the pointer and a two-finger pinch around the fingers, within a zoom range
// fitted to the window; it keeps the map's drag limits in step with the
// zoom, and turns the map's input off and on (the reveal, the level select,
// the unit rooms). One finger or the mouse passes through to the map.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/view.hpp"

namespace zq {

class MapView;

class MapTouchView : public ZView {
public:
    /// `target`: "phone", "tablet" or a desktop or console target.
    explicit MapTouchView(std::string_view target);
    std::string_view class_name() const override { return "MapTouchView"; }

    /// Takes the map to steer: its zoom range, start zoom and drag limits.
    void set_puppet(MapView* view);
    MapView* puppet() const { return m_puppet; }
    /// The map's drag limits for its scale; its position clamped unless `no_clamp`.
    void update_drag_limits(bool no_clamp = false);
    /// A wheel step ("wu" up, "wd" down) at (x, y), window units.
    void on_scroll(std::string_view button, double x, double y, bool istouch);
    void on_touch_down(std::int64_t finger, double x, double y);
    void on_touch_up(std::int64_t finger, double x, double y);
    void on_touch_move(std::int64_t finger, double x, double y);
    /// Forgets every finger.
    void clear_touches() { m_fingers.clear(); }
    /// Input passes through to the map again and the map drags.
    void enable() override;
    /// Input stops here and the map does not drag.
    void disable(bool tint = true, std::optional<Color> color = std::nullopt) override;
    void on_exit(ZView*) override {}

    double forced_min_zoom = 0.2;
    double zoom_range = 0.2;
    double zoom = 1, min_zoom = 1, max_zoom = 1;
    double min_scale_factor = 0.95, max_scale_factor = 1.05;
    bool drag_enable = true;
    std::size_t fingers() const { return m_fingers.size(); }

private:
    struct Finger {
        std::int64_t id;
        double x0, y0, x, y;
    };
    void pass_through(bool on);
    bool m_mobile = false;
    MapView* m_puppet = nullptr;
    std::vector<Finger> m_fingers;
};

}  // namespace zq
