// The language list over a menu screen, on the game's own layout and text
// tables: ten toggles in the shipped order with the current language on, a
// click shows the screen in that language and keeps it in the settings the
// next start reads; an unknown saved code starts in English.
#include "game/menus/language_popup.hpp"

#include <gtest/gtest.h>

#include "framework/shell/features.hpp"
#include "framework/shell/locale.hpp"
#include "framework/shell/start_params.hpp"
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
