#pragma once
// The UI kit's window as the director's item window: the director stops
// and resumes input to a screen's root view through this, without knowing
// the UI kit (the kit sits below the screen layer and cannot see it).

#include <string>

#include "framework/screen/director_item.hpp"
#include "framework/ui/window.hpp"

namespace zq {

/// A `ZWindow` seen as an `ItemWindow`; the window must outlive it.
class ZWindowItem final : public ItemWindow {
public:
    /// Adapts `window`.
    explicit ZWindowItem(ZWindow& window) : m_window(&window) {}
    /// The window's name in the input state machine.
    std::string window_name() const override { return m_window->window_name(); }
    /// Stops or resumes the window's input.
    void set_input_enabled(bool enabled) override { m_window->set_input_enabled(enabled); }
    /// The adapted window.
    ZWindow& window() const { return *m_window; }

private:
    ZWindow* m_window;
};

}  // namespace zq
