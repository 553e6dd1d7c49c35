// Pictures the game draws at run time reach the screen as the program draws
// them: through its image database, as textures of the software renderer
// (the one headless runs use). Stage 1's path picture of a developer run is
// the case in point; a release run makes none.
#include <gtest/gtest.h>

#include <limits>

#include "framework/engine/render_batch.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/world/paths.hpp"
#include "game/app/app_services.hpp"
#include "game/controllers/controllers.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

// A pixel that still reads 40, 60, 40 was not painted over. The tests write the same numbers out
// as Rgb values, so a change here has to be made there too, and no test picture may use this
// colour.
constexpr Color k_clear{40, 60, 40, 255};

using Rgb = std::array<int, 3>;

// Reads one pixel, counted from the top-left corner, and drops its alpha. The bytes are widened to
// int so that a failed comparison prints numbers rather than characters.
Rgb rgb_at(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2]};
}

// The program's drawing of render frames, on a software canvas cleared to k_clear.
struct Canvas {
    // Every part takes a pointer or reference to parts set up before it: the texture groups and
    // the images use the renderer, and the batcher uses the images. The hub must outlive the
    // canvas.
    explicit Canvas(LogHub& hub, PixelSize size = {1024, 768})
        : renderer(make_software_renderer(size)), groups(hub, renderer.get()), images(groups, "no/art", renderer.get()),
          batcher(RenderBatchSources{&images, &images, nullptr, &hub}) {
        batcher.init();
    }
    // The clear comes first, so each shot shows only the frames passed in and nothing of the shot
    // before. The pixels are read back after all frames are drawn. A failed read is recorded as a
    // test failure and yields an empty image.
    RgbaImage draw(const std::vector<std::shared_ptr<RenderFrame>>& frames) {
        renderer->clear(k_clear);
        batcher.new_frame();
        batcher.draw_frames_range(*renderer, frames, 0, std::numeric_limits<double>::max());
        std::optional<RgbaImage> pixels = renderer->read_pixels();
        EXPECT_TRUE(pixels);
        return pixels ? std::move(*pixels) : RgbaImage{};
    }
    // The order of these fields is the order of construction, whatever the initialiser list says.
    // Moving the renderer below the others would hand them a pointer not yet set. Destruction runs
    // backwards, so the renderer goes last.
    std::unique_ptr<Renderer> renderer;
    AtlasTextureGroups groups;
    FolderImages images;
    RenderBatcher batcher;
};

// Describes a picture that fills its own atlas: the quad starts at 0, 0 and is as large as the
// picture, so an 8 by 4 image gets the quad 0, 0, 8, 4 and the size 8, 4. The pixels must not be
// null.
std::shared_ptr<ImageDesc> picture_record(const std::string& name, std::shared_ptr<const RgbaImage> pixels) {
    auto d = std::make_shared<ImageDesc>();
    d->name = d->atlas = name;
    d->quad = {0, 0, static_cast<double>(pixels->w), static_cast<double>(pixels->h)};
    d->size = {static_cast<double>(pixels->w), static_cast<double>(pixels->h)};
    // Moved last, because the lines above still read the width and height through this pointer.
    d->pixels = std::move(pixels);
    return d;
}

// Columns 0 to 3 take the left colour and 4 to 7 the right one, so a mirrored or shifted drawing
// shows up in the test. Alpha is 255 throughout, so the canvas colour does not mix in.
std::shared_ptr<const RgbaImage> two_colour_image(Rgb left, Rgb right) {
    auto image = std::make_shared<RgbaImage>(8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Rgb& c = x < 4 ? left : right;
            std::uint8_t* p = image->at(x, y);
            p[0] = static_cast<std::uint8_t>(c[0]), p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]), p[3] = 255;
        }
    }
    return image;
}

TEST(GeneratedPictures, APictureAddedAtRunTimeIsDrawnAsItsPixelsAndReplacedAndGoneWithItsRecord) {
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    Canvas canvas(hub, {64, 64});
    auto frame = std::make_shared<RenderFrame>();
    frame->pos = {10, REF_H - 20};  // the top-left corner at (10, 20) on the canvas
    // The anchor puts pos at the picture's left and top edges, as world y grows upwards. The 8 by
    // 4 picture then covers columns 10 to 17 and rows 20 to 23: pixel 11, 21 lies in its left
    // half, 16, 22 in its right half, and 30, 30 outside.
    frame->anchor = {0, 1};
    frame->z = 1000;
    const std::vector<std::shared_ptr<RenderFrame>> frames{frame};
    struct Case {
        const char* name;
        Rgb left, right;
    };
    // The second picture differs from the first in both halves, so a texture kept from the first
    // round fails either colour check.
    const Case cases[] = {
        {"first picture", {200, 10, 10}, {10, 10, 200}},
        {"a picture of the same name replaces it", {10, 200, 10}, {250, 250, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.images.add("drawn_picture", picture_record("drawn_picture", two_colour_image(c.left, c.right)), "temp",
                          1);
        // Looked up anew in each round, since every add brings a new record; the one from the
        // first round describes the picture that was replaced.
        frame->ss = canvas.images.s("drawn_picture");
        ASSERT_TRUE(frame->ss);
        const RgbaImage shot = canvas.draw(frames);
        EXPECT_EQ(rgb_at(shot, 11, 21), c.left);
        EXPECT_EQ(rgb_at(shot, 16, 22), c.right);
        EXPECT_EQ(rgb_at(shot, 30, 30), (Rgb{40, 60, 40})) << "outside the picture";
    }
    canvas.images.remove("drawn_picture");
    EXPECT_EQ(canvas.images.s("drawn_picture"), nullptr);
    EXPECT_EQ(canvas.images.texture("drawn_picture"), 0u) << "the texture goes with the picture";
}

// A world point at least `gap` from every node of every path of the stage.
std::optional<Vec2> point_off_the_paths(const PathDb& paths, double gap) {
    // Tries grid points 20 apart, row by row from 40, 40, and returns the first that passes. With
    // a single node at 100, 100 and a gap of 120, the point 200, 40 is about 117 away and fails,
    // while 220, 40 is about 134 away and is returned. One near node ends the search for that
    // point. Distances are taken to nodes, not to the lines between them.
    for (double y = 40; y < REF_H; y += 20) {
        for (double x = 40; x < 1000; x += 20) {
            bool far = true;
            for (int pi = 1; far && pi <= paths.path_count(); ++pi)
                for (int li = 1; far && li <= 3; ++li)
                    if (const Lane* lane = paths.path(pi, li))
                        for (const Vec2 n : *lane) far = far && std::hypot(n.x - x, n.y - y) > gap;
            if (far) return Vec2{x, y};
        }
    }
    return std::nullopt;
}

std::vector<EntityPtr> path_renderers(Store& store) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (e->template_name.view() == "debug_path_renderer") out.push_back(e);
    return out;
}

// A running stage whose pictures go to a canvas of the same size. The canvas logs to the play's
// hub, so play has to stay declared before it.
struct PictureStage {
    explicit PictureStage(bool debug) {
        play.shared.images = &canvas.images;
        play.shared.dev.debug = debug;
        // The images and the switch must be set before this call, as the stage is set up from them
        // here.
        play.start();  // again, now with the image database and the switch
        play.frames(2);
    }
    std::vector<std::shared_ptr<RenderFrame>> picture_frames() {
        std::vector<std::shared_ptr<RenderFrame>> out;
        // Frames without an image are passed over before the name is read.
        for (const auto& f : play.store().render_frames)
            if (f->ss && f->ss->name == k_path_picture) out.push_back(f);
        return out;
    }
    static constexpr std::string_view k_path_picture = game::k_path_image_name;
    gui_play_kit::GuiPlay play{gui_play_kit::GuiPlayOptions{.width = 1024, .height = 768}};
    Canvas canvas{play.hub};
};

// The switch alone decides: the renderer entity, the picture in the database and the frame showing
// it are all there or all absent.
TEST(StagePathPicture, ADeveloperRunDrawsStageOnesPathsAndAReleaseRunMakesNoPicture) {
    struct Case {
        const char* name;
        bool debug;
        std::size_t renderers;
    };
    for (const Case& c : {Case{"release", false, 0}, Case{"developer", true, 1}}) {
        SCOPED_TRACE(c.name);
        PictureStage s(c.debug);
        EXPECT_EQ(path_renderers(s.play.store()).size(), c.renderers);
        EXPECT_EQ(s.canvas.images.s(PictureStage::k_path_picture) != nullptr, c.debug);
        EXPECT_EQ(s.picture_frames().empty(), !c.debug);
        EXPECT_EQ(s.play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(StagePathPicture, StageOnesPictureShowsWhatItHoldsOverItsPathsAndNothingElse) {
    PictureStage s(true);
    const PathDb& paths = *s.play.store().services.path_db;
    const Lane* lane = paths.path(1, 1);
    ASSERT_TRUE(lane && lane->size() > 10);
    // The middle node, for instance number 5 of 11, lies away from both ends of the path.
    const Vec2 on = (*lane)[lane->size() / 2];
    const std::optional<Vec2> off = point_off_the_paths(paths, 120);
    ASSERT_TRUE(off);
    // Turns a world point into a pixel: y is flipped, and one world unit is one pixel, which holds
    // because the canvas has the play's size. Fractions are dropped.
    const auto screen = [](Vec2 w) { return std::pair<int, int>{static_cast<int>(w.x), static_cast<int>(REF_H - w.y)}; };

    // The stage's own colours are both clear: the picture covers the stage
    // and must leave it as it is (no blank quad over it).
    {
        const std::vector<std::shared_ptr<RenderFrame>> frames = s.picture_frames();
        ASSERT_EQ(frames.size(), 1u);
        const RgbaImage shot = s.canvas.draw(frames);
        const auto [ox, oy] = screen(on);
        const auto [fx, fy] = screen(*off);
        EXPECT_EQ(rgb_at(shot, ox, oy), (Rgb{40, 60, 40})) << "on a path";
        EXPECT_EQ(rgb_at(shot, fx, fy), (Rgb{40, 60, 40})) << "off the paths";
    }
    // A renderer with opaque colours replaces the picture: its paths show.
    EntityPtr e = s.play.store().services.db->create_entity("debug_path_renderer");
    ASSERT_TRUE(e);
    // Set before the entity is queued, so its colours are in place when it first runs. Both have
    // alpha 255, which is why the shot must show exactly these numbers.
    e->extra.set("path_debug",
                 Value(Table::make_record({{"background_color", Value(Table::make({0, 0, 64, 255}))},
                                           {"path_color", Value(Table::make({250, 200, 0, 255}))}})));
    queue_insert(s.play.store(), e);
    // The insert is only queued; the new picture and its frame exist once the play has stepped on.
    s.play.frames(2);
    const std::vector<std::shared_ptr<RenderFrame>> frames = s.picture_frames();
    ASSERT_EQ(frames.size(), 2u) << "the stage's renderer and the new one show the one picture";
    const RgbaImage shot = s.canvas.draw(frames);
    const auto [ox, oy] = screen(on);
    const auto [fx, fy] = screen(*off);
    EXPECT_EQ(rgb_at(shot, ox, oy), (Rgb{250, 200, 0})) << "on a path";
    EXPECT_EQ(rgb_at(shot, fx, fy), (Rgb{0, 0, 64})) << "off the paths";
    EXPECT_EQ(s.play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
