/*
 * Checks the window helpers against a fake window whose displays are plain data, so no real screen
 * takes part. The tests cover whether a resolution fits a display, which fullscreen and desktop
 * resolutions a display offers, and which texture size suits a screen height. They fill `displays`
 * or a row list, call a helper and compare its answer. A missing answer is an empty optional, so
 * "nothing known" is tested apart from a wrong size. The fixture captures log lines, and some
 * tests check the messages as well as the results.
 */
#include "framework/shell/window_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

// Displays with their desktops and fullscreen modes; nothing else is asked.
class FakeDisplays final : public Window {
public:
    struct Display {
        // Empty when the display's desktop mode is unknown, which the helpers must cope with.
        std::optional<DisplayMode> desktop;
        std::vector<DisplayMode> modes;
    };
    std::vector<Display> displays;

    int display_count() const override { return static_cast<int>(displays.size()); }
    // `at` throws for an index outside the list, so a helper that asks for a display beyond
    // `display_count` fails the test instead of reading past the vector.
    std::vector<DisplayMode> fullscreen_modes(int d) const override { return displays.at(d).modes; }
    std::optional<DisplayMode> desktop_mode(int d) const override { return displays.at(d).desktop; }
    PixelSize size() const override { return {}; }
    PixelSize drawable_size() const override { return {}; }
    void set_size(int, int) override {}
    bool set_fullscreen(FullscreenMode) override { return true; }
    FullscreenMode fullscreen() const override { return FullscreenMode::windowed; }
    void set_title(std::string_view) override {}
    void set_icon(const RgbaImage&) override {}
    void set_cursor(const RgbaImage&, int, int) override {}
    void minimize() override {}
    bool has_focus() const override { return true; }
};

struct WindowHelpersFixture : ::testing::Test {
    // Declared before `log`, which is built on it: members are initialised in the order of
    // declaration.
    LogHub hub{LogOptions{LogLevel::debug, false}};
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    Logger log{hub, "window_utils"};
    WindowHelpersFixture() { hub.add_sink(sink); }
    // True when some captured line equals the text in full; a line that merely contains it does
    // not count, and the level is not compared.
    bool logged(std::string_view text) const {
        return std::any_of(sink->records().begin(), sink->records().end(),
                           [&](const LogRecord& r) { return r.text == text; });
    }
};

TEST_F(WindowHelpersFixture, FitTestComparesWithDesktopsOrExactModes) {
    FakeDisplays one;
    one.displays = {{DisplayMode{1920, 1080, 60}, {{1280, 720, 60}, {1600, 900, 60}}}};
    struct Case {
        const char* what;
        // `Value` rather than a number, so that a case can pass text such as "1280" or "wide".
        Value w, h;
        bool fullscreen;
        const char* type;
        bool fits;
        Resolution largest;
    };
    // A windowed size is held against the desktop, so 1921 fails by one pixel. Exclusive
    // fullscreen needs an exact mode: 1500 x 900 is smaller than the listed 1600 x 900 and is
    // still refused. `largest` is the desktop in the first group and the largest listed mode in
    // the second, and it is reported even when the size does not fit.
    const Case cases[] = {
        {"windowed, same as the desktop", 1920, 1080, false, "", true, {1920, 1080}},
        {"windowed, one pixel too wide", 1921, 1080, false, "", false, {1920, 1080}},
        {"numeric text", "1280", "720", false, "", true, {1920, 1080}},
        {"desktop fullscreen is not exclusive", 1000, 700, true, "desktop", true, {1920, 1080}},
        {"exclusive, a listed mode", 1600, 900, true, "exclusive", true, {1600, 900}},
        {"exclusive, not listed", 1500, 900, true, "exclusive", false, {1600, 900}},
        {"not a number", "wide", 900, false, "", false, {1920, 1080}},
    };
    for (const Case& c : cases) {
        const FitAnswer a = resolution_fits_any_display(one, c.w, c.h, c.fullscreen, c.type);
        EXPECT_EQ(a.fits, c.fits) << c.what;
        EXPECT_EQ(a.largest, c.largest) << c.what;
    }
    FakeDisplays two;
    // 3000 x 1000 is too wide for the first display but fits the second, so one fitting display is
    // enough. The wider 3840 x 1080 counts as the largest although the other display is taller.
    two.displays = {{DisplayMode{2560, 1440, 60}, {}}, {DisplayMode{3840, 1080, 60}, {}}};
    const FitAnswer a = resolution_fits_any_display(two, 3000, 1000, false, "");
    EXPECT_TRUE(a.fits);
    EXPECT_EQ(a.largest, (Resolution{3840, 1080}));
    FakeDisplays none;
    EXPECT_FALSE(resolution_fits_any_display(none, 800, 600, false, "").largest);
    FakeDisplays no_modes;
    // A display that is present but knows neither a desktop nor a mode must give the same empty
    // `largest` as having no display at all.
    no_modes.displays = {{std::nullopt, {}}};
    const FitAnswer nothing = resolution_fits_any_display(no_modes, 800, 600, true, "exclusive");
    EXPECT_FALSE(nothing.fits);
    EXPECT_FALSE(nothing.largest);
}

TEST_F(WindowHelpersFixture, BestFullscreenAndDesktopResolutions) {
    FakeDisplays d;
    // Two modes share the width 1920, so the height has to decide: 1200 beats 1080. The second
    // display has no modes and a desktop of width 0.
    d.displays = {{DisplayMode{1920, 1080, 60}, {{1280, 720, 60}, {1920, 1080, 60}, {1920, 1200, 60}}},
                  {DisplayMode{0, 1080, 60}, {}}};
    EXPECT_EQ(get_best_fullscreen_resolution(d, 0, log), (Resolution{1920, 1200}));
    EXPECT_TRUE(logged("best resolution: 1920 x 1200"));
    EXPECT_FALSE(get_best_fullscreen_resolution(d, 1, log));
    EXPECT_TRUE(logged("could not list fullscreen resolutions"));
    // The desktop answer stays 1920 x 1080 although a taller fullscreen mode is listed; the mode
    // list plays no part in it.
    EXPECT_EQ(get_desktop_resolution(d, 0), (Resolution{1920, 1080}));
    // A desktop mode with a zero side counts as unknown, not as a resolution of 0 x 1080.
    EXPECT_FALSE(get_desktop_resolution(d, 1));
}

TEST_F(WindowHelpersFixture, TextureSizePicksTheLargestArtThatFitsInAnyListOrder) {
    const std::vector<TextureSizeRow> largest_first{
        {"4k", "uhd", 2000}, {"hd", "ipadhd", 1200}, {"sd", "ipad", 800}, {"none", "iphone", std::nullopt}};
    const std::vector<TextureSizeRow> smallest_first(largest_first.rbegin(), largest_first.rend());
    // Neither ascending nor descending, so a search that stops at the first or last matching row
    // would be caught.
    const std::vector<TextureSizeRow> mixed{largest_first[1], largest_first[3], largest_first[0], largest_first[2]};
    struct Case {
        std::optional<double> height;
        bool highdpi;
        const char* want;
    };
    // The row wanted is the one with the smallest threshold above the height. 700 is below 800 and
    // gives "ipad"; 800 is not below itself and moves on to 1200, "ipadhd". 2500 exceeds every
    // threshold and a missing height rules nothing out, so both get the largest art. High DPI
    // doubles the height: 500 is judged as 1000. The "iphone" row has no threshold and is not
    // picked.
    const Case cases[] = {
        {700, false, "ipad"},   {800, false, "ipadhd"}, {1000, false, "ipadhd"},
        {1500, false, "uhd"},   {2500, false, "uhd"},   {std::nullopt, false, "uhd"},
        {800, true, "uhd"},  // judged as 1600
        {500, true, "ipadhd"},
    };
    for (const auto* rows : {&largest_first, &smallest_first, &mixed}) {
        for (const Case& c : cases) {
            // No width is passed, so the height alone decides; a missing height is printed as -1
            // in a failure message.
            EXPECT_EQ(get_best_texture_size(std::nullopt, c.height, rows, c.highdpi, std::nullopt, log), c.want)
                << c.height.value_or(-1) << (c.highdpi ? " highdpi" : "") << " first row " << rows->front().size;
        }
        // The clamp lowers larger art only.
        EXPECT_EQ(get_best_texture_size(std::nullopt, 1500, rows, false, "ipadhd", log), "ipadhd");
        // Height 700 already picks "ipad", which is smaller than the clamp, so the clamp must not
        // raise it to "ipadhd".
        EXPECT_EQ(get_best_texture_size(std::nullopt, 700, rows, false, "ipadhd", log), "ipad");
    }
    EXPECT_TRUE(logged("clamping texture size to ipadhd"));
    EXPECT_FALSE(get_best_texture_size(1920, 1080, nullptr, false, std::nullopt, log));
    const std::vector<TextureSizeRow> unthresholded{{"a", "ipad", std::nullopt}};
    // Rows without a threshold leave nothing to choose from, and the answer is empty just as for a
    // null list.
    EXPECT_FALSE(get_best_texture_size(1920, 1080, &unthresholded, false, std::nullopt, log));
}

TEST_F(WindowHelpersFixture, TextureSizeRowsAreReadFromTheParameterTable) {
    // Of the four items two are usable: {"x"} has no size and 5 is not a table, so both are
    // skipped. {"sd", "ipad"} lacks only the threshold and is kept.
    const ReadResult r = read_notation(
        "return {{\"hd\", \"ipadhd\", 1200}, {\"x\"}, {\"sd\", \"ipad\"}, 5}", NotationMode::literal);
    ASSERT_TRUE(r.ok());
    const std::vector<TextureSizeRow> rows = texture_size_rows(r.value);
    // An assertion that ends the test, since the lines below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size, "ipadhd");
    EXPECT_EQ(rows[0].threshold, 1200);
    EXPECT_EQ(rows[1].threshold, std::nullopt);
}

}  // namespace
}  // namespace zq
