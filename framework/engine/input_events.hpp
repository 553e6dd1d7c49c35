#pragma once
// The input and window events the platform delivers to the program, by
// handler name. Every handler has a default that ignores the event, so a
// receiver overrides only what it uses. Positions are drawable pixels.

#include <cstdint>
#include <string_view>

namespace zq {

/// Receives events from the platform's event pump, on the main thread.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    /// A key by its name ("a", "lshift", "f12", "`" ...).
    virtual void keypressed(std::string_view key, bool repeat) { (void)key, (void)repeat; }
    /// A key let go.
    virtual void keyreleased(std::string_view key) { (void)key; }
    /// Text typed, UTF-8.
    virtual void textinput(std::string_view text) { (void)text; }
    /// Buttons: 1 primary, 2 secondary, 3 middle, then the extra ones.
    /// `touch`: the system made this event from a touch.
    virtual void mousepressed(double x, double y, int button, bool touch) { (void)x, (void)y, (void)button, (void)touch; }
    /// A mouse button let go.
    virtual void mousereleased(double x, double y, int button, bool touch) { (void)x, (void)y, (void)button, (void)touch; }
    /// The pointer moved by (dx, dy) to (x, y).
    virtual void mousemoved(double x, double y, double dx, double dy, bool touch) {
        (void)x, (void)y, (void)dx, (void)dy, (void)touch;
    }
    /// The wheel turned; positive y is away from the player.
    virtual void wheelmoved(double dx, double dy) { (void)dx, (void)dy; }
    /// A finger down; `id` tells fingers apart.
    virtual void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
        (void)id, (void)x, (void)y, (void)dx, (void)dy, (void)pressure;
    }
    /// A finger up.
    virtual void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
        (void)id, (void)x, (void)y, (void)dx, (void)dy, (void)pressure;
    }
    /// A finger moved.
    virtual void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
        (void)id, (void)x, (void)y, (void)dx, (void)dy, (void)pressure;
    }
    /// Gamepad buttons by name ("a", "dpup", "start" ...); joysticks are numbered from 1.
    virtual void gamepadpressed(int joystick, std::string_view button) { (void)joystick, (void)button; }
    /// A gamepad button let go.
    virtual void gamepadreleased(int joystick, std::string_view button) { (void)joystick, (void)button; }
    /// Axes by name ("leftx", "lefttrigger" ...), -1..1 (triggers 0..1).
    virtual void gamepadaxis(int joystick, std::string_view axis, double value) { (void)joystick, (void)axis, (void)value; }
    /// A controller was connected.
    virtual void joystickadded(int joystick) { (void)joystick; }
    /// A controller was disconnected.
    virtual void joystickremoved(int joystick) { (void)joystick; }
    /// The drawable size changed.
    virtual void resize(int w, int h) { (void)w, (void)h; }
    /// The window gained or lost the keyboard.
    virtual void focus(bool has_focus) { (void)has_focus; }
    /// Minimised (false) or shown again (true).
    virtual void visible(bool shown) { (void)shown; }
    /// A file was dropped on the window.
    virtual void filedropped(std::string_view path) { (void)path; }
    /// The system asks the program to end (window closed).
    virtual void quit() {}
};

}  // namespace zq
