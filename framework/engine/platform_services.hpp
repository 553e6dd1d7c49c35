#pragma once
// What the program asks of the operating system besides drawing: the window
// and displays, the clock, the clipboard, opening a web page and quitting.
// The SDL side implements these; tests use their own stand-ins.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/gfx_types.hpp"

namespace zq {

/// How a window fills its display.
enum class FullscreenMode : std::uint8_t { windowed, desktop, exclusive };

/// A display's mode.
struct DisplayMode {
    int w = 0, h = 0;
    int refresh = 0;  ///< Hz, 0 when unknown
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

/// What a window is opened with.
struct WindowSettings {
    std::string title = "zq6";
    int w = 1024, h = 768;
    FullscreenMode fullscreen = FullscreenMode::windowed;
    int display = 0;  ///< from 0
    bool vsync = true;
    bool highdpi = true;
    bool resizable = true;
};

/// The window and the displays.
class Window {
public:
    virtual ~Window() = default;
    /// Number of displays; 0 when none can be asked.
    virtual int display_count() const = 0;
    /// Fullscreen modes of a display (from 0), as the system lists them.
    virtual std::vector<DisplayMode> fullscreen_modes(int display) const = 0;
    /// Desktop size of a display; none when unknown.
    virtual std::optional<DisplayMode> desktop_mode(int display) const = 0;
    /// Window size in screen units and the drawable size in pixels (they
    /// differ on high-DPI displays).
    virtual PixelSize size() const = 0;
    virtual PixelSize drawable_size() const = 0;
    /// Resizes the window (screen units).
    virtual void set_size(int w, int h) = 0;
    /// False when the system refused the mode.
    virtual bool set_fullscreen(FullscreenMode mode) = 0;
    /// The current mode.
    virtual FullscreenMode fullscreen() const = 0;
    /// The window's title.
    virtual void set_title(std::string_view title) = 0;
    /// Window icon from RGBA pixels.
    virtual void set_icon(const RgbaImage& image) = 0;
    /// Mouse cursor from RGBA pixels with its hot spot; an empty image: the system's arrow.
    virtual void set_cursor(const RgbaImage& image, int hot_x, int hot_y) = 0;
    /// Minimises the window.
    virtual void minimize() = 0;
    /// Whether the window has the keyboard.
    virtual bool has_focus() const = 0;
};

/// Clock, clipboard, web pages, quitting.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    /// Seconds since start, monotonic.
    virtual double time() const = 0;
    /// Waits; the frame limiter's only sleep.
    virtual void sleep(double seconds) = 0;
    /// The clipboard's text; empty when none.
    virtual std::string clipboard_text() const = 0;
    /// Puts text on the clipboard.
    virtual void set_clipboard_text(std::string_view text) = 0;
    /// Opens an http or https address in the browser; anything else is
    /// refused (and logged). True when the browser was asked.
    virtual bool open_url(std::string_view url) = 0;
    /// Asks the main loop to end after this frame.
    virtual void quit() = 0;
    /// Whether quit was asked.
    virtual bool quit_requested() const = 0;
};

/// Whether `url` may be handed to the browser: http or https, a host, and no
/// spaces, quotes or control characters (so nothing can be read as a second
/// argument or an option).
bool url_openable(std::string_view url);

}  // namespace zq
