#include "framework/engine/font_db.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace zq {

FontDb::FontDb(LogHub& logs, FontLoader& loader, std::vector<std::filesystem::path> folders)
    : m_log(logs, "font_db"), m_loader(loader), m_folders(std::move(folders)) {
    m_fallback.file = "DejaVuSans.ttf";
}

void FontDb::add_default_roles() {
    // The families the layouts ask for, on the faces a Debian machine has.
    const FontFace sans{"DejaVuSans.ttf"};
    const FontFace bold{"DejaVuSans-Bold.ttf"};
    const FontFace bold_italic{"DejaVuSans-Bold.ttf", FontStyle::italic};
    const FontFace mono{"DejaVuSansMono.ttf"};
    for (const char* role : {"body", "sans", "tooltip"}) set_role(role, sans);
    for (const char* role : {"hud", "numbers_bold", "h_button", "button", "fla_h2"}) set_role(role, bold);
    set_role("numbers_italic", bold_italic);
    set_role("DroidSansMono", mono);
    // One face holds the Chinese, Japanese and Korean scripts.
    for (const char* loc : {"ja", "ko", "zh-Hans", "zh-Hant"}) set_locale_role(loc, "*", FontFace{"wqy-microhei.ttc"});
}

void FontDb::set_role(std::string role, FontFace face) { m_roles[std::move(role)] = std::move(face); }

void FontDb::set_locale_role(std::string locale, std::string role, FontFace face) {
    m_locale_roles[std::move(locale)][std::move(role)] = std::move(face);
}

const FontFace& FontDb::face_for(std::string_view role) const {
    if (auto loc = m_locale_roles.find(m_locale); loc != m_locale_roles.end()) {
        if (auto it = loc->second.find(role); it != loc->second.end()) return it->second;
        if (auto it = loc->second.find("*"); it != loc->second.end()) return it->second;
    }
    if (auto it = m_roles.find(role); it != m_roles.end()) return it->second;
    if (auto it = m_roles.find("body"); it != m_roles.end()) return it->second;
    return m_fallback;
}

std::filesystem::path FontDb::resolve(const std::string& file) const {
    for (const auto& dir : m_folders) {
        std::error_code ec;
        const auto p = dir / file;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return {};
}

LoadedFont FontDb::get(std::string_view role, double size) {
    const FontFace& face = face_for(role);
    const int pixels = std::max(1, static_cast<int>(std::lround(size * face.adjust.size)));
    std::string key = face.file + '|' + std::to_string(static_cast<int>(face.style)) + '|' + std::to_string(pixels);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        std::shared_ptr<Font> font;
        const auto path = resolve(face.file);
        if (!path.empty()) font = m_loader.open(path, pixels, face.style);
        if (!font) {
            m_log.error("font %s for %s could not be opened; using fixed metrics", face.file, role);
            font = std::make_shared<FixedFont>(pixels * 0.5, pixels * 1.2, pixels * 0.9, pixels);
        }
        it = m_cache.emplace(std::move(key), std::move(font)).first;
    }
    return {it->second, &face.adjust, pixels};
}

}  // namespace zq
