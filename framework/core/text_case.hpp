#pragma once
// Letter case of texts. Only the ASCII letters change: the keys and labels
// it is used on are ASCII, and the result must not hang on the locale.

#include <string>
#include <string_view>

namespace zq {

/// `s` with a-z made A-Z; every other byte as it was.
inline std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace zq
