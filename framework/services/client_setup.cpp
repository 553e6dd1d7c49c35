/*
 * Two text helpers for addresses: one escapes a string byte by byte, the other picks out scheme
 * and host without checking that the address is valid.
 */
#include "framework/services/client_setup.hpp"

#include <algorithm>
#include <cctype>

namespace zq {

std::string percent_encode(std::string_view text, bool keep_slash) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be negative, which isalnum and the shift below can't take.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: a space is 32, giving digits 2 and 0, so "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

UrlParts url_parts(std::string_view url) {
    UrlParts p;
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return p;
    p.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    // Without a delimiter the whole rest is kept.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') == std::string_view::npos) p.host = std::string(rest);
    for (std::string* s : {&p.scheme, &p.host})
        std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
    return p;
}

}  // namespace zq
