/*
 * Reads and writes PNG files as RGBA images with four bytes a pixel. General loading goes through
 * SDL_image and take_rgba; the faster decoders first try to copy rows straight out of a mapped
 * file and turn to libpng when its layout does not allow that. Both readers fill a RowTarget, so
 * one path serves a new image and memory the caller owns. save_png with fast packing writes the
 * layout the copying reader accepts, so the two must change together.
 */
#include "framework/platform/sdl_image.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "framework/platform/sdl_context.hpp"

namespace zq {

// Takes over the surface and frees it on every path, also when the conversion fails. Null is
// accepted, so a loader's result can be passed in unchecked.
std::optional<RgbaImage> take_rgba(SDL_Surface* surface) {
    if (!surface) return std::nullopt;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) return std::nullopt;
    RgbaImage img(rgba->w, rgba->h);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may be larger than its width times 4.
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
    // SDL takes the size as an int, so larger input is refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    // The 1 makes SDL_image close `rw` whether or not it can read the image.
    return take_rgba(IMG_Load_RW(rw, 1));
}

namespace {

struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Copes with any stage open_png stopped at, which is why that function can simply return
    // false. An info struct exists only together with a read struct.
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
    // When set, it is made to the file's size and the other members are not used. When null,
    // `size` must match the file exactly and `pixels` must hold size.h rows of `pitch` bytes.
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
    // An error in any libpng call below jumps back to here and makes this function return false.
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
    // The file has three bytes a pixel and the target four; an opaque 0xff is put after each RGB
    // triple.
    if (colour == PNG_COLOR_TYPE_RGB) png_set_add_alpha(f.png, 0xff, PNG_FILLER_AFTER);
    rows.resize(h);
    if (to.image) {
        *to.image = RgbaImage(static_cast<int>(w), static_cast<int>(h));
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = to.image->at(0, static_cast<int>(y));
    } else {
        // Checked before libpng writes a pixel: a file of another size would run past the caller's
        // memory, or leave part of it unfilled.
        if (w != static_cast<png_uint_32>(to.size.w) || h != static_cast<png_uint_32>(to.size.h) ||
            to.pitch < to.size.w * 4) {
            return false;
        }
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = to.pixels + static_cast<std::size_t>(y) * to.pitch;
    }
    png_read_image(f.png, rows.data());
    // Reads on to the closing chunk, so a file cut off after its pixels still fails.
    png_read_end(f.png, nullptr);
    return true;
}

// A file mapped for reading, unmapped when done.
struct MappedFile {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // On any failure `data` stays null, which is the one thing users need to test. An empty file
    // counts as a failure, since mmap refuses a length of 0.
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            // MAP_POPULATE brings the pages in with this one call instead of a fault at each page
            // as the rows are copied. The mapping stays valid after the descriptor is closed.
            void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (at != MAP_FAILED) {
                data = static_cast<const std::uint8_t*>(at);
                size = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data) ::munmap(const_cast<std::uint8_t*>(data), size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
};

// PNG stores its numbers with the highest byte first: 00 00 01 02 is 258.
std::uint32_t big32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The bytes of a zlib stream split over a PNG's IDAT chunks.
class IdatBytes {
public:
    // The parts are views, so the mapped file must outlive this object.
    explicit IdatBytes(std::vector<std::span<const std::uint8_t>> parts) : m_parts(std::move(parts)) {}
    bool byte(std::uint8_t& out) {
        if (!skip_empty()) return false;
        out = m_parts[m_part][m_at++];
        return true;
    }
    // Hands out up to `n` bytes in place; none at the end.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!skip_empty()) return {};
        const std::span<const std::uint8_t> part = m_parts[m_part];
        // A piece never crosses a chunk's end, so it can be shorter than asked: with 4 bytes left
        // in a chunk, a request for 10 gives 4 and the next request gives the rest.
        const std::size_t k = std::min(n, part.size() - m_at);
        const std::span<const std::uint8_t> out = part.subspan(m_at, k);
        m_at += k;
        return out;
    }

private:
    // Moves to the next unread byte. A loop, because IDAT chunks may be empty and several can
    // follow each other.
    bool skip_empty() {
        while (m_part < m_parts.size() && m_at == m_parts[m_part].size()) {
            ++m_part;
            m_at = 0;
        }
        return m_part < m_parts.size();
    }
    std::vector<std::span<const std::uint8_t>> m_parts;
    std::size_t m_part = 0, m_at = 0;
};

// The art made at build time is written unfiltered in stored deflate blocks
// (PngPacking::fast): its rows lie in the file as they lie in memory, and a
// copy reads them. False for any other file, which libpng then reads (and
// judges). As with libpng's reading here, checksums are not recomputed: the
// lengths of every chunk, block and row are checked instead.
bool read_stored_rgba8(const std::string& path, const RowTarget& to) {
    static constexpr std::uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    const MappedFile file(path);
    // 8 bytes of signature and 25 of the IHDR chunk: length 4, type 4, data 13, CRC 4.
    if (!file.data || file.size < 8 + 25 || std::memcmp(file.data, signature, 8) != 0) return false;
    std::size_t at = 8;
    std::uint32_t w = 0, h = 0;
    std::vector<std::span<const std::uint8_t>> idat;
    bool ended = false;
    while (!ended && at + 12 <= file.size) {
        const std::uint32_t length = big32(file.data + at);
        const std::uint8_t* type = file.data + at + 4;
        const std::uint8_t* data = type + 4;
        // The loop condition keeps at + 12 within the file, so the subtraction cannot wrap, and a
        // chunk claiming more than is left is refused before its data is touched.
        if (length > file.size - at - 12) return false;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13) return false;
            w = big32(data);
            h = big32(data + 4);
            // 8 bits, RGBA, deflate, standard filters, not interlaced.
            if (data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.emplace_back(data, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            return false;  // a critical chunk this reader does not know
        }
        at += 12 + length;
    }
    // Width and height are still 0 if no IHDR came. The limit on the sides keeps the pixels to
    // 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (!ended || w < 1 || h < 1 || w > 16384 || h > 16384 || idat.empty()) return false;
    if (to.image) {
        *to.image = RgbaImage(static_cast<int>(w), static_cast<int>(h));
    } else if (w != static_cast<std::uint32_t>(to.size.w) || h != static_cast<std::uint32_t>(to.size.h) ||
               to.pitch < to.size.w * 4) {
        return false;
    }
    const auto row_at = [&](std::uint32_t y) {
        return to.image ? to.image->at(0, static_cast<int>(y)) : to.pixels + static_cast<std::size_t>(y) * to.pitch;
    };

    IdatBytes in(std::move(idat));
    std::uint8_t cmf = 0, flg = 0;
    // The zlib header: method 8 is deflate, the two bytes read as one number must divide by 31,
    // and no preset dictionary may be set. For 78 01 that is 120 * 256 + 1 = 30721 = 31 * 991.
    if (!in.byte(cmf) || !in.byte(flg) || (cmf & 0x0f) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    std::uint32_t y = 0;
    std::size_t in_row = 0;  // bytes of the current row written, its filter byte first
    for (bool last = false; !last;) {
        std::uint8_t header = 0, len[4];
        // Bits 1 and 2 hold the block type, 0 for stored. Stored data starts on a byte boundary,
        // so while every block is stored each header takes a whole byte.
        if (!in.byte(header) || (header & 0x06) != 0) return false;  // a stored block only
        last = header & 1;
        for (std::uint8_t& b : len)
            if (!in.byte(b)) return false;
        // The length comes lowest byte first, followed by its complement: 05 00 FA FF is a block
        // of 5 bytes.
        const unsigned n = len[0] | len[1] << 8;
        if ((n ^ (len[2] | len[3] << 8)) != 0xffff) return false;
        // Blocks need not end where rows do, so `y` and `in_row` carry over from one block to the
        // next.
        for (std::size_t left = n; left > 0;) {
            if (y == h) return false;  // more bytes than rows
            if (in_row == 0) {
                std::uint8_t filter = 0;
                // Only filter 0 leaves a row's bytes as they are in memory; any other would need
                // the row above or the pixel to the left.
                if (!in.byte(filter) || filter != 0) return false;
                in_row = 1;
                --left;
                continue;
            }
            // Stops at the end of the block, the row or the IDAT chunk, whichever comes first. For
            // a width of 2 a row is 8 bytes: if a chunk ends after 4, `in_row` goes from 1 to 5,
            // and the next turn copies the other 4 to offset 4.
            const std::span<const std::uint8_t> bytes = in.take(std::min(left, row_bytes + 1 - in_row));
            if (bytes.empty()) return false;
            std::memcpy(row_at(y) + (in_row - 1), bytes.data(), bytes.size());
            in_row += bytes.size();
            left -= bytes.size();
            if (in_row == row_bytes + 1) {
                in_row = 0;
                ++y;
            }
        }
    }
    // Data that ends early, between rows or within one, is a failure too.
    return y == h && in_row == 0;
}

}  // namespace

std::optional<RgbaImage> decode_png_rgba8(const std::string& path) {
    RgbaImage img;
    // A false result may leave the image sized and partly filled; read_rgba8 replaces it with a
    // new one.
    if (read_stored_rgba8(path, {&img, {}, nullptr, 0})) {
        ready_surface_memory(img.pixels.size());
        return img;
    }
    PngFile f;
    if (!open_png(f, path)) return std::nullopt;
    std::vector<png_bytep> rows;
    if (!read_rgba8(f, {&img, {}, nullptr, 0}, rows)) return std::nullopt;
    // Decoded images mostly become textures next.
    ready_surface_memory(img.pixels.size());
    return img;
}

// After false the pixels may hold part of an image, since either reader can stop midway; callers
// should not use them then.
bool decode_png_rgba8_into(const std::string& path, PixelSize size, std::uint8_t* pixels, int pitch) {
    if (read_stored_rgba8(path, {nullptr, size, pixels, pitch})) return true;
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
    // At level 0 zlib stores instead of compressing, which with unfiltered rows is the layout
    // read_stored_rgba8 copies from. Level 6 files go through libpng when read.
    png_set_compression_level(png, packing == PngPacking::fast ? 0 : 6);
    png_write_info(png, info);
    rows.resize(static_cast<std::size_t>(image.h));
    // libpng's row pointers are not const, but writing only reads from them.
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
    // This empties a file already at the path, so a failure later on does not bring its old
    // content back.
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
    // fclose comes first so that it runs even after a failed write. It also flushes, so a full
    // disk may show only here and must count as a failure.
    ok = std::fclose(file) == 0 && ok;
    if (!ok && error) *error = path + ": cannot be written";
    return ok;
}

}  // namespace zq
