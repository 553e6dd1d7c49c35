#pragma once
// The font database: the role names the layouts use ("body", "hud",
// "numbers_bold" ...) mapped to font files, per locale where a script needs
// another face, opened through a loader at whole pixel sizes and cached.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/text_layout.hpp"

namespace zq {

/// Synthesised styles on top of a file's own.
enum class FontStyle : std::uint8_t { normal = 0, bold = 1, italic = 2 };

/// Per-face corrections the labels apply, in font pixels.
struct FontAdjust {
    double size = 1;  ///< factor on the asked size
    double top = 0;   ///< offset of the first line
    std::map<std::string, double, std::less<>> by_align;  ///< extra offset per vertical alignment
};

/// A face standing in for a role.
struct FontFace {
    FontFace() = default;
    /// A face of a file with a synthesised style.
    explicit FontFace(std::string file_name, FontStyle s = FontStyle::normal) : file(std::move(file_name)), style(s) {}
    std::string file;  ///< a file name, looked for in the font folders
    FontStyle style = FontStyle::normal;
    FontAdjust adjust;
};

/// Opens font files; the SDL side implements it over SDL_ttf.
class FontLoader {
public:
    virtual ~FontLoader() = default;
    /// The face at `pixels`; none when the file cannot be opened.
    virtual std::shared_ptr<Font> open(const std::filesystem::path& file, int pixels, FontStyle style) = 0;
};

/// A font and its corrections.
struct LoadedFont {
    std::shared_ptr<Font> font;  ///< never none
    const FontAdjust* adjust = nullptr;  ///< never none
    int pixels = 0;
};

/// Roles to faces, per locale.
class FontDb {
public:
    /// Files are looked for in `folders` in order. Lines go to "font_db".
    FontDb(LogHub& logs, FontLoader& loader, std::vector<std::filesystem::path> folders);

    /// The stand-in table of this game: every role the layouts name on the
    /// DejaVu families of fonts-dejavu-core, and a CJK face for the Chinese,
    /// Japanese and Korean locales.
    void add_default_roles();
    /// The face of `role` in every locale without its own.
    void set_role(std::string role, FontFace face);
    /// The face of `role` in `locale` ("*" as role: every role there).
    void set_locale_role(std::string locale, std::string role, FontFace face);
    /// Picks the faces of `locale` from now on.
    void set_locale(std::string locale) { m_locale = std::move(locale); }
    /// The locale faces are picked for.
    const std::string& locale() const { return m_locale; }

    /// The font of `role` at `size` pixels (rounded, at least 1). An unknown
    /// role takes the "body" face; a file that cannot be opened is logged
    /// once and replaced by a fixed-metrics font, so text always shows.
    LoadedFont get(std::string_view role, double size);
    /// Faces opened so far (cache entries).
    std::size_t open_count() const { return m_cache.size(); }

private:
    const FontFace& face_for(std::string_view role) const;
    std::filesystem::path resolve(const std::string& file) const;

    Logger m_log;
    FontLoader& m_loader;
    std::vector<std::filesystem::path> m_folders;
    std::string m_locale = "en";
    std::map<std::string, FontFace, std::less<>> m_roles;
    std::map<std::string, std::map<std::string, FontFace, std::less<>>, std::less<>> m_locale_roles;
    std::map<std::string, std::shared_ptr<Font>, std::less<>> m_cache;
    FontFace m_fallback;
};

}  // namespace zq
