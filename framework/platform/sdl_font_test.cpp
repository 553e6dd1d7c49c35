/*
 * Checks the font loader against the faces installed on the system, so the results depend on those
 * fonts being there. The first test measures and draws with one role; the second draws sample
 * texts in each locale and collects what the missing-glyph callback reports.
 */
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
    // A FixedFont here means the database fell back because no real face opened, and the measures
    // below would say nothing about SDL_ttf.
    EXPECT_EQ(dynamic_cast<const FixedFont*>(body.font.get()), nullptr) << "DejaVuSans was not found";
    EXPECT_GT(body.font->height(), 12);
    EXPECT_GT(body.font->descent(), 0);
    EXPECT_LT(body.font->text_width("iiii"), body.font->text_width("WWWW"));
    const RgbaImage img = body.font->render("Hi");
    EXPECT_GT(img.w, 8);
    int ink = 0;
    // Starts at 3 and steps by 4 to read each pixel's alpha, counting those more than half opaque.
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) ink += img.pixels[i] > 128;
    EXPECT_GT(ink, 10);
    const WrappedText w = wrap_text(*body.font, "a few words that wrap", 60);
    EXPECT_GT(w.lines.size(), 2u);
    EXPECT_LE(w.width, 60);
}

// Every script is drawn by a face that has its glyphs: the roles the texts
// use in each locale, and the language list's names in any locale. A face
// without a glyph (DejaVu has no Han) is told once per code point.
TEST(TtfFonts, EveryLocalesRolesHaveTheGlyphsOfItsScript) {
    SdlContext sdl;
    LogHub hub{LogOptions{LogLevel::info, false}};
    std::vector<std::string> missing;
    TtfFontLoader loader;
    // Set before the database opens a face, since a face keeps the callback its loader had when it
    // was opened.
    loader.on_missing_glyph([&](const std::string& file, char32_t cp, std::string_view) {
        missing.push_back(file + " " + std::to_string(static_cast<unsigned>(cp)));
    });
    FontDb db(hub, loader, system_font_folders());
    // The path is relative, so the test must run from the folder that holds data/.
    ASSERT_TRUE(db.load_role_table("data/font_subst.tbl"));
    db.add_default_roles();
    const std::pair<const char*, const char*> samples[] = {
        {"fr", "Où êtes-vous ? Çà et là, œuvre"}, {"de", "Größe übernächste Äpfel"},
        {"ru", "Съешь же ещё этих булок"},       {"ja", "敵が来た！ステージをクリアしよう。"},
        {"ko", "다음 단계로 이동합니다"},          {"zh-Hans", "敌人来了，快跑。设置语言"},
        {"zh-Hant", "敵人來了，快跑。設定語言"},
    };
    for (const auto& [locale, text] : samples) {
        db.set_locale(locale);
        for (const char* role : {"body", "body_bold", "h", "button", "hud", "tooltip", "fla_h", "numbers"}) {
            db.get(role, 20).font->render(text);
            EXPECT_TRUE(missing.empty()) << locale << " " << role << ": " << missing.front();
            // Emptied so that one role's gaps are not blamed on the next.
            missing.clear();
        }
    }
    db.set_locale("en");
    db.get("locales_list", 20).font->render("Deutsch Русский 日本語 한국어 中文 (简体) 中文 (繁體) Português");
    EXPECT_TRUE(missing.empty()) << missing.front();

    const LoadedFont latin = db.get("body", 20);
    // Three drawings of one character in two calls must give a single report. 26085 is the code
    // point of 日, U+65E5.
    latin.font->render("日日");
    latin.font->render("日");
    EXPECT_EQ(missing, std::vector<std::string>{"DejaVuSans-Bold.ttf 26085"});
}

}  // namespace
}  // namespace zq
