#pragma once
// The SDL backends of the renderer: SDL_Renderer with one geometry call per
// batch, on a window or, with SDL's software renderer, on an off-screen
// surface for headless pixel tests and PNG output.

#include <memory>

#include "framework/engine/renderer.hpp"

struct SDL_Window;

namespace zq {

/// Draws into an off-screen RGBA surface of `size` through SDL's software
/// renderer. Needs no display. Throws std::runtime_error when SDL refuses.
std::unique_ptr<Renderer> make_software_renderer(PixelSize size);

/// Draws into `window` (accelerated unless `software`), paced by the
/// display with `vsync`. Throws std::runtime_error when SDL refuses.
std::unique_ptr<Renderer> make_window_renderer(SDL_Window* window, bool vsync, bool software = false);

}  // namespace zq
