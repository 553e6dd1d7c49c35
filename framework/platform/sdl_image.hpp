#pragma once
// PNG files through SDL_image.

#include <optional>
#include <string>
#include <string_view>

#include "framework/engine/gfx_types.hpp"

struct SDL_Surface;

namespace zq {

/// The pixels of a surface as RGBA, freeing the surface; none when SDL
/// cannot convert it (SDL's reason is in `sdl_error()`).
std::optional<RgbaImage> take_rgba(SDL_Surface* surface);
/// The pixels of an image file; none (with `error` set) when it cannot be read.
std::optional<RgbaImage> load_png(const std::string& path, std::string* error = nullptr);
/// The pixels of an 8-bit RGB or RGBA PNG file, read straight into the
/// image; any thread may call it. None for other files (load_png reads
/// those) and unreadable ones.
std::optional<RgbaImage> decode_png_rgba8(const std::string& path);
/// decode_png_rgba8 into `size.h` rows `pitch` bytes apart at `pixels`; false
/// for a file of another kind or size or an unreadable one, which may leave
/// rows written.
bool decode_png_rgba8_into(const std::string& path, PixelSize size, std::uint8_t* pixels, int pitch);
/// The pixels of a PNG or JPEG held in memory (a downloaded image); none
/// when SDL_image cannot read it.
std::optional<RgbaImage> decode_image_bytes(std::string_view bytes);
/// How a PNG's pixels are packed: small (deflated, for pictures kept or
/// sent) or fast (stored without compression: a file four bytes a pixel
/// that reads at the speed of a copy, for art made at build time).
enum class PngPacking { small, fast };
/// Writes `image` as a PNG; false (with `error` set) on failure.
bool save_png(const RgbaImage& image, const std::string& path, std::string* error = nullptr,
              PngPacking packing = PngPacking::small);

}  // namespace zq
