/*
 * Converts between UTF-8 bytes and code points. Counting, validating and converting to UTF-32 all
 * step through the text by the byte count the one decoder returns, so they agree on where each
 * character begins and on what is broken. No state is kept between calls.
 */
#include "framework/engine/utf8.hpp"

namespace zq {

Utf8Char utf8_decode(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(pos);
    if (c < 0x80) return {c, 1};
    std::size_t n = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot lead a sequence.
        return {0xFFFD, 1};
    }
    // Has to come before the loop, which reads up to index pos + n - 1.
    if (pos + n > s.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char k = byte(pos + i);
        if ((k & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six low bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives
        // 0xE9.
        cp = (cp << 6) | (k & 0x3F);
    }
    // min rejects overlong forms: C0 AF decodes to 0x2F, under the 0x80 that two bytes must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, n};
}

void utf8_append(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so a surrogate goes out as the three bytes EF BF BD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8_decode(s, i).bytes) ++n;
    return n;
}

bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8_decode(s, i);
        // A real U+FFFD is three bytes; the error marker is always one.
        if (c.cp == 0xFFFD && c.bytes == 1) return false;
        i += c.bytes;
    }
    return true;
}

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8_decode(s, i);
        out += c.cp;
        i += c.bytes;
    }
    return out;
}

}  // namespace zq
