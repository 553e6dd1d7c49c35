// A player's input on a screen, for the play kits: clicks, taps, pointer
// motion, keys and gamepad buttons go to the screen's own input handlers,
// one frame after each; views are found by id. A kit derives from it with
// `screen_input()` (the screen), `frames(n)` and `root()` (its window).
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/core/vec2.hpp"
#include "framework/ui/window.hpp"

namespace zq::gui_play_kit {

/// The view `v` (found as `id`) as a `T` for a check to read: a missing one
/// or one of another kind fails the test here instead of crashing the run.
template <class T = ZView, class V>
T& found(V* v, std::string_view id) {
    std::string what(id);
    if (!v) throw std::logic_error("no view " + what);
    auto* t = dynamic_cast<T*>(v);
    if (!t) throw std::logic_error("view " + what + " is of another kind");
    return *t;
}

template <class Kit>
class PlayerInput {
public:
    void click(Vec2 p, int button = 1) {
        auto& s = kit().screen_input();
        s.mousemoved(p.x, p.y, 0, 0, false);
        s.mousepressed(p.x, p.y, button, false);
        s.mousereleased(p.x, p.y, button, false);
        kit().frames(1);
    }
    void touch(Vec2 p) {
        auto& s = kit().screen_input();
        s.touchpressed(1, p.x, p.y, 0, 0, 1);
        s.touchreleased(1, p.x, p.y, 0, 0, 1);
        kit().frames(1);
    }
    void move_mouse(Vec2 p) {
        kit().screen_input().mousemoved(p.x, p.y, 0, 0, false);
        kit().frames(1);
    }
    void key(std::string_view k) {
        auto& s = kit().screen_input();
        if (!s.keypressed_consumed(k, false)) s.keypressed(k, false);
        s.keyreleased(k);
        kit().frames(1);
    }
    void pad(std::string_view button, int joystick = 1) {
        auto& s = kit().screen_input();
        s.gamepadpressed(joystick, button);
        s.gamepadreleased(joystick, button);
        kit().frames(1);
    }

    // The screen's views by id.
    ZView* view(std::string_view id) const {
        ZWindow* root = kit().root();
        return root ? root->ci(id) : nullptr;
    }
    /// The view a check reads through: a missing one fails the test here.
    ZView& view_at(std::string_view id) const { return found(view(id), id); }
    /// The view a check reads as a `T` (a label, a room ...).
    template <class T>
    T& view_as(std::string_view id) const {
        return found<T>(view(id), id);
    }
    /// The screen's window; none fails the test here.
    ZWindow& window() const {
        ZWindow* root = kit().root();
        if (!root) throw std::logic_error("no window: the screen is not up");
        return *root;
    }
    /// Whether the view and every view above it are shown.
    bool shown(std::string_view id) const {
        for (ZView* v = view(id); v; v = v->parent())
            if (v->hidden) return false;
        return view(id) != nullptr;
    }
    Vec2 centre_of(std::string_view id) const {
        ZView* v = view(id);
        EXPECT_TRUE(v) << "no view " << id;
        if (!v) return {-1, -1};
        const PixelRect r = v->screen_rect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    /// A click at the centre of a shown view.
    void click_view(std::string_view id) {
        EXPECT_TRUE(shown(id)) << id << " is not shown";
        click(centre_of(id));
    }

private:
    Kit& kit() { return static_cast<Kit&>(*this); }
    const Kit& kit() const { return static_cast<const Kit&>(*this); }
};

}  // namespace zq::gui_play_kit
