/*
 * Wraps one SDL window and turns SDL's event queue into InputHandler calls. Mouse positions arrive
 * in window units but are passed on in drawable pixels, so the pump asks the window for both sizes
 * and scales by their ratio. The pump only borrows the window and the gamepads, which must outlive
 * it.
 */
#include "framework/platform/sdl_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_gamepads.hpp"
#include "framework/platform/sdl_keys.hpp"
#include "framework/platform/sdl_renderer.hpp"

namespace zq {

namespace {

// The surface points straight at the image's pixels, so the image must outlive it and hold w * h *
// 4 bytes. Freeing the surface leaves the pixels alone. A row of 32 pixels takes 128 bytes.
SDL_Surface* borrow_surface(const RgbaImage& image) {
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.pixels.data()), image.w, image.h, 32,
                                              image.w * 4, SDL_PIXELFORMAT_RGBA32);
}

}  // namespace

SdlWindow::SdlWindow(LogHub& logs, const WindowSettings& s) : m_log(logs, "window"), m_vsync(s.vsync) {
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (s.highdpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (s.fullscreen == FullscreenMode::desktop) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (s.fullscreen == FullscreenMode::exclusive) flags |= SDL_WINDOW_FULLSCREEN;
    // The macro packs the display index into the position value, so a negative index is raised to
    // 0 first.
    const int pos = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(0, s.display)));
    m_window = SDL_CreateWindow(s.title.c_str(), pos, pos, s.w, s.h, flags);
    if (!m_window) throw std::runtime_error("SDL window: " + sdl_error());
    m_fullscreen = s.fullscreen;
}

SdlWindow::~SdlWindow() {
    if (m_cursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(m_cursor));
    SDL_DestroyWindow(m_window);
}

int SdlWindow::display_count() const { return std::max(0, SDL_GetNumVideoDisplays()); }

std::vector<DisplayMode> SdlWindow::fullscreen_modes(int display) const {
    std::vector<DisplayMode> out;
    // A failed count is negative, which skips the loop and leaves the list empty. Modes that
    // differ only in pixel format can appear as equal entries.
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) == 0) out.push_back({m.w, m.h, m.refresh_rate});
    }
    return out;
}

std::optional<DisplayMode> SdlWindow::desktop_mode(int display) const {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(display, &m) != 0 || m.w < 1 || m.h < 1) return std::nullopt;
    return DisplayMode{m.w, m.h, m.refresh_rate};
}

PixelSize SdlWindow::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return {w, h};
}

PixelSize SdlWindow::drawable_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    // With an SDL renderer on the window, its output size replaces the OpenGL one.
    if (SDL_Renderer* r = SDL_GetRenderer(m_window)) SDL_GetRendererOutputSize(r, &w, &h);
    return {w, h};
}

void SdlWindow::set_size(int w, int h) { SDL_SetWindowSize(m_window, w, h); }

bool SdlWindow::set_fullscreen(FullscreenMode mode) {
    // Zero stays for windowed mode and makes SDL leave full screen.
    Uint32 flag = 0;
    if (mode == FullscreenMode::desktop) flag = SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (mode == FullscreenMode::exclusive) {
        // Exclusive mode takes the display mode nearest the window's size.
        SDL_DisplayMode want{};
        const PixelSize s = size();
        // Format and refresh rate stay zero, which lets SDL fall back to the desktop's values for
        // them.
        want.w = s.w;
        want.h = s.h;
        SDL_DisplayMode got;
        const int display = std::max(0, SDL_GetWindowDisplayIndex(m_window));
        // The display mode has to be set before the switch below, which applies it. Without a
        // close match the window keeps the mode it had.
        if (SDL_GetClosestDisplayMode(display, &want, &got)) SDL_SetWindowDisplayMode(m_window, &got);
        flag = SDL_WINDOW_FULLSCREEN;
    }
    if (SDL_SetWindowFullscreen(m_window, flag) != 0) {
        m_log.error("full screen mode refused: %s", sdl_error());
        return false;
    }
    // Recorded only after SDL agreed, so a refusal leaves fullscreen() reporting the old mode.
    m_fullscreen = mode;
    return true;
}

void SdlWindow::set_title(std::string_view title) { SDL_SetWindowTitle(m_window, std::string(title).c_str()); }

void SdlWindow::set_icon(const RgbaImage& image) {
    SDL_Surface* s = borrow_surface(image);
    if (!s) return;
    // SDL keeps its own copy of the icon, so the surface can go right after.
    SDL_SetWindowIcon(m_window, s);
    SDL_FreeSurface(s);
}

// An empty image selects the system arrow. The new cursor is made and shown before the old one is
// freed, so a failure at any step leaves the previous cursor in use.
void SdlWindow::set_cursor(const RgbaImage& image, int hot_x, int hot_y) {
    SDL_Cursor* c = nullptr;
    if (image.w > 0 && image.h > 0) {
        if (SDL_Surface* s = borrow_surface(image)) {
            c = SDL_CreateColorCursor(s, hot_x, hot_y);
            SDL_FreeSurface(s);
        }
    } else {
        c = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    }
    if (!c) return;
    SDL_SetCursor(c);
    if (m_cursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(m_cursor));
    m_cursor = c;
}

void SdlWindow::minimize() { SDL_MinimizeWindow(m_window); }

bool SdlWindow::has_focus() const { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

std::unique_ptr<Renderer> SdlWindow::create_renderer(bool software) {
    return make_window_renderer(m_window, m_vsync, software);
}

void SdlWindow::text_input(bool on) {
    if (on) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

// Drawable pixels per window unit, taken from the widths and used for both axes: 2560 pixels over
// 1280 units give 2. A missing window or a zero width gives 1.
double SdlEventPump::scale() const {
    if (!m_window) return 1;
    const PixelSize w = m_window->size(), d = m_window->drawable_size();
    return w.w > 0 && d.w > 0 ? static_cast<double>(d.w) / w.w : 1;
}

int SdlEventPump::pump(InputHandler& handler) {
    SDL_Event e;
    int n = 0;
    while (SDL_PollEvent(&e)) {
        dispatch(&e, handler);
        ++n;
    }
    return n;
}

// Takes over the path of a drop event and frees it, so such an event must not be dispatched twice.
// The scale is worked out anew for each event and so follows size changes. In the button numbers
// SDL's 2 (middle) and 3 (right) swap places; others pass unchanged.
void SdlEventPump::dispatch(const void* raw, InputHandler& h) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    // Mouse buttons as the program numbers them: primary, secondary, middle.
    auto button = [](Uint8 b) { return b == SDL_BUTTON_RIGHT ? 2 : b == SDL_BUTTON_MIDDLE ? 3 : static_cast<int>(b); };
    const double k = scale();
    // Without a window, touch positions stay fractions from 0 to 1.
    const PixelSize drawable = m_window ? m_window->drawable_size() : PixelSize{1, 1};
    switch (e.type) {
        case SDL_QUIT: h.quit(); break;
        case SDL_KEYDOWN: h.keypressed(key_name(e.key.keysym.sym), e.key.repeat != 0); break;
        case SDL_KEYUP: h.keyreleased(key_name(e.key.keysym.sym)); break;
        case SDL_TEXTINPUT: h.textinput(e.text.text); break;
        case SDL_MOUSEBUTTONDOWN:
            // SDL can also send mouse events made from touches; the last argument marks them, so
            // the handler can tell them from a real mouse.
            h.mousepressed(e.button.x * k, e.button.y * k, button(e.button.button), e.button.which == SDL_TOUCH_MOUSEID);
            break;
        case SDL_MOUSEBUTTONUP:
            h.mousereleased(e.button.x * k, e.button.y * k, button(e.button.button), e.button.which == SDL_TOUCH_MOUSEID);
            break;
        case SDL_MOUSEMOTION:
            h.mousemoved(e.motion.x * k, e.motion.y * k, e.motion.xrel * k, e.motion.yrel * k,
                         e.motion.which == SDL_TOUCH_MOUSEID);
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports reversed signs; multiplying by -1 restores the usual
            // direction.
            const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            h.wheelmoved(e.wheel.preciseX * flip, e.wheel.preciseY * flip);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // Touch positions come as fractions of the window.
            const double w = drawable.w, hh = drawable.h;
            const double x = e.tfinger.x * w, y = e.tfinger.y * hh, dx = e.tfinger.dx * w, dy = e.tfinger.dy * hh;
            const auto id = static_cast<std::int64_t>(e.tfinger.fingerId);
            if (e.type == SDL_FINGERDOWN) h.touchpressed(id, x, y, dx, dy, e.tfinger.pressure);
            if (e.type == SDL_FINGERUP) h.touchreleased(id, x, y, dx, dy, e.tfinger.pressure);
            if (e.type == SDL_FINGERMOTION) h.touchmoved(id, x, y, dx, dy, e.tfinger.pressure);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            if (m_pads) {
                // Here `which` is a device index, while the removal, button and axis events carry
                // an instance id. The handler hears of the pad only if it was given a number.
                if (auto n = m_pads->device_added(e.cdevice.which)) h.joystickadded(*n);
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (m_pads) {
                if (auto n = m_pads->device_removed(e.cdevice.which)) h.joystickremoved(*n);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (m_pads) {
                if (auto n = m_pads->number_of(e.cbutton.which)) {
                    const std::string name = Gamepads::button_name(e.cbutton.button);
                    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                        h.gamepadpressed(*n, name);
                    } else {
                        h.gamepadreleased(*n, name);
                    }
                }
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (m_pads) {
                if (auto n = m_pads->number_of(e.caxis.which)) {
                    // Axis values run from -32768 to 32767, so the lowest would give -1.00003
                    // without the lower bound.
                    h.gamepadaxis(*n, Gamepads::axis_name(e.caxis.axis), std::max(-1.0, e.caxis.value / 32767.0));
                }
            }
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                // The path is freed right after this call, so the handler must copy what it wants
                // to keep.
                h.filedropped(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    // The event's own numbers are window units, so they serve only when no window
                    // can be asked for pixels.
                    const PixelSize d = m_window ? m_window->drawable_size() : PixelSize{e.window.data1, e.window.data2};
                    h.resize(d.w, d.h);
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_GAINED: h.focus(true); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: h.focus(false); break;
                case SDL_WINDOWEVENT_MINIMIZED: h.visible(false); break;
                case SDL_WINDOWEVENT_RESTORED: h.visible(true); break;
                default: break;
            }
            break;
        default: break;
    }
}

}  // namespace zq
