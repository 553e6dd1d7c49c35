#include "framework/shell/locale.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

TablePtr texts(std::initializer_list<std::pair<std::string_view, Value>> entries) {
    return Table::make_record(entries);
}

TEST(FallbackLocale, DeviceLanguageScriptAndRegionPickASupportedLocale) {
    using O = std::optional<std::string_view>;
    struct Case {
        O lang, script, region;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"zh", "Hant", {}, "zh-Hant"},
        {"zh", {}, "TW", "zh-Hant"},
        {"zh", {}, "SG", "zh-Hans"},
        {"zh", {}, "US", std::nullopt},  // a region without a match ends the search
        {"zh", "", {}, "zh-Hans"},       // an empty script is a script: first locale starting "zh"
        {"pt", "", "BR", "pt"},
        {"fr", {}, "CA", "fr"},
        {"nl", {}, {}, std::nullopt},
        {{}, {}, {}, "de"},  // no language: every locale matches, the first wins
        {"zh", "Latn", {}, "zh-Hans"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_fallback_locale(c.lang, c.script, c.region), c.want)
            << c.lang.value_or("-") << "/" << c.script.value_or("-") << "/" << c.region.value_or("-");
    }
}

TEST(FallbackLocale, StartupLocaleIsTheDefaultWithoutADeviceLanguage) {
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{}, "en"), "en");
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{std::string(""), {}, {}}, "en"), "en");
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{std::string("nl"), {}, {}}, "en"), "en");
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{std::string("zh"), {}, std::string("HK")}, "en"), "zh-Hant");
    EXPECT_EQ(startup_locale("ko", DeviceLanguage{std::string("fr"), {}, {}}, "en"), "ko");
    EXPECT_EQ(startup_locale("xx", DeviceLanguage{std::string("fr"), {}, {}}, "en"), "fr");
    EXPECT_EQ(locale_display_name("zh-Hant"), "中文 (繁體)");
    EXPECT_FALSE(locale_display_name("zh"));
}

class LocaleLookup : public ::testing::Test {
protected:
    Locale make(BuildTarget build = {}) {
        Locale loc("data/locale", "en", std::move(build));
        loc.add_table("en", texts({{"HELLO", "Hello"}, {"ONLY_EN", "English only"}, {"PAD", "pad"},
                                   {"PAD_PS4", "pad ps4"}}));
        loc.add_table("fr", texts({{"HELLO", "Bonjour"}}));
        return loc;
    }
};

TEST_F(LocaleLookup, MissingKeysFallBackToEnglishThenToTheDefaultThenToTheKey) {
    Locale loc = make();
    EXPECT_EQ(loc.current(), "en");  // the default until a locale is loaded
    ASSERT_TRUE(loc.load_locale("fr"));
    EXPECT_EQ(loc.text("HELLO"), "Bonjour");
    EXPECT_EQ(loc.text("ONLY_EN"), "English only");
    EXPECT_EQ(loc.text("NOWHERE", "given"), "given");
    EXPECT_EQ(loc.text("NOWHERE"), "NOWHERE");
    EXPECT_TRUE(loc.exists("ONLY_EN"));
    EXPECT_FALSE(loc.exists("NOWHERE"));
    EXPECT_TRUE(loc.missing_keys().empty());  // recorded only while asked to
    loc.set_log_missing(true);
    loc.text("NOWHERE");
    loc.text("ALSO_NOWHERE", "given");
    EXPECT_EQ(loc.missing_keys(), (std::set<std::string, std::less<>>{"NOWHERE"}));
}

// A device language without a table of texts (a French desktop: the game
// ships English only) shows the English texts, not the keys.
TEST(LocaleFiles, ALocaleWithoutATableShowsTheDefaultLocalesTexts) {
    Locale loc("data/locale", "en");
    std::string why;
    EXPECT_FALSE(loc.load_locale("fr", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(loc.text("BUTTON_CANCEL"), "Cancel");
    EXPECT_TRUE(loc.exists("BUTTON_CANCEL"));
    Locale missing("/nonexistent", "en");
    EXPECT_EQ(missing.text("BUTTON_CANCEL"), "BUTTON_CANCEL") << "no table anywhere: the key itself";
}

TEST_F(LocaleLookup, ConsoleVariantsComeFirstAndAloneCountForExistence) {
    Locale ps4 = make(BuildTarget{"zq6", "console", "ps4", ""});
    EXPECT_EQ(ps4.text("PAD"), "pad ps4");
    EXPECT_TRUE(ps4.exists("PAD"));
    EXPECT_EQ(ps4.text("HELLO"), "Hello");
    EXPECT_FALSE(ps4.exists("HELLO"));
    Locale phone = make(BuildTarget{"zq6", "phone", "android", ""});
    EXPECT_EQ(phone.text("PAD"), "pad");
    EXPECT_EQ(console_suffix(BuildTarget{"zq6", "console", "xbox", ""}, "K"), "K_XBOX");
    EXPECT_EQ(console_suffix(BuildTarget{"zq6", "desktop", "linux", ""}, "K"), "K");
    const BuildTarget xbox{"zq6", "console", "xbox", ""};
    EXPECT_EQ(console_choice<int>(xbox, 1, 2, 3), 2);
    EXPECT_EQ(console_choice<int>(xbox, 1, std::nullopt, 3), 1);
}

TEST_F(LocaleLookup, ChoicesByLocaleTakeTheFirstMatchingPair) {
    Locale loc = make();
    loc.add_table("de", texts({}));
    loc.add_table("ja", texts({}));
    const auto pick = [&] { return loc.sw<std::string>("x", {{"fr", "y"}, {"de", "z"}, {"fr", "late"}}); };
    EXPECT_EQ(pick(), "x");
    ASSERT_TRUE(loc.load_locale("fr"));
    EXPECT_EQ(pick(), "y");
    ASSERT_TRUE(loc.load_locale("de"));
    EXPECT_EQ(pick(), "z");
    ASSERT_TRUE(loc.load_locale("ja"));
    EXPECT_EQ(loc.cjk<int>(1, 2, 3, 4), 3);
    loc.add_table("zh-Hans", texts({}));
    ASSERT_TRUE(loc.load_locale("zh-Hans"));
    EXPECT_EQ(loc.cjk<int>(1, std::nullopt, 3, 4), 1);  // no Chinese value: the default
    EXPECT_EQ(loc.cjk<int>(1, 2), 2);
}

TEST(LocaleFiles, LoadsTheGamesEnglishTextsAndRefusesWhatItCannotLoad) {
    Locale loc("data/locale");
    std::string error;
    ASSERT_TRUE(loc.load_locale("en", &error)) << error;
    EXPECT_EQ(loc.text("BUTTON_OK"), "OK");
    EXPECT_TRUE(loc.exists("LEVEL_SELECT_MODE_LIFE_RULES"));
    // Unsupported names never become paths; a supported one without a file fails whole.
    EXPECT_FALSE(loc.load_locale("../features", &error));
    EXPECT_FALSE(loc.load_locale("ru", &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(loc.current(), "en");
    const auto lookup = loc.lookup();
    EXPECT_EQ(lookup("BUTTON_BACK"), "Back");
}

TEST(LocaleFiles, EveryEnglishEntryIsATextUnderANameKey) {
    const ReadResult r = read_notation(
        [] {
            std::ifstream in("data/locale/en.tbl");
            std::ostringstream s;
            s << in.rdbuf();
            return s.str();
        }(),
        NotationMode::data);
    ASSERT_TRUE(r.ok()) << r.error->message;
    const Table& t = *r.value.as_table();
    EXPECT_EQ(t.length(), 0u);
    EXPECT_GT(t.size(), 50u);
    for (const auto& [key, v] : t.keyed()) {
        ASSERT_TRUE(key.is_string());
        EXPECT_TRUE(v.is_string() && !v.as_string().empty()) << key.string();
    }
}

}  // namespace
}  // namespace zq
