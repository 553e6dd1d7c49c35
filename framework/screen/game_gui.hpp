#pragma once
// The in-game GUI as the game screen sees it: what the screen calls on it
// each frame, for drawing and for input. The GUI itself (HUD, tower menus,
// portraits, end views) is built elsewhere; NullGameGui stands in for it
// and forwards nothing. It also hears the stage's signals through the
// level system's GameGui part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/engine/input_state_machine.hpp"
#include "framework/entity/entity.hpp"
#include "framework/screen/director_item.hpp"
#include "framework/stage/level_system.hpp"

namespace zq {

class GameScreen;
class Renderer;

/// The in-game GUI. Input handlers answer whether they took the event.
class InGameGui : public GameGui {
public:
    ~InGameGui() override = default;
    /// At every init and restart of the stage, with the screen size.
    virtual void init(int screen_w, int screen_h, GameScreen& game) = 0;
    /// Before a restart and when the stage is left.
    virtual void destroy() = 0;
    /// Every frame, after the simulation's ticks.
    virtual void update(double dt) = 0;
    /// The root view, whose input the director stops once the stage ends.
    virtual ItemWindow* window() = 0;
    /// Draws the GUI's layer (screen space).
    virtual void draw_layer_gui(Renderer& renderer) = 0;
    /// The entity the player selected; none when none is.
    virtual EntityPtr selected_entity() const = 0;
    /// The world point under a screen point, y up.
    virtual std::optional<Vec2> s2g(double x, double y) const = 0;
    /// Whether the player or a script hid the GUI.
    virtual bool gui_hidden() const { return false; }
    /// The views keyboard and gamepad navigation moves between; none: none.
    virtual const IsmState* get_ism_state() { return nullptr; }
    /// Developer tools: enables every item view of the bag, shows `qty` on
    /// each and answers their items' names.
    virtual std::vector<std::string> fill_bag_view(double /*qty*/) { return {}; }
    /// Developer tools: the modules reloaded with the GUI.
    virtual std::vector<std::string> reload_list() const { return {}; }
    /// Whether the GUI takes every key before the screen's debug keys (a
    /// developer's console being typed at).
    virtual bool takes_all_keys() const { return false; }

    /// True when the GUI used the key (the director then keeps it from the
    /// input state machine).
    virtual bool keypressed(std::string_view key, bool repeat) = 0;
    virtual void keyreleased(std::string_view key) = 0;
    virtual void mousepressed(double x, double y, int button, bool touch) = 0;
    virtual void mousereleased(double x, double y, int button, bool touch) = 0;
    /// The pointer moved: hover images and the wave flag's report follow it.
    virtual void mousemoved(double /*x*/, double /*y*/, double /*dx*/, double /*dy*/, bool /*touch*/) {}
    virtual void wheelmoved(double dx, double dy) = 0;
    virtual void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) = 0;
    virtual void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) = 0;
    virtual void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) = 0;
    virtual void gamepadaxis(int joystick, std::string_view axis, double value) = 0;
    virtual void gamepadpressed(int joystick, std::string_view button) = 0;
    virtual void gamepadreleased(int joystick, std::string_view button) = 0;
    virtual void joystickadded(int joystick) = 0;
    virtual void joystickremoved(int joystick) = 0;
    virtual void focus(bool has_focus) = 0;
};

/// Stands in for the in-game GUI until it is built: takes no input, draws
/// nothing, selects nothing. Tests derive from it to watch single calls.
class NullGameGui : public InGameGui {
public:
    void show_notification(std::string_view, const Value&) override {}
    void show_hero(EntityId) override {}
    void show_end(bool) override {}
    void init(int, int, GameScreen&) override {}
    void destroy() override {}
    void update(double) override {}
    ItemWindow* window() override { return nullptr; }
    void draw_layer_gui(Renderer&) override {}
    EntityPtr selected_entity() const override { return {}; }
    std::optional<Vec2> s2g(double, double) const override { return std::nullopt; }
    bool keypressed(std::string_view, bool) override { return false; }
    void keyreleased(std::string_view) override {}
    void mousepressed(double, double, int, bool) override {}
    void mousereleased(double, double, int, bool) override {}
    void wheelmoved(double, double) override {}
    void touchpressed(std::int64_t, double, double, double, double, double) override {}
    void touchreleased(std::int64_t, double, double, double, double, double) override {}
    void touchmoved(std::int64_t, double, double, double, double, double) override {}
    void gamepadaxis(int, std::string_view, double) override {}
    void gamepadpressed(int, std::string_view) override {}
    void gamepadreleased(int, std::string_view) override {}
    void joystickadded(int) override {}
    void joystickremoved(int) override {}
    void focus(bool) override {}
};

}  // namespace zq
