/*
 * Opens faces with SDL_ttf and wraps each in a Font that measures texts and draws them in white,
 * leaving colour to whoever uses the image. The loader hands every face the missing-glyph callback
 * it holds at that moment, and the face calls it while drawing, not while measuring. SDL_ttf must
 * stay started until the last face is closed.
 */
#include "framework/platform/sdl_font.hpp"

#include <algorithm>
#include <cmath>

#include <SDL.h>
#include <SDL_ttf.h>

#include <set>
#include <string>

#include "framework/engine/utf8.hpp"
#include "framework/platform/sdl_image.hpp"

namespace zq {

namespace {

class TtfFont final : public Font {
public:
    TtfFont(TTF_Font* f, std::string file, std::shared_ptr<TtfFontLoader::MissingGlyph> missing)
        : m_font(f), m_file(std::move(file)), m_missing(std::move(missing)) {}
    ~TtfFont() override { TTF_CloseFont(m_font); }

    double height() const override { return TTF_FontHeight(m_font); }
    double ascent() const override { return TTF_FontAscent(m_font); }
    // SDL_ttf gives the descent as a negative offset from the baseline; here it is a positive
    // distance, so -4 becomes 4.
    double descent() const override { return -TTF_FontDescent(m_font); }

    double text_width(std::string_view text) const override {
        if (text.empty()) return 0;
        int w = 0, h = 0;
        // SDL_ttf reads up to a terminating zero, which a string_view need not have.
        const std::string s(text);
        if (TTF_SizeUTF8(m_font, s.c_str(), &w, &h) != 0) return 0;
        return w;
    }

    RgbaImage render(std::string_view text) const override {
        if (m_missing) check_glyphs(text);
        const std::string s(text);
        SDL_Surface* glyphs = s.empty() ? nullptr : TTF_RenderUTF8_Blended(m_font, s.c_str(), SDL_Color{255, 255, 255, 255});
        // Empty text and failed drawing both give an image one pixel wide and a line high, so
        // callers get an image with a real size.
        if (!glyphs) return RgbaImage(1, std::max(1, TTF_FontHeight(m_font)));
        return take_rgba(glyphs).value_or(RgbaImage(1, 1));
    }

private:
    void check_glyphs(std::string_view text) const {
        for (std::size_t i = 0; i < text.size();) {
            const Utf8Char c = utf8_decode(text, i);
            i += c.bytes;
            // Controls and blanks draw nothing in any face.
            if (c.cp <= 0x20 || (c.cp >= 0x7f && c.cp <= 0xa0) || c.cp == 0x200b || c.cp == 0xfeff) continue;
            // The order matters: only code points the face lacks enter m_told, and insert() fails
            // for one already told.
            if (TTF_GlyphIsProvided32(m_font, static_cast<Uint32>(c.cp)) || !m_told.insert(c.cp).second) continue;
            (*m_missing)(m_file, c.cp, text);
        }
    }

    TTF_Font* m_font;
    std::string m_file;
    // Null when no callback was set before the face was opened. Setting another on the loader
    // makes a new object, so faces already open keep the old one.
    std::shared_ptr<TtfFontLoader::MissingGlyph> m_missing;
    mutable std::set<char32_t> m_told;
};

}  // namespace

// 15.5 becomes 16, and anything below 1 becomes 1, so SDL_ttf is never asked for size 0.
double TtfFontLoader::made_size(double size) const { return std::max(1.0, std::round(size)); }

std::shared_ptr<Font> TtfFontLoader::open(const std::filesystem::path& file, double size, FontStyle style) {
    return open_face(file, 0, size, style);
}

std::shared_ptr<Font> TtfFontLoader::open_face(const std::filesystem::path& file, long index, double size,
                                               FontStyle style) {
    TTF_Font* f = TTF_OpenFontIndex(file.string().c_str(), static_cast<int>(made_size(size)), index);
    if (!f) return nullptr;
    int s = TTF_STYLE_NORMAL;
    if (static_cast<int>(style) & static_cast<int>(FontStyle::bold)) s |= TTF_STYLE_BOLD;
    if (static_cast<int>(style) & static_cast<int>(FontStyle::italic)) s |= TTF_STYLE_ITALIC;
    TTF_SetFontStyle(f, s);
    return std::make_shared<TtfFont>(f, file.filename().string(), m_missing);
}

std::vector<std::filesystem::path> system_font_folders() {
    return {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/opentype/noto", "/usr/share/fonts/truetype/wqy",
            "/usr/share/fonts/truetype"};
}

}  // namespace zq
