#pragma once
// Fonts over SDL_ttf for the font database.

#include <functional>

#include "framework/engine/font_db.hpp"

namespace zq {

/// Opens TrueType files with SDL_ttf. Needs SdlContext.
class TtfFontLoader final : public FontLoader {
public:
    /// Told of each code point a face lacks, once per face and code point,
    /// when a text that has it is drawn (the player sees an empty box there):
    /// the face's file, the code point and the text.
    using MissingGlyph = std::function<void(const std::string& file, char32_t cp, std::string_view text)>;
    void on_missing_glyph(MissingGlyph tell) { m_missing = std::make_shared<MissingGlyph>(std::move(tell)); }

    std::shared_ptr<Font> open(const std::filesystem::path& file, double size, FontStyle style) override;
    std::shared_ptr<Font> open_face(const std::filesystem::path& file, long index, double size,
                                    FontStyle style) override;
    /// SDL_ttf makes whole point sizes only.
    double made_size(double size) const override;

private:
    std::shared_ptr<MissingGlyph> m_missing;
};

/// Where Debian puts the faces the default roles use.
std::vector<std::filesystem::path> system_font_folders();

}  // namespace zq
