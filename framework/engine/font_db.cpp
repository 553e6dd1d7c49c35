/*
 * Turns a text role and a size into a font that measures and renders. The role table gives a
 * family and a scaled size, the locale maps give the family's face, and the folders give the path
 * the loader opens. Two caches share one key format: m_opened holds what the loader made, m_cache
 * what callers receive, and the two differ when the loader makes another size than asked. Table,
 * locale and family maps are consulted on each request, so a change affects later requests and
 * leaves fonts already handed out alone.
 */
#include "framework/engine/font_db.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zq {

namespace {

// A font made at another size than asked: it measures at the asked size,
// and its glyph images are the made size's.
class ResizedFont final : public Font {
public:
    // The factor is the asked size over the made size: a font made at 19 for 19.4 gets 19.4 / 19,
    // so a height of 19 is reported as 19.4.
    ResizedFont(std::shared_ptr<Font> made, double factor) : m_made(std::move(made)), m_factor(factor) {}
    double height() const override { return m_made->height() * m_factor; }
    double ascent() const override { return m_made->ascent() * m_factor; }
    double descent() const override { return m_made->descent() * m_factor; }
    double text_width(std::string_view text) const override { return m_made->text_width(text) * m_factor; }
    RgbaImage render(std::string_view text) const override { return m_made->render(text); }

private:
    std::shared_ptr<Font> m_made;
    double m_factor;
};

// Italic DejaVu Sans at 28 gives "DejaVuSans.ttf|0|2|28". Seventeen significant digits tell any
// two doubles apart, so sizes that differ only slightly never share an entry.
std::string face_key(const FontFace& face, double size) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "|%ld|%d|%.17g", face.index, static_cast<int>(face.style), size);
    return face.file + buf;
}

}  // namespace

FontDb::FontDb(LogHub& logs, FontLoader& loader, std::vector<std::filesystem::path> folders)
    : m_log(logs, "font_db"), m_loader(loader), m_folders(std::move(folders)) {
    // The face of last resort in face_for(), set here so that a lookup has an answer even before
    // any family is registered.
    m_fallback.file = "DejaVuSans.ttf";
}

bool FontDb::load_role_table(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        m_log.error("font role table %s cannot be read", file.string());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    std::vector<std::string> warnings;
    auto table = FontRoleTable::read(text.str(), &error, &warnings);
    for (const std::string& w : warnings) m_log.warning("%s: %s", file.string(), w);
    if (!table) {
        m_log.error("%s: %s", file.string(), error);
        return false;
    }
    // The table is replaced only after a successful read; a failed load leaves the earlier one in
    // use.
    m_table = std::move(*table);
    return true;
}

void FontDb::add_default_roles() {
    // The families the role table names, on the faces a Debian machine has.
    const FontFace sans{"DejaVuSans.ttf"};
    const FontFace bold{"DejaVuSans-Bold.ttf"};
    const FontFace italic{"DejaVuSans.ttf", FontStyle::italic};
    const FontFace bold_italic{"DejaVuSans-Bold.ttf", FontStyle::italic};
    const FontFace serif_bold{"DejaVuSerif-Bold.ttf"};
    const FontFace mono{"DejaVuSansMono.ttf"};
    set_family("SohoGothicProMedium", sans);
    for (const char* f : {"GroboldovPoulos", "YIKES"}) set_family(f, bold);
    set_family("Comic Book Italic", italic);
    set_family("TiltWarp", bold_italic);
    set_family("ObelixPro", serif_bold);
    set_family("DroidSansMono", mono);
    // The collection's faces, in its order; each draws every CJK script with
    // the glyph shapes of its own, and Latin and Cyrillic too.
    struct CjkFace {
        const char* locale;
        long index;
    };
    constexpr CjkFace k_cjk[] = {{"ja", 0}, {"ko", 1}, {"zh-Hans", 2}, {"zh-Hant", 3}};
    const auto cjk = [](long index, bool heavy) {
        return FontFace(heavy ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc", index, "wqy-microhei.ttc");
    };
    // Index 1 is the Korean face in the list above. These two entries serve the locales that have
    // no faces of their own.
    set_family("NotoSansCJKkr-Regular", cjk(1, false));
    set_family("NotoSansCJKkr-Bold", cjk(1, true));
    for (const CjkFace& c : k_cjk) {
        // face_for() tries the exact family before "*", so the families named below get the heavy
        // file and all others in the locale, "Comic Book Italic" for one, the regular file.
        set_locale_family(c.locale, "*", cjk(c.index, false));
        for (const char* f : {"GroboldovPoulos", "YIKES", "NotoSansCJKkr-Bold", "ObelixPro", "TiltWarp"})
            set_locale_family(c.locale, f, cjk(c.index, true));
    }
}

void FontDb::set_family(std::string family, FontFace face) { m_families[std::move(family)] = std::move(face); }

void FontDb::set_locale_family(std::string locale, std::string family, FontFace face) {
    m_locale_families[std::move(locale)][std::move(family)] = std::move(face);
}

// The order is the locale's own entry, the locale's "*", the entry for all locales, then the
// fallback. A locale with a "*" therefore never reaches m_families. The locale must match its key
// exactly.
const FontFace& FontDb::face_for(std::string_view family) const {
    if (auto loc = m_locale_families.find(m_locale); loc != m_locale_families.end()) {
        if (auto it = loc->second.find(family); it != loc->second.end()) return it->second;
        if (auto it = loc->second.find("*"); it != loc->second.end()) return it->second;
    }
    if (auto it = m_families.find(family); it != m_families.end()) return it->second;
    return m_fallback;
}

std::filesystem::path FontDb::resolve(const std::string& file) const {
    for (const auto& dir : m_folders) {
        // With an error code, a folder that is missing or cannot be read counts as not having the
        // file instead of throwing. The first folder that has it wins.
        std::error_code ec;
        const auto p = dir / file;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return {};
}

LoadedFont FontDb::get(std::string_view role, double size) {
    LoadedFont out;
    if (m_table) {
        const FontRole r = m_table->resolve(role, m_locale);
        out.family = r.family;
        // A size of 20 with a factor of 0.97 becomes 19.4. The lower bound of 1 keeps tiny or
        // negative sizes from reaching the loader.
        out.size = std::max(1.0, size * r.adjust.size);
        // The shifts are taken at the asked size, before the role's factor is applied.
        out.adjust = m_table->adjust_at(role, size, m_locale);
    } else {
        out.family = std::string(role);
        out.size = std::max(1.0, size);
    }
    const FontFace& face = face_for(out.family);
    std::string key = face_key(face, out.size);
    if (auto it = m_cache.find(key); it != m_cache.end()) {
        out.font = it->second;
        return out;
    }
    // Several asked sizes can share one made size: with a rounding loader 19.4 and 19.2 both
    // become 19, so the second finds its face in m_opened and only gets its own measuring wrapper.
    const double made = std::max(1.0, m_loader.made_size(out.size));
    std::string made_key = face_key(face, made);
    auto opened = m_opened.find(made_key);
    if (opened == m_opened.end()) {
        std::shared_ptr<Font> font;
        if (const auto path = resolve(face.file); !path.empty()) {
            font = face.index == 0 ? m_loader.open(path, made, face.style)
                                   : m_loader.open_face(path, face.index, made, face.style);
        } else if (!face.alternate.empty()) {
            if (const auto alt = resolve(face.alternate); !alt.empty()) font = m_loader.open(alt, made, face.style);
        }
        if (!font) {
            m_log.error("font %s for %s could not be opened; using fixed metrics", face.file, role);
            font = std::make_shared<FixedFont>(made * 0.5, made * 1.2, made * 0.9, made);
        }
        opened = m_opened.emplace(std::move(made_key), std::move(font)).first;
    }
    std::shared_ptr<Font> font = opened->second;
    // The wrapper shares the made font, and is skipped when the sizes agree.
    if (made != out.size) font = std::make_shared<ResizedFont>(font, out.size / made);
    out.font = m_cache.emplace(std::move(key), std::move(font)).first->second;
    return out;
}

}  // namespace zq
