#pragma once
// The SDL window: displays and modes, full screen, high DPI, title, icon,
// cursor; and the event pump that turns SDL events into InputHandler calls.

#include <memory>
#include <optional>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/input_events.hpp"
#include "framework/engine/platform_services.hpp"
#include "framework/engine/renderer.hpp"

struct SDL_Window;

namespace zq {

class Gamepads;

/// One window. Needs SDL's video part (SdlContext).
class SdlWindow final : public Window {
public:
    /// Opens the window; throws std::runtime_error when SDL refuses.
    SdlWindow(LogHub& logs, const WindowSettings& settings);
    ~SdlWindow() override;

    int display_count() const override;
    std::vector<DisplayMode> fullscreen_modes(int display) const override;
    std::optional<DisplayMode> desktop_mode(int display) const override;
    PixelSize size() const override;
    PixelSize drawable_size() const override;
    void set_size(int w, int h) override;
    bool set_fullscreen(FullscreenMode mode) override;
    FullscreenMode fullscreen() const override { return m_fullscreen; }
    void set_title(std::string_view title) override;
    void set_icon(const RgbaImage& image) override;
    void set_cursor(const RgbaImage& image, int hot_x, int hot_y) override;
    void minimize() override;
    bool has_focus() const override;

    /// A renderer drawing into this window.
    std::unique_ptr<Renderer> create_renderer(bool software = false);
    /// SDL's window.
    SDL_Window* handle() const { return m_window; }
    /// Text input events on or off (the on-screen keyboard on phones).
    void text_input(bool on);

private:
    Logger m_log;
    SDL_Window* m_window = nullptr;
    void* m_cursor = nullptr;  // SDL_Cursor
    FullscreenMode m_fullscreen = FullscreenMode::windowed;
    bool m_vsync = true;
};

/// Delivers pending SDL events to a handler.
class SdlEventPump {
public:
    /// `window` (may be none) turns window units into drawable pixels;
    /// `pads` (may be none) opens controllers as they are plugged in.
    SdlEventPump(const SdlWindow* window, Gamepads* pads) : m_window(window), m_pads(pads) {}
    /// Handles every pending event; returns how many.
    int pump(InputHandler& handler);
    /// Handles one SDL event (an SDL_Event).
    void dispatch(const void* sdl_event, InputHandler& handler);

private:
    double scale() const;
    const SdlWindow* m_window;
    Gamepads* m_pads;
};

}  // namespace zq
