/*
 * Resolves the services' settings from environment, table and placeholder in that order, and
 * checks addresses and links by their text alone, without network access. The two checks that take
 * a logger return false after one log line, so a caller only has to stop.
 */
#include "framework/services/service_settings.hpp"

#include <cctype>

namespace zq {

std::string service_setting_variable(std::string_view name) {
    std::string out = "ZQ_";
    // std::toupper is undefined for negative values, which a plain char may hold, hence the cast
    // to unsigned char.
    for (const char c : name) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string service_setting(std::string_view name, const Value& settings, std::string_view placeholder,
                            const EnvLookup& env) {
    // An empty lookup function skips the environment. A variable set to empty text falls through
    // to the table.
    if (env)
        if (auto v = env(service_setting_variable(name)); v && !v->empty()) return *v;
    if (const Table* t = settings.if_table())
        if (const std::string* s = t->get(name).if_string(); s && !s->empty()) return *s;
    return std::string(placeholder);
}

bool is_placeholder_address(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view host = url.substr(scheme + 3);
    // Cuts port, path, query and fragment: "a.invalid:8443?x" leaves "a.invalid".
    host = host.substr(0, host.find_first_of("/:?#"));
    return host.ends_with(".invalid");
}

bool is_https_endpoint(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return false;
    const std::string_view rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos) return false;
    const std::string_view host = rest.substr(0, slash);
    return host.find_first_of(" \t\r\n?#") == std::string_view::npos;
}

bool https_endpoint_or_refuse(std::string_view url, const Logger& log, std::string_view service) {
    if (is_https_endpoint(url)) return true;
    log.error("%s requires an https url", std::string(service));
    return false;
}

bool link_within_cap(std::string_view link, const Logger& log, std::string_view what) {
    if (link.size() <= k_max_link_length) return true;
    log.warning("%s: a link of %s bytes is longer than %s and is ignored", std::string(what),
                static_cast<double>(link.size()), static_cast<double>(k_max_link_length));
    return false;
}

}  // namespace zq
