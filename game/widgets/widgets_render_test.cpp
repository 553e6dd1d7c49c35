#include <gtest/gtest.h>

#include <filesystem>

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
    images.add("button_0001", button);
    UiEnv env;
    env.logs = &logs;
    env.fonts = &fonts;
    env.images = &images;
    env.renderer = r.get();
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
    r->clear({0, 0, 0, 255});
    win->draw_root(*r);
    const std::optional<RgbaImage> px = r->read_pixels();
    ASSERT_TRUE(px.has_value());
    const auto out = std::filesystem::temp_directory_path() / "zq_widgets_render.png";
    std::string error;
    EXPECT_TRUE(save_png(*px, out.string(), &error)) << error;
    std::cout << "rendered layout: " << out.string() << "\n";

    auto rgb = [&](int x, int y) {
        const std::uint8_t* p = px->at(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto count = [&](int x0, int y0, int x1, int y1, auto&& pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += pred(rgb(x, y));
        }
        return n;
    };
    EXPECT_EQ(rgb(12, 12), (std::array<int, 3>{40, 90, 200})) << "the button's image at its corner";
    EXPECT_EQ(rgb(5, 5), (std::array<int, 3>{20, 20, 20})) << "the window's background";
    const int caption = count(10, 10, 110, 50, [](std::array<int, 3> c) { return c[0] > 180 && c[1] > 180; });
    EXPECT_GT(caption, 20) << "the pale caption on the blue button";
    const int red = count(130, 10, 230, 50, [](std::array<int, 3> c) { return c[0] > 150 && c[1] < 100 && c[2] < 100; });
    EXPECT_GT(red, 40) << "the label's red text";
    EXPECT_EQ(count(0, 60, 240, 120, [](std::array<int, 3> c) { return c != std::array<int, 3>{20, 20, 20}; }), 0)
        << "nothing drawn below the two";
    auto* title = win->ci_as<GGLabel>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_LT(title->get_fitted_font_size(), 28) << "HELLO at 28 is wider than its 80 units, so it was fitted";
}

}  // namespace
}  // namespace zq
