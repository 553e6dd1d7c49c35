#include "framework/engine/platform_services.hpp"

namespace zq {

bool url_openable(std::string_view url) {
    std::string_view rest;
    auto starts = [&](std::string_view p) {
        if (url.size() < p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != p[i]) return false;
        }
        rest = url.substr(p.size());
        return true;
    };
    if (!starts("https://") && !starts("http://")) return false;
    if (rest.empty() || rest.front() == '/' || rest.front() == '-') return false;
    for (char ch : url) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and fail the <= 0x20
        // test.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`' || c == '\\') return false;
    }
    return true;
}

}  // namespace zq
