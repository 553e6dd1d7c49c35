// The language list over a menu screen, on the game's own layout: ten
// toggles in the shipped order with the current language on, a click makes
// a language current and keeps it in the settings the next start reads; an
// unknown saved code starts in English.
#include "game/menus/language_popup.hpp"

#include <gtest/gtest.h>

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

TEST(LanguagePopup, AChoiceIsCurrentAndSurvivesTheNextStart) {
    const auto folder = std::filesystem::temp_directory_path() / ("zq_language_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    {
        MenuPlay p(MenuPlayOptions{.saves = folder});
        p.locale.add_table("de", Table::make_record({{"ROOM_COMING_BACK", "ZURÜCK"}}));
        std::vector<std::string> applied;
        p.services.set_locale = [&](const std::string& code) {
            applied.push_back(code);
            p.locale.load_locale(code);
        };
        p.open<ListScreen>();
        p.click_view("button_room_back");
        ASSERT_TRUE(p.shown("toggle_language_item_10"));
        EXPECT_EQ(label_of(p, 1), "Deutsch");
        EXPECT_EQ(label_of(p, 2), "English");
        EXPECT_EQ(label_of(p, 10), "中文 (繁體)");
        EXPECT_EQ(toggles_on(p), std::vector<std::string>{"toggle_language_item_2"});
        // Keys reach the toggles too: the focus starts in the list.
        p.key("down");
        EXPECT_TRUE(p.focused().starts_with("toggle_language_item_") || p.focused() == "button_close_popup")
            << p.focused();

        p.click_view("toggle_language_item_1");
        EXPECT_EQ(applied, std::vector<std::string>{"de"});
        EXPECT_EQ(p.locale.current(), "de");
        p.frames(1);
        // The screen is built again in the new language; the list went with the old one.
        EXPECT_FALSE(p.view("toggle_language_item_1"));
        auto* back = dynamic_cast<ZLabel*>(p.view("label_room_back"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->text, "ZURÜCK");
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
    {
        MenuPlay next(MenuPlayOptions{.saves = folder});
        EXPECT_EQ(next.storage->load_settings()->get("locale"), Value("de"));
    }
    std::filesystem::remove_all(folder);
}

TEST(LanguagePopup, ALanguageWithoutTextsLeavesTheCurrentOneAndTheSettings) {
    MenuPlay p;
    p.open<ListScreen>();
    p.click_view("button_room_back");
    p.click_view("toggle_language_item_5");  // no ja texts ship yet
    EXPECT_EQ(p.locale.current(), "en");
    EXPECT_EQ(toggles_on(p), std::vector<std::string>{"toggle_language_item_2"});
    EXPECT_FALSE(p.storage->load_settings()->has("locale"));
    p.click_view("button_close_popup");
    EXPECT_FALSE(p.view("toggle_language_item_1"));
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
