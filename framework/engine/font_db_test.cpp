#include "framework/engine/font_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/engine/platform_services.hpp"

namespace zq {
namespace {

// Opens every file as a fixed font and remembers what was asked.
class RecordingLoader final : public FontLoader {
public:
    std::shared_ptr<Font> open(const std::filesystem::path& file, int pixels, FontStyle style) override {
        opened.push_back(file.filename().string() + "@" + std::to_string(pixels) + "/" +
                         std::to_string(static_cast<int>(style)));
        if (file.filename() == "refuses.ttf") return nullptr;
        return std::make_shared<FixedFont>(pixels / 2.0, pixels, pixels * 0.8);
    }
    std::vector<std::string> opened;
};

class FontDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zq_font_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
        for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "wqy-microhei.ttc",
                              "refuses.ttf"}) {
            std::ofstream(dir / f) << "x";
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    LogHub hub{LogOptions{LogLevel::info, false}};
    RecordingLoader loader;
};

TEST_F(FontDbTest, RolesPickTheirFacesPerLocaleAndAreOpenedOncePerSize) {
    FontDb db(hub, loader, {dir / "none", dir});
    db.add_default_roles();
    db.get("body", 17.6);
    db.get("body", 18.2);  // rounds to the same 18 pixels
    db.get("numbers_italic", 12);
    db.get("DroidSansMono", 12);
    db.get("no_such_role", 10);
    db.set_locale("ja");
    const LoadedFont ja = db.get("body", 18);
    db.set_locale("de");
    db.get("body", 18);
    EXPECT_EQ(loader.opened, (std::vector<std::string>{"DejaVuSans.ttf@18/0", "DejaVuSans-Bold.ttf@12/2",
                                                       "DejaVuSansMono.ttf@12/0", "DejaVuSans.ttf@10/0",
                                                       "wqy-microhei.ttc@18/0"}));
    EXPECT_EQ(ja.pixels, 18);
    EXPECT_EQ(db.open_count(), 5u);
}

TEST_F(FontDbTest, AFaceThatCannotBeOpenedFallsBackToFixedMetrics) {
    FontDb db(hub, loader, {dir});
    db.set_role("hud", FontFace{"refuses.ttf"});
    db.set_role("title", FontFace{"not_installed.ttf"});
    for (const char* role : {"hud", "title"}) {
        const LoadedFont f = db.get(role, 20);
        ASSERT_NE(f.font, nullptr) << role;
        EXPECT_GT(f.font->text_width("abc"), 0) << role;
        EXPECT_DOUBLE_EQ(f.adjust->size, 1) << role;
    }
    EXPECT_EQ(loader.opened, (std::vector<std::string>{"refuses.ttf@20/0"})) << "a missing file is never opened";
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
