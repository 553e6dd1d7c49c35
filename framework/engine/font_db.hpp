#pragma once
// The font database: texts name a role ("body", "hud", "numbers_bold" ...)
// and a size. The font role table turns the role into a family and a size
// factor for the current locale, the family is mapped to a font file (DejaVu
// faces stand in for the game's families; one CJK face serves the Chinese,
// Japanese and Korean locales), and the face is opened through a loader and
// cached. Sizes keep their fraction: a backend that makes only whole sizes
// rounds, and the font handed out measures at the size asked.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/font_roles.hpp"
#include "framework/engine/text_layout.hpp"

namespace zq {

/// Synthesised styles on top of a file's own.
enum class FontStyle : std::uint8_t { normal = 0, bold = 1, italic = 2 };

/// A font file standing in for a family.
struct FontFace {
    FontFace() = default;
    /// A face of a file with a synthesised style.
    explicit FontFace(std::string file_name, FontStyle s = FontStyle::normal) : file(std::move(file_name)), style(s) {}
    /// The face at `face_index` of a collection, with a file taken when the collection is missing.
    FontFace(std::string file_name, long face_index, std::string alternate_file)
        : file(std::move(file_name)), index(face_index), alternate(std::move(alternate_file)) {}
    std::string file;  ///< a file name, looked for in the font folders
    FontStyle style = FontStyle::normal;
    long index = 0;         ///< the face within a collection file (.ttc)
    std::string alternate;  ///< a file (its first face) used when `file` is in no folder
};

/// Opens font files; the SDL side implements it over SDL_ttf.
class FontLoader {
public:
    virtual ~FontLoader() = default;
    /// The face at `size` pixels (the size `made_size` gives); none when
    /// the file cannot be opened.
    virtual std::shared_ptr<Font> open(const std::filesystem::path& file, double size, FontStyle style) = 0;
    /// The face at `index` of a collection file; a loader of single faces opens the file's first.
    virtual std::shared_ptr<Font> open_face(const std::filesystem::path& file, long index, double size,
                                            FontStyle style) {
        (void)index;
        return open(file, size, style);
    }
    /// The size the backend really makes for `size` (a backend of whole
    /// sizes rounds); by default `size` itself.
    virtual double made_size(double size) const { return size; }
};

/// A font as asked for, with the corrections its labels apply.
struct LoadedFont {
    std::shared_ptr<Font> font;  ///< never none; measures at `size`
    std::string family;          ///< the family the role resolved to
    double size = 0;             ///< asked size times the role's factor, fraction kept
    FontRoleAdjustAt adjust;     ///< the role's shifts at the asked size, pixels
};

/// Roles to families to faces, per locale.
class FontDb {
public:
    /// Files are looked for in `folders` in order. Lines go to "font_db".
    FontDb(LogHub& logs, FontLoader& loader, std::vector<std::filesystem::path> folders);

    /// The role table texts are resolved through; without one a name is a family.
    void set_role_table(FontRoleTable table) { m_table = std::move(table); }
    /// Reads the role table from its file; false (logged) when it cannot.
    bool load_role_table(const std::filesystem::path& file);
    /// The stand-in faces of this game: every family the role table names
    /// on the DejaVu faces of fonts-dejavu-core, the Korean Noto CJK faces
    /// for the CJK families (the language list names every script), and in
    /// the Chinese, Japanese and Korean locales every family on the Noto CJK
    /// face of that script (fonts-noto-cjk; WenQuanYi where it is missing).
    void add_default_roles();
    /// The face of `family` in every locale without its own.
    void set_family(std::string family, FontFace face);
    /// The face of `family` in `locale` ("*" as family: every family there).
    void set_locale_family(std::string locale, std::string family, FontFace face);
    /// Picks the faces of `locale` from now on.
    void set_locale(std::string locale) { m_locale = std::move(locale); }
    /// The locale faces are picked for.
    const std::string& locale() const { return m_locale; }

    /// The font of `role` at `size` pixels times the role's factor (at least
    /// 1). A family without a face of its own takes DejaVu Sans; a file that
    /// cannot be opened is logged and replaced by a fixed-metrics font, so
    /// text always shows.
    LoadedFont get(std::string_view role, double size);
    /// Faces the loader opened so far.
    std::size_t open_count() const { return m_opened.size(); }

private:
    const FontFace& face_for(std::string_view family) const;
    std::filesystem::path resolve(const std::string& file) const;

    Logger m_log;
    FontLoader& m_loader;
    std::vector<std::filesystem::path> m_folders;
    std::string m_locale = "en";
    std::optional<FontRoleTable> m_table;
    std::map<std::string, FontFace, std::less<>> m_families;
    std::map<std::string, std::map<std::string, FontFace, std::less<>>, std::less<>> m_locale_families;
    /// What the loader made, by face and made size; and fonts by asked size.
    std::map<std::string, std::shared_ptr<Font>, std::less<>> m_opened;
    std::map<std::string, std::shared_ptr<Font>, std::less<>> m_cache;
    FontFace m_fallback;
};

}  // namespace zq
