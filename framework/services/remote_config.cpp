/*
 * Keeps two tables, defaults read from a file and values applied from a provider, and answers a
 * lookup from the values first. init subscribes to the sync-finished signal, so a fetch begun by
 * sync comes back to apply_remote_config over the bus. Remote strings pass through
 * read_remote_literal, which yields one finite literal or nothing. The free functions pick a
 * per-build entry from a map and copy permitted boolean switches into a feature table.
 */
#include "framework/services/remote_config.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {
namespace {

// A remote factor of infinity (a written 1e400) would pass every range a
// caller checks by comparison, so a number must be finite.
bool all_finite(const Value& v) {
    if (const double* n = v.if_number()) return std::isfinite(*n);
    if (const Table* t = v.if_table()) {
        for (const Value& e : t->array())
            if (!all_finite(e)) return false;
        for (const auto& [key, e] : t->keyed())
            if (!all_finite(e)) return false;
    }
    return true;
}

}  // namespace

std::optional<Value> read_remote_literal(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string_view body = text.substr(first, last - first + 1);
    // A present nil is not a failed read: apply_remote_config stores it without an error, and v
    // then answers with the default.
    if (body == "nil") return Value();
    // One field of a record: a second value, a stray brace or anything but a
    // literal makes the whole text fail to read.
    ReadLimits limits;
    limits.max_depth = 64;
    limits.max_bytes = 1u << 20;
    const ReadResult r = read_notation("return { v = " + std::string(body) + "\n}", NotationMode::literal, limits);
    if (!r.ok()) return std::nullopt;
    const Table* t = r.value.if_table();
    // The text "1, 2" becomes { v = 1, 2 }, a table of two entries, and is refused here by its
    // size.
    if (!t || t->size() != 1 || !t->has("v")) return std::nullopt;
    if (!all_finite(t->get("v"))) return std::nullopt;
    return t->get("v");
}

Value value_for_build(const Value& map, std::string_view bundle_id) {
    const Table* t = map.if_table();
    if (!t) return map;
    if (const Value& own = t->get(bundle_id); !own.is_nil()) return own;
    return t->get("default");
}

std::vector<std::string> apply_remote_feature_flags(Table& features, const Value& flags, const Logger& log) {
    std::vector<std::string> taken;
    const Table* remote = flags.if_table();
    if (!remote) {
        if (!flags.is_nil()) log.warning("censorship_flags is not a table; features unchanged");
        return taken;
    }
    // Without this list no flag is allowed. A remote table cannot extend it, since
    // remote_config_flags is not itself one of the settable names.
    const Table* allowed = features.get("remote_config_flags").if_table();
    auto is_allowed = [&](std::string_view name) {
        if (!allowed) return false;
        const auto& list = allowed->array();
        return std::any_of(list.begin(), list.end(), [&](const Value& v) { return v.string_or("") == name; });
    };
    for (const auto& [key, value] : remote->keyed()) {
        if (!key.is_string()) continue;
        const std::string& name = key.string();
        const bool known = std::find(std::begin(k_remote_feature_flags), std::end(k_remote_feature_flags), name) !=
                           std::end(k_remote_feature_flags);
        // The list is searched only for known names, which are not empty, so an entry that is not
        // a string, read as "", cannot match.
        if (!known || !is_allowed(name)) {
            log.warning("remote flag %s is not allowed by this build", name);
            continue;
        }
        if (!value.is_bool()) {
            log.warning("remote flag %s is not a boolean; kept", name);
            continue;
        }
        features.set(name, value);
        taken.push_back(name);
    }
    return taken;
}

void RemoteConfig::init() {
    m_values = Table::make();
    m_defaults = Table::make();
    // The defaults are read before the subscription, because applying a fetch walks their keys.
    // The handler captures this, so the object must stay at its address while subscribed.
    reload();
    m_sync_handler =
        m_ctx.bus.subscribe(std::string(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED), [this](std::span<const Value> args) {
            if (args.size() > 1 && args[1].is_bool() && args[1].as_bool()) apply_remote_config();
        });
}

void RemoteConfig::reload() {
    const std::string path = m_ctx.defaults_file.string();
    std::ifstream in(m_ctx.defaults_file, std::ios::binary);
    if (!in) {
        m_ctx.log.info("error loading %s. File not found", path);
        // The defaults held so far stay; straight after init that is the empty table.
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    const ReadResult r = read_notation(text.str(), NotationMode::data);
    if (!r.ok()) {
        m_ctx.log.error(
            "error loading %s. Error: %s", path,
            std::to_string(r.error->line) + ":" + std::to_string(r.error->column) + ": " + r.error->message);
        return;
    }
    // Swapped as a whole and only after a good read, so a key gone from the file loses its
    // default.
    m_defaults = r.value.as_table();
}

Value RemoteConfig::v(std::string_view key) const {
    if (const Value& own = m_values->get(key); !own.is_nil()) return own;
    return m_defaults->get(key);
}

void RemoteConfig::sync() {
    // Looked up anew at each call, so a provider that appears or goes away later is noticed.
    RemoteConfigProvider* provider = m_ctx.provider ? m_ctx.provider() : nullptr;
    if (!provider) {
        m_ctx.log.debug("no remoteconfig service. sync skipped");
        return;
    }
    provider->sync();
}

void RemoteConfig::apply_remote_config() {
    RemoteConfigProvider* provider = m_ctx.provider ? m_ctx.provider() : nullptr;
    if (!provider) {
        m_ctx.log.debug("no remoteconfig service. apply skipped");
        return;
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : m_defaults->keyed())
        if (key.is_string()) keys.push_back(key.string());
    // Marks where the default keys end. Defaults a, b and provider keys c, a give a, b, c: default
    // keys are asked for even when the provider does not list them. The search covers just this
    // first part, and its bounds are recomputed per key because push_back may move the storage.
    const std::size_t default_count = keys.size();
    for (std::string& key : provider->get_keys())
        if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(default_count), key) ==
            keys.begin() + static_cast<std::ptrdiff_t>(default_count))
            keys.push_back(std::move(key));

    for (const std::string& key : keys) {
        const Value remote = provider->get_string(key);
        // No text leaves an earlier applied value in place. A text of blanks is not empty here; it
        // fails to read and takes the error path below.
        if (remote.is_nil() || (remote.is_string() && remote.as_string().empty())) continue;
        std::optional<Value> value;
        if (remote.is_number())
            value = remote;
        else if (remote.is_string())
            value = read_remote_literal(remote.as_string());
        if (!value) {
            m_ctx.log.error("error loading remote config string for key:%s value:%s. reactivating default", key,
                            remote.is_string() ? remote.as_string() : std::string(remote.type_name()));
            // Storing nil uncovers the default again; a key without one then answers nil.
            m_values->set(key, Value());
            continue;
        }
        m_ctx.log.debug("  %s = %s", key, *value);
        m_values->set(key, *value);
    }
    // Sent once after the whole pass, even if no value changed, so listeners see the finished set.
    m_ctx.bus.emit(SGN_REMOTE_CONFIG_UPDATED, std::span<const Value>());
}

}  // namespace zq
