#pragma once
// What the director asks of a screen: the item protocol. Every screen (the
// game screen, the loading screen, comics, the stand-ins of screens not yet
// built) is one object that the director creates on first use and keeps;
// it declares its texture and sound groups, and ends by calling the done
// callback with an outcome table. Input arrives through the InputHandler
// methods; an item overrides only what it uses.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/engine/input_events.hpp"
#include "framework/engine/input_state_machine.hpp"

namespace zq {

class Renderer;

/// Handed to an item at init: called with the item's outcome table (nil for none).
using DoneCallback = std::function<void(const Value& outcome)>;

/// The root view of an item as the director sees it: it can stop taking input.
class ItemWindow {
public:
    virtual ~ItemWindow() = default;
    /// Name under which the input state machine remembers the window's focus.
    virtual std::string window_name() const = 0;
    /// Stops (false) or resumes input to the window, without tinting it.
    virtual void set_input_enabled(bool enabled) = 0;
};

class DirectorItem : public InputHandler {
public:
    ~DirectorItem() override = default;

    // --- declared by the item ------------------------------------------
    /// Texture groups loaded before init; "LOCALE" in a name stands for the locale.
    std::vector<std::string> required_textures;
    /// Sound groups loaded before init.
    std::vector<std::string> required_sounds;
    /// Reference height in pixels of the item's art; none: drawn at scale 1.
    std::optional<double> ref_res;
    /// Frame cap while the item is active; none: the director's default.
    std::optional<double> max_fps;
    bool keep_loaded = false;  ///< never released nor destroyed
    bool no_scissor = false;   ///< drawn without the letterbox scissor
    /// Further screen modules recreated when the item is force-reloaded.
    std::vector<std::string> reload_list;

    // --- set by the director -------------------------------------------
    std::string item_name;
    Value args;  ///< the outcome record the item was queued with
    std::string locale_at_requirement;
    double screen_scale = 1;  ///< texture scale, for items that declare ref_res
    std::optional<double> limit_fps;
    bool done_callback_called = false;

    // --- the protocol --------------------------------------------------
    /// Once per showing, with the screen size in pixels.
    virtual void init(int width, int height, DoneCallback done) = 0;
    /// Every frame while active; once more right after init with two ticks.
    virtual void update(double dt) = 0;
    /// Every frame while active or queued and initialised.
    virtual void draw(Renderer& renderer) = 0;
    /// When the item is released.
    virtual void destroy() {}
    /// The root view whose input the director turns off once the item has
    /// ended; none for items without views.
    virtual ItemWindow* window() { return nullptr; }
    /// The views keyboard and gamepad navigation moves between; none: no navigation.
    virtual const IsmState* get_ism_state() { return nullptr; }
    /// A key press; true when the item consumed it (navigation then leaves it alone).
    virtual bool keypressed_consumed(std::string_view key, bool repeat) { keypressed(key, repeat); return false; }

    // --- transitions (the loading screen) --------------------------------
    virtual bool is_transition() const { return false; }
    /// "closing", "closed", "opening"; anything else means open.
    virtual std::string transition_state() const { return "open"; }
    virtual void close() {}
    virtual void open() {}
    /// While true, a ready queued item waits.
    virtual bool hold_enabled() const { return false; }
};

}  // namespace zq
