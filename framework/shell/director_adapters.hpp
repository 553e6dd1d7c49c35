#pragma once
// The director's texture and sound interfaces over the engine layer's atlas
// database and sound database.

#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/sound_db.hpp"
#include "framework/shell/director_services.hpp"

namespace zq {

/// Texture groups as atlas databases, one per folder. The queue loads one
/// group per poll, so a long list spreads over frames; with a decoder, the
/// next queued groups' images are decoded on worker threads meanwhile and
/// only the textures are made on the calling thread. With an in-place
/// decoder too, a renderer that hands out its textures' pixels gets them
/// written there, so the calling thread copies nothing. Atlases are drawn at
/// the scale their descriptions give, so the scale only pairs a release
/// with its load.
class AtlasTextureGroups final : public TextureGroups {
public:
    /// `renderer` (none: frames without textures) must outlive the groups;
    /// `default_atlas` is a group of `default_folder`, or empty for none;
    /// `decode` (none: the renderer reads every image) reads queued images
    /// ahead on worker threads; `in_place` writes them into their textures.
    AtlasTextureGroups(LogHub& logs, Renderer* renderer, std::string default_folder = {},
                       std::string default_atlas = {}, ImageDecoder decode = nullptr, InPlaceDecoder in_place = {});
    /// Waits for the workers and frees the textures they were writing.
    ~AtlasTextureGroups() override;
    AtlasTextureGroups(const AtlasTextureGroups&) = delete;
    AtlasTextureGroups& operator=(const AtlasTextureGroups&) = delete;
    bool has_group(const std::string& folder, const std::string& group) const override;
    void queue(double scale, const std::string& folder, const std::string& group) override;
    void load_now(double scale, const std::string& folder, const std::string& group) override;
    void queue_when_drawn(double scale, const std::string& folder, const std::string& group) override;
    void release(const std::string& group, double scale) override;
    bool queue_done() override;
    std::size_t queued() const override { return m_queue.size(); }
    void load_default_atlas() override;
    std::vector<std::string>& last_preloaded_group_names() override { return m_last_preloaded; }
    /// The database of a folder; none before a group of it was loaded.
    AtlasDb* database(const std::string& folder);

private:
    struct Queued {
        std::string folder, group;
        std::future<PreparedAtlasGroup> prepared;  ///< not valid: loaded on the calling thread
        /// `prepared` gives only the description; the images are written or
        /// decoded next (start_writing).
        bool described = false;
        bool when_drawn = false;  ///< its images are read when first drawn: nothing to decode ahead
    };
    AtlasDb& db(const std::string& folder);
    /// Starts decoding queued groups until the workers are all busy; in
    /// place, makes the textures of described groups and starts their writing.
    void decode_ahead();
    void start_writing(Queued& q);
    void loaded(const std::string& folder, const std::string& group);
    LogHub& m_logs;
    Renderer* m_renderer;
    std::string m_default_folder, m_default_atlas;
    std::map<std::string, std::unique_ptr<AtlasDb>, std::less<>> m_dbs;
    /// Folders a loaded group came from, one entry per use.
    std::map<std::string, std::vector<std::string>, std::less<>> m_loaded_from;
    ImageDecoder m_decode;
    InPlaceDecoder m_in_place;
    std::deque<Queued> m_queue;
    std::vector<std::string> m_last_preloaded;
    std::vector<std::future<void>> m_freeing;  ///< decoded images being let go
};

/// Sound groups as the sound database's groups.
class SoundDbGroups final : public SoundGroups {
public:
    /// `db` must outlive the groups.
    explicit SoundDbGroups(SoundDatabase& db) : m_db(db) {}
    bool init(const std::string& folder, const std::vector<std::string>& overrides) override;
    bool has_sound_data(const std::string& folder) const override;
    void set_source_mode(const std::optional<std::string>& mode) override;
    void queue(const std::string& group) override { m_db.queue_load_group(group); }
    bool queue_done() override { return m_db.queue_load_done(); }
    std::size_t queued() const override { return m_db.queued_groups(); }
    void release(const std::string& group) override { m_db.unload_group(group); }
    void update(double dt) override { m_db.update(dt); }

private:
    SoundDatabase& m_db;
};

}  // namespace zq
