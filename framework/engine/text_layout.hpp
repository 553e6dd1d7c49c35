#pragma once
// Fonts as the renderer and the labels see them, line wrapping by width, and
// a font with fixed metrics for tests and headless runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/gfx_types.hpp"

namespace zq {

/// A loaded face at one pixel size.
class Font {
public:
    /// Takes the next serial.
    Font();
    virtual ~Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Line height, pixels.
    virtual double height() const = 0;
    /// Pixels above the baseline.
    virtual double ascent() const = 0;
    /// Pixels below the baseline, positive.
    virtual double descent() const = 0;
    /// Width of a UTF-8 text on one line, pixels.
    virtual double text_width(std::string_view text) const = 0;
    /// The text on one line in white on transparent (alpha carries the glyphs).
    virtual RgbaImage render(std::string_view text) const = 0;

    /// Baseline from the top of the line.
    double baseline() const { return ascent(); }
    /// Spacing factor between lines (1: one `height`).
    double line_height = 1;
    /// Unique per font object for the life of the program, for caches.
    std::uint64_t serial() const { return m_serial; }

private:
    std::uint64_t m_serial;
};

/// How lines sit in their wrap width.
enum class TextAlign : std::uint8_t { left, center, right, justify };

/// Lines of a wrapped text.
struct WrappedText {
    std::vector<std::string> lines;
    double width = 0;  ///< width of the widest line, pixels
};

/// Wraps `text` into lines no wider than `width` pixels: breaks at spaces
/// and between the characters of Chinese and Japanese (never before closing
/// punctuation or after an opening bracket), keeps explicit newlines (an empty line for each extra one), drops the
/// spaces at a break, and splits a word wider than the width between code
/// points (each line keeps at least one). A width of 0 or less never wraps.
WrappedText wrap_text(const Font& font, std::string_view text, double width);

/// A font whose every code point is `advance` pixels wide (`wide_advance`
/// from U+1100 on, where the wide scripts begin) and whose glyphs are solid
/// boxes: predictable metrics for tests.
class FixedFont final : public Font {
public:
    /// Pixel metrics: advance per code point, line height, ascent, advance of wide code points.
    FixedFont(double advance = 8, double line = 16, double ascent_px = 12, double wide_advance = 16);
    double height() const override { return m_line; }
    double ascent() const override { return m_ascent; }
    double descent() const override { return m_line - m_ascent; }
    double text_width(std::string_view text) const override;
    RgbaImage render(std::string_view text) const override;

private:
    double advance_of(char32_t cp) const;
    double m_advance, m_line, m_ascent, m_wide;
};

}  // namespace zq
