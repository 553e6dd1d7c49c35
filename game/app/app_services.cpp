/*
 * Connects the director's and simulation's interfaces to the program's storage, locale, sound and
 * atlas objects. Image lookups go through two layers: images added at run time win by name, then
 * the folder's current atlas database answers. That database is asked for again on each lookup,
 * since it can appear or change as texture groups load.
 */
#include "game/app/app_services.hpp"

namespace zq {

void StoragePersistence::import_plist(const std::string& name) {
    if (m_legacy) m_legacy->import_plist(name);
}

void LocaleServiceOf::set_locale(const std::string& locale) {
    // The listener runs only after a successful load and gets the locale's own current name, not
    // the requested string.
    if (m_locale.load_locale(locale) && m_on_change) m_on_change(m_locale.current());
}

bool SoundFolderGroups::init(const std::string& folder, const std::vector<std::string>& overrides) {
    (void)folder;
    return m_db.init(m_data.string(), overrides, m_files.string());
}

bool SoundFolderGroups::has_sound_data(const std::string& folder) const {
    std::error_code ec;
    (void)folder;
    // With the error code overload, a missing folder gives false instead of an exception.
    return std::filesystem::is_regular_file(m_data / "sounds.tbl", ec);
}

AtlasImageDb* FolderImages::images() const {
    AtlasDb* db = atlases();
    // The view wraps one particular database, so a new pointer rebuilds it and a null one drops
    // it.
    if (db != m_db) {
        m_db = db;
        m_images = db ? std::make_unique<AtlasImageDb>(*db) : nullptr;
    }
    return m_images.get();
}

std::shared_ptr<const ImageDesc> FolderImages::s(std::string_view name) const {
    if (auto it = m_added.find(name); it != m_added.end()) return it->second;
    AtlasImageDb* db = images();
    return db ? db->s(name) : nullptr;
}

const std::shared_ptr<const ImageDesc>& FolderImages::image(Name name) const {
    if (!m_added.empty()) {
        if (auto it = m_added.find(name.view()); it != m_added.end()) return it->second;
    }
    // The function returns a reference, so the empty result needs static storage.
    static const std::shared_ptr<const ImageDesc> none;
    AtlasImageDb* db = images();
    return db ? db->image(name) : none;
}

void FolderImages::add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view group,
                       double scale) {
    (void)group, (void)scale;
    if (!image) return;
    // The replaced record is forgotten while the map still keeps it alive; assigning first could
    // destroy it.
    if (auto it = m_added.find(name); it != m_added.end()) m_generated.forget(*it->second);
    m_generated.note(*image);
    m_added.insert_or_assign(std::string(name), std::move(image));
}

void FolderImages::remove(std::string_view name) {
    if (auto it = m_added.find(name); it != m_added.end()) {
        m_generated.forget(*it->second);
        m_added.erase(it);
    }
}

TextureId FolderImages::texture(std::string_view atlas) const {
    // Id 0 means no generated texture, so the atlases are asked next.
    if (const TextureId generated = m_generated.texture(atlas)) return generated;
    const AtlasDb* db = atlases();
    return db ? db->atlas_texture(atlas) : 0;
}

}  // namespace zq
