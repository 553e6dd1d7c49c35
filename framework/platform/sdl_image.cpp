#include "framework/platform/sdl_image.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

std::optional<RgbaImage> decode_image_bytes(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    return take_rgba(IMG_Load_RW(rw, 1));
}

namespace {

struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng reports through longjmp; warnings are not ours to print.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// Where the rows go: a new image, or pixels of a known size.
struct RowTarget {
    RgbaImage* image = nullptr;
    PixelSize size;
    std::uint8_t* pixels = nullptr;
    int pitch = 0;
};

bool open_png(PngFile& f, const std::string& path) {
    f.file = std::fopen(path.c_str(), "rb");
    if (!f.file) return false;
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!f.png) return false;
    f.info = png_create_info_struct(f.png);
    return f.info != nullptr;
}

// Kept out of the caller: what libpng's longjmp skips must live outside the
// function that calls setjmp.
bool read_rgba8(PngFile& f, const RowTarget& to, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(f.png))) return false;
    png_init_io(f.png, f.file);
#ifdef PNG_IGNORE_ADLER32
    // The chunks' CRCs already cover every compressed byte.
    png_set_option(f.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(f.png, f.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(f.png, f.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    // Other kinds need conversions SDL_image makes its own way.
    if (depth != 8 || (colour != PNG_COLOR_TYPE_RGBA && colour != PNG_COLOR_TYPE_RGB) ||
        interlace != PNG_INTERLACE_NONE || png_get_valid(f.png, f.info, PNG_INFO_tRNS) || w < 1 || h < 1 ||
        w > 16384 || h > 16384) {
        return false;
    }
    if (colour == PNG_COLOR_TYPE_RGB) png_set_add_alpha(f.png, 0xff, PNG_FILLER_AFTER);
    rows.resize(h);
    if (to.image) {
        *to.image = RgbaImage(static_cast<int>(w), static_cast<int>(h));
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = to.image->at(0, static_cast<int>(y));
    } else {
        if (w != static_cast<png_uint_32>(to.size.w) || h != static_cast<png_uint_32>(to.size.h) ||
            to.pitch < to.size.w * 4) {
            return false;
        }
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = to.pixels + static_cast<std::size_t>(y) * to.pitch;
    }
    png_read_image(f.png, rows.data());
    png_read_end(f.png, nullptr);
    return true;
}

}  // namespace

std::optional<RgbaImage> decode_png_rgba8(const std::string& path) {
    PngFile f;
    if (!open_png(f, path)) return std::nullopt;
    RgbaImage img;
    std::vector<png_bytep> rows;
    if (!read_rgba8(f, {&img, {}, nullptr, 0}, rows)) return std::nullopt;
    // Decoded images mostly become textures next.
    ready_surface_memory(img.pixels.size());
    return img;
}

bool decode_png_rgba8_into(const std::string& path, PixelSize size, std::uint8_t* pixels, int pitch) {
    PngFile f;
    std::vector<png_bytep> rows;
    return open_png(f, path) && read_rgba8(f, {nullptr, size, pixels, pitch}, rows);
}

namespace {

// Kept out of the caller for the same reason as read_rgba8.
bool write_rgba8(png_structp png, png_infop info, std::FILE* file, const RgbaImage& image, PngPacking packing,
                 std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.w), static_cast<png_uint_32>(image.h), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Unfiltered rows inflate at twice the speed; our flat-coloured art
    // compresses as well without filters.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, packing == PngPacking::fast ? 0 : 6);
    png_write_info(png, info);
    rows.resize(static_cast<std::size_t>(image.h));
    for (int y = 0; y < image.h; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.at(0, y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool save_png(const RgbaImage& image, const std::string& path, std::string* error, PngPacking packing) {
    if (image.w < 1 || image.h < 1) {
        if (error) *error = path + ": empty image";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = path + ": cannot be written";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    bool ok = info && write_rgba8(png, info, file, image, packing, rows);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    ok = std::fclose(file) == 0 && ok;
    if (!ok && error) *error = path + ": cannot be written";
    return ok;
}

}  // namespace zq
