/*
 * Runs the font database against a loader that opens nothing real and writes down each request, so
 * the tests can compare which file, face, size and style were asked for as well as what the
 * returned font measures. Each font test gets its own folder of dummy files, and the game's role
 * table is read from the data folder. The last test stands apart and checks which addresses
 * url_openable lets through.
 */
#include "framework/engine/font_db.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/engine/platform_services.hpp"

namespace zq {
namespace {

// Opens every file as a fixed font and remembers what was asked; with
// `whole_sizes` it makes only whole sizes, as SDL_ttf does.
class RecordingLoader final : public FontLoader {
public:
    // The request is recorded as "DejaVuSans.ttf@28/2", that is file, size and style number. It is
    // written down before the refusal, so a test can tell a refused file from one that was never
    // asked for.
    std::shared_ptr<Font> open(const std::filesystem::path& file, double size, FontStyle style) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "@%g/%d", size, static_cast<int>(style));
        opened.push_back(file.filename().string() + buf);
        if (file.filename() == "refuses.ttf") return nullptr;
        // The height equals the size, so a test can read a font's size from height(); each
        // character is half the size wide.
        return std::make_shared<FixedFont>(size / 2, size, size * 0.8);
    }
    std::shared_ptr<Font> open_face(const std::filesystem::path& file, long index, double size,
                                    FontStyle style) override {
        auto font = open(file, size, style);
        std::string& name = opened.back();
        // Both inserts go right after the file name, the second in front of the first:
        // "a.ttc@28/0" becomes "a.ttc1@28/0" and then "a.ttc#1@28/0".
        const std::size_t end = file.filename().string().size();
        name.insert(end, std::to_string(index));
        name.insert(end, 1, '#');
        return font;
    }
    double made_size(double size) const override { return whole_sizes ? std::round(size) : size; }
    std::vector<std::string> opened;
    bool whole_sizes = false;
};

// The game's role table, as the data holds it.
FontRoleTable game_roles() {
    // The path is relative, so the tests have to run from the folder that holds "data". Without
    // the file the check below fails, and an empty table is returned so that the test can go on.
    std::ifstream in("data/font_subst.tbl");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto t = FontRoleTable::read(text.str(), &error);
    EXPECT_TRUE(t) << error;
    return t ? std::move(*t) : FontRoleTable{};
}

class FontDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder, so tests running side by side do not delete each
        // other's files.
        dir = std::filesystem::temp_directory_path() /
              ("zq_font_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
        for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSerif-Bold.ttf",
                              "wqy-microhei.ttc", "NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc",
                              "refuses.ttf"}) {
            // Any content will do: the database only asks whether the file exists, and the loader
            // above never reads it.
            std::ofstream(dir / f) << "x";
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    LogHub hub{LogOptions{LogLevel::info, false}};
    RecordingLoader loader;
};

TEST_F(FontDbTest, RolesResolveThroughTheTableToAFamilyAndItsFacePerLocale) {
    // The first folder does not exist, which checks that the search passes over it and goes on to
    // the next.
    FontDb db(hub, loader, {dir / "none", dir});
    db.set_role_table(game_roles());
    db.add_default_roles();
    struct Case {
        const char* locale;
        const char* role;
        double size;
        const char* family;
        const char* opened;  // what the loader is asked for; "" when it was opened before
        double made;         // the size the font measures at
    };
    // The rows share one database and depend on their order. The repeated "numbers_bold" row opens
    // nothing because the row before it did, and "locales_list" at 28 reuses the Korean face that
    // the "ko" row opened at 28. At 24 the same face is a new size and is opened again.
    // "numbers_bold" shows the role's factor: 20 * 0.97 = 19.4.
    const Case cases[] = {
        {"en", "fla_body2", 28, "Comic Book Italic", "DejaVuSans.ttf@28/2", 28},
        {"ru", "fla_body2", 28, "GroboldovPoulos", "DejaVuSans-Bold.ttf@28/0", 28},
        {"en", "numbers_bold", 20, "GroboldovPoulos", "DejaVuSans-Bold.ttf@19.4/0", 19.4},
        {"en", "numbers_bold", 20, "GroboldovPoulos", "", 19.4},  // cached
        {"en", "fla_h", 17.5, "ObelixPro", "DejaVuSerif-Bold.ttf@17.5/0", 17.5},
        {"en", "DroidSansMono", 12, "DroidSansMono", "DejaVuSansMono.ttf@12/0", 12},  // a family, no role
        {"en", "no_such_role", 10, "no_such_role", "DejaVuSans.ttf@10/0", 10},
        // Each CJK locale draws every family on the collection's face of its script.
        {"ja", "fla_body2", 28, "Comic Book Italic", "NotoSansCJK-Regular.ttc@28/0", 28},
        {"zh-Hans", "numbers_bold", 20, "GroboldovPoulos", "NotoSansCJK-Bold.ttc#2@19.4/0", 19.4},
        {"zh-Hant", "fla_body2", 28, "Comic Book Italic", "NotoSansCJK-Regular.ttc#3@28/0", 28},
        {"ko", "fla_body2", 28, "Comic Book Italic", "NotoSansCJK-Regular.ttc#1@28/0", 28},
        // The language list names every script in every locale: on the Korean face.
        {"en", "locales_list", 28, "NotoSansCJKkr-Regular", "", 28},
        {"fr", "locales_list", 24, "NotoSansCJKkr-Regular", "NotoSansCJK-Regular.ttc#1@24/0", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.role);
        // Cleared for each row, so the list holds only what this request made the loader open.
        loader.opened.clear();
        db.set_locale(c.locale);
        const LoadedFont f = db.get(c.role, c.size);
        EXPECT_EQ(f.family, c.family);
        EXPECT_DOUBLE_EQ(f.size, c.made);
        EXPECT_DOUBLE_EQ(f.font->height(), c.made);
        EXPECT_EQ(loader.opened, std::string(c.opened).empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{c.opened});
    }
    db.set_locale("en");
    EXPECT_DOUBLE_EQ(db.get("fla_body2", 28).adjust.shift("top"), 8.4);
    db.set_locale("ru");
    // The same role and size shift differently per locale: 8.4 pixels in "en", 2.24 in "ru".
    EXPECT_NEAR(db.get("fla_body2", 28).adjust.shift("top"), 2.24, 1e-12);
    EXPECT_DOUBLE_EQ(db.get("numbers_bold", 20).adjust.shift("middle"), -1.5);

    // A machine without the collection draws the CJK scripts with WenQuanYi.
    std::filesystem::remove(dir / "NotoSansCJK-Regular.ttc");
    std::filesystem::remove(dir / "NotoSansCJK-Bold.ttc");
    // A new database starts with empty caches, so the request below has to search the folders
    // again.
    FontDb bare(hub, loader, {dir});
    bare.set_role_table(game_roles());
    bare.add_default_roles();
    bare.set_locale("ja");
    loader.opened.clear();
    bare.get("body", 20);
    // The entry has no "#" because an alternate file is opened through open(), which takes no face
    // index.
    EXPECT_EQ(loader.opened, std::vector<std::string>{"wqy-microhei.ttc@20/0"});
}

TEST_F(FontDbTest, AWholeSizeBackendRoundsButTheFontMeasuresAtTheSizeAsked) {
    loader.whole_sizes = true;
    FontDb db(hub, loader, {dir});
    db.set_role_table(game_roles());
    db.add_default_roles();
    // The role's factor is applied before rounding: 20 * 0.97 = 19.4, and the loader makes 19.
    const LoadedFont bold = db.get("numbers_bold", 20);  // 19.4, made at 19
    const LoadedFont body = db.get("fla_h2", 19.2);      // 19.2, the same face at 19
    EXPECT_EQ(loader.opened, std::vector<std::string>{"DejaVuSans-Bold.ttf@19/0"}) << "one face per made size";
    EXPECT_DOUBLE_EQ(bold.size, 19.4);
    EXPECT_DOUBLE_EQ(bold.font->height(), 19.4);
    // Four characters of 9.5 are 38 wide at the made size, and scaled by 19.4 / 19 they are 38.8.
    EXPECT_DOUBLE_EQ(bold.font->text_width("abcd"), 4 * 19.0 / 2 * 19.4 / 19);
    EXPECT_DOUBLE_EQ(body.font->height(), 19.2);
    // "aaaa" is 38.8 wide at 19.4 and would be 38 at the made size.
    EXPECT_EQ(wrap_text(*bold.font, "aaaa", 38.5).lines.size(), 2u) << "wrapping measures with the fraction";
    // The same pointer comes back, so a repeated request reuses the measuring wrapper instead of
    // building another.
    EXPECT_EQ(db.get("numbers_bold", 20).font, bold.font);
}

TEST_F(FontDbTest, AFaceThatCannotBeOpenedFallsBackToFixedMetrics) {
    // No role table is set, so "hud" and "title" are taken as family names and the size stays 20.5
    // without a factor.
    FontDb db(hub, loader, {dir});
    db.set_family("hud", FontFace{"refuses.ttf"});
    // This file is in no folder and the face names no alternate, so the loader is not called and
    // the fixed font steps in directly.
    db.set_family("title", FontFace{"not_installed.ttf"});
    for (const char* role : {"hud", "title"}) {
        const LoadedFont f = db.get(role, 20.5);
        ASSERT_NE(f.font, nullptr) << role;
        // The fixed font is half the size wide per character, so "abc" measures 3 * 10.25 = 30.75.
        EXPECT_GT(f.font->text_width("abc"), 0) << role;
        EXPECT_DOUBLE_EQ(f.size, 20.5) << role;
    }
    EXPECT_EQ(loader.opened, (std::vector<std::string>{"refuses.ttf@20.5/0"})) << "a missing file is never opened";
}

TEST_F(FontDbTest, TheRoleTableIsReadFromItsFileOrRefusedWithALog) {
    std::ofstream(dir / "roles.tbl") << "return {global = {{\"hud\", \"DroidSansMono\", {size = 0.5}}}}";
    std::ofstream(dir / "bad.tbl") << "return {global = 3}";
    FontDb db(hub, loader, {dir});
    db.add_default_roles();
    // Both failures must leave the database without a table, which the "hud" lookup after them
    // shows.
    EXPECT_FALSE(db.load_role_table(dir / "bad.tbl"));
    EXPECT_FALSE(db.load_role_table(dir / "missing.tbl"));
    EXPECT_EQ(db.get("hud", 20).family, "hud") << "no table yet: the name is a family";
    ASSERT_TRUE(db.load_role_table(dir / "roles.tbl"));
    // The earlier "hud" answer does not get in the way: the cache key is made from the face and
    // the final size, and both are different now, DejaVuSansMono at 20 * 0.5 = 10.
    const LoadedFont f = db.get("hud", 20);
    EXPECT_EQ(f.family, "DroidSansMono");
    EXPECT_DOUBLE_EQ(f.size, 10);
}

TEST(UrlPolicy, OnlyPlainHttpAndHttpsAddressesReachTheBrowser) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.org/page?a=1&b=2", true},
        {"HTTP://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://-oProxyCommand=x", false},
        {"https://example.org/a b", false},
        {"https://example.org/\"; rm -rf ~", false},
        {"https://example.org/\n", false},
        {"ftp://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_openable(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace zq
