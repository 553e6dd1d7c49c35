#pragma once
// UTF-8 helpers for text layout: decoding, encoding and counting code points.
// Broken sequences decode as U+FFFD one byte at a time, so no input stalls
// or overruns a loop.

#include <cstddef>
#include <string>
#include <string_view>

namespace zq {

/// The code point at `pos` of `s` and the number of bytes it takes (at
/// least 1); U+FFFD for a broken or overlong sequence.
struct Utf8Char {
    char32_t cp = 0;
    std::size_t bytes = 1;
};
/// Decodes one code point at `pos` (< s.size()).
Utf8Char utf8_decode(std::string_view s, std::size_t pos);

/// Appends the UTF-8 form of `cp` (U+FFFD for surrogates and values past U+10FFFF).
void utf8_append(std::string& out, char32_t cp);

/// Number of code points.
std::size_t utf8_length(std::string_view s);

/// Whether `s` is valid UTF-8 (no overlong forms, no surrogates).
bool utf8_valid(std::string_view s);

/// The code points of `s`.
std::u32string utf8_to_u32(std::string_view s);

}  // namespace zq
