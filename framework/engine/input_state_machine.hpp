#pragma once
// Keyboard and gamepad navigation of views. The active screen describes its
// focusable views each time (its "ism state"); the machine keeps the focus
// per root window, moves it by direction, confirms and goes back, and hides
// it while the player uses the mouse or touch.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/gfx_types.hpp"

namespace zq {

/// The device used last.
enum class InputKind : std::uint8_t { keyboard, mouse, touch, gamepad };

/// A view that can take the focus.
struct NavItem {
    std::string id;
    PixelRect rect;  ///< screen rectangle; navigation compares centres
    bool enabled = true;
};

/// What a screen hands the machine: its views and what to call.
struct IsmState {
    std::string window;  ///< root view; focus is remembered per window
    std::vector<NavItem> items;
    std::string default_focus;  ///< focused first; empty: the first enabled item
    /// Called with the view that takes the focus.
    std::function<void(const std::string&)> on_focus;
    /// Called with the view that loses it.
    std::function<void(const std::string&)> on_defocus;
    /// Called with the focused view on confirm.
    std::function<void(const std::string&)> on_activate;
    /// Called on back.
    std::function<void()> on_back;
};

/// The navigation step a key or button asks for.
enum class NavAction : std::uint8_t { none, up, down, left, right, next, previous, confirm, back };

/// The step of a key name ("up", "return", "escape", "tab" ...); none for other keys.
NavAction nav_action_for_key(std::string_view key);
/// The step of a gamepad button name ("dpup", "a", "b" ...).
NavAction nav_action_for_button(std::string_view button);

/// The machine itself.
class InputStateMachine {
public:
    /// Sets the device used last; leaving keyboard and gamepad for mouse or
    /// touch defocuses (the focus comes back on the next navigation key).
    void set_last_input(InputKind kind, const IsmState* state = nullptr);
    /// The device used last.
    InputKind last_input() const { return m_last; }

    /// A key press; true when it navigated or acted. Repeats navigate but do
    /// not confirm or go back again.
    bool key_pressed(const IsmState* state, std::string_view key, bool repeat);
    /// A key release (ends a held direction).
    void key_released(std::string_view key);
    /// A gamepad button press.
    bool button_pressed(const IsmState* state, int joystick, std::string_view button);
    /// A gamepad stick: past half way a direction is held and repeats.
    void axis_moved(int joystick, std::string_view axis, double value);
    /// A controller arrived.
    void joystick_added(int joystick) { m_joysticks.insert(joystick); }
    /// A controller left; the last one leaving lets go of a held stick.
    void joystick_removed(int joystick);
    /// Controllers connected.
    std::size_t joysticks() const { return m_joysticks.size(); }
    /// Once a frame: repeats a held stick direction and keeps the focus on
    /// a view that still exists.
    void update(double dt, const IsmState* state);
    /// Drops what was remembered of a root window.
    void forget(std::string_view window);

    /// Focuses `id` of the state's window (the old focus is defocused), as a
    /// navigation step would.
    void focus(const IsmState& state, const std::string& id);
    /// The focused view of `window`; none when nothing is focused or the focus is hidden.
    std::optional<std::string> focused(std::string_view window) const;

    /// Seconds before a held stick repeats, then between repeats.
    double repeat_delay = 0.4, repeat_interval = 0.12;

private:
    bool step(const IsmState& state, NavAction action);
    const NavItem* pick(const IsmState& state, const NavItem* from, NavAction dir) const;

    InputKind m_last = InputKind::mouse;
    std::map<std::string, std::string, std::less<>> m_focus;  ///< window -> focused id
    std::set<int> m_joysticks;
    NavAction m_held = NavAction::none;
    double m_held_for = 0;
    bool m_repeated = false;
};

}  // namespace zq
