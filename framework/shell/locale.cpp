/*
 * Turns text keys into the player's texts through one table per locale, and maps a device's
 * language setting to a listed locale. device_language_of splits the setting, find_fallback_locale
 * matches its parts, and startup_locale weighs the request, that match and the default. Loaded
 * tables sit in one map that load_locale, add_table and the lookups share; the default locale's
 * table joins it on first need. A lookup asks the current locale's table first and the default one
 * second.
 */
#include "framework/shell/locale.hpp"

#include <algorithm>
#include <cctype>

#include "framework/shell/features.hpp"

namespace zq {

namespace {

// Device region to locale, for Chinese devices that report no script.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> k_locale_by_region{{
    {"zh-CN", "zh-Hans"},
    {"zh-SG", "zh-Hans"},
    {"zh-HK", "zh-Hant"},
    {"zh-TW", "zh-Hant"},
}};

bool is_console(const BuildTarget& build) { return build.target == OV_CONSOLE; }

}  // namespace

std::optional<std::string_view> locale_display_name(std::string_view locale) {
    for (const auto& n : k_locale_names) {
        if (n.locale == locale) return n.name;
    }
    return std::nullopt;
}

std::optional<std::string> find_fallback_locale(std::optional<std::string_view> lang,
                                                std::optional<std::string_view> script,
                                                std::optional<std::string_view> region) {
    const std::string l(lang.value_or(""));
    // "zh" with "Hant" gives the listed name "zh-Hant". Without a script the result is "zh-",
    // which no list entry equals, so the search moves on.
    const std::string with_script = l + "-" + std::string(script.value_or(""));
    if (locale_display_name(with_script)) return with_script;
    if (locale_display_name(l)) return l;
    // An empty script is still a script: only a device that gave none at all
    // is judged by its region, and then by nothing else.
    if (lang && region && !script) {
        const std::string key = l + "-" + std::string(*region);
        for (const auto& [from, to] : k_locale_by_region) {
            if (from == key) return std::string(to);
        }
        // "zh" with "US" ends here with no result; the prefix search below would have answered
        // "zh-Hans".
        return std::nullopt;
    }
    for (std::string_view s : k_supported_locales) {
        // A plain prefix test in list order: "zh" with the unlisted script "Latn" takes "zh-Hans".
        // An empty language is a prefix of everything and takes "de".
        if (s.starts_with(l)) return std::string(s);
    }
    return std::nullopt;
}

DeviceLanguage device_language_of(std::string_view setting) {
    DeviceLanguage out;
    // find gives npos, the largest size, for a mark that is absent, so the minimum is the earlier
    // mark, or the whole setting when there is none.
    setting = setting.substr(0, std::min(setting.find('.'), setting.find('@')));
    bool first = true;
    while (!setting.empty()) {
        const std::size_t cut = setting.find_first_of("_-");
        std::string part(setting.substr(0, cut));
        // The npos case needs its own branch: npos + 1 wraps to 0, which would keep the same text
        // and loop forever.
        setting = cut == std::string_view::npos ? std::string_view{} : setting.substr(cut + 1);
        if (first) {
            for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out.lang = std::move(part);
            first = false;
        } else if (part.size() == 4 && !out.script && !out.region) {
            // Names are compared case by case, so "hANT" has to become "Hant" to match.
            for (std::size_t i = 0; i < part.size(); ++i) {
                const auto u = static_cast<unsigned char>(part[i]);
                part[i] = static_cast<char>(i == 0 ? std::toupper(u) : std::tolower(u));
            }
            out.script = std::move(part);
        } else if ((part.size() == 2 || part.size() == 3) && !out.region) {
            // Three characters admit number regions such as "419". Parts that fit neither a script
            // nor a region are dropped.
            for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.region = std::move(part);
        }
    }
    return out;
}

std::string startup_locale(std::optional<std::string_view> requested, const DeviceLanguage& device,
                           std::string_view default_locale) {
    if (requested && locale_display_name(*requested)) return std::string(*requested);
    // Without a language the search would take the first locale of the list;
    // a device that tells nothing gets the build's default instead.
    if (device.lang && !device.lang->empty()) {
        // Keeps an absent part apart from an empty one, which the region rule depends on. The
        // views point into `device` and last for this call.
        const auto opt = [](const std::optional<std::string>& s) {
            return s ? std::optional<std::string_view>(*s) : std::nullopt;
        };
        if (auto found = find_fallback_locale(opt(device.lang), opt(device.script), opt(device.region))) return *found;
    }
    return std::string(default_locale);
}

// The suffix goes by the platform, whereas the lookups ask for it by the target. A console target
// on another platform therefore gets the key unchanged.
std::string console_suffix(const BuildTarget& build, std::string_view key) {
    return std::string(key) +
           console_choice<std::string>(build, "", std::string("_XBOX"), std::string("_PS4"));
}

// m_current copies the member m_default, not the moved-from parameter, so m_default must stay
// declared before m_current.
Locale::Locale(std::filesystem::path folder, std::string default_locale, BuildTarget build)
    : m_folder(std::move(folder)), m_default(std::move(default_locale)), m_current(m_default), m_build(std::move(build)) {}

bool Locale::load_locale(std::string_view locale, std::string* error) {
    if (!locale_display_name(locale)) {
        if (error) *error = "unsupported locale " + std::string(locale);
        return false;
    }
    // A table put in by add_table counts as loaded and its file is not read. A failed read stores
    // nothing, so a later call tries again.
    if (!m_msgs.contains(locale)) {
        // A plain name of the list, so the path never leaves the folder.
        ShellTableRead r = read_shell_table(m_folder / (std::string(locale) + ".tbl"));
        if (!r.ok()) {
            if (error) *error = r.error;
            return false;
        }
        m_msgs.emplace(std::string(locale), r.table);
    }
    m_current = std::string(locale);
    return true;
}

void Locale::add_table(std::string_view locale, TablePtr texts) {
    // A null table is stored as an empty one, so a locale in the map always has a table to ask.
    m_msgs.insert_or_assign(std::string(locale), texts ? std::move(texts) : Table::make());
}

const Table* Locale::default_table() const {
    if (!m_msgs.contains(m_default) && !m_default_tried) {
        // Set before the read, so a missing file is tried once and not at each lookup. A table
        // that arrives later by add_table is still found, as the map is asked first.
        m_default_tried = true;
        if (locale_display_name(m_default)) {
            ShellTableRead r = read_shell_table(m_folder / (m_default + ".tbl"));
            if (r.ok()) m_msgs.emplace(m_default, r.table);
        }
    }
    return table_of(m_default);
}

const Table* Locale::table_of(std::string_view locale) const {
    const auto it = m_msgs.find(locale);
    return it == m_msgs.end() ? nullptr : it->second.get();
}

std::optional<std::string> Locale::find_in(const Table* table, std::string_view key) const {
    if (!table) return std::nullopt;
    if (is_console(m_build)) {
        // On "ps4" the key "PAD" tries "PAD_PS4" and then "PAD". A value that is not a string
        // counts as absent.
        if (const std::string* s = table->get(console_suffix(m_build, key)).if_string()) return *s;
    }
    if (const std::string* s = table->get(key).if_string()) return *s;
    return std::nullopt;
}

std::string Locale::text(std::string_view key, std::optional<std::string_view> fallback) {
    // A key the translation lacks shows the default locale's text rather
    // than a bare key.
    if (auto s = find_in(m_current == m_default ? default_table() : table_of(m_current), key)) return *s;
    if (m_current != m_default) {
        if (auto s = find_in(default_table(), key)) {
            warn_once(key, true);
            return *s;
        }
    }
    // A caller that brings its own text ends here, so the key is neither recorded nor warned of.
    if (fallback) return std::string(*fallback);
    if (m_log_missing) m_missing.emplace(key);
    warn_once(key, false);
    return std::string(key);
}

void Locale::warn_once(std::string_view key, bool found_in_default) {
    if (!m_log) return;
    // The id is like "fr|ONLY_EN", so the same key can be told again under another locale.
    std::string id = m_current + "|" + std::string(key);
    if (m_warned.contains(id)) return;
    m_warned.insert(std::move(id));
    if (found_in_default)
        m_log->warning("locale %s has no text for %s; the %s text shows", m_current, std::string(key), m_default);
    else
        m_log->warning("no text for %s in locale %s or %s; the key shows", std::string(key), m_current, m_default);
}

bool Locale::exists(std::string_view key) const {
    const auto has = [&](const Table* t) {
        if (!t) return false;
        const std::string k = is_console(m_build) ? console_suffix(m_build, key) : std::string(key);
        return t->get(k).is_string();
    };
    return has(m_current == m_default ? default_table() : table_of(m_current)) ||
           (m_current != m_default && has(default_table()));
}

std::function<std::string(std::string_view)> Locale::lookup() {
    // Holds `this` and asks at call time, so a later change of locale shows at once.
    return [this](std::string_view key) { return text(key); };
}

}  // namespace zq
