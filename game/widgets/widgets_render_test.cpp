/*
 * Widget layouts are built from text tables through the factory, drawn by SDL's software renderer
 * and judged by the colours of the pixels read back. Each test registers images under names that
 * the layout refers to, builds a ZWindow, draws it onto a cleared frame and samples points worked
 * out from the layout's positions and sizes. Images are painted in flat colours so that one pixel
 * tells which part of a picture landed there. The box tests share a kit that owns the renderer,
 * images and factory, while the first test sets up its own because it also needs fonts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_font.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/window.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/widgets/gg_buttons.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

// Alpha is 255 throughout, so a drawn pixel keeps exactly this colour and can be compared for
// equality.
RgbaImage solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.at(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
    return img;
}

// A small layout drawn through SDL's software renderer: a dark window, a
// blue image button with a caption and a red label.
TEST(WidgetsRender, ALayoutDrawsItsLabelAndButtonHeadless) {
    // Declared first so that it is destroyed last: the renderer and the textures made from it go
    // before the SDL context does.
    SdlContext sdl;
    std::unique_ptr<Renderer> r = make_software_renderer({240, 120});
    LogHub logs{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    TtfFontLoader loader;
    FontDb fonts(logs, loader, system_font_folders());
    fonts.add_default_roles();
    MemoryUiImages images;
    UiImage button;
    button.texture = r->create_texture(solid(100, 40, 40, 90, 200));
    button.quad = {0, 0, 100, 40};
    button.w = 100, button.h = 40;
    // The name must match `default_image_name` in the layout below, which is how the button finds
    // its picture.
    images.add("button_0001", button);
    UiEnv env;
    env.logs = &logs;
    env.fonts = &fonts;
    env.images = &images;
    env.renderer = r.get();
    // Every service is left empty; neither widget in this layout needs a save slot or a shop to be
    // drawn.
    WidgetHost host;
    UiFactory factory(env);
    register_widget_classes(factory, host);
    ZuiDb db(logs);
    db.add_text("scene", R"(return { size = v(240, 120), colors = { background = {20, 20, 20} }, children = {
        { class = "GGButton", id = "go", pos = v(10, 10), default_image_name = "button_0001",
          label_text = "GO", label_font_size = 20, label_pos = v(0, 8) },
        { class = "GGLabel", id = "title", pos = v(130, 10), size = v(80, 40), text = "HELLO",
          font_name = "body", font_size = 28, fit_lines = 1, colors = { text = {255, 40, 40} } },
    } })");
    const auto tree = db.get_table("scene");
    ASSERT_TRUE(tree.has_value());
    auto win = factory.new_from_table_as<ZWindow>(**tree, "ZWindow");
    ASSERT_NE(win, nullptr);
    win->update(0.1);
    // Black differs from the window's {20, 20, 20}, so the background check further down passes
    // only if the window painted itself.
    r->clear({0, 0, 0, 255});
    win->draw_root(*r);
    const std::optional<RgbaImage> px = r->read_pixels();
    ASSERT_TRUE(px.has_value());
    // The picture is kept for a person to look at; no check reads it back, and the next run writes
    // to the same name.
    const auto out = std::filesystem::temp_directory_path() / "zq_widgets_render.png";
    std::string error;
    EXPECT_TRUE(save_png(*px, out.string(), &error)) << error;
    std::cout << "rendered layout: " << out.string() << "\n";

    auto rgb = [&](int x, int y) {
        const std::uint8_t* p = px->at(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The right and bottom bounds are excluded: (10, 10, 110, 50) covers 100 x 40 pixels, just the
    // button's image placed at (10, 10).
    auto count = [&](int x0, int y0, int x1, int y1, auto&& pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += pred(rgb(x, y));
        }
        return n;
    };
    EXPECT_EQ(rgb(12, 12), (std::array<int, 3>{40, 90, 200})) << "the button's image at its corner";
    EXPECT_EQ(rgb(5, 5), (std::array<int, 3>{20, 20, 20})) << "the window's background";
    // The button's own red is 40, so only caption pixels can pass 180. The count is a low floor,
    // not an exact number, because the glyphs depend on the fonts the system has.
    const int caption = count(10, 10, 110, 50, [](std::array<int, 3> c) { return c[0] > 180 && c[1] > 180; });
    EXPECT_GT(caption, 20) << "the pale caption on the blue button";
    // Smoothed glyph edges mostly drop out: halfway between the text's red 255 and the
    // background's 20 is about 137, under the 150 asked for.
    const int red = count(130, 10, 230, 50, [](std::array<int, 3> c) { return c[0] > 150 && c[1] < 100 && c[2] < 100; });
    EXPECT_GT(red, 40) << "the label's red text";
    // Both widgets end at y = 50, so from row 60 down each pixel must equal the background
    // exactly.
    EXPECT_EQ(count(0, 60, 240, 120, [](std::array<int, 3> c) { return c != std::array<int, 3>{20, 20, 20}; }), 0)
        << "nothing drawn below the two";
    auto* title = win->ci_as<GGLabel>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_LT(title->get_fitted_font_size(), 28) << "HELLO at 28 is wider than its 80 units, so it was fitted";
}

// An image whose every pixel is `colour(x, y)`.
template <class F>
RgbaImage painted(int w, int h, F&& colour) {
    // `colour` gets coordinates from the top-left corner and should return values from 0 to 255,
    // since the casts to bytes keep only the low eight bits.
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::array<int, 3> c = colour(x, y);
            std::uint8_t* p = img.at(x, y);
            p[0] = static_cast<std::uint8_t>(c[0]), p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]), p[3] = 255;
        }
    }
    return img;
}

using Rgb3 = std::array<int, 3>;
// Black is left out on purpose of the checks: a frame is cleared to it, so a black pixel means
// nothing was drawn there.
constexpr Rgb3 k_red{255, 0, 0}, k_green{0, 255, 0}, k_blue{0, 0, 255}, k_grey{100, 100, 100}, k_white{200, 200, 200};

// A 120 x 60 pixel renderer with images made in the test and the widget classes.
struct BoxKit {
    // `env` points at members of this same object, so a kit has to stay where it was made. No
    // fonts are set, which limits its layouts to boxes without text.
    BoxKit() {
        env.logs = &logs;
        env.images = &images;
        env.renderer = r.get();
        register_widget_classes(factory, host);
    }
    void add(const std::string& name, const RgbaImage& img) {
        UiImage u;
        u.w = img.w, u.h = img.h;
        u.quad = {0, 0, double(img.w), double(img.h)};
        u.texture = r->create_texture(img);
        images.add(name, u);
    }
    /// `w` drawn over black: the colour at each pixel.
    std::function<Rgb3(int, int)> frame(ZWindow& w) {
        r->clear({0, 0, 0, 255});
        w.draw_root(*r);
        // The check below is an EXPECT because gtest's ASSERT leaves with a bare return, which a
        // function returning a value can't use; hence the 1 x 1 fallback image.
        std::optional<RgbaImage> px = r->read_pixels();
        EXPECT_TRUE(px.has_value());
        auto img = std::make_shared<RgbaImage>(px ? std::move(*px) : RgbaImage(1, 1));
        // The returned function shares ownership of its pixels, so an earlier frame stays readable
        // after a later one is drawn, as the resize test does with `was` and `at`.
        return [img](int x, int y) {
            const std::uint8_t* p = img->at(x, y);
            return Rgb3{p[0], p[1], p[2]};
        };
    }
    // Member order matters: `sdl` outlives `r`, `r` outlives the textures held by `images`, and
    // `env` and `host` exist before the factory that uses them.
    SdlContext sdl;
    std::unique_ptr<Renderer> r = make_software_renderer({120, 60});
    LogHub logs{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    MemoryUiImages images;
    UiEnv env;
    WidgetHost host;
    UiFactory factory{env};
};

TEST(WidgetsRender, NineSliceBoxesDrawTheirCellsAndMirrorMissingSlices) {
    BoxKit kit;
    auto& logs = kit.logs;
    auto& factory = kit.factory;
    const auto add = [&kit](const std::string& name, const RgbaImage& img) { kit.add(name, img); };
    // Slices of 8 x 8: the corner red on its left half and green on its right.
    add("frame_lt", painted(8, 8, [](int x, int) { return x < 4 ? k_red : k_green; }));
    add("frame_ct", painted(8, 8, [](int, int) { return k_blue; }));
    add("frame_lc", painted(8, 8, [](int, int) { return k_white; }));
    add("frame_cc", painted(8, 8, [](int, int) { return k_grey; }));
    // One 30 x 30 image cut by the square (10, 10, 10, 10): red corners, green edges, blue middle.
    add("panel", painted(30, 30, [](int x, int y) {
            // Inside both middle bands is the centre, inside one is an edge, inside none a corner:
            // (15, 5) has only `mx` true, so it is green.
            const bool mx = x >= 10 && x < 20, my = y >= 10 && y < 20;
            return mx && my ? k_blue : (mx || my) ? k_green : k_red;
        }));
    ZuiDb db(logs);
    db.add_text("boxes", R"(return { size = v(120, 60), children = {
        { class = "GG9SlicesView", slices_prefix = "frame", size = v(24, 24) },
        { class = "GG9View", pos = v(40, 0), image_name = "panel", size = v(55, 30), slice_rect = r(10, 10, 10, 10) },
    } })");
    auto win = factory.new_from_table_as<ZWindow>(**db.get_table("boxes"), "ZWindow");
    ASSERT_NE(win, nullptr);
    const auto at = kit.frame(*win);
    struct Case {
        const char* what;
        int x, y;
        Rgb3 want;
    };
    // The first box has 8-pixel cells, its right column spanning x 16 to 23. There x = 17 is one
    // pixel in, which mirrored reads source column 6, green, and x = 22 reads column 1, red. The
    // second box starts at x = 40 and is 55 wide: its right corner covers 85 to 94, and offset 27
    // lies past the first 10-pixel copy of the edge.
    const Case cases[] = {
        {"top-left corner, left half", 1, 1, k_red},
        {"top-left corner, right half", 6, 1, k_green},
        {"top-right corner mirrors it: green on its left", 17, 1, k_green},
        {"and red on its right", 22, 1, k_red},
        {"bottom-left corner is the corner upside down", 1, 22, k_red},
        {"bottom edge is the top edge upside down", 12, 22, k_blue},
        {"bottom-right corner turned both ways", 22, 22, k_red},
        {"the middle", 12, 12, k_grey},
        {"left edge", 2, 12, k_white},
        {"stretched box: its right corner ends at the width", 40 + 50, 5, k_red},
        {"its top edge repeats", 40 + 27, 5, k_green},
        {"its middle", 40 + 27, 15, k_blue},
        {"nothing past the box", 40 + 56, 15, (Rgb3{0, 0, 0})},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.what;
}

// A box its owner grows by setting its size (a tooltip that fits its text,
// a pager as wide as its pages), with or without wiping its canvas, is
// drawn at the new size by the next frame.
TEST(WidgetsRender, ANineSliceBoxResizedByItsSizeIsDrawnAgainAtIt) {
    BoxKit kit;
    auto& logs = kit.logs;
    auto& factory = kit.factory;
    const auto add = [&kit](const std::string& name, const RgbaImage& img) { kit.add(name, img); };
    add("panel", painted(30, 30, [](int x, int y) {
            const bool mx = x >= 10 && x < 20, my = y >= 10 && y < 20;
            return mx && my ? k_blue : (mx || my) ? k_green : k_red;
        }));
    // These slices are as large as the panel's cuts and coloured alike, so one set of expected
    // pixels serves both kinds of box.
    add("frame_lt", painted(10, 10, [](int, int) { return k_red; }));
    add("frame_ct", painted(10, 10, [](int, int) { return k_green; }));
    add("frame_lc", painted(10, 10, [](int, int) { return k_green; }));
    add("frame_cc", painted(10, 10, [](int, int) { return k_blue; }));
    struct Case {
        const char* what;
        const char* box;
        bool wipe;
    };
    const Case cases[] = {
        {"a box cut from one image, its canvas wiped", R"({ class = "GG59View", id = "box", image_name = "panel", size = v(30, 30), slice_rect = r(10, 10, 10, 10) })", true},
        {"a box cut from one image, its size alone set", R"({ class = "GG59View", id = "box", image_name = "panel", size = v(30, 30), slice_rect = r(10, 10, 10, 10) })", false},
        {"a box of slice images, its canvas wiped", R"({ class = "GG9SlicesView", id = "box", slices_prefix = "frame", size = v(30, 30) })", true},
        {"a box of slice images, its size alone set", R"({ class = "GG9SlicesView", id = "box", slices_prefix = "frame", size = v(30, 30) })", false},
    };
    for (const Case& c : cases) {
        ZuiDb db(logs);
        db.add_text("scene", std::string("return { size = v(120, 60), children = { ") + c.box + " } }");
        auto win = factory.new_from_table_as<ZWindow>(**db.get_table("scene"), "ZWindow");
        // A failed ASSERT ends the whole test, so the cases after it aren't run.
        ASSERT_NE(win, nullptr);
        ZView* box = win->ci("box");
        ASSERT_NE(box, nullptr);
        win->update(1.0 / 30);
        // This first draw is needed: it gives the box a chance to keep a picture at 30 x 30, which
        // the second frame must not show again.
        const auto was = kit.frame(*win);
        EXPECT_EQ(was(25, 25), k_red) << c.what << ": the box at its first size";
        EXPECT_EQ(was(50, 25), (Rgb3{0, 0, 0})) << c.what << ": nothing past its first size";
        box->size = {100, 50};
        if (c.wipe) box->set_canvas(std::nullopt);
        win->update(1.0 / 30);
        const auto at = kit.frame(*win);
        // At 100 x 50 the corner covers x 90 to 99 and y 40 to 49. The old corner pixel (25, 25)
        // now belongs to the middle.
        EXPECT_EQ(at(95, 45), k_red) << c.what << ": the bottom-right corner sits at the new size";
        EXPECT_EQ(at(50, 3), k_green) << c.what << ": the top edge runs along it";
        EXPECT_EQ(at(50, 25), k_blue) << c.what << ": the middle fills it";
        EXPECT_EQ(at(110, 25), (Rgb3{0, 0, 0})) << c.what << ": nothing past it";
        // Updating and drawing must leave the size as its owner set it, not return it to the
        // image's 30 x 30.
        EXPECT_EQ(box->size, (Vec2{100, 50})) << c.what;
    }
}

}  // namespace
}  // namespace zq
