#include "framework/platform/sdl_font.hpp"

#include <gtest/gtest.h>

#include "framework/platform/sdl_context.hpp"

namespace zq {
namespace {

TEST(TtfFonts, TheDefaultRolesOpenOnTheSystemFacesAndMeasure) {
    SdlContext sdl;
    LogHub hub{LogOptions{LogLevel::info, false}};
    TtfFontLoader loader;
    FontDb db(hub, loader, system_font_folders());
    db.add_default_roles();
    const LoadedFont body = db.get("body", 16);
    EXPECT_EQ(dynamic_cast<const FixedFont*>(body.font.get()), nullptr) << "DejaVuSans was not found";
    EXPECT_GT(body.font->height(), 12);
    EXPECT_GT(body.font->descent(), 0);
    EXPECT_LT(body.font->text_width("iiii"), body.font->text_width("WWWW"));
    const RgbaImage img = body.font->render("Hi");
    EXPECT_GT(img.w, 8);
    int ink = 0;
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) ink += img.pixels[i] > 128;
    EXPECT_GT(ink, 10);
    const WrappedText w = wrap_text(*body.font, "a few words that wrap", 60);
    EXPECT_GT(w.lines.size(), 2u);
    EXPECT_LE(w.width, 60);
}

}  // namespace
}  // namespace zq
