#include "framework/platform/sdl_image.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "framework/platform/sdl_context.hpp"

namespace zq {

std::optional<RgbaImage> take_rgba(SDL_Surface* surface) {
    if (!surface) return std::nullopt;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) return std::nullopt;
    RgbaImage img(rgba->w, rgba->h);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(img.at(0, y), static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    static_cast<std::size_t>(rgba->w) * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return img;
}

std::optional<RgbaImage> load_png(const std::string& path, std::string* error) {
    std::optional<RgbaImage> img = take_rgba(IMG_Load(path.c_str()));
    if (!img && error) *error = path + ": " + sdl_error();
    return img;
}

bool save_png(const RgbaImage& image, const std::string& path, std::string* error) {
    if (image.w < 1 || image.h < 1) {
        if (error) *error = path + ": empty image";
        return false;
    }
    // The surface only borrows the pixels; IMG_SavePNG does not write to them.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.pixels.data()), image.w,
                                                        image.h, 32, image.w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        if (error) *error = path + ": " + sdl_error();
        return false;
    }
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok && error) *error = path + ": " + sdl_error();
    SDL_FreeSurface(s);
    return ok;
}

}  // namespace zq
