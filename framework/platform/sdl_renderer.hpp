#pragma once
// The SDL backends of the renderer: SDL_Renderer with one geometry call per
// batch, on a window or, with SDL's software renderer, on an off-screen
// surface for headless pixel tests and PNG output.

#include <memory>

#include "framework/engine/renderer.hpp"

struct SDL_Window;

namespace zq {

struct DrawDump;

/// Draws into an off-screen RGBA surface of `size` through SDL's software
/// renderer. Needs no display. Throws std::runtime_error when SDL refuses.
std::unique_ptr<Renderer> make_software_renderer(PixelSize size);

/// Draws into `window` (accelerated unless `software`), paced by the
/// display with `vsync`. Throws std::runtime_error when SDL refuses.
std::unique_ptr<Renderer> make_window_renderer(SDL_Window* window, bool vsync, bool software = false);

/// For measuring: while on, `renderer` keeps the SDL calls it issues, each
/// present ending one frame's record. False when `renderer` is not one of
/// these backends.
bool record_sdl_draws(Renderer& renderer, bool on);

/// The SDL calls of the frame `renderer` presented last while recording;
/// none when it records nothing or is not one of these backends.
const DrawDump* last_sdl_frame(const Renderer& renderer);

}  // namespace zq
