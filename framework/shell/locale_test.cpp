/*
 * Checks the choice of a locale from device settings, the lookup with its fallbacks and console
 * variants, and the text tables on disk. The fixture's tests put small tables in memory, so they
 * need no files. The file tests read data/locale relative to the working directory and must run
 * where that path exists. The English table is the measure that the other offered languages are
 * held to.
 */
#include "framework/shell/locale.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework/shell/features.hpp"

#include "framework/core/notation.hpp"

namespace zq {
namespace {

TablePtr texts(std::initializer_list<std::pair<std::string_view, Value>> entries) {
    return Table::make_record(entries);
}

// A text folder holding only the game's English table: a language the game
// would ship but whose table is missing.
std::filesystem::path english_only_folder() {
    // The folder bears the running test's name, so tests that run side by side do not share it.
    // current_test_info is null outside a test, so call this only from a test body.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zq_locale_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir);
    // The folder stays after the run; without overwriting, the copy would throw on the next one.
    std::filesystem::copy_file("data/locale/en.tbl", dir / "en.tbl", std::filesystem::copy_options::overwrite_existing);
    return dir;
}

// What a desktop's language setting starts the game in.
TEST(FallbackLocale, ADesktopsLanguageSettingStartsTheGameInItsLocale) {
    // "FR_fr" checks the case folding, "es_419" a number region, and "nl_NL" a language outside
    // the list, which ends at the default. The empty setting yields no language at all.
    const std::pair<const char*, const char*> cases[] = {
        {"fr_FR.UTF-8", "fr"},      {"zh_TW.UTF-8", "zh-Hant"}, {"zh_CN.UTF-8", "zh-Hans"},
        {"zh_HK", "zh-Hant"},       {"zh_SG.GB2312", "zh-Hans"}, {"pt_BR.UTF-8", "pt"},
        {"de_AT@euro", "de"},       {"ja_JP.eucJP", "ja"},       {"ko_KR.UTF-8", "ko"},
        {"ru_RU.KOI8-R", "ru"},     {"es_419.UTF-8", "es"},      {"en_US.UTF-8", "en"},
        {"nl_NL.UTF-8", "en"},      {"zh-Hant-TW", "zh-Hant"},   {"zh-Hans", "zh-Hans"},
        {"FR_fr", "fr"},            {"", "en"},
    };
    for (const auto& [setting, want] : cases) {
        EXPECT_EQ(startup_locale(std::nullopt, device_language_of(setting), "en"), want) << setting;
    }
}

TEST(FallbackLocale, DeviceLanguageScriptAndRegionPickASupportedLocale) {
    using O = std::optional<std::string_view>;
    struct Case {
        // In the cases below {} is an absent part and "" a present but empty one. The search
        // treats them differently: only an absent script lets the region decide.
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
        // An absent part prints as "-", so a failure message tells it from an empty one.
        EXPECT_EQ(find_fallback_locale(c.lang, c.script, c.region), c.want)
            << c.lang.value_or("-") << "/" << c.script.value_or("-") << "/" << c.region.value_or("-");
    }
}

TEST(FallbackLocale, StartupLocaleIsTheDefaultWithoutADeviceLanguage) {
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{}, "en"), "en");
    // An empty language must count as none; passed on to the search it would match "de", the first
    // of the list.
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{std::string(""), {}, {}}, "en"), "en");
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{std::string("nl"), {}, {}}, "en"), "en");
    EXPECT_EQ(startup_locale(std::nullopt, DeviceLanguage{std::string("zh"), {}, std::string("HK")}, "en"), "zh-Hant");
    EXPECT_EQ(startup_locale("ko", DeviceLanguage{std::string("fr"), {}, {}}, "en"), "ko");
    // "xx" is not listed, so the request is dropped and the device's "fr" decides, whereas the
    // valid "ko" above wins over the device.
    EXPECT_EQ(startup_locale("xx", DeviceLanguage{std::string("fr"), {}, {}}, "en"), "fr");
    EXPECT_EQ(locale_display_name("zh-Hant"), "中文 (繁體)");
    // "zh" alone is no locale name, which is why Chinese needs a script, a region or the prefix
    // search.
    EXPECT_FALSE(locale_display_name("zh"));
}

class LocaleLookup : public ::testing::Test {
protected:
    // Both tables go in before any load, so load_locale finds them in the map and reads no file.
    // "fr" holds HELLO alone, which makes every other key exercise the fallback.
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
    // A miss with a fallback text is not recorded, so the set below holds one key although two
    // were missing.
    loc.text("ALSO_NOWHERE", "given");
    EXPECT_EQ(loc.missing_keys(), (std::set<std::string, std::less<>>{"NOWHERE"}));
}

// A device language without a table of texts (a French desktop: the game
// ships English only) shows the English texts, not the keys.
TEST(LocaleFiles, ALocaleWithoutATableShowsTheDefaultLocalesTexts) {
    Locale loc(english_only_folder(), "en");
    std::string why;
    // "fr" is a listed name, so this fails at the file and not at the name check. The current
    // locale stays "en", whose table the next lookup reads by itself.
    EXPECT_FALSE(loc.load_locale("fr", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(loc.text("BUTTON_CANCEL"), "Cancel");
    EXPECT_TRUE(loc.exists("BUTTON_CANCEL"));
    // Here the default's own file is missing too, so both lookups have no table to ask.
    Locale missing("/nonexistent", "en");
    EXPECT_EQ(missing.text("BUTTON_CANCEL"), "BUTTON_CANCEL") << "no table anywhere: the key itself";
}

// A key the translation lacks shows English and is told once, however
// often a frame draws it; a key no table has shows as itself, told once.
TEST_F(LocaleLookup, AFallbackIsToldOncePerKey) {
    LogHub hub{LogOptions{LogLevel::info, false}};
    auto sink = std::make_shared<CaptureSink>();
    hub.add_sink(sink);
    Locale loc = make();
    // The logger has to be in place before the lookups, since a fallback met without one is never
    // told.
    loc.set_logger(Logger(hub, "locale"));
    ASSERT_TRUE(loc.load_locale("fr"));
    // Twelve lookups leave two warnings: HELLO has a French text, GIVEN brings its own, and the
    // other two keys repeat.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(loc.text("HELLO"), "Bonjour");
        EXPECT_EQ(loc.text("ONLY_EN"), "English only");
        EXPECT_EQ(loc.text("NOWHERE"), "NOWHERE");
        EXPECT_EQ(loc.text("GIVEN", "given"), "given");
    }
    EXPECT_EQ(sink->texts(LogLevel::warning),
              (std::vector<std::string>{"locale fr has no text for ONLY_EN; the en text shows",
                                        "no text for NOWHERE in locale fr or en; the key shows"}));
}

TEST_F(LocaleLookup, ConsoleVariantsComeFirstAndAloneCountForExistence) {
    Locale ps4 = make(BuildTarget{"zq6", "console", "ps4", ""});
    EXPECT_EQ(ps4.text("PAD"), "pad ps4");
    EXPECT_TRUE(ps4.exists("PAD"));
    EXPECT_EQ(ps4.text("HELLO"), "Hello");
    // HELLO has no "_PS4" entry. text falls back to the plain key on a console, but exists does
    // not.
    EXPECT_FALSE(ps4.exists("HELLO"));
    Locale phone = make(BuildTarget{"zq6", "phone", "android", ""});
    EXPECT_EQ(phone.text("PAD"), "pad");
    EXPECT_EQ(console_suffix(BuildTarget{"zq6", "console", "xbox", ""}, "K"), "K_XBOX");
    EXPECT_EQ(console_suffix(BuildTarget{"zq6", "desktop", "linux", ""}, "K"), "K");
    const BuildTarget xbox{"zq6", "console", "xbox", ""};
    EXPECT_EQ(console_choice<int>(xbox, 1, 2, 3), 2);
    // An Xbox build without an Xbox value takes the fallback 1; the PS4 value 3 is not borrowed.
    EXPECT_EQ(console_choice<int>(xbox, 1, std::nullopt, 3), 1);
}

TEST_F(LocaleLookup, ChoicesByLocaleTakeTheFirstMatchingPair) {
    Locale loc = make();
    // Empty tables are enough: load_locale only needs an entry in the map to make the locale
    // current.
    loc.add_table("de", texts({}));
    loc.add_table("ja", texts({}));
    // Captures `loc` by reference, so each call sees the locale loaded last. The second "fr" pair
    // shows that the first match wins.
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
    // The Japanese and Korean values may be left out; they are then absent and only matter in
    // those locales.
    EXPECT_EQ(loc.cjk<int>(1, 2), 2);
}

TEST(LocaleFiles, LoadsTheGamesEnglishTextsAndRefusesWhatItCannotLoad) {
    Locale loc(english_only_folder());
    std::string error;
    ASSERT_TRUE(loc.load_locale("en", &error)) << error;
    EXPECT_EQ(loc.text("BUTTON_OK"), "OK");
    EXPECT_TRUE(loc.exists("LEVEL_SELECT_MODE_LIFE_RULES"));
    // Unsupported names never become paths; a supported one without a file fails whole.
    EXPECT_FALSE(loc.load_locale("../features", &error));
    EXPECT_FALSE(loc.load_locale("ru", &error));
    // Both refusals write to `error`, so this sees the one for "ru": the table reader's message,
    // passed on unchanged.
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    // The two failed loads must leave the earlier locale in force.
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
    // A lower bound, so that a nearly empty table cannot pass the loop below for want of entries.
    EXPECT_GT(t.size(), 50u);
    for (const auto& [key, v] : t.keyed()) {
        // Stops the test on a bad key, because the next check prints the key as a string.
        ASSERT_TRUE(key.is_string());
        EXPECT_TRUE(v.is_string() && !v.as_string().empty()) << key.string();
    }
}

// Each piece of a text that code fills in or lays out: format specifiers
// and line breaks, in order.
std::vector<std::string> placeholders(const std::string& text) {
    // "%%" comes first, so in "%%d" the escaped percent is one piece and the "d" plain text. "50%%
    // of %d" followed by a line break gives "%%", "%d" and the break. The pattern is static
    // because building a regex is costly and this runs for each text.
    static const std::regex k_piece(R"(%%|%[-+#0]*[0-9]*(\.[0-9]+)?[sdiufgxXc]|\n)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), k_piece); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// Every language the list offers has its table: it reads, holds every key
// of the English one, and keeps the English text's placeholders in order.
TEST(LocaleFiles, EveryOfferedLanguageHasEveryEnglishTextWithItsPlaceholders) {
    const ShellTableRead en = read_shell_table("data/locale/en.tbl");
    // Without the English table there is nothing to compare with, so the test ends here. A broken
    // table of another language is only reported and the loop goes on, so one run names them all.
    ASSERT_TRUE(en.ok()) << en.error;
    for (const LocaleName& name : k_locale_names) {
        if (name.locale == "en") continue;
        SCOPED_TRACE(std::string(name.locale));
        const ShellTableRead t = read_shell_table("data/locale/" + std::string(name.locale) + ".tbl");
        if (!t.ok()) {
            ADD_FAILURE() << t.error;
            continue;
        }
        std::vector<std::string> missing, mismatched;
        for (const auto& [key, v] : en.table->keyed()) {
            const std::string* translated = t.table->get(key.string()).if_string();
            // An empty translation counts as missing, because the lookup would accept it and show
            // nothing instead of falling back to English.
            if (!translated || translated->empty()) {
                missing.push_back(key.string());
            } else if (placeholders(*translated) != placeholders(v.as_string())) {
                // Order counts: "%d %s" against "%s %d" is a mismatch although the pieces are the
                // same, since arguments are filled in by position.
                mismatched.push_back(key.string());
            }
        }
        // The streamed part is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(missing.empty()) << missing.size() << " keys missing, the first " << missing.front();
        EXPECT_TRUE(mismatched.empty()) << mismatched.size() << " texts change their placeholders, the first "
                                        << mismatched.front();
        // The game's lookup reads the table as it reads English.
        Locale loc("data/locale");
        std::string why;
        EXPECT_TRUE(loc.load_locale(name.locale, &why)) << why;
    }
}

}  // namespace
}  // namespace zq
