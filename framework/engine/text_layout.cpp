#include "framework/engine/text_layout.hpp"

#include <atomic>
#include <cmath>
#include <string_view>

#include "framework/engine/utf8.hpp"

namespace zq {

namespace {
std::atomic<std::uint64_t> g_font_serial{0};
}

Font::Font() : m_serial(++g_font_serial) {}

namespace {

// Scripts written without spaces between words: a line may end between any
// two of their characters (Korean, written with spaces, breaks at those).
bool breaks_anywhere(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
           (cp >= 0x20000 && cp <= 0x2FFFF);
}

// Closing punctuation, small kana and marks that never begin a line.
bool no_break_before(char32_t cp) {
    static constexpr std::u32string_view k_closing =
        U"、。，．：；！？）」』】〕〉》〙〗〟’”｝］｠・ーゝゞヽヾ々〻ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ"
        U"‐–〜…‥!),.:;?]}％";
    return k_closing.find(cp) != std::u32string_view::npos || (cp >= 0xFF01 && cp <= 0xFF0F && cp != 0xFF08) ||
           cp == 0xFF1A || cp == 0xFF1B || cp == 0xFF1F || cp == 0xFF3D || cp == 0xFF5D;
}

// Opening brackets and quotes that never end a line.
bool no_break_after(char32_t cp) {
    static constexpr std::u32string_view k_opening = U"（「『【〔〈《〘〖〝‘“｛［｟([{";
    return k_opening.find(cp) != std::u32string_view::npos;
}

// Greedy fill of one paragraph (no newlines) into `out`: a line ends at the
// last space that fits, or between two characters of a script without
// spaces where the punctuation allows, or between code points of a word
// wider than the line.
void wrap_paragraph(const Font& font, std::string_view para, double width, WrappedText& out) {
    auto emit = [&](std::string_view line) {
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        out.width = std::max(out.width, font.text_width(line));
        out.lines.emplace_back(line);
    };
    if (width <= 0 || font.text_width(para) <= width) {
        emit(para);
        return;
    }
    std::size_t start = 0;  // first byte of the current line
    while (start < para.size()) {
        // Longest prefix that fits, remembering the last place a line may end.
        std::size_t last_break = std::string_view::npos, fit_end = start, pos = start;
        char32_t prev = 0;
        while (pos < para.size()) {
            const Utf8Char c = utf8_decode(para, pos);
            const std::size_t next = pos + c.bytes;
            if (pos > start && c.cp != ' ' && (breaks_anywhere(prev) || breaks_anywhere(c.cp)) &&
                !no_break_before(c.cp) && !no_break_after(prev) && prev != ' ')
                last_break = pos;
            if (font.text_width(para.substr(start, next - start)) > width && c.cp != ' ') break;
            if (c.cp == ' ') last_break = pos;
            fit_end = next;
            pos = next;
            prev = c.cp;
        }
        if (pos >= para.size()) {
            emit(para.substr(start));
            return;
        }
        std::size_t end = (last_break != std::string_view::npos && last_break > start) ? last_break : fit_end;
        if (end == start) end = start + utf8_decode(para, start).bytes;  // one code point at least
        emit(para.substr(start, end - start));
        start = end;
        while (start < para.size() && para[start] == ' ') ++start;
    }
}

}  // namespace

WrappedText wrap_text(const Font& font, std::string_view text, double width) {
    WrappedText out;
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view para = text.substr(from, nl == std::string_view::npos ? text.npos : nl - from);
        if (para.empty()) {
            out.lines.emplace_back();
        } else {
            wrap_paragraph(font, para, width, out);
        }
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    return out;
}

FixedFont::FixedFont(double advance, double line, double ascent_px, double wide_advance)
    : m_advance(advance), m_line(line), m_ascent(ascent_px), m_wide(wide_advance) {}

double FixedFont::advance_of(char32_t cp) const { return cp >= 0x1100 ? m_wide : m_advance; }

double FixedFont::text_width(std::string_view text) const {
    double w = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_decode(text, i);
        w += advance_of(c.cp);
        i += c.bytes;
    }
    return w;
}

RgbaImage FixedFont::render(std::string_view text) const {
    RgbaImage img(std::max(1, static_cast<int>(std::ceil(text_width(text)))), static_cast<int>(std::ceil(m_line)));
    double x = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_decode(text, i);
        const double adv = advance_of(c.cp);
        if (c.cp != ' ') {
            // A box one pixel inside the advance, from the ascent line down to the baseline.
            const int x0 = static_cast<int>(x) + 1, x1 = static_cast<int>(x + adv) - 1;
            const int y0 = static_cast<int>(m_line - m_ascent) / 2, y1 = static_cast<int>(m_ascent);
            for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y) {
                for (int px = std::max(0, x0); px < std::min(img.w, x1); ++px) {
                    std::uint8_t* p = img.at(px, y);
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
            }
        }
        x += adv;
        i += c.bytes;
    }
    return img;
}

}  // namespace zq
