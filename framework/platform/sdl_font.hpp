#pragma once
// Fonts over SDL_ttf for the font database.

#include "framework/engine/font_db.hpp"

namespace zq {

/// Opens TrueType files with SDL_ttf. Needs SdlContext.
class TtfFontLoader final : public FontLoader {
public:
    std::shared_ptr<Font> open(const std::filesystem::path& file, double size, FontStyle style) override;
    /// SDL_ttf makes whole point sizes only.
    double made_size(double size) const override;
};

/// Where Debian puts the faces the default roles use.
std::vector<std::filesystem::path> system_font_folders();

}  // namespace zq
