/*
 * Compares decoded pixels with the images they were made from. The PNG test fills a temporary
 * directory with files from save_png and from libpng, plus damaged ones, then runs each through
 * decode_png_rgba8 and, where that succeeds, checks load_png gives the same pixels. It next holds
 * decode_image_bytes against load_png on the same files. The JPEG test encodes one solid colour
 * through SDL_image and decodes it from memory within a tolerance. Both tests keep an SdlContext
 * alive while they run.
 */
#include "framework/platform/sdl_image.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "framework/platform/sdl_context.hpp"

namespace zq {
namespace {

// A small image with every channel varying, so a swapped or dropped
// channel shows.
RgbaImage gradient(bool opaque) {
    // At 7 by 5 no channel overflows a byte: the largest values are 6 * 30 = 180, 4 * 50 = 200, 6
    // * 4 * 7 = 168 and 40 + 6 * 20 = 160.
    RgbaImage img(7, 5);
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            std::uint8_t* p = img.at(x, y);
            p[0] = static_cast<std::uint8_t>(x * 30);
            p[1] = static_cast<std::uint8_t>(y * 50);
            p[2] = static_cast<std::uint8_t>(x * y * 7);
            p[3] = opaque ? 255 : static_cast<std::uint8_t>(40 + x * 20);
        }
    }
    return img;
}

// Writes `img` as a PNG of libpng's `format` (its channels taken from the front of each pixel).
void write_as(const RgbaImage& img, png_uint_32 format, const std::filesystem::path& file) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(img.w);
    out.height = static_cast<png_uint_32>(img.h);
    out.format = format;
    std::vector<std::uint8_t> packed;
    // One channel for grey, three for RGB, four for RGBA. The source stays four bytes a pixel, so
    // a grey file gets the red channel and an RGB file loses alpha, which is why RGB is written
    // from the opaque gradient.
    const int channels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(format));
    for (int i = 0; i < img.w * img.h; ++i)
        for (int c = 0; c < channels; ++c) packed.push_back(img.pixels[static_cast<std::size_t>(i) * 4 + c]);
    // A row stride of 0 tells libpng the rows are tightly packed. A failed assertion returns from
    // this helper alone, and the calling test runs on.
    ASSERT_TRUE(png_image_write_to_file(&out, file.c_str(), 0, packed.data(), 0, nullptr)) << out.message;
}

std::string file_bytes(const std::filesystem::path& file) {
    // Sized before the read, because read() fills existing characters and does not grow the
    // string.
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

TEST(Png, OursReadsWhatSdlImageReadsOrDeclines) {
    SdlContext sdl;
    const auto dir = std::filesystem::temp_directory_path() / "zq_decode_png_test";
    std::filesystem::create_directories(dir);
    const RgbaImage rgba = gradient(false), rgb = gradient(true);
    ASSERT_TRUE(save_png(rgba, (dir / "ours.png").string()));
    ASSERT_TRUE(save_png(rgba, (dir / "stored.png").string(), nullptr, PngPacking::fast));
    // An atlas-sized image of many colours, stored as the build's art is.
    RgbaImage atlas(1024, 600);
    // Scatters the bytes by keeping bits 13 to 20 of a product: i = 0 gives 0, i = 1 gives 187.
    for (std::size_t i = 0; i < atlas.pixels.size(); ++i)
        atlas.pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    ASSERT_TRUE(save_png(atlas, (dir / "atlas.png").string(), nullptr, PngPacking::fast));
    // The pixels alone are 1024 * 600 * 4 = 2457600 bytes, and a stored PNG adds row filter bytes
    // and chunk headers to them.
    EXPECT_GT(std::filesystem::file_size(dir / "atlas.png"), atlas.pixels.size()) << "stored, not deflated";
    write_as(rgba, PNG_FORMAT_RGBA, dir / "rgba.png");
    write_as(rgb, PNG_FORMAT_RGB, dir / "rgb.png");
    write_as(rgb, PNG_FORMAT_GRAY, dir / "grey.png");
    {
        const std::string whole = file_bytes(dir / "rgba.png");
        std::ofstream(dir / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
        // Stored art cut short: the rows' bytes end early, the file still ends as a PNG.
        const std::string stored = file_bytes(dir / "atlas.png");
        // The last 12 bytes of a PNG are its IEND chunk: length, type and checksum, four bytes
        // each.
        std::ofstream(dir / "atlas_cut.png", std::ios::binary)
            << stored.substr(0, stored.size() / 2) << stored.substr(stored.size() - 12);
        std::ofstream(dir / "text.png") << "not an image\n";
    }
    struct Case {
        const char* file;
        const RgbaImage* expected;  ///< none: declined
    } cases[] = {
        {"ours.png", &rgba}, {"stored.png", &rgba}, {"atlas.png", &atlas}, {"rgba.png", &rgba}, {"rgb.png", &rgb},
        {"grey.png", nullptr},
        {"cut.png", nullptr}, {"atlas_cut.png", nullptr}, {"text.png", nullptr}, {"missing.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (dir / c.file).string();
        const std::optional<RgbaImage> img = decode_png_rgba8(path);
        // Stops the test on a mismatch, so the dereferences below have both an image and an
        // expected one.
        ASSERT_EQ(img.has_value(), c.expected != nullptr);
        if (!img) continue;
        EXPECT_EQ(img->w, c.expected->w);
        EXPECT_EQ(img->h, c.expected->h);
        EXPECT_EQ(img->pixels, c.expected->pixels);
        const std::optional<RgbaImage> sdl_read = load_png(path);
        ASSERT_TRUE(sdl_read);
        EXPECT_EQ(img->pixels, sdl_read->pixels);
    }
    // A downloaded image's bytes in memory read as SDL_image reads its file.
    for (const char* file : {"ours.png", "rgb.png", "grey.png", "cut.png", "text.png"}) {
        SCOPED_TRACE(std::string("bytes of ") + file);
        const std::optional<RgbaImage> from_file = load_png((dir / file).string());
        const std::optional<RgbaImage> from_bytes = decode_image_bytes(file_bytes(dir / file));
        // Both readers must agree on success, so a damaged file passes here whichever way they
        // decide.
        ASSERT_EQ(from_bytes.has_value(), from_file.has_value());
        if (from_bytes) {
            EXPECT_EQ(from_bytes->w, from_file->w);
            EXPECT_EQ(from_bytes->pixels, from_file->pixels);
        }
    }
    EXPECT_TRUE(decode_image_bytes(file_bytes(dir / "ours.png")));
    EXPECT_FALSE(decode_image_bytes(""));
    // What it declines SDL_image still reads.
    EXPECT_TRUE(load_png((dir / "grey.png").string()));
    std::string error;
    // The directory "no" does not exist, so the write must fail and the error must name the path.
    EXPECT_FALSE(save_png(rgba, (dir / "no" / "such.png").string(), &error));
    EXPECT_NE(error.find("such.png"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// A JPEG held in memory (a news image) decodes to its sides and, within
// the loss the format allows, its colour.
TEST(ImageBytes, AJpegDecodesToItsSidesAndColour) {
    SdlContext sdl;
    const auto file = std::filesystem::temp_directory_path() / "zq_decode_jpeg_test.jpg";
    SDL_Surface* solid = SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_TRUE(solid);
    SDL_FillRect(solid, nullptr, SDL_MapRGBA(solid->format, 200, 40, 90, 255));
    const int saved = IMG_SaveJPG(solid, file.c_str(), 95);
    SDL_FreeSurface(solid);
    // Checked after the surface is freed, so a failed save does not leak it.
    ASSERT_EQ(saved, 0) << SDL_GetError();
    const std::string bytes = file_bytes(file);
    std::filesystem::remove(file);
    const std::optional<RgbaImage> img = decode_image_bytes(bytes);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, 8);
    EXPECT_EQ(img->h, 6);
    const std::uint8_t* px = img->at(3, 2);
    // Red may land anywhere from 192 to 208. Alpha is compared exactly, since JPEG stores none and
    // the decoder has to fill in 255.
    EXPECT_NEAR(px[0], 200, 8);
    EXPECT_NEAR(px[1], 40, 8);
    EXPECT_NEAR(px[2], 90, 8);
    EXPECT_EQ(px[3], 255);
    // Two bytes hold no more than the JPEG start marker, so there is no picture to decode.
    EXPECT_FALSE(decode_image_bytes(bytes.substr(0, 2)));
}

}  // namespace
}  // namespace zq
