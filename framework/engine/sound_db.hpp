#pragma once
// The sound database: every sound definition of the game, the loading of
// sound groups on loader threads, and playback by id under the play rules.
// One object for the program; the director owns it and updates it first in
// every frame. Everything here runs on the main thread except the loaders,
// which only make sources: they start on a group's files when it is queued.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"
#include "framework/engine/audio_source.hpp"

namespace zq {

/// A sound definition, or a definition with a request's options laid over it.
struct SoundDef {
    std::vector<std::string> files;
    bool stream = false;
    std::string source_group;
    std::string mode;  ///< "sequence", "random", "concurrent" or empty (first file)
    double gain_min = 1, gain_max = 1;  ///< equal unless a {min, max} pair was given
    bool loop = false;
    bool interruptible = false;
    std::optional<double> seek;
    double delay = 0;
    std::optional<double> chance;
    int every = 0;  ///< 0 or 1: every request
    double ignore = 0;
    bool ref_counted = false;

    /// The definition of a table; fields it lacks keep their current values.
    void apply(const Table& fields);
};

/// A sound group: the unit of loading. Aliases share one record.
struct SoundGroup {
    std::vector<std::string> files;
    std::vector<std::string> sounds;
    bool stream = false;
    bool keep = false;
    bool has_files = false;  ///< the data gave a `files` list (appends need one)
};

/// A source group's limits.
struct SourceGroup {
    int max_sources = 1;
    double gain_factor = 1;
};

/// A source started by a play, kept until it stops.
struct ActiveSource {
    std::string id;
    std::shared_ptr<AudioSource> source;
    double ref_vol = 1;  ///< the play's gain times the source group's gain factor
};

/// The play state of one sound.
struct SoundPlayState {
    std::optional<double> last_play_ts;  ///< none until its first play
    int every_counter = 0;
    std::size_t sequence = 1;  ///< next file of "sequence" mode, from 1
};

/// A fade of a source group's volume.
struct SoundFade {
    bool in = true;
    double ts = 0;
    double duration = 1;
    double from = 0;
    double to = 0;
};

class SoundFetcher;

/// The effect source groups that set_main_gain_fx sets.
inline constexpr const char* fx_source_groups[] = {"BULLETS", "DEATH",    "EXPLOSIONS", "GUI",   "SFX",
                                                   "SPECIALS", "SWORDS", "TAUNTS",     "LVLUP", "REFCOUNTED"};

/// The database. Not copyable; the backend and the log hub must outlive it.
class SoundDatabase {
public:
    SoundDatabase(AudioBackend& backend, LogHub& logs, Random& random);
    ~SoundDatabase();
    SoundDatabase(const SoundDatabase&) = delete;
    SoundDatabase& operator=(const SoundDatabase&) = delete;

    // ---- data and loading ----

    /// Reads `settings`, `sounds`, `groups` and the optional `extra` data
    /// files (".tbl") of the folder `path`. Audio files are looked up under
    /// `files_path`, by default `<path>/files`. False (after logging why)
    /// when a required file is missing or unreadable; the tables then hold
    /// what was read before it.
    bool init(const std::string& path, std::vector<std::string> overrides = {},
              std::optional<std::string> files_path = std::nullopt);

    /// Appends a group to the load queue.
    void queue_load_group(const std::string& name);
    /// Advances the queued loading by one step; true when nothing is left.
    bool queue_load_done();
    /// Loads a group at once (or counts one more use of it); false when it is
    /// unknown or a file of it could not be loaded.
    bool load_group(const std::string& name);
    /// Releases one use of a group; at none its files are unloaded.
    void unload_group(const std::string& name);

    /// Load mode for every file, or none to follow the data.
    std::optional<SourceMode> global_source_mode;

    /// Fraction of the load queue done, 1 when idle.
    double progress() const { return m_progress; }
    /// The groups waiting in the load queue, the one loading now included.
    std::size_t queued_groups() const { return m_load_queue.size() + (m_load_current ? 1 : 0); }
    /// Groups of the current or last queue run that were unknown or not
    /// loaded whole, in the order they finished.
    const std::vector<std::string>& failed_groups() const { return m_failed_groups; }

    // ---- playback ----

    /// Queues a play of `id`, with `options` laid over its definition. An
    /// empty id does nothing; an id without definition is logged.
    void queue(std::string_view id, const Value& options = {});
    /// Queues a stop of `id` when it loops or is interruptible.
    void stop(std::string_view id);
    /// Queues a stop of every source of a source group.
    void stop_group(std::string_view gid);
    /// Stops every source of the device and clears every reference count.
    void stop_all();
    /// Pauses every active source; sounds that start while paused start paused.
    void pause();
    /// Resumes every active source.
    void resume();
    bool paused() const { return m_paused; }
    /// Whether a source of `id` is active.
    bool sound_is_playing(std::string_view id) const;

    void set_main_gain_fx(double gain);
    void set_main_gain_music(double gain);
    /// Stores each gain and rescales the group's active sources (unbounded).
    void set_groups_gains(const std::map<std::string, double, std::less<>>& gains);
    /// Sets the volume of each group's active sources to ref_vol × value, in 0..1.
    void set_groups_volumes(const std::map<std::string, double, std::less<>>& volumes);
    /// The set gain of a group, or 0.8.
    double get_group_gain(std::string_view group) const;
    /// The volume of the group's first active source over its ref_vol, in 0..1.
    double get_group_volume(std::string_view group) const;
    void fade_in_group(std::string_view group, double duration = 1);
    void fade_out_group(std::string_view group, double duration = 1);

    /// Advances the clock by `dt` seconds and applies stops, reclaiming, due
    /// requests and fades.
    void update(double dt);

    // ---- state, read by tests and tools ----

    double ts() const { return m_ts; }
    const std::map<std::string, SoundDef, std::less<>>& sounds() const { return m_sounds; }
    /// The group of a name; aliases give the same record.
    std::shared_ptr<const SoundGroup> group(std::string_view name) const;
    const std::map<std::string, std::shared_ptr<SoundGroup>, std::less<>>& groups() const { return m_groups; }
    const std::map<std::string, SourceGroup, std::less<>>& source_groups() const { return m_source_groups; }
    /// Use count of a loaded group; none when not loaded.
    std::optional<int> group_uses(std::string_view name) const;
    /// Groups holding a file; 0 when it is not loaded.
    int source_uses(std::string_view file) const;
    /// The pool of a loaded file; empty when it is not loaded.
    const std::vector<std::shared_ptr<AudioSource>>& pool(std::string_view file) const;
    /// The active sources of a source group, in start order.
    const std::vector<ActiveSource>& active_sources(std::string_view group) const;
    /// The reference count of a sound (0 when it has none).
    int ref_count(std::string_view id) const;
    /// Play requests waiting for their delay or the next update.
    std::size_t waiting_requests() const { return m_requests.size(); }

private:
    // A request names its definition in the sound map (which only init
    // changes) and carries a copy only when the caller laid options over it.
    struct PlayRequest {
        std::map<std::string, SoundDef, std::less<>>::const_iterator sound;
        std::unique_ptr<const SoundDef> laid;
        double qts = 0;
        std::uint64_t seq = 0;
        const std::string& id() const { return sound->first; }
        const SoundDef& options() const { return laid ? *laid : sound->second; }
    };
    struct StopRequest {
        std::string id;
        std::string gid;
        std::uint64_t seq = 0;
    };
    struct FileEntry {
        std::string name;
        bool stream = false;
    };

    Task<bool> load_group_steps(std::string name, bool yielding);
    std::vector<FileEntry> group_files(const SoundGroup& group, bool report = true) const;
    SourceMode mode_of(const FileEntry& entry) const;
    std::string resolve_path(const std::string& file) const;
    void apply_stop(const StopRequest& stop);
    void play(const PlayRequest& request);
    void start_source(const std::string& id, const SoundDef& options,
                      std::vector<std::shared_ptr<AudioSource>>& pool);
    void set_group_volume(const std::string& group, double value);
    void run_fades();

    AudioBackend& m_backend;
    Logger m_log;
    Random& m_random;
    std::unique_ptr<SoundFetcher> m_fetcher;  ///< outlives the load routine that waits on it

    std::string m_path;
    std::string m_files_path;
    std::vector<std::string> m_overrides;
    std::map<std::string, SoundDef, std::less<>> m_sounds;
    std::map<std::string, std::shared_ptr<SoundGroup>, std::less<>> m_groups;
    std::map<std::string, SourceGroup, std::less<>> m_source_groups;
    std::map<std::string, std::vector<std::shared_ptr<AudioSource>>, std::less<>> m_pools;
    std::map<std::string, int, std::less<>> m_source_uses;
    std::map<std::string, int, std::less<>> m_group_uses;

    std::vector<std::string> m_load_queue;
    std::optional<std::string> m_load_current;
    std::shared_ptr<Routine> m_load_routine;
    bool m_load_ok = true;
    int m_groups_total = 0;
    int m_groups_done = 0;
    double m_group_progress = 1;
    double m_progress = 1;
    std::vector<std::string> m_failed_groups;

    double m_ts = 0;
    std::uint64_t m_next_seq = 1;
    std::vector<PlayRequest> m_requests;
    std::vector<StopRequest> m_stops;
    std::map<std::string, std::vector<ActiveSource>, std::less<>> m_active;
    std::map<std::string, SoundPlayState, std::less<>> m_extras;
    std::map<std::string, int, std::less<>> m_ref_counters;
    std::map<std::string, double, std::less<>> m_group_gains;
    std::map<std::string, SoundFade, std::less<>> m_fades;
    bool m_paused = false;
};

}  // namespace zq
