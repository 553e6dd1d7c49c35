#pragma once
// The world map: one large view of the background, the decorations, the
// dotted paths and the 24 stage flags. It is dragged with inertia inside
// its drag limits (kept by the touch view that zooms it), shows the slot's
// progress on its flags, paths and decorations, plays the reveal of a
// victory (stars, completion, the new path dot by dot, the new flag) with
// its input locked, walks the focus from flag to flag and pans to a point.

#include <optional>
#include <set>
#include <string>

#include "framework/core/routine.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/map/map_progress.hpp"

namespace zq {

class GGExo;
class GGTimeline;
class MapTouchView;
class StageFlag5;
class UiTweens;

/// A rectangle by origin and size; a negative size extends left or up of the origin.
struct MapRect {
    Vec2 origin, size;
};

/// What the map asks of the screen that holds it.
class MapViewOwner {
public:
    virtual ~MapViewOwner() = default;
    /// The active save slot (read only).
    virtual TablePtr map_slot() = 0;
    virtual const UnlockData& unlock_data() const = 0;
    virtual const MapRules& map_rules() const = 0;
    /// The screen's width and height in window units.
    virtual Vec2 screen_size() const = 0;
    virtual MapTouchView* touch_view() = 0;
    /// The reveal ended: the HUD comes back (and a pending tutorial).
    virtual void reveal_done() = 0;
};

class MapView : public ZImageView {
public:
    explicit MapView(MapViewOwner& owner);
    std::string_view class_name() const override { return "MapView"; }
    void built() override;
    void update(double dt) override;
    void on_drag(double dx, double dy) override;
    void on_drag_end() override;
    void on_down(int button, double x, double y) override;

    /// Brings the map point (x, y) to the middle of the screen, as far as the limits allow.
    void pan_to_map_coord(double x, double y, bool animated);
    /// Moves the focus to the next visible flag towards higher (+1) or lower (-1) stages.
    void focus_next_flag(int dir);
    /// Hides every flag and path.
    void clear_flags();
    /// The decorations as the slot's progress calls for; the last victory's once-only runs.
    void show_decos();
    /// Centres the map at once on the midpoint of two flags.
    void center_map_on_flags(int new_flag, int last_flag);
    /// Centres on the flags the last victory or the slot names.
    void center_map();
    /// Flags and paths from the slot, then the reveal of the last victory (input off until it ends).
    void show_flags();
    /// Flags and paths from the slot with no reveal.
    void show_flags_unlocked();
    /// Whether the reveal is playing.
    bool revealing() const { return m_revealing; }
    /// Stops a fling.
    void reset_inertia() { m_velocity = {0, 0}; }
    /// `p` clamped into the drag limits.
    Vec2 clamped(Vec2 p) const;

    StageFlag5* flag(int stage) const;
    GGTimeline* path(int stage) const;

    MapRect drag_limits;
    double inertia_damping = 6;    ///< speed lost per second, as a factor of e
    double inertia_stop_speed = 8;  ///< units per second below which a fling stops
    Vec2 velocity() const { return m_velocity; }

private:
    void flag_pass(bool reveal);
    Task<> reveal(UiTweens& tw);
    GGExo* deco(const char* id) const;

    MapViewOwner& m_owner;
    ZView* m_flags = nullptr;
    ZView* m_paths = nullptr;
    std::set<int> m_completed;
    bool m_revealing = false;
    bool m_dragging = false;
    Vec2 m_moved{0, 0};
    Vec2 m_velocity{0, 0};
};

}  // namespace zq
