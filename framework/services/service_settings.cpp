#include "framework/services/service_settings.hpp"

#include <cctype>

namespace zq {

std::string service_setting_variable(std::string_view name) {
    std::string out = "ZQ_";
    for (const char c : name) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string service_setting(std::string_view name, const Value& settings, std::string_view placeholder,
                            const EnvLookup& env) {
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
    host = host.substr(0, host.find_first_of("/:?#"));
    return host.ends_with(".invalid");
}

}  // namespace zq
