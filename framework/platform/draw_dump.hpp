#pragma once
// The SDL calls of one frame as the renderer issued them, for measuring what
// SDL alone needs to draw that frame: written by the game (ZQ6_DUMP_DRAWS),
// read and replayed by bench/frame_floor. A line format of its own, so the
// replaying program needs nothing but SDL and this file:
//
//   zq6-draws 1
//   frame N MS                      counted frame, milliseconds it took
//   output W H FLAGS                target size, SDL window flags (0: a surface)
//   texture ID W H                  every texture drawn from
//   canvas ID W H                   every canvas drawn into
//   clear TARGET R G B A            TARGET: a canvas id, 0 the output
//   geometry TARGET TEXTURE BLEND CLIP NV NI
//   v X Y R G B A U V               NV lines
//   i I0 I1 ...                     one line of NI indices (none: "i")
//   end
//
// BLEND is alpha, additive, multiply or none; CLIP is "-" or X,Y,W,H.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/gfx_types.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace zq {

/// One SDL call of a frame: a clear of a target or one geometry submission.
struct DrawCall {
    enum class Kind : std::uint8_t { clear, geometry };
    Kind kind = Kind::geometry;
    TextureId target = 0;   ///< canvas drawn into; 0: the output
    TextureId texture = 0;  ///< texture drawn from; 0: untextured
    BlendMode blend = BlendMode::alpha;
    std::optional<PixelRect> clip;
    std::uint8_t color[4] = {0, 0, 0, 0};  ///< a clear's colour
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};

/// The calls of one frame and the sizes of what they name.
struct DrawDump {
    long frame = 0;  ///< the counted frame (1: the first)
    double ms = 0;   ///< what it took to draw and present
    PixelSize output;
    std::uint32_t window_flags = 0;           ///< SDL_WindowFlags of the window drawn into; 0: an off-screen surface
    std::map<TextureId, PixelSize> textures;  ///< drawn from
    std::map<TextureId, PixelSize> canvases;  ///< drawn into
    std::vector<DrawCall> calls;

    /// Empties it for the next frame, keeping its memory.
    void clear();
};

/// The pixels `call` of `dump` covers within its target and clip (a clear:
/// the whole target); triangles that overlap count twice, as SDL fills both.
double covered_pixels(const DrawCall& call, const DrawDump& dump);

/// The pixels all calls of `dump` cover: how much SDL is asked to fill.
double covered_pixels(const DrawDump& dump);

/// Writes `dump` to `path`; false, with `error`, when it cannot.
bool write_draw_dump(const DrawDump& dump, const std::string& path, std::string* error);

/// Reads a file write_draw_dump wrote; none, with "file:line: what" in
/// `error`, when it is not exactly that.
std::optional<DrawDump> read_draw_dump(const std::string& path, std::string* error);

/// Issues the calls of `dump` on `renderer`, each texture and canvas id
/// looked up in `textures` (an id missing there draws nothing).
void replay_draw_dump(SDL_Renderer* renderer, const DrawDump& dump, const std::map<TextureId, SDL_Texture*>& textures);

}  // namespace zq
