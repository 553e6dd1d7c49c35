// The language list over a menu screen, on the game's own layout and text
// tables: ten toggles in the shipped order with the current language on, a
// click shows the screen in that language and keeps it in the settings the
// next start reads; an unknown saved code starts in English; drawn with
// the build's art, each language is a row under its name and only the
// current one is marked.
#include "game/menus/language_popup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/locale.hpp"
#include "framework/shell/start_params.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

class ListScreen final : public MenuScreen {
public:
    explicit ListScreen(MenuServices& s) : MenuScreen(s, "room_coming", "test") {}

protected:
    void built() override {
        on_click("button_room_back", [this] { open_language_popup(*this); });
    }
};

std::vector<std::string> toggles_on(MenuPlay& p) {
    std::vector<std::string> on;
    for (int i = 1; i <= 10; ++i) {
        auto* t = dynamic_cast<GG5ToggleButton*>(p.view("toggle_language_item_" + std::to_string(i)));
        if (t && t->value) on.push_back(t->id);
    }
    return on;
}

std::string label_of(MenuPlay& p, int i) {
    ZView* t = p.view("toggle_language_item_" + std::to_string(i));
    auto* label = t ? dynamic_cast<ZLabel*>(t->ci("label_locale")) : nullptr;
    return label ? label->text : "";
}

// The text of `key` in the game's own table of `locale`.
std::string table_text(std::string_view locale, const std::string& key) {
    const ShellTableRead r = read_shell_table("data/locale/" + std::string(locale) + ".tbl");
    const std::string* s = r.ok() ? r.table->get(key).if_string() : nullptr;
    return s ? *s : "";
}

// Every language of the list, chosen in turn from the list itself, shows
// the screen in that language from the game's own tables, is marked as the
// current one when the list opens again, and is the one the next start reads.
TEST(LanguagePopup, EveryChoiceShowsTheScreenInItsLanguageAndSurvivesTheNextStart) {
    const auto folder = std::filesystem::temp_directory_path() / ("zq_language_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    {
        MenuPlay p(MenuPlayOptions{.saves = folder});
        p.services.set_locale = [&](const std::string& code) { p.locale.load_locale(code); };
        p.open<ListScreen>();
        p.click_view("button_room_back");
        ASSERT_TRUE(p.shown("toggle_language_item_10"));
        for (int i = 1; i <= 10; ++i) EXPECT_EQ(label_of(p, i), k_locale_names[i - 1].name);
        EXPECT_EQ(toggles_on(p), std::vector<std::string>{"toggle_language_item_2"});
        // Keys reach the toggles too: the focus starts in the list.
        p.key("down");
        EXPECT_TRUE(p.focused().starts_with("toggle_language_item_") || p.focused() == "button_close_popup")
            << p.focused();
        // English last, so each choice is a change; then German to keep.
        for (int i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 2, 1}) {
            const std::string code(k_locale_names[i - 1].locale);
            SCOPED_TRACE(code);
            p.click_view("toggle_language_item_" + std::to_string(i));
            EXPECT_EQ(p.locale.current(), code);
            p.frames(1);
            // The screen is built again in the new language; the list went with the old one.
            EXPECT_FALSE(p.view("toggle_language_item_1"));
            auto* back = dynamic_cast<ZLabel*>(p.view("label_room_back"));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->text, table_text(code, "ROOM_COMING_BACK"));
            EXPECT_FALSE(back->text.empty());
            p.click_view("button_room_back");
            EXPECT_EQ(toggles_on(p), std::vector<std::string>{"toggle_language_item_" + std::to_string(i)});
        }
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
    {
        MenuPlay next(MenuPlayOptions{.saves = folder});
        EXPECT_EQ(next.storage->load_settings()->get("locale"), Value("de"));
    }
    std::filesystem::remove_all(folder);
}

// A language whose table cannot be read (a damaged install) leaves the
// current one and the settings, and says so.
// The mean difference per channel (0..255) between the `a` and `b` boxes
// (the same size) of a frame.
double mean_difference(const RgbaImage& img, PixelRect a, PixelRect b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < int(a.h); ++y) {
        for (int x = 0; x < int(a.w); ++x) {
            const std::uint8_t* p = img.at(int(a.x) + x, int(a.y) + y);
            const std::uint8_t* q = img.at(int(b.x) + x, int(b.y) + y);
            for (int c = 0; c < 3; ++c) sum += std::abs(int(p[c]) - int(q[c]));
            n += 3;
        }
    }
    return n ? sum / n : 0;
}

// Drawn with its names hidden: the row of a language not chosen is even
// along its length (no box drawn by its name), and the current language's
// row stands out from every other.
TEST(LanguagePopup, EachLanguageIsARowUnderItsNameAndOnlyTheCurrentOneIsMarked) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.renderer = r.get()});
    p.open<ListScreen>();
    p.click_view("button_room_back");
    p.frames(20);
    ASSERT_TRUE(p.shown("toggle_language_item_10"));
    ASSERT_EQ(toggles_on(p), std::vector<std::string>{"toggle_language_item_2"});
    std::vector<PixelRect> rows;
    for (int i = 1; i <= 10; ++i) {
        ZView* t = p.view("toggle_language_item_" + std::to_string(i));
        t->ci("label_locale")->hidden = true;
        const PixelRect b = t->screen_rect();
        // The row's inner part, clear of its ends.
        rows.push_back({std::round(b.x + b.w * 0.1), std::round(b.y + b.h * 0.2), std::round(b.w * 0.8),
                        std::round(b.h * 0.6)});
    }
    const RgbaImage frame = focus_kit::drawn(*p.root(), *r);
    const PixelRect& english = rows[1];
    for (int i = 0; i < 10; ++i) {
        if (i == 1) continue;
        SCOPED_TRACE("toggle_language_item_" + std::to_string(i + 1));
        // Its middle fifth against its first fifth: nothing sits in the middle.
        const PixelRect& row = rows[i];
        const double fifth = std::round(row.w / 5);
        const PixelRect first{row.x, row.y, fifth, row.h}, middle{row.x + 2 * fifth, row.y, fifth, row.h};
        EXPECT_LT(mean_difference(frame, first, middle), 12) << "something is drawn in the middle of the row";
        EXPECT_GT(mean_difference(frame, english, row), 20) << "the current language's row looks like this one";
    }
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

TEST(LanguagePopup, ALanguageWithoutTextsLeavesTheCurrentOneAndTheSettings) {
    const auto texts = std::filesystem::temp_directory_path() / ("zq_language_en_" + std::to_string(getpid()));
    std::filesystem::create_directories(texts);
    std::filesystem::copy_file("data/locale/en.tbl", texts / "en.tbl",
                               std::filesystem::copy_options::overwrite_existing);
    MenuPlay p;
    p.locale = Locale(texts, "en");
    p.open<ListScreen>();
    p.click_view("button_room_back");
    p.click_view("toggle_language_item_5");
    EXPECT_EQ(p.locale.current(), "en");
    EXPECT_EQ(toggles_on(p), std::vector<std::string>{"toggle_language_item_2"});
    EXPECT_FALSE(p.storage->load_settings()->has("locale"));
    EXPECT_EQ(p.lines(LogLevel::error).size(), 1u);
    p.click_view("button_close_popup");
    EXPECT_FALSE(p.view("toggle_language_item_1"));
    std::filesystem::remove_all(texts);
}

TEST(LanguagePopup, AnUnknownSavedCodeStartsInEnglish) {
    LogHub hub(LogOptions{.level = LogLevel::warning, .to_stderr = false});
    auto captured = std::make_shared<CaptureSink>();
    hub.add_sink(captured);
    StartPlatform platform;
    StartServices services;
    services.is_supported_locale = [](std::string_view code) { return locale_display_name(code).has_value(); };
    const StartParams start = make_start_params(Value(Table::make_record({{"locale", "xx"}})), {}, platform, services,
                                                Logger(hub, "main"));
    EXPECT_EQ(start.params->get("locale"), Value("en"));
    EXPECT_FALSE(captured->texts(LogLevel::error).empty());
}

}  // namespace
}  // namespace zq
