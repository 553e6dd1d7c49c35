#pragma once
// The screens an end-of-chapter screen plays inside itself: the comic
// screen and the credits screen. Each is started with the screen size and a
// callback it calls once, when it is over; input reaches it through the
// InputHandler methods.

#include <functional>
#include <optional>
#include <string>

#include "framework/core/value.hpp"
#include "framework/engine/input_events.hpp"

namespace zq {

class Renderer;

/// Called by an inner screen when it is over.
using OverCallback = std::function<void()>;

/// A comic or the credits, as the end screens drive it.
class InnerScreen : public InputHandler {
public:
    /// Starts (or starts again) with the screen size in pixels.
    virtual void start(int width, int height, OverCallback over) = 0;
    /// Every frame while it is shown.
    virtual void update(double dt) = 0;
    /// Every frame while it is shown.
    virtual void draw(Renderer& renderer) = 0;
    /// Frees what it made; it may be started again afterwards.
    virtual void destroy() {}
    /// Whether gamepad buttons are meant for it.
    virtual bool handles_gamepad() const { return false; }
};

/// The comic screen: told the comic's text, its fade and the stage.
class ComicScreen : public InnerScreen {
public:
    std::optional<std::string> comic_data;  ///< the comic file's text; none when it is missing
    Value fade_in;                          ///< {seconds, {r, g, b, a}} on 0..255
    int level_idx = 0;                      ///< the stage the comic follows
    std::optional<double> ref_res;          ///< reference height of the comic art
};

/// The credits screen; `in_sequence` is set when an end screen rolls it.
class CreditsScreen : public InnerScreen {
public:
    bool in_sequence = false;
};

}  // namespace zq
