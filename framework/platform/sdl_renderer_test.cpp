/*
 * Draws small scenes through SDL's software renderer, reads the target back and compares chosen
 * pixels, or whole images, with what the scene must give. The fixture gives a test a fresh
 * renderer, a four-coloured texture and a cleared 64 x 48 target; the tests of the reveal and of
 * held memory build their own renderers instead. Colour, clip, shader and target are state of the
 * renderer and last from call to call, so tables of cases either start again from SetUp or clear
 * and redraw. A read-back is kept until it is dropped, so a test that draws again has to reset it
 * before asking for pixels.
 */
#include "framework/platform/sdl_renderer.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>

#include "framework/engine/shader_effects.hpp"
#include "framework/engine/sprite_batch.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"

#ifdef __SANITIZE_ADDRESS__
// The sanitizer runtime's count (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zq {
namespace {

struct Rgb {
    int r, g, b;
};
// The ground kBack is 10 per channel, further from kBlack than the 2 that at() tolerates, so a
// pixel drawn black is never taken for one left untouched.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBack{10, 10, 10},
    kBlack{0, 0, 0};

// A 20 x 20 image in four quadrants: red, green above; blue, white below.
RgbaImage quadrants() {
    // Each quadrant is 10 x 10 and has its own colour, so a flip, a turn or a wrong source
    // rectangle shows in a single pixel.
    RgbaImage img(20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const Rgb c = y < 10 ? (x < 10 ? kRed : kGreen) : (x < 10 ? kBlue : kWhite);
            std::uint8_t* p = img.at(x, y);
            p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b), p[3] = 255;
        }
    }
    return img;
}

// SetUp also serves as a restart in the middle of a test: it replaces the renderer and with it the
// texture, but leaves `pixels` alone, so the caller drops that itself.
class SoftwareRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        r = make_software_renderer({64, 48});
        // The id belongs to the renderer made just above, so both are renewed together; an id from
        // the earlier renderer must not be used on this one.
        tex = r->create_texture(quadrants());
        r->clear({static_cast<float>(kBack.r), static_cast<float>(kBack.g), static_cast<float>(kBack.b), 255});
    }
    ::testing::AssertionResult at(int x, int y, Rgb want) {
        // The first call after a reset reads the whole target and later calls look into that copy.
        // Anything drawn in between stays unseen until `pixels` is reset.
        if (!pixels) pixels = r->read_pixels();
        if (!pixels) return ::testing::AssertionFailure() << "no read-back";
        const std::uint8_t* p = pixels->at(x, y);
        // Each channel may be off by 2, which leaves room for rounding in blending and sampling.
        if (std::abs(p[0] - want.r) <= 2 && std::abs(p[1] - want.g) <= 2 && std::abs(p[2] - want.b) <= 2) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1])
                                             << "," << int(p[2]) << ", wanted " << want.r << "," << want.g << ","
                                             << want.b;
    }
    // Declared before the renderer because members are destroyed in reverse order: the renderer
    // goes while SDL is still up.
    SdlContext sdl;
    std::unique_ptr<Renderer> r;
    TextureId tex = 0;
    std::optional<RgbaImage> pixels;
};

// One drawing of the whole quadrant texture. An unset tint or scissor leaves the renderer's
// default in force, and `expect` pairs positions on the target with the colour wanted there.
struct PixelCase {
    const char* what;
    SpriteXform xf;
    std::optional<Color> tint;
    std::optional<PixelRect> scissor;
    std::vector<std::pair<std::pair<int, int>, Rgb>> expect;
};

TEST_F(SoftwareRenderer, DrawsQuadsWhereTheTransformPutsThem) {
    // The expected pixels follow from undoing the transform. Flipped: x runs from 30 down to 10,
    // so pixel 15 shows texture column 15, green. Quarter turn: pixel (25, 15) is (5, -5) from the
    // centre, which turns back to (-5, -5), texture (5, 5), red. Sheared by 0.5: at (23, 22) the
    // row is 12, the column 13 - 6 = 7, blue; at (12, 28) the column is 2 - 9 = -7, outside the
    // image. Tinted: channels multiply, so white gives red and green gives black.
    const PixelCase cases[] = {
        {"placed", {10, 10}, {}, {}, {{{15, 15}, kRed}, {{25, 15}, kGreen}, {{15, 25}, kBlue}, {{25, 25}, kWhite},
                                      {{5, 5}, kBack}, {{35, 15}, kBack}}},
        {"flipped", {30, 10, 0, -1, 1}, {}, {}, {{{15, 15}, kGreen}, {{25, 15}, kRed}, {{15, 25}, kWhite}}},
        {"flipped upside down", {10, 30, 0, 1, -1}, {}, {}, {{{15, 15}, kBlue}, {{25, 25}, kGreen}}},
        {"quarter turn about its centre", {20, 20, M_PI / 2, 1, 1, 10, 10}, {}, {},
         {{{25, 15}, kRed}, {{25, 25}, kGreen}, {{15, 15}, kBlue}, {{15, 25}, kWhite}}},
        {"sheared", {10, 10, 0, 1, 1, 0, 0, 0.5, 0}, {}, {},
         {{{12, 11}, kRed}, {{12, 28}, kBack}, {{36, 28}, kWhite}, {{23, 22}, kBlue}}},
        {"scaled twice", {0, 0, 0, 2, 2}, {}, {}, {{{18, 18}, kRed}, {{22, 18}, kGreen}, {{38, 38}, kWhite}}},
        {"tinted red", {10, 10}, Color{255, 0, 0, 255}, {}, {{{25, 25}, kRed}, {{25, 15}, kBlack}, {{15, 15}, kRed}}},
        {"scissored", {10, 10}, {}, PixelRect{0, 0, 20, 48}, {{{15, 15}, kRed}, {{25, 15}, kBack}, {{25, 25}, kBack}}},
    };
    for (const PixelCase& c : cases) {
        // A new renderer for each case, since a tint or scissor set by one would carry over into
        // the next.
        SetUp();
        pixels.reset();
        if (c.tint) r->set_color(*c.tint);
        if (c.scissor) r->set_scissor(*c.scissor);
        r->draw_image(tex, {0, 0, 20, 20}, c.xf);
        for (const auto& [xy, want] : c.expect) EXPECT_TRUE(at(xy.first, xy.second, want)) << c.what;
    }
}

TEST_F(SoftwareRenderer, ABatchOfSpritesFromOneTextureIsOneDraw) {
    // The colour set on the batch applies to the sprites added after it: the first keeps its own
    // red, the second is white times blue. Pixel (30, 20) lies between the two, where a quad
    // stretched from one to the other would show.
    SpriteBatch batch(50);
    batch.set_texture(tex, r->texture_size(tex));
    batch.add({0, 0, 10, 10}, SpriteXform{0, 0});     // red quadrant
    batch.set_color({0, 0, 255, 255});
    batch.add({10, 10, 10, 10}, SpriteXform{40, 30});  // white quadrant, tinted blue
    r->draw(batch);
    EXPECT_EQ(r->stats().draws, 1u);
    EXPECT_TRUE(at(5, 5, kRed));
    EXPECT_TRUE(at(45, 35, kBlue));
    EXPECT_TRUE(at(30, 20, kBack));
}

// Only a draw that cannot change a pixel is left out: for each blend mode,
// a transparent fill, a transparent sprite and shapes outside the target or
// its clip leave the same pixels whether the renderer hands them on or not;
// a transparent fill under multiply or replace, which a GPU writes, and
// shapes reaching into the target are handed on.
TEST_F(SoftwareRenderer, DrawsThatShowNothingAreLeftOutAndNoOtherIs) {
    // `skipped` says whether the renderer may leave the draw out. With `sprite` set, just the
    // position of `rect` is used, as the sprite keeps its own 20 x 20 size.
    struct Case {
        const char* what;
        BlendMode blend;
        Color color;
        PixelRect rect;  // a fill; with `sprite` the place of the texture's quadrants
        bool sprite;
        std::optional<PixelRect> scissor;
        bool skipped;
    };
    // The outside shapes touch the edge exactly: the bar above covers rows -40 to -1 and the one
    // to the right starts at column 64, the first past the target. The faint fill has alpha 1 of
    // 255, about one step of white over a ground of 10, and so marks the limit of what counts as
    // transparent.
    const Case cases[] = {
        {"transparent fill", BlendMode::alpha, {255, 255, 255, 0}, {0, 0, 64, 48}, false, {}, true},
        {"transparent added fill", BlendMode::additive, {255, 255, 255, 0}, {0, 0, 64, 48}, false, {}, true},
        {"transparent sprite", BlendMode::alpha, {255, 255, 255, 0}, {10, 10, 20, 20}, true, {}, true},
        {"bar above the target", BlendMode::alpha, {0, 0, 0, 255}, {0, -40, 64, 40}, false, {}, true},
        {"bar right of it", BlendMode::none, {0, 0, 0, 255}, {64, 0, 30, 48}, false, {}, true},
        {"sprite outside the clip", BlendMode::alpha, {255, 255, 255, 255}, {30, 10, 20, 20}, true,
         PixelRect{0, 0, 20, 48}, true},
        {"transparent multiplied fill", BlendMode::multiply, {0, 0, 0, 0}, {0, 0, 64, 48}, false, {}, false},
        {"transparent replacing fill", BlendMode::none, {0, 0, 0, 0}, {0, 0, 64, 48}, false, {}, false},
        {"bar half inside", BlendMode::alpha, {0, 0, 0, 255}, {0, -20, 64, 40}, false, {}, false},
        {"faint fill", BlendMode::alpha, {255, 255, 255, 1}, {0, 0, 64, 48}, false, {}, false},
    };
    for (const Case& c : cases) {
        std::optional<RgbaImage> drawn[2];
        // Each case is drawn with skipping on and then off. The flag is also the index, so
        // drawn[1] is the picture with skipping and drawn[0] the one without.
        for (const bool skip : {true, false}) {
            SetUp();
            r->set_skip_invisible(skip);
            r->reset_stats();
            r->set_blend(c.blend);
            r->set_color(c.color);
            if (c.scissor) r->set_scissor(*c.scissor);
            if (c.sprite)
                r->draw_image(tex, {0, 0, 20, 20}, SpriteXform{c.rect.x, c.rect.y});
            else
                r->fill_rect(c.rect);
            // Nothing may be counted as skipped while skipping is off, whatever the case says.
            EXPECT_EQ(r->stats().skipped, skip && c.skipped ? 1u : 0u) << c.what;
            r->set_scissor(std::nullopt);
            drawn[skip] = r->read_pixels();
            ASSERT_TRUE(drawn[skip]);
        }
        // Compared exactly, without the tolerance of at(): leaving a draw out must not change even
        // one step of one channel.
        EXPECT_TRUE(drawn[0]->pixels == drawn[1]->pixels) << c.what;
    }
}

// A ground the nightfall's reveal has wholly passed looks as the ground
// drawn plainly: the rows of shown cells, each one long quad, keep their
// texture across the window. And half way, the shown half is the ground's.
TEST(SoftwareReveal, AGroundTheFrontHasPassedIsTheGroundItself) {
    SdlContext sdl;
    RgbaImage ground(2048, 1024);
    for (int y = 0; y < ground.h; ++y)
        for (int x = 0; x < ground.w; ++x) {
            std::uint8_t* p = ground.at(x, y);
            // Wraps round at 256 and changes by 7 from column to column, so a texture shifted or
            // stretched by a little gives clearly different values.
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            // At least 40 everywhere, so no pixel of the ground is wholly black; the count of dark
            // pixels below relies on this.
            p[1] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 200 : 40);
            p[2] = static_cast<std::uint8_t>(y * 3);
            p[3] = 255;
        }
    // Draws the ground on a renderer of its own, scaled by 0.5 and 0.75 so that 2048 x 1024 fills
    // 1024 x 768 exactly. Without a threshold no shader is set, which gives the plain picture the
    // others are held against.
    const auto draw = [&](std::optional<double> threshold) {
        std::unique_ptr<Renderer> r = make_software_renderer({1024, 768});
        const TextureId tex = r->create_texture(ground);
        r->clear({0, 0, 0, 255});
        if (threshold) {
            r->set_shader(find_shader_effect("p_dissolve_reveal"));
            r->send("threshold", Value(*threshold));
            r->send("bg_rect", Value(Table::make({0.0, 0.0, 1024.0, 768.0})));
        }
        r->draw_image(tex, {0, 0, 2048, 1024}, SpriteXform{0, 0, 0, 0.5, 0.75});
        return *r->read_pixels();
    };
    const RgbaImage plain = draw(std::nullopt), passed = draw(1.0), half = draw(0.5);
    // Counts channel values, not pixels, that are more than 8 away from the plain picture in rows
    // y0 up to but not including y1.
    const auto differ = [&](const RgbaImage& a, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 1024; ++x)
                for (int c = 0; c < 3; ++c) n += std::abs(a.at(x, y)[c] - plain.at(x, y)[c]) > 8;
        return n;
    };
    // Half a percent of the channel values may differ: 1024 * 768 * 3 / 200 is 11796.
    EXPECT_LE(differ(passed, 0, 768), 1024 * 768 * 3 / 200) << "the passed ground is the ground";
    EXPECT_LE(differ(half, 0, 300), 1024 * 300 * 3 / 200) << "the top half is shown";
    int dark = 0;
    // The sum is taken before the comparison, so each pixel with all three channels at 0 adds one.
    // Rows 300 to 499, between the shown top and the dark bottom, are not checked.
    for (int y = 500; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) dark += half.at(x, y)[0] + half.at(x, y)[1] + half.at(x, y)[2] == 0;
    EXPECT_GT(dark, 1024 * 268 * 9 / 10) << "the bottom is not reached yet";
}

// Atlas-sized textures, some on memory readied beforehand: the sizes sit
// either side of the huge-page boundaries the readied blocks are cut to.
TEST_F(SoftwareRenderer, LargeTexturesKeepTheirCornersWhateverMemoryTheyAreOn) {
    struct SizeCase {
        int w, h;
        bool readied;
    };
    // At four bytes a pixel, 1024 x 1024 is exactly 4 MiB, and one row fewer or more moves it 4096
    // bytes below or above that.
    const SizeCase cases[] = {{1024, 1024, true}, {1024, 1023, true},  {1024, 1025, true},
                              {2048, 2048, true}, {2048, 2048, false}, {1100, 977, true}};
    const RgbaImage corner = quadrants();
    for (const SizeCase& c : cases) {
        RgbaImage img(c.w, c.h);
        // The quadrants go into the first and the last corner of the image, so both the start and
        // the very end of the pixel memory are checked.
        for (int y = 0; y < 20; ++y) {
            std::memcpy(img.at(0, y), corner.at(0, y), 20 * 4);
            std::memcpy(img.at(c.w - 20, c.h - 20 + y), corner.at(0, y), 20 * 4);
        }
        // Has to come before create_texture, which is what can make use of the readied block.
        if (c.readied) ready_surface_memory(img.pixels.size());
        const TextureId big = r->create_texture(img);
        ASSERT_NE(big, 0u) << c.w << "x" << c.h;
        r->clear({0, 0, 0, 255});
        pixels.reset();
        r->draw_image(big, {0, 0, 20, 20}, SpriteXform{0, 0});
        // The last corner lands at (40, 20), so target pixel (55, 35) is its pixel (15, 15),
        // white.
        r->draw_image(big, {double(c.w - 20), double(c.h - 20), 20, 20}, SpriteXform{40, 20});
        for (const auto& [x, y, want] : {std::tuple{5, 5, kRed}, {15, 15, kWhite}, {45, 25, kRed}, {55, 35, kWhite}}) {
            EXPECT_TRUE(at(x, y, want)) << c.w << "x" << c.h;
        }
        r->destroy_texture(big);
    }
}

namespace {
// Bytes the program holds on the heap now.
std::size_t heap_bytes() {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer puts its own allocator in place of malloc, so the C library's figures would
    // not show these blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are usually mapped on their own and counted in hblkhd, not in uordblks, so the
    // sum of both is needed to see texture memory.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}
}  // namespace

// Memory readied for atlases the renderer never made (a screen closed before
// its group was read) goes back when the renderer goes, with the libraries
// running (the game) or without them (a renderer made alone).
TEST(SoftwareRendererMemory, MemoryReadiedAndNotTakenIsGivenBackWhenTheRendererGoes) {
    // Not a test of the fixture, whose own SdlContext would keep the libraries running in both
    // rounds.
    for (const bool libraries : {true, false}) {
        std::optional<SdlContext> sdl;
        if (libraries) sdl.emplace();
        // Counted after the libraries are up, so that what they hold for themselves is not taken
        // for memory left behind.
        const std::size_t before = heap_bytes();
        {
            const std::unique_ptr<Renderer> r = make_software_renderer({64, 48});
            // Three blocks of 16 MiB, 48 MiB in all, against an allowance of 1 MiB below: a single
            // block kept would fail the test. The renderer ends with this scope, before the second
            // count.
            for (int i = 0; i < 3; ++i) ready_surface_memory(std::size_t{2048} * 2048 * 4);
        }
        const std::size_t after = heap_bytes();
        EXPECT_LT(after, before + (std::size_t{1} << 20))
            << (libraries ? "with" : "without") << " the libraries: " << (after - before) / (1 << 20) << " MB held";
    }
}

TEST_F(SoftwareRenderer, CanvasesPolygonsAndEffectsDraw) {
    const TextureId canvas = r->create_canvas({20, 20});
    r->set_target(canvas);
    r->set_color({0, 255, 0, 255});
    r->fill_rect({0, 0, 20, 20});
    // Target 0 is the renderer's own surface; without this the canvas would stay the target of all
    // that follows.
    r->set_target(0);
    r->set_color({255, 255, 255, 255});
    r->draw_image(canvas, {0, 0, 20, 20}, SpriteXform{40, 0});
    r->set_color({0, 0, 255, 255});
    r->fill_ellipse(10, 38, 8, 8);
    // The colour tints images too, so it goes back to white before the sprite; left at blue, the
    // red square would come out black.
    r->set_color({255, 255, 255, 255});
    r->set_shader(find_shader_effect("p_drop_shadow_2"));
    // The square covers 20 to 30 and its shadow, moved by 4, 24 to 34. So (22, 22) is the square,
    // (32, 32) shadow alone and (35, 35) the untouched ground.
    r->send("shadow_offset", Value(Table::make({Value(4), Value(4)})));
    r->draw_image(tex, {0, 0, 10, 10}, SpriteXform{20, 20});  // red square with a black shadow
    r->set_shader(nullptr);
    EXPECT_TRUE(at(50, 10, kGreen));
    EXPECT_TRUE(at(10, 38, kBlue));
    EXPECT_TRUE(at(22, 22, kRed));
    EXPECT_TRUE(at(32, 32, kBlack)) << "the shadow shows below and right";
    EXPECT_TRUE(at(35, 35, kBack));
}

// An atlas decoded straight into its texture draws as one made from the
// decoded image; a file of another size or none is refused.
TEST_F(SoftwareRenderer, ATextureWrittenInPlaceDrawsLikeOneMadeFromItsImage) {
    const auto file = std::filesystem::temp_directory_path() / "zq_renderer_test_in_place.png";
    ASSERT_TRUE(save_png(quadrants(), file.string()));
    struct WriteCase {
        const char* what;
        std::string path;
        PixelSize size;
        bool written;
    } cases[] = {
        {"its own size", file.string(), {20, 20}, true},
        {"another size", file.string(), {20, 21}, false},
        {"no file", "no/such/file.png", {20, 20}, false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TextureWrite> w = r->begin_texture_write(c.size);
        ASSERT_TRUE(w && w->texture && w->pixels);
        // A row may be longer than its pixels, so the decoder is given the pitch and must not
        // assume rows follow each other closely.
        EXPECT_GE(w->pitch, c.size.w * 4);
        EXPECT_EQ(decode_png_rgba8_into(c.path, c.size, w->pixels, w->pitch), c.written);
        // Ends the write whether or not the decoding succeeded; the texture keeps the size it was
        // begun with and still has to be destroyed.
        r->end_texture_write(w->texture);
        EXPECT_EQ(r->texture_size(w->texture), c.size);
        if (c.written) {
            r->clear({0, 0, 0, 255});
            pixels.reset();
            r->draw_image(w->texture, {0, 0, 20, 20}, SpriteXform{10, 10});
            const std::optional<RgbaImage> in_place = r->read_pixels();
            r->clear({0, 0, 0, 255});
            r->draw_image(tex, {0, 0, 20, 20}, SpriteXform{10, 10});
            const std::optional<RgbaImage> made = r->read_pixels();
            ASSERT_TRUE(in_place && made);
            EXPECT_EQ(in_place->pixels, made->pixels);
            // This takes a read-back of its own, of the drawing made from `tex`. As the two
            // pictures are equal, red here also rules out that both were blank.
            EXPECT_TRUE(at(15, 15, kRed));
        }
        r->destroy_texture(w->texture);
    }
    std::filesystem::remove(file);
}

// An atlas read when first drawn shows its file as it is at that draw (so
// nothing was read before) and keeps those pixels, unless it was read at
// once on request; a missing file gives no texture, and one of another size
// draws nothing.
TEST_F(SoftwareRenderer, ATextureReadWhenDrawnShowsItsFileFromTheFirstDrawOn) {
    const auto file = std::filesystem::temp_directory_path() / "zq_renderer_test_when_drawn.png";
    const auto filled = [](Rgb c) {
        RgbaImage img(20, 20);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                std::uint8_t* p = img.at(x, y);
                p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g);
                p[2] = static_cast<std::uint8_t>(c.b), p[3] = 255;
            }
        }
        return img;
    };
    // Clears and drops the old read-back first, so that a texture drawing nothing shows the ground
    // and not the picture before it.
    const auto draw = [&](TextureId t) {
        r->clear({static_cast<float>(kBack.r), static_cast<float>(kBack.g), static_cast<float>(kBack.b), 255});
        pixels.reset();
        r->draw_image(t, {0, 0, 20, 20}, SpriteXform{10, 10});
    };
    ASSERT_TRUE(save_png(filled(kRed), file.string()));
    const TextureId t = r->load_texture_when_drawn(file.string(), {20, 20});
    ASSERT_NE(t, 0u);
    EXPECT_EQ(r->texture_size(t), (PixelSize{20, 20}));
    // Replaced between the load and the first draw. The first file was red all over, so the green
    // at (25, 15) can come only from this one.
    ASSERT_TRUE(save_png(quadrants(), file.string()));
    draw(t);
    EXPECT_TRUE(at(15, 15, kRed));
    EXPECT_TRUE(at(25, 15, kGreen)) << "the file as it is at the first draw";
    EXPECT_TRUE(at(15, 25, kBlue));
    ASSERT_TRUE(save_png(filled(kGreen), file.string()));
    draw(t);
    EXPECT_TRUE(at(15, 15, kRed)) << "read once, at the first draw";
    r->destroy_texture(t);

    // Read at once on request: a later change of the file no longer shows.
    ASSERT_TRUE(save_png(filled(kBlue), file.string()));
    const TextureId now = r->load_texture_when_drawn(file.string(), {20, 20});
    const TextureId ids[] = {now};
    // Takes a list of ids. The file turns green right after, so blue on the target shows that the
    // pixels were in hand by then.
    r->read_now(ids);
    ASSERT_TRUE(save_png(filled(kGreen), file.string()));
    draw(now);
    EXPECT_TRUE(at(15, 15, kBlue)) << "read when asked to, before the first draw";
    r->destroy_texture(now);

    EXPECT_EQ(r->load_texture_when_drawn("no/such/file.png", {20, 20}), 0u);
    // A missing file is found out at the call and gives 0, while a wrong size gives a valid id and
    // shows only at the draw. It is drawn twice because the second draw must come out empty as
    // well.
    const TextureId wrong = r->load_texture_when_drawn(file.string(), {20, 21});
    ASSERT_NE(wrong, 0u);
    draw(wrong);
    EXPECT_TRUE(at(15, 15, kBack));
    draw(wrong);
    EXPECT_TRUE(at(15, 15, kBack));
    r->destroy_texture(wrong);
    std::filesystem::remove(file);
}

TEST_F(SoftwareRenderer, ScreenshotsRoundTripThroughPng) {
    r->draw_image(tex, {0, 0, 20, 20}, SpriteXform{10, 10});
    const auto shot = r->read_pixels();
    ASSERT_TRUE(shot);
    const auto file = std::filesystem::temp_directory_path() / "zq_renderer_test_shot.png";
    std::string error;
    ASSERT_TRUE(save_png(*shot, file.string(), &error)) << error;
    const auto back = load_png(file.string(), &error);
    ASSERT_TRUE(back) << error;
    // PNG loses nothing, so the bytes have to match exactly.
    EXPECT_EQ(back->pixels, shot->pixels);
    std::filesystem::remove(file);
    EXPECT_FALSE(load_png("no/such/file.png", &error));
    // A failed load has to name the file in its message.
    EXPECT_NE(error.find("no/such/file.png"), std::string::npos);
    EXPECT_EQ(r->load_texture("no/such/file.png"), 0u);
}

}  // namespace
}  // namespace zq
