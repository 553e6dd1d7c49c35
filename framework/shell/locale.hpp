#pragma once
// The texts shown to the player, by key and locale. Every screen, view, data
// table and stage script turns a key into a text through one `Locale`; it
// also picks a supported locale from what a device reports. Not a global:
// the program owns one and hands its lookup to the store's services.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// The locales the game ships, in the order the fallback search walks them.
inline constexpr std::array<std::string_view, 10> k_supported_locales{
    "de", "en", "es", "fr", "ja", "ko", "pt", "ru", "zh-Hans", "zh-Hant",
};

/// A supported locale and its name in its own writing.
struct LocaleName {
    std::string_view locale;
    std::string_view name;
};
/// The display names; a locale is valid exactly when it is listed here.
inline constexpr std::array<LocaleName, 10> k_locale_names{{
    {"de", "Deutsch"},
    {"en", "English"},
    {"es", "Español"},
    {"fr", "Français"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"pt", "Português"},
    {"ru", "Русский"},
    {"zh-Hans", "中文 (简体)"},
    {"zh-Hant", "中文 (繁體)"},
}};

/// The display name of a locale; none for a locale the game does not ship.
std::optional<std::string_view> locale_display_name(std::string_view locale);

/// A supported locale for a device's language, script and region codes
/// (each may be absent); none when nothing fits.
std::optional<std::string> find_fallback_locale(std::optional<std::string_view> lang,
                                                std::optional<std::string_view> script,
                                                std::optional<std::string_view> region);

/// What a device reports of its language; every part may be missing.
struct DeviceLanguage {
    std::optional<std::string> lang, script, region;
};

/// The parts of a device's language setting: a POSIX locale name
/// ("fr_FR.UTF-8", "zh_TW", "sr_RS@latin") or a language tag ("zh-Hant-TW");
/// the codeset and modifier are dropped, the language is lower case.
DeviceLanguage device_language_of(std::string_view setting);

/// The locale a run starts in: a valid requested locale, else the device's
/// best fit, else `default_locale` (so a device without a language gets it).
std::string startup_locale(std::optional<std::string_view> requested, const DeviceLanguage& device,
                           std::string_view default_locale);

/// `key` with the console platform's suffix: "_XBOX", "_PS4" or nothing.
std::string console_suffix(const BuildTarget& build, std::string_view key);

/// One value per console platform: `ps4` on "ps4", `xbox` on "xbox" (each
/// when given), else `fallback`.
template <typename T>
T console_choice(const BuildTarget& build, T fallback, std::optional<T> xbox, std::optional<T> ps4) {
    if (build.platform == "ps4" && ps4) return *ps4;
    if (build.platform == "xbox" && xbox) return *xbox;
    return fallback;
}

/// Text tables by locale, the current locale and the lookup.
class Locale {
public:
    /// Reads the text tables from `folder` (`<locale>.tbl`); the default
    /// locale is the one keys fall back to.
    explicit Locale(std::filesystem::path folder, std::string default_locale = "en", BuildTarget build = {});

    /// Reads the locale's table (once; tables stay loaded) and makes it
    /// current. False, and nothing changes, for a locale that is not
    /// supported or whose table is missing or broken (`error` says why).
    bool load_locale(std::string_view locale, std::string* error = nullptr);
    /// Puts a table in place of a locale's file (tests, remote texts) without
    /// changing the current locale.
    void add_table(std::string_view locale, TablePtr texts);

    /// The current locale; the default one until a locale is loaded.
    const std::string& current() const { return m_current; }
    const std::string& default_locale() const { return m_default; }

    /// The text of `key`: from the current locale, else the default locale
    /// (its table read on first need), else `fallback` when given, else the
    /// key itself. On console targets a
    /// table's console variant of the key comes first.
    std::string text(std::string_view key, std::optional<std::string_view> fallback = std::nullopt);
    /// Whether `text` would find a text for `key` in a table; on consoles only
    /// the console variant counts.
    bool exists(std::string_view key) const;

    /// The value paired with the current locale (first match), else `fallback`.
    template <typename T>
    T sw(T fallback, std::initializer_list<std::pair<std::string_view, T>> pairs) const {
        for (const auto& [locale, value] : pairs) {
            if (locale == m_current) return value;
        }
        return fallback;
    }
    /// `zh` in Chinese, `ja` in Japanese, `ko` in Korean (each when given),
    /// else `fallback`: layout values that differ in those scripts.
    template <typename T>
    T cjk(T fallback, std::optional<T> zh, std::optional<T> ja = std::nullopt, std::optional<T> ko = std::nullopt) const {
        if ((m_current == "zh-Hans" || m_current == "zh-Hant") && zh) return *zh;
        if (m_current == "ja" && ja) return *ja;
        if (m_current == "ko" && ko) return *ko;
        return fallback;
    }

    /// Keys looked up without any text, recorded only while `log_missing` is on.
    const std::set<std::string, std::less<>>& missing_keys() const { return m_missing; }
    /// Turns the recording of missing keys on or off (the developer console's list).
    void set_log_missing(bool on) { m_log_missing = on; }

    /// Where the fallbacks are told: a key the current locale lacks (the
    /// default locale's text shows) and a key no table has (the key shows),
    /// each once per key.
    void set_logger(Logger log) { m_log.emplace(std::move(log)); }

    /// The lookup as the store's services take it; the Locale must outlive it.
    std::function<std::string(std::string_view)> lookup();

private:
    const Table* table_of(std::string_view locale) const;
    std::optional<std::string> find_in(const Table* table, std::string_view key) const;

    std::filesystem::path m_folder;
    std::string m_default;
    std::string m_current;
    BuildTarget m_build;
    // The default locale's table, read on first need: keys fall back to it
    // even when no locale could be loaded (a device language without texts).
    const Table* default_table() const;

    mutable std::map<std::string, TablePtr, std::less<>> m_msgs;
    mutable bool m_default_tried = false;
    std::set<std::string, std::less<>> m_missing;
    bool m_log_missing = false;
    std::optional<Logger> m_log;
    // Keys already warned of, by locale: a label drawn every frame warns once.
    std::set<std::string, std::less<>> m_warned;
    void warn_once(std::string_view key, bool found_in_default);
};

}  // namespace zq
