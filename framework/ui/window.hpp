#pragma once
// A window: the root view of a screen. It routes pointer input front to
// back through the propagate flags, keeps hover and drag-and-drop state,
// confines input to a responder subtree (modal popups), moves keyboard and
// gamepad focus through the input state machine and drives its tweens from
// its update. The screen layer adapts it to the director's ItemWindow.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/input_state_machine.hpp"
#include "framework/ui/tweens.hpp"
#include "framework/ui/view.hpp"

namespace zq {

/// The root view of a screen (class "ZWindow").
class ZWindow : public ZView {
public:
    /// A window remembered by the input state machine under `name`.
    explicit ZWindow(std::string name = "window");
    ~ZWindow() override;
    std::string_view class_name() const override { return "ZWindow"; }

    // --- what the director asks of a root view ---------------------------------
    /// Name under which the input state machine remembers the focus.
    const std::string& window_name() const { return m_name; }
    /// Renames the window.
    void set_window_name(std::string name) { m_name = std::move(name); }
    /// Stops (false) or resumes input, without tinting.
    void set_input_enabled(bool enabled) { m_input = enabled; }
    /// Whether input is taken.
    bool input_enabled() const { return m_input; }

    // --- pointer input, in screen pixels ------------------------------------------
    /// A press: views under the point get on_down front to back while they propagate.
    void mouse_pressed(double x, double y, int button = 1);
    /// A move: hover changes and a drag in progress.
    void mouse_moved(double x, double y, double dx, double dy);
    /// A release: on_up, then on_click on the views that took the press, or a drop.
    void mouse_released(double x, double y, int button = 1);
    /// A finger down. The first finger drives the pointer as the mouse does,
    /// with the views' touch propagate flags; others are ignored until it lifts.
    void touch_pressed(std::int64_t finger, double x, double y);
    /// A finger moved: drags follow the first finger; touch has no hover.
    void touch_moved(std::int64_t finger, double x, double y, double dx, double dy);
    /// A finger up: on_up, then on_click or a drop, as for the mouse.
    void touch_released(std::int64_t finger, double x, double y);
    /// The wheel over the point.
    void wheel_moved(double x, double y, double dx, double dy);
    /// Every shown view under the point, front to back (inside the responder when set).
    std::vector<ZView*> hits(double x, double y) const;
    /// The views the pointer is over now, front to back.
    const std::vector<ZView*>& hovered() const { return m_hovered; }
    /// The view being dragged; none.
    ZView* dragging() const { return m_dragging ? m_drag : nullptr; }

    // --- responder ------------------------------------------------------------------
    /// Confines input and focus to `view`'s subtree; none: the whole window.
    void set_responder(ZView* view);
    /// The responder; none.
    ZView* responder() const;

    // --- keyboard and gamepad -----------------------------------------------------------
    /// A key: navigation first, then the focused view, then `on_key_fn`.
    bool key_pressed(std::string_view key, bool repeat = false);
    /// A key let go.
    void key_released(std::string_view key);
    /// A gamepad button: `on_pad_fn`, then navigation.
    bool gamepad_pressed(int joystick, std::string_view button);
    /// The focusable views for the input state machine (rebuilt on each call).
    const IsmState& ism_state();
    /// The focused view; none.
    ZView* focused_view() const;
    /// Makes `view` the focus of the next navigation step (the current one is
    /// defocused). Until a navigation key shows it, it is the view that
    /// return, space and the pad's A act on: a panel's default control works
    /// as soon as the panel opens.
    void focus_view(ZView* view);
    /// Where the next navigation step starts: the focused view, else the one
    /// `focus_view` named; none. A popup keeps it to hand the focus back.
    ZView* next_focus() const;
    /// The machine the window navigates with; its own unless one is given.
    InputStateMachine& ism() { return m_ism_ext ? *m_ism_ext : m_ism; }
    /// Navigates with a shared machine (the director's); none: its own.
    void set_ism(InputStateMachine* machine) { m_ism_ext = machine; }
    /// Keys nothing else took.
    std::function<bool(std::string_view, bool)> on_key_fn;
    /// A pad button the screen steps with itself before navigation (the
    /// map's shoulders walk its flags); true: taken.
    std::function<bool(std::string_view)> on_pad_fn;
    /// Shows the pad's focus on `view` at once, as a navigation step does.
    void move_focus(ZView* view);

    // --- frame ------------------------------------------------------------------------
    /// Tweens first, then the views.
    void update(double dt) override;
    /// Draws the tree from the identity transform, then the focus mark
    /// round the focused view once a navigation step has shown it.
    void draw_root(Renderer& renderer);
    /// The window's tweens, calls and scripts.
    UiTweens& tweens() { return m_tweens; }
    /// The first view with `id` in the window.
    ZView* get_child_by_id(std::string_view wanted) const { return ci(wanted); }
    /// Whether `view` is in this window now.
    bool holds(const ZView* view) const;

private:
    void draw_focus(Renderer& renderer);
    std::vector<ZView*> live(const std::vector<ZView*>& views) const;
    /// Confirms the view `focus_view` named while nothing is focused; false when it is not there.
    bool confirm_default();
    ZView* view_of_nav(const std::string& key) const;
    void update_hover(double x, double y);

    std::string m_name;
    bool m_input = true;
    UiTweens m_tweens;
    InputStateMachine m_ism;
    InputStateMachine* m_ism_ext = nullptr;
    IsmState m_state;
    ZView* m_responder = nullptr;
    std::string m_default_focus;
    std::vector<ZView*> m_hovered;
    void press(double x, double y, int button, bool touch);
    void drag_by(double dx, double dy);
    void release(double x, double y, int button, bool touch);
    std::vector<ZView*> m_pressed;
    std::optional<std::int64_t> m_finger;  ///< the finger that drives the pointer
    ZView* m_drag = nullptr;
    bool m_dragging = false;
    bool m_button_down = false;
};

/// The navigation key of a view (stable while the view lives).
std::string ui_nav_key(const ZView& view);

}  // namespace zq
