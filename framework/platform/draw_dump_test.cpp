/*
 * Checks the recording of a frame's SDL calls, their file form, their replay and their pixel
 * count. The fixture draws one scripted frame with recording on and keeps its pixels; its tests
 * then compare the record with a list, send it through a file onto a plain SDL renderer, and draw
 * further frames to see where a record starts and stops. The last two tests use no renderer: one
 * compares pixel counts with areas worked out by hand, the other feeds good and damaged text to
 * the reader.
 */
#include "framework/platform/draw_dump.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

// A 20 x 20 image in four coloured quadrants, half transparent below.
RgbaImage half_clear_quadrants() {
    RgbaImage img(20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            std::uint8_t* p = img.at(x, y);
            // Blue climbs by 10 a column, up to 190, so neighbouring columns differ and a picture
            // sampled one column off would show. Pixel (5, 5) is 250, 200, 50, 255 and pixel (15,
            // 15) is 20, 40, 150, 128.
            p[0] = x < 10 ? 250 : 20, p[1] = y < 10 ? 200 : 40, p[2] = static_cast<std::uint8_t>(10 * x);
            p[3] = y < 10 ? 255 : 128;
        }
    }
    return img;
}

fs::path temp_file(const std::string& name) {
    // The process id keeps test programs running at the same time out of each other's files, which
    // matters because the tests delete this whole directory when done.
    const fs::path dir = fs::temp_directory_path() / ("zq_draw_dump_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// Compares floats with plain equality on purpose: the file must give back each one exactly. Only
// the calls are looked at; the tables and the output size have to be compared by the caller.
bool same_calls(const DrawDump& a, const DrawDump& b) {
    if (a.calls.size() != b.calls.size()) return false;
    for (std::size_t i = 0; i < a.calls.size(); ++i) {
        const DrawCall &x = a.calls[i], &y = b.calls[i];
        if (x.kind != y.kind || x.target != y.target || x.texture != y.texture || x.blend != y.blend ||
            x.clip != y.clip || std::memcmp(x.color, y.color, 4) != 0 || x.indices != y.indices ||
            x.vertices.size() != y.vertices.size())
            return false;
        for (std::size_t k = 0; k < x.vertices.size(); ++k) {
            const Vertex &p = x.vertices[k], &q = y.vertices[k];
            if (p.x != q.x || p.y != q.y || p.u != q.u || p.v != q.v || p.r != q.r || p.g != q.g || p.b != q.b ||
                p.a != q.a)
                return false;
        }
    }
    return true;
}

// A small frame of every kind of call the game makes: a clear, a sprite, a
// clipped additive fill, a canvas drawn into and then onto the screen, and
// two fills that cannot change a pixel.
class DrawnFrame : public ::testing::Test {
protected:
    void SetUp() override {
        r = make_software_renderer({64, 48});
        tex = r->create_texture(half_clear_quadrants());
        canvas = r->create_canvas({16, 16});
        // Has to come before the first draw, or the record would miss the start of the frame. A
        // failed assertion here also keeps the test body from running.
        ASSERT_TRUE(record_sdl_draws(*r, true));
        r->clear({10, 20, 30, 255});
        r->draw_image(tex, {0, 0, 20, 20}, {4, 6, 0.3});
        // The fill below spans x 20 to 60 but the scissor only 30 to 50, so part of it must be cut
        // away, and a lost clip would show in the pixels.
        r->set_scissor(PixelRect{30, 0, 20, 48});
        r->set_blend(BlendMode::additive);
        r->set_color({0, 0, 200, 255});
        r->fill_rect({20, 10, 40, 20});
        r->set_scissor(std::nullopt);
        r->set_blend(BlendMode::alpha);
        r->set_color({255, 0, 0, 0});
        r->fill_rect({0, 0, 64, 48});  // transparent
        r->set_color({255, 255, 255, 255});
        r->fill_rect({100, 100, 10, 10});  // off the surface
        r->set_target(canvas);
        r->draw_image(tex, {0, 0, 20, 20}, {-2, -2});
        // Back to the output before the canvas is drawn from, so it is never source and target of
        // the same call.
        r->set_target(0);
        r->draw_image(canvas, {0, 0, 16, 16}, {40, 28, 0, 1.5, 1.5});
        r->present();
        drawn = r->read_pixels();
    }
    // Declared before the renderer, so it is built first and destroyed last.
    SdlContext sdl;
    std::unique_ptr<Renderer> r;
    TextureId tex = 0, canvas = 0;
    std::optional<RgbaImage> drawn;
};

TEST_F(DrawnFrame, HoldsExactlyTheCallsDrawnInTheirOrder) {
    const DrawDump* d = last_sdl_frame(*r);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->output, (PixelSize{64, 48}));
    EXPECT_EQ(d->window_flags, 0u);
    // The canvas is in both tables, because the frame draws into it and later draws from it.
    EXPECT_EQ(d->textures, (std::map<TextureId, PixelSize>{{tex, {20, 20}}, {canvas, {16, 16}}}));
    EXPECT_EQ(d->canvases, (std::map<TextureId, PixelSize>{{canvas, {16, 16}}}));
    struct Want {
        DrawCall::Kind kind;
        TextureId target, texture;
        BlendMode blend;
        std::optional<PixelRect> clip;
        std::size_t vertices;
        std::vector<int> indices;
    };
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const std::vector<int> quad{0, 1, 2, 0, 2, 3};
    // SetUp makes seven drawing calls but five are expected: the transparent fill and the one off
    // the surface must leave no entry. Images come as 4 vertices with 6 indices, the fill as 6
    // vertices with none.
    const Want want[] = {
        {DrawCall::Kind::clear, 0, 0, BlendMode::alpha, {}, 0, {}},
        {DrawCall::Kind::geometry, 0, tex, BlendMode::alpha, {}, 4, quad},
        {DrawCall::Kind::geometry, 0, 0, BlendMode::additive, PixelRect{30, 0, 20, 48}, 6, {}},
        {DrawCall::Kind::geometry, canvas, tex, BlendMode::alpha, {}, 4, quad},
        {DrawCall::Kind::geometry, 0, canvas, BlendMode::alpha, {}, 4, quad},
    };
    ASSERT_EQ(d->calls.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const DrawCall& c = d->calls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.kind, want[i].kind);
        EXPECT_EQ(c.target, want[i].target);
        EXPECT_EQ(c.texture, want[i].texture);
        EXPECT_EQ(c.blend, want[i].blend);
        EXPECT_EQ(c.clip, want[i].clip);
        if (c.kind == DrawCall::Kind::clear) {
            EXPECT_EQ((std::vector<int>(c.color, c.color + 4)), (std::vector<int>{10, 20, 30, 255}));
        } else {
            EXPECT_EQ(c.vertices.size(), want[i].vertices);
            EXPECT_EQ(c.indices, want[i].indices);
        }
    }
    // Call 2 is the additive fill, whose colour must travel in its vertices, since a geometry call
    // doesn't use `color`.
    EXPECT_EQ(d->calls[2].vertices[0].b, 200);
}

TEST_F(DrawnFrame, ReadBackAndReplayedByItselfDrawsTheSamePixels) {
    const DrawDump* d = last_sdl_frame(*r);
    ASSERT_TRUE(d && drawn);
    const fs::path file = temp_file("frame.draws");
    std::string error;
    ASSERT_TRUE(write_draw_dump(*d, file.string(), &error)) << error;
    const std::optional<DrawDump> back = read_draw_dump(file.string(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(same_calls(*d, *back));
    EXPECT_EQ(back->textures, d->textures);
    EXPECT_EQ(back->canvases, d->canvases);
    EXPECT_EQ(back->output, d->output);

    // A bare SDL renderer with the same texture and an empty canvas.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_RGBA32);
    // Draws straight into the surface's memory, so the surface must outlive it.
    SDL_Renderer* bare = SDL_CreateSoftwareRenderer(surface);
    ASSERT_TRUE(bare);
    const RgbaImage img = half_clear_quadrants();
    SDL_Texture* t = SDL_CreateTexture(bare, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 20, 20);
    // The 80 is the length of a row in bytes: 20 pixels of 4.
    SDL_UpdateTexture(t, nullptr, img.pixels.data(), 80);
    // Needs target access because the replay selects it as the render target; the sprite is only
    // read and can be static.
    SDL_Texture* c = SDL_CreateTexture(bare, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 16, 16);
    // SDL doesn't promise what a new texture holds, so the canvas is cleared to transparent before
    // the replay draws into it.
    SDL_SetRenderTarget(bare, c);
    SDL_SetRenderDrawColor(bare, 0, 0, 0, 0);
    SDL_RenderClear(bare);
    SDL_SetRenderTarget(bare, nullptr);
    // The dump's ids come from the recording renderer; this map ties them to the textures made
    // here.
    replay_draw_dump(bare, *back, {{tex, t}, {canvas, c}});
    RgbaImage replayed(64, 48);
    ASSERT_EQ(SDL_RenderReadPixels(bare, nullptr, SDL_PIXELFORMAT_RGBA32, replayed.pixels.data(), 64 * 4), 0);
    int differing = 0;
    // Counts differing bytes, four to a pixel, so a failure shows how far apart the pictures are
    // instead of just that they differ.
    for (std::size_t i = 0; i < replayed.pixels.size(); ++i) differing += replayed.pixels[i] != drawn->pixels[i];
    EXPECT_EQ(differing, 0);
    // Not a trivially equal picture: the sprite, the fill and the canvas all show.
    EXPECT_NE(std::memcmp(drawn->at(10, 12), drawn->at(2, 45), 3), 0);
    // The fill shows only inside its clip.
    EXPECT_EQ(drawn->at(35, 20)[2], 200);
    // x = 25 lies within the fill but left of the clip, which starts at 30, so the blue of 30 from
    // the clear must still be there.
    EXPECT_EQ(drawn->at(25, 20)[2], 30);
    // The textures go before their renderer, which would free them itself and leave these pointers
    // dangling, and the surface goes last.
    SDL_DestroyTexture(t);
    SDL_DestroyTexture(c);
    SDL_DestroyRenderer(bare);
    SDL_FreeSurface(surface);
    fs::remove_all(file.parent_path());
}

TEST_F(DrawnFrame, EachPresentEndsTheRecordOfOneFrameAndOffRecordsNothing) {
    r->clear({0, 0, 0, 255});
    r->fill_rect({1, 1, 5, 5});
    r->present();
    const DrawDump* d = last_sdl_frame(*r);
    ASSERT_TRUE(d);
    // Two calls, not the five of the fixture's frame plus two: the present in SetUp closed that
    // record and a new one began.
    ASSERT_EQ(d->calls.size(), 2u);
    EXPECT_EQ(d->calls[1].texture, 0u);
    // The sprite and canvas still exist, but the table lists only what this frame drew from.
    EXPECT_EQ(d->textures.size(), 0u);
    record_sdl_draws(*r, false);
    r->fill_rect({1, 1, 5, 5});
    r->present();
    // Switching off must also withdraw the record of the frame before, not just stop adding to it.
    EXPECT_EQ(last_sdl_frame(*r), nullptr);
}

TEST(DrawDumpPixels, CountWhatACallCoversWithinItsTargetAndClip) {
    DrawDump d;
    d.output = {100, 50};
    d.canvases[3] = {10, 10};
    const auto quad = [](float x0, float y0, float x1, float y1) {
        DrawCall c;
        c.vertices = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        c.indices = {0, 1, 2, 0, 2, 3};
        return c;
    };
    struct Case {
        const char* what;
        DrawCall call;
        double pixels;
    };
    DrawCall clear;
    clear.kind = DrawCall::Kind::clear;
    DrawCall canvas_clear = clear;
    canvas_clear.target = 3;
    DrawCall clipped = quad(0, 0, 40, 40);
    clipped.clip = PixelRect{10, 10, 100, 5};
    DrawCall into_canvas = quad(-5, -5, 20, 20);
    into_canvas.target = 3;
    DrawCall triangle;  // half of 20 x 20, a corner of it off the left edge
    // Its area is 20 x 20 / 2 = 200. The part left of x = 0 is a triangle of 10 x 10 / 2 = 50, so
    // 150 remains.
    triangle.vertices = {{-10, 0}, {10, 0}, {10, 20}};
    // The quad over the edge keeps 90 to 100 by 40 to 50, so 100. The clipped one keeps 10 to 40
    // by 10 to 15, so 150. The outside one starts exactly at x = 100 and must count as nothing.
    const Case cases[] = {
        {"a clear of the output", clear, 5000},       {"a clear of a canvas", canvas_clear, 100},
        {"a quad inside", quad(10, 10, 30, 20), 200}, {"a quad over the edge", quad(90, 40, 120, 60), 100},
        {"a quad outside", quad(100, 0, 120, 10), 0}, {"a quad in its clip", clipped, 150},
        {"a quad into a canvas", into_canvas, 100},   {"an unindexed triangle", triangle, 200 - 50},
    };
    double total = 0;
    for (const Case& c : cases) {
        EXPECT_NEAR(covered_pixels(c.call, d), c.pixels, 1e-6) << c.what;
        // Added only after it was measured alone; `d` serves the single count just for its sizes.
        d.calls.push_back(c.call);
        total += c.pixels;
    }
    // The calls overlap freely, yet the total is the plain sum, 5800, more than the 5000 pixels of
    // the output.
    EXPECT_NEAR(covered_pixels(d), total, 1e-6);
}

TEST(DrawDumpFile, ReadsOnlyWhatItWritesAndSaysWhereNot) {
    const std::string head = "zq6-draws 1\nframe 3 12.5\noutput 64 48 0\ntexture 2 20 20\n";
    const std::string tri = "v 0 0 255 255 255 255 0 0\nv 9 0 255 255 255 255 1 0\nv 0 9 255 255 255 255 0 1\n";
    struct Case {
        const char* what;
        std::string text;
        const char* error;  ///< none: read
    };
    const Case cases[] = {
        {"a whole file", head + "clear 0 0 0 0 255\ngeometry 0 2 alpha 1,2,30,40 3 3\n" + tri + "i 0 1 2\nend\n",
         nullptr},
        {"not indexed", head + "geometry 0 0 additive - 3 0\n" + tri + "i\nend\n", nullptr},
        {"another file", "P1\n", ":1: not a draw dump"},
        {"cut short", head + "geometry 0 2 alpha - 3 3\n" + tri, ":8: the file ends before"},
        {"no end", head + "clear 0 0 0 0 255\n", ":5: no \"end\" line"},
        {"unlisted texture", head + "geometry 0 7 alpha - 3 0\n" + tri + "i\nend\n", ":5: geometry of texture 7"},
        {"unlisted canvas", head + "clear 4 0 0 0 255\nend\n", ":5: clear of canvas 4"},
        {"unknown blend", head + "geometry 0 2 screen - 3 0\n" + tri + "i\nend\n", ":5: wanted \"geometry"},
        {"index past the vertices", head + "geometry 0 2 alpha - 3 3\n" + tri + "i 0 1 3\nend\n", ":9: an index"},
        {"colour past 255", head + "geometry 0 2 alpha - 3 0\nv 0 0 256 0 0 0 0 0\n", ":6: wanted \"v"},
        {"half a triangle", head + "geometry 0 2 alpha - 3 2\n" + tri + "i 0 1\nend\n",
         ":9: a geometry call draws whole"},
        {"a bad clip", head + "geometry 0 2 alpha 1,2,3 3 0\n" + tri + "i\nend\n", ":5: a clip is"},
        {"a line after the end", head + "end\nclear 0 0 0 0 0\n", ":6: lines after"},
    };
    const fs::path file = temp_file("case.draws");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream is a temporary, so it is closed and its text written out by the end of this
        // statement, before the reader opens the file. Each case replaces the text of the last.
        std::ofstream(file) << c.text;
        std::string error;
        const std::optional<DrawDump> d = read_draw_dump(file.string(), &error);
        if (!c.error) {
            ASSERT_TRUE(d) << error;
            EXPECT_EQ(d->frame, 3);
            EXPECT_EQ(d->output, (PixelSize{64, 48}));
            // Both readable cases end in a geometry call, so back() has vertices; 9 is the x of
            // the second line of `tri`.
            EXPECT_EQ(d->calls.back().vertices[1].x, 9.0f);
            continue;
        }
        EXPECT_FALSE(d);
        // The path is joined to the expected text, so the message must hold file, line and reason
        // in one piece.
        EXPECT_NE(error.find(file.string() + c.error), std::string::npos) << error;
    }
    fs::remove_all(file.parent_path());
}

}  // namespace
}  // namespace zq
