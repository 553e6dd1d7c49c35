/*
 * Loads the feature table of a build and answers queries on it. Loading parses the file, walks the
 * tree in place to swap build setting records for their text or for nil, logs what stayed unset,
 * and then wraps that same table. Environment, file and chained sources all sit behind one lookup
 * closure, so the walk treats them alike. Remote patches write into the loaded table, so copies of
 * a Features that share its pointer see them too.
 */
#include "framework/shell/features.hpp"

#include <algorithm>
#include <cstdlib>

namespace zq {

ShellTableRead read_shell_table(const std::filesystem::path& file, NotationMode mode) {
    return read_table_file(file, mode);
}

BuildSettings BuildSettings::from_environment() {
    // The variable is looked up on each call, not when the settings are built. The name is copied
    // because getenv needs a terminated string, which a string_view does not promise.
    return BuildSettings([](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        // Copied at once, since a later change to the environment may invalidate the pointer.
        return std::string(v);
    });
}

BuildSettings BuildSettings::from_file(const std::filesystem::path& file, std::string* error) {
    // A missing file is no failure: `error` is left as it was.
    if (!std::filesystem::exists(file)) return BuildSettings();
    // Literal mode: a settings file holds texts, never expressions.
    ShellTableRead r = read_shell_table(file, NotationMode::literal);
    if (!r.ok()) {
        if (error) *error = r.error;
        return BuildSettings();
    }
    TablePtr t = r.table;
    // Holding the table pointer by value keeps the table alive as long as this lookup or a copy of
    // it. An entry that is not text counts as unset.
    return BuildSettings([t](std::string_view name) -> std::optional<std::string> {
        if (const std::string* s = t->get(name).if_string()) return *s;
        return std::nullopt;
    });
}

std::optional<std::string> BuildSettings::get(std::string_view name) const {
    // Default settings hold an empty std::function, and calling one would throw.
    if (!m_lookup) return std::nullopt;
    std::optional<std::string> v = m_lookup(name);
    // Treating empty text as unset here is what lets or_else() move on to its next source.
    if (v && v->empty()) return std::nullopt;
    return v;
}

BuildSettings BuildSettings::or_else(BuildSettings next) const {
    BuildSettings first = *this;
    // Both sources are captured as copies, so the result outlives them. Chains ask in order:
    // a.or_else(b).or_else(c) tries a, then b, then c.
    return BuildSettings([first, next](std::string_view name) {
        std::optional<std::string> v = first.get(name);
        return v ? v : next.get(name);
    });
}

namespace {

// The one shape that stands for a build setting: a record with only `build_setting`.
const std::string* setting_name(const Value& v) {
    const Table* t = v.if_table();
    // A record with a second key is plain data, and the walk descends into it instead of replacing
    // it.
    if (!t || t->size() != 1) return nullptr;
    return t->get("build_setting").if_string();
}

// A build setting the build left unset, and where in the table it was named.
struct UnsetSetting {
    std::string name;
    std::string place;  // "platform_services.appsflyer.params.dev_key"
};

// Depth-first walk that edits `t` and its nested tables directly. `path` grows by one key per
// level and ends up as the place reported for an unset setting.
void resolve_settings(Table& t, const BuildSettings& settings, const std::string& path,
                      std::vector<UnsetSetting>& unset) {
    // Changes wait until the walk of this level is over, so that no key is replaced or removed
    // under for_each; the name pointers into the old records are also done with by then.
    std::vector<std::pair<Key, Value>> changes;
    t.for_each([&](const Key& k, const Value& v) {
        // The cast makes list index 1 read as "1" in the path, not "1.000000".
        const std::string key_text = k.is_string() ? k.string() : std::to_string(static_cast<long long>(k.number()));
        const std::string here = path.empty() ? key_text : path + "." + key_text;
        if (const std::string* name = setting_name(v)) {
            std::optional<std::string> value = settings.get(*name);
            if (!value) unset.push_back({*name, here});
            // An unset setting is written as nil too; otherwise its record would stay behind as a
            // table where readers expect text.
            changes.emplace_back(k, value ? Value(*value) : Value());
        } else if (Table* inner = v.if_table()) {
            resolve_settings(*inner, settings, here, unset);
        }
    });
    for (auto& [k, v] : changes) t.set(k, std::move(v));
}

// The service a place belongs to ("appsflyer"), else the place itself.
std::string owner_of(const std::string& place) {
    constexpr std::string_view services = "platform_services.";
    if (!place.starts_with(services)) return place;
    // For "platform_services.news.params" the prefix is 18 characters and the next dot is at 22,
    // so the four characters "news" are returned. Without a further dot the rest of the place is
    // taken.
    const std::size_t end = place.find('.', services.size());
    return place.substr(services.size(), end == std::string::npos ? std::string::npos : end - services.size());
}

// A build without keys (a developer's, a test's) is normal: one line names
// the services left without them; each setting is a debug line.
void log_unset_settings(const std::vector<UnsetSetting>& unset, const Logger& log) {
    if (unset.empty()) return;
    std::vector<std::string> owners;
    for (const UnsetSetting& u : unset) {
        log.debug("build setting %s is not set; %s stays off", u.name, u.place);
        std::string owner = owner_of(u.place);
        // The linear search drops duplicates and keeps the services in the order they were first
        // met.
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(std::move(owner));
    }
    std::string names;
    for (const std::string& o : owners) names += (names.empty() ? "" : ", ") + o;
    log.info("services: no keys built in for %s (%s build settings unset): those services stay off", names,
             static_cast<int>(unset.size()));
}

}  // namespace

std::optional<Features> Features::load(const std::filesystem::path& file, const BuildSettings& settings,
                                       const Logger& log, std::string* error) {
    ShellTableRead r = read_shell_table(file);
    if (!r.ok()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    std::vector<UnsetSetting> unset;
    // Unset settings do not fail the load; they are collected for the log. This runs before the
    // table is wrapped, so no caller sees an unresolved record.
    resolve_settings(*r.table, settings, "", unset);
    log_unset_settings(unset, log);
    return Features(r.table);
}

void Features::patch_censorship_flags(const Value& flags, const Logger& log) {
    const Table* t = flags.if_table();
    if (!t) return;
    for (std::string_view key : k_remote_feature_keys) {
        const Value& v = t->get(key);
        // A missing flag keeps the present value, while an explicit false overwrites it.
        if (v.is_nil()) continue;
        m_table->set(key, v);
        log.info("n4v: patched features.%s = %s", key, v.truthy() ? "true" : "false");
    }
}

// Disabled entries are returned as well and nothing is sorted, so a caller must check `enabled`
// and apply `order` itself.
std::vector<ServiceEntry> Features::service_entries() const {
    std::vector<ServiceEntry> out;
    const Table* services = get("platform_services").if_table();
    if (!services) return out;
    for (const auto& [key, v] : services->keyed()) {
        const Table* e = v.if_table();
        if (!e || !key.is_string()) continue;
        ServiceEntry s;
        s.role = key.string();
        s.name = std::string(e->get("name").string_or(s.role));
        s.src = std::string(e->get("src").string_or(""));
        s.enabled = e->get("enabled").truthy();
        s.essential = e->get("essential").truthy();
        // `essential` has to be read before this line, as it picks the default.
        s.order = e->get("order").number_or(s.essential ? 10 : 50);
        if (const Table* cond = e->get("init_cond").if_table()) {
            s.only_for_debug = cond->get("only_for_debug").truthy();
            // Stays empty when not given, which keeps "no condition" apart from a count of 0.
            if (const double* n = cond->get("min_launch_count").if_number()) s.min_launch_count = *n;
            if (const Table* sig = cond->get("on_signals").if_table()) {
                for (const Value& name : sig->array()) {
                    if (const std::string* str = name.if_string()) s.on_signals.push_back(*str);
                }
            }
        }
        s.params = e->get("params");
        out.push_back(std::move(s));
    }
    return out;
}

bool Features::hidden_for_underage(std::string_view feature) const {
    const Table* hidden = get("hidden_for_underage").if_table();
    if (!hidden) return false;
    const auto& names = hidden->array();
    // Items that are not text compare as empty, so they match no real feature name.
    return std::any_of(names.begin(), names.end(), [&](const Value& v) { return v.string_or("") == feature; });
}

}  // namespace zq
