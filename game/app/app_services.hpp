#pragma once
// The director's and the simulation's services over the program's real
// pieces: persistence and save slots over the storage service, the locale
// service over the text tables, sound groups over the sound database, and
// the drawn images over the atlases the director's texture groups loaded.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/engine/atlas_media.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/sound_db.hpp"
#include "framework/persist/legacy_import.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/director_adapters.hpp"
#include "framework/shell/director_services.hpp"
#include "framework/shell/locale.hpp"
#include "framework/sim/services.hpp"
#include "game/progress/storage_slots.hpp"

namespace zq {

/// The global save and the slots as the storage service keeps them.
class StoragePersistence final : public Persistence {
public:
    /// `legacy` (may be none) runs the one-time imports; both must outlive it.
    StoragePersistence(Storage& storage, LegacyImport* legacy) : m_storage(storage), m_legacy(legacy) {}
    TablePtr load_global() override { return m_storage.load_global(); }
    bool save_global(const TablePtr& data, bool should_sync) override {
        return m_storage.save_global(data, should_sync);
    }
    TablePtr load_slot(std::optional<int> index = std::nullopt) override { return m_storage.load_slot(index); }
    TablePtr create_slot(int index) override { return m_storage.create_slot(index); }
    bool set_active_slot(int index) override { return m_storage.set_active_slot(index); }
    void import_plist(const std::string& name) override;

private:
    Storage& m_storage;
    LegacyImport* m_legacy;
};

/// The director's locale service over the program's one Locale.
class LocaleServiceOf final : public LocaleService {
public:
    /// `on_change` (may be empty) hears every locale that loaded.
    explicit LocaleServiceOf(Locale& locale, std::function<void(const std::string&)> on_change = {})
        : m_locale(locale), m_on_change(std::move(on_change)) {}
    std::string text(const std::string& key) const override { return m_locale.text(key); }
    /// A locale that is not supported or has no texts is logged by the
    /// caller's locale and leaves the current one.
    void set_locale(const std::string& locale) override;
    std::string current() const override { return m_locale.current(); }

private:
    Locale& m_locale;
    std::function<void(const std::string&)> m_on_change;
};

/// Sound groups over the sound database, whose data files and generated
/// audio files live in different folders: whatever folder the director
/// names, the data of `data_folder` is read with the files of `files_folder`.
class SoundFolderGroups final : public SoundGroups {
public:
    SoundFolderGroups(SoundDatabase& db, std::filesystem::path data_folder, std::filesystem::path files_folder)
        : m_db(db), m_groups(db), m_data(std::move(data_folder)), m_files(std::move(files_folder)) {}
    bool init(const std::string& folder, const std::vector<std::string>& overrides) override;
    bool has_sound_data(const std::string& folder) const override;
    void set_source_mode(const std::optional<std::string>& mode) override { m_groups.set_source_mode(mode); }
    void queue(const std::string& group) override { m_groups.queue(group); }
    bool queue_done() override { return m_groups.queue_done(); }
    std::size_t queued() const override { return m_groups.queued(); }
    void release(const std::string& group) override { m_groups.release(group); }
    void update(double dt) override { m_groups.update(dt); }

private:
    SoundDatabase& m_db;
    SoundDbGroups m_groups;
    std::filesystem::path m_data, m_files;
};

/// Image records and atlas textures of the groups loaded from one folder of
/// the director's texture groups; until a group of it loads there are none.
/// Images added at run time (text images, drawn pictures) are kept apart;
/// those that bring their pixels get textures of `renderer`.
class FolderImages final : public ImageDb, public AtlasTextures {
public:
    FolderImages(AtlasTextureGroups& groups, std::string folder, Renderer* renderer = nullptr)
        : m_groups(groups), m_folder(std::move(folder)), m_generated(renderer) {}
    std::shared_ptr<const ImageDesc> s(std::string_view name) const override;
    const std::shared_ptr<const ImageDesc>& image(Name name) const override;
    void add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view group,
             double scale) override;
    void remove(std::string_view name) override;
    TextureId texture(std::string_view atlas) const override;
    /// The atlas database of the folder; none before its first group.
    AtlasDb* atlases() const { return m_groups.database(m_folder); }

private:
    AtlasImageDb* images() const;
    AtlasTextureGroups& m_groups;
    std::string m_folder;
    mutable AtlasDb* m_db = nullptr;
    mutable std::unique_ptr<AtlasImageDb> m_images;
    std::map<std::string, std::shared_ptr<const ImageDesc>, std::less<>> m_added;
    mutable GeneratedTextures m_generated;
};

}  // namespace zq
