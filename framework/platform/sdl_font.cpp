#include "framework/platform/sdl_font.hpp"

#include <algorithm>
#include <cmath>

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

#include "framework/platform/sdl_image.hpp"

namespace zq {

namespace {

class TtfFont final : public Font {
public:
    explicit TtfFont(TTF_Font* f) : m_font(f) {}
    ~TtfFont() override { TTF_CloseFont(m_font); }

    double height() const override { return TTF_FontHeight(m_font); }
    double ascent() const override { return TTF_FontAscent(m_font); }
    double descent() const override { return -TTF_FontDescent(m_font); }

    double text_width(std::string_view text) const override {
        if (text.empty()) return 0;
        int w = 0, h = 0;
        const std::string s(text);
        if (TTF_SizeUTF8(m_font, s.c_str(), &w, &h) != 0) return 0;
        return w;
    }

    RgbaImage render(std::string_view text) const override {
        const std::string s(text);
        SDL_Surface* glyphs = s.empty() ? nullptr : TTF_RenderUTF8_Blended(m_font, s.c_str(), SDL_Color{255, 255, 255, 255});
        if (!glyphs) return RgbaImage(1, std::max(1, TTF_FontHeight(m_font)));
        return take_rgba(glyphs).value_or(RgbaImage(1, 1));
    }

private:
    TTF_Font* m_font;
};

}  // namespace

double TtfFontLoader::made_size(double size) const { return std::max(1.0, std::round(size)); }

std::shared_ptr<Font> TtfFontLoader::open(const std::filesystem::path& file, double size, FontStyle style) {
    TTF_Font* f = TTF_OpenFont(file.string().c_str(), static_cast<int>(made_size(size)));
    if (!f) return nullptr;
    int s = TTF_STYLE_NORMAL;
    if (static_cast<int>(style) & static_cast<int>(FontStyle::bold)) s |= TTF_STYLE_BOLD;
    if (static_cast<int>(style) & static_cast<int>(FontStyle::italic)) s |= TTF_STYLE_ITALIC;
    TTF_SetFontStyle(f, s);
    return std::make_shared<TtfFont>(f);
}

std::vector<std::filesystem::path> system_font_folders() {
    return {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/wqy", "/usr/share/fonts/truetype"};
}

}  // namespace zq
