// Every stage's painted ground covers all a window can show of the stage:
// the camera's own limits, zoomed out as far as they allow and panned to
// each side, for the windows of each build target (4:3, 16:9, the phones'
// 19.5:9 and 21:9, and wider, which the letterbox cuts); and a frame of a
// real stage drawn with the generated art on a wide window, panned to its
// edges through the player's drag, shows no column of bare screen.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/frame_limiter.hpp"
#include "framework/world/level_files.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

struct Window {
    std::string_view target;
    int w, h;
};

// The windows each target runs in, from the narrowest to past the widest it
// shows without bars.
constexpr Window k_windows[] = {
    {OV_DESKTOP, 1024, 768},  {OV_DESKTOP, 1280, 1024}, {OV_DESKTOP, 1920, 1080}, {OV_DESKTOP, 2520, 1080},
    {OV_DESKTOP, 3440, 1440}, {OV_TABLET, 2048, 1536},  {OV_TABLET, 1280, 1024},  {OV_TABLET, 2560, 1080},
    {OV_PHONE, 1440, 1080},   {OV_PHONE, 1560, 1080},   {OV_PHONE, 1920, 1080},   {OV_PHONE, 2340, 1080},
    {OV_PHONE, 2430, 1080},   {OV_PHONE, 2520, 1080},   {OV_CONSOLE, 1920, 1080}, {OV_CONSOLE, 2520, 1080},
};

// A world rectangle, y up.
struct Rect {
    double left, right, bottom, top;
};

// What the director's letterbox leaves of a window (all of it without bars).
PixelRect shown_box(const Window& win) {
    const BuildTarget target{"", std::string(win.target), "", ""};
    const Letterbox box = fit_letterbox(win.w, win.h, MIN_SCREEN_ASPECT(target), MAX_SCREEN_ASPECT(target), {});
    if (!box.enabled) return {0, 0, static_cast<double>(win.w), static_cast<double>(win.h)};
    return {box.x, box.y, box.w, box.h};
}

// The world rectangle a camera centred at (cx, cy) at `zoom` shows of the box.
Rect view_of(const Window& win, const PixelRect& box, double g, double cx, double cy, double zoom) {
    const auto wx = [&](double sx) { return ((sx - win.w / 2.0) / zoom + cx) / g; };
    const auto wy = [&](double sy) { return REF_H - ((sy - win.h / 2.0) / zoom + cy) / g; };
    return {wx(box.x), wx(box.x + box.w), wy(box.y + box.h), wy(box.y)};
}

// One background of a stage: where the level data sets it and its drawn
// pixels (the frame's trimmed edges are bare), in world units.
struct Ground {
    std::string name;
    Rect rect;
};

std::vector<Ground> grounds_of(int stage, AtlasDb& atlases, Value* pan_extension) {
    const std::string level = format("level%02d", stage);
    const LevelFileRead data = read_level_file(std::filesystem::path("data/levels") / (level + "_data.tbl"), NotationMode::data);
    EXPECT_TRUE(data.data) << data.error;
    if (!data.data) return {};
    *pan_extension = data.data->get("pan_extension");
    EXPECT_FALSE(atlases.load_group(format("go_stage%02d_bg", stage)));
    std::vector<Ground> out;
    const Table* list = data.data->get("entities_list").if_table();
    for (const Value& v : list ? list->array() : std::vector<Value>{}) {
        const Table* e = v.if_table();
        if (!e || e->get("template").string_or("") != "decal_background") continue;
        const std::string name(e->get("render.sprites[1].name").string_or(""));
        const Table* pos = e->get("pos").if_table();
        const AtlasFrame* f = atlases.find(name);
        EXPECT_TRUE(f && pos) << level << " " << name;
        if (!f || !pos) continue;
        const double x = pos->get("x").number_or(0), y = pos->get("y").number_or(0);
        const double left = x - f->size.w * f->anchor_x, bottom = y - f->size.h * f->anchor_y;
        out.push_back({name,
                       {left + f->trim_l, left + f->size.w - f->trim_r, bottom + f->trim_b, bottom + f->size.h - f->trim_t}});
    }
    EXPECT_FALSE(out.empty()) << level << " sets no background";
    return out;
}

TEST(StageGroundCover, EveryStagesGroundCoversTheWidestViewOfEveryWindowPannedToEachLimit) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    AtlasDb atlases{hub, ZQ_ART_DIR};
    const ShellTableRead features = read_shell_table("data/features.tbl");
    ASSERT_TRUE(features.ok()) << features.error;
    // The start parameters' default: no letterbox in a fit-width mode.
    const Value params(Table::make_record({{"adv_no_letterbox", Value(true)}}));
    constexpr double far = 1e9;
    int checked = 0;
    for (int stage = 1; stage <= 24; ++stage) {
        Value pan;
        const std::vector<Ground> grounds = grounds_of(stage, atlases, &pan);
        const VisibleCoords visible = visible_coords_for(pan);
        for (const Window& win : k_windows) {
            const BuildTarget target{"", std::string(win.target), "", ""};
            const double g = game_scale_for(win.w, win.h, MIN_SCREEN_ASPECT(target));
            const FitWidthMode mode = fit_width_mode_for(Value(features.table), params, win.target, win.w, win.h);
            const ScreenCamera cam = make_screen_camera(win.w, win.h, g, visible, win.target, mode);
            const PixelRect box = shown_box(win);
            // Zoomed out as far as the clamp or a stage's camera move goes.
            const double zoom = std::min(cam.min_zoom, cam.min_zoom_clamp);
            for (const auto& [px, py] : {std::pair{-far, -far}, std::pair{far, -far}, std::pair{-far, far}, std::pair{far, far}}) {
                const Vec2 c = cam.limit_centre(px, py, zoom);
                const Rect view = view_of(win, box, g, c.x, c.y, zoom);
                for (const Ground& gr : grounds) {
                    SCOPED_TRACE(format("stage %d %s %s %dx%d, panned %s %s", stage, gr.name, win.target, win.w, win.h,
                                        px < 0 ? "left" : "right", py < 0 ? "up" : "down"));
                    EXPECT_LE(gr.rect.left, view.left + 1e-6);
                    EXPECT_GE(gr.rect.right, view.right - 1e-6);
                    EXPECT_LE(gr.rect.bottom, view.bottom + 1e-6);
                    EXPECT_GE(gr.rect.top, view.top - 1e-6);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 24 * 16 * 4);
}

// Drags of the left button from `from` to `to`, one frame each step.
void drag(GuiPlay& play, Vec2 from, Vec2 to) {
    GameScreen& s = *play.game;
    s.mousemoved(from.x, from.y, 0, 0, false);
    s.mousepressed(from.x, from.y, 1, false);
    Vec2 last = from;
    for (int i = 1; i <= 8; ++i) {
        const Vec2 p{from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8};
        s.mousemoved(p.x, p.y, p.x - last.x, p.y - last.y, false);
        last = p;
        play.frames(1);
    }
    s.mousereleased(to.x, to.y, 1, false);
    play.frames(30);
}

// The columns of the letterbox's box where some pixel is still the clear colour.
std::vector<int> bare_columns(const RgbaImage& img, const PixelRect& box, std::array<std::uint8_t, 3> clear) {
    std::vector<int> out;
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x) {
        for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y) {
            const std::uint8_t* p = img.at(x, y);
            if (p[0] == clear[0] && p[1] == clear[1] && p[2] == clear[2]) {
                out.push_back(x);
                break;
            }
        }
    }
    return out;
}

TEST(StageGroundCover, AWideFramePannedToEachEdgeShowsGroundInEveryColumn) {
    struct Case {
        const char* level;
        Window win;
        int zoom_steps;  ///< wheel steps in before the drags: room to pan on a wide window
    };
    const Case cases[] = {
        {"level01", {OV_DESKTOP, 2400, 1080}, 0},
        {"level05", {OV_DESKTOP, 2400, 1080}, 2},
        {"level13", {OV_DESKTOP, 1024, 768}, 0},
        {"level08", {OV_PHONE, 1440, 1080}, 0},
    };
    constexpr std::array<std::uint8_t, 3> clear{255, 0, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(format("%s %s %dx%d", c.level, c.win.target, c.win.w, c.win.h));
        LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
        // The software renderer's surfaces live on the libraries' memory.
        SdlContext sdl;
        std::unique_ptr<Renderer> renderer = make_software_renderer({c.win.w, c.win.h});
        AtlasDb atlases{hub, ZQ_ART_DIR, renderer.get()};
        ASSERT_FALSE(atlases.load_group(std::string("go_stage") + (c.level + 5) + "_bg"));
        AtlasImageDb images{atlases};
        AtlasDbTextures textures{atlases};
        GuiPlay play(GuiPlayOptions{.level = c.level, .target = std::string(c.win.target), .width = c.win.w, .height = c.win.h,
                                    .stage_images = &images, .draw_images = {&textures, &images, nullptr, &hub}});
        // Past the opening's cinematic, which holds the camera.
        play.frames(60);
        ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 90));
        play.frames(90);
        ScreenCamera& cam = *play.game->camera();
        const Vec2 middle{c.win.w / 2.0, c.win.h / 2.0};
        play.move_mouse(middle);
        for (int i = 0; i < c.zoom_steps; ++i) play.game->wheelmoved(0, 1);
        play.frames(1);
        const PixelRect box = shown_box(c.win);
        for (const double side : {-1.0, 1.0}) {
            // The ground follows the pointer: a drag to the right shows the left edge.
            const double reach = box.w * 0.4;
            for (int i = 0; i < 4; ++i) drag(play, {middle.x + side * reach, middle.y}, {middle.x - side * reach, middle.y});
            const Vec2 held = cam.limit_centre(side * 1e9, cam.y, cam.zoom);
            EXPECT_NEAR(cam.x, held.x, 1e-6) << "panned to the limit; zoom " << cam.zoom << " cinematic " << play.store().cinematic
                                             << " tween " << cam.tweening();
            renderer->clear({clear[0], clear[1], clear[2], 255});
            play.game->draw(*renderer);
            const std::optional<RgbaImage> pixels = renderer->read_pixels();
            ASSERT_TRUE(pixels);
            const std::vector<int> bare = bare_columns(*pixels, box, clear);
            EXPECT_TRUE(bare.empty()) << bare.size() << " bare columns from x " << bare.front() << " to " << bare.back()
                                      << (side < 0 ? " panned left" : " panned right");
        }
        for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
    }
}

}  // namespace
}  // namespace zq
