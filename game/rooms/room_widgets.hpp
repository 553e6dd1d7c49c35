#pragma once
// What the rooms over the map build their views with beyond the widget
// set: the page indicator of the desktop rooms (class "GG5Pager"), a strip
// the player drags with momentum and an elastic overrun, the rooms' full
// screen background (the menus' "GGFullScreenImage" where a screen has not
// registered it), and small view helpers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/ui/view.hpp"

namespace zq {

class UiFactory;

/// A page indicator: one toggle per page, built from its first child (the
/// layout's model button, "button_page_01"); the current page's toggle is
/// off. A click on a page's toggle or `show_page` marks that page and calls
/// the owner's callback.
class RoomPager final : public ZView {
public:
    explicit RoomPager(const UiFactory& factory) : m_factory(factory) {}
    std::string_view class_name() const override { return "GG5Pager"; }
    void built() override;

    /// Makes `pages` page buttons (at least 1) and keeps `on_page` for
    /// every page chosen from now on.
    void setup(int pages, std::function<void(int)> on_page);
    /// Marks page `page` (clamped to 1..pages) and calls the callback.
    void show_page(int page);
    int pages() const { return m_pages; }
    int current() const { return m_current; }

private:
    const UiFactory& m_factory;
    TablePtr m_model;  ///< the model button's node
    int m_pages = 0, m_current = 1;
    std::function<void(int)> m_on_page;
};

/// A strip the player drags along one axis: it follows the pointer within
/// its drag range, may be pulled `elastic` units beyond either end and
/// springs back when let go; a fling goes on with momentum. Positions are
/// the strip's own x (horizontal) or y in its parent's units.
class RoomStrip final : public ZView {
public:
    explicit RoomStrip(bool horizontal) : m_horizontal(horizontal) { can_drag = true; }
    std::string_view class_name() const override { return "RoomStrip"; }
    void on_drag(double dx, double dy) override;
    void on_drag_end() override;
    bool on_wheel(double dx, double dy) override;
    void update(double dt) override;
    bool inside(double x, double y) const override;

    /// The range the strip rests in: from `min` (at most 0) to 0.
    void set_range(double min, double elastic);
    double min() const { return m_min; }
    /// The strip's place along its axis.
    double offset() const { return m_horizontal ? pos.x : pos.y; }
    void set_offset(double v);
    /// Stops the momentum.
    void reset_inertia() { m_speed = 0; }

    double inertia_damping = 0.95;  ///< speed kept per 1/60 s
    double inertia_stop_speed = 0.5;
    double wheel_step = 0;          ///< 0: the wheel does nothing
    /// The area that takes presses, in the strip's units (none: its rectangle).
    std::optional<PixelRect> hit_area;

private:
    bool m_horizontal;
    double m_min = 0, m_elastic = 0;
    double m_speed = 0;  ///< units a second, after a fling
    double m_last_move = 0;
    bool m_dragging = false;
};

/// A vertical roster strip added to `host`, which clips it: the rooms'
/// scrolling settings (momentum, a wheel step of 40 units), the host's size.
RoomStrip& add_roster_strip(ZView& host, std::string id);

/// Registers the classes above on a screen's factory (the rooms' shared
/// classes only when no other family has).
void register_room_widgets(UiFactory& factory);

/// The text of the label `id` under `root`; nothing when there is none.
void set_text(ZView* root, std::string_view id, const std::string& text);
/// The image of the view `id` under `root`; nothing when there is none.
void set_image(ZView* root, std::string_view id, const std::string& image);
/// Moves the children of `from` (none: nothing) to the end of `to`.
void move_children(std::unique_ptr<ZView> from, ZView& to);
/// Queues an interface sound by name.
void queue_sound(const ZView& view, std::string_view sound);
/// The view `id` under `root` shown or hidden; nothing when there is none.
void set_hidden(ZView* root, std::string_view id, bool hidden);
/// Starts the sequence `name` of the keyframe timeline `id` under `root`
/// (`root` itself when it has that id); false when there is none.
bool play_sequence(ZView& root, std::string_view id, const std::string& name);
/// Where the keyframes of the timeline `timeline` put its part `part` at
/// the last frame of its sequence `name`; none without such a row.
std::optional<Vec2> sequence_end_pos(const ZView* timeline, std::string_view part, const std::string& name);

}  // namespace zq
