#pragma once
// What the director asks of its neighbours, each as a small interface the
// program plugs in and tests replace (director_fakes.hpp holds in-memory
// stand-ins for every one). The director owns none of them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// Texture groups (atlases) by name and scale, loaded at once or through a
/// queue that finishes over several frames.
class TextureGroups {
public:
    virtual ~TextureGroups() = default;
    /// Whether `folder` holds the description file of `group`.
    virtual bool has_group(const std::string& folder, const std::string& group) const = 0;
    /// Queues a load of `group` from `folder` at `scale`.
    virtual void queue(double scale, const std::string& folder, const std::string& group) = 0;
    /// Loads `group` at once.
    virtual void load_now(double scale, const std::string& folder, const std::string& group) = 0;
    /// Queues a load of `group` whose images are read when a frame of theirs
    /// is first drawn (where the groups cannot wait: as queue).
    virtual void queue_when_drawn(double scale, const std::string& folder, const std::string& group) {
        queue(scale, folder, group);
    }
    /// Releases one use of `group` at `scale`.
    virtual void release(const std::string& group, double scale) = 0;
    /// True once every queued load has finished; each call advances the queue.
    virtual bool queue_done() = 0;
    /// The groups still queued, the one loading now included (for a
    /// progress figure; 0 when the groups cannot tell).
    virtual std::size_t queued() const { return 0; }
    /// Loads the atlas every screen may draw from.
    virtual void load_default_atlas() = 0;
    /// Groups loaded since the last clear, for the stage set-up's animations.
    virtual std::vector<std::string>& last_preloaded_group_names() = 0;
};

/// Sound groups, loaded through the sound database's queue and use-counted there.
class SoundGroups {
public:
    virtual ~SoundGroups() = default;
    /// Reads the sound data of `folder` with the build's override names; false when it cannot.
    virtual bool init(const std::string& folder, const std::vector<std::string>& overrides) = 0;
    /// Whether `folder` holds sound data.
    virtual bool has_sound_data(const std::string& folder) const = 0;
    /// One source mode for every sound ("static", "stream"); none: as the data says.
    virtual void set_source_mode(const std::optional<std::string>& mode) = 0;
    /// Appends a group to the load queue.
    virtual void queue(const std::string& group) = 0;
    /// Advances the queued loading; true when nothing is left.
    virtual bool queue_done() = 0;
    /// The groups still queued, the one loading now included (0 when the
    /// groups cannot tell).
    virtual std::size_t queued() const { return 0; }
    /// Releases one use of a group.
    virtual void release(const std::string& group) = 0;
    /// The database's frame step; first in every frame.
    virtual void update(double dt) = 0;
};

/// The platform-services registry.
class PlatformServicesHub {
public:
    virtual ~PlatformServicesHub() = default;
    /// Starts the services of the feature table; only the essential ones when asked.
    virtual void init(bool only_essential) = 0;
    /// Per frame, after the active item.
    virtual void update(double dt) = 0;
    /// When the application closes.
    virtual void shutdown() = 0;
};

/// The privacy-policy consent module.
class ConsentService {
public:
    virtual ~ConsentService() = default;
    virtual void init() = 0;
    /// Consent is present (or not required).
    virtual bool has_consent() const = 0;
    /// The player must be asked, as decided so far.
    virtual bool should_ask() const = 0;
    /// Records consent with the player's birth month and year.
    virtual void give_consent_with_age(double month, double year) = 0;
};

/// Remote configuration values with their defaults.
class RemoteConfigValues {
public:
    virtual ~RemoteConfigValues() = default;
    virtual void init() = 0;
    /// Re-reads the defaults file (developer reload key).
    virtual void reload() = 0;
    /// The configured value `name`; nil when absent.
    virtual Value value(const std::string& name) const = 0;
};

/// The achievements engine: start-up only.
class AchievementsInit {
public:
    virtual ~AchievementsInit() = default;
    virtual void init() = 0;
};

/// The global save and the save slots.
class Persistence {
public:
    virtual ~Persistence() = default;
    /// The global save record, shared with every caller; empty when missing.
    virtual TablePtr load_global() = 0;
    /// Writes the global save; true on success.
    virtual bool save_global(const TablePtr& data, bool should_sync) = 0;
    /// A slot (default: the active one); none when it does not load.
    virtual TablePtr load_slot(std::optional<int> index = std::nullopt) = 0;
    /// Writes a fresh slot and returns it.
    virtual TablePtr create_slot(int index) = 0;
    /// Makes a slot the active one; false when it does not load.
    virtual bool set_active_slot(int index) = 0;
    /// One-time import of an earlier edition's saves ("NSUserDefaults" or a file path).
    virtual void import_plist(const std::string& name) = 0;
};

/// Texts of the current locale.
class LocaleService {
public:
    virtual ~LocaleService() = default;
    /// The text of `key`; the key itself when there is none.
    virtual std::string text(const std::string& key) const = 0;
    /// Loads a locale's texts (and whatever its fonts need).
    virtual void set_locale(const std::string& locale) = 0;
    /// The current locale code.
    virtual std::string current() const = 0;
};

/// What the director knows of a stage before the game screen runs it.
struct StageRequest {
    int level_idx = 0;
    std::string level_name;  ///< "level" and two digits
    double level_mode = 0;
    double level_difficulty = 0;
    Value level_challenge;  ///< the challenge record, or nil
    double screen_scale = 1;
    std::string texture_size;
    bool auto_player = false;  ///< the -auto start switch: the program's automatic test player plays it
};

/// The heroes, towers and powers a game mode deals from a slot.
struct StageDeal {
    std::vector<std::string> heroes;
    std::optional<std::vector<std::string>> towers;  ///< none: the slot's own selection
    std::optional<std::vector<std::string>> powers;
};

/// A stage whose script has loaded: the store the game screen runs, opaque
/// to the director, and the stage keys the director loads art by.
class StageHandle {
public:
    virtual ~StageHandle() = default;
    /// What the stage was made from.
    virtual const StageRequest& request() const = 0;
    /// The stage's own texture groups.
    virtual std::vector<std::string> required_textures() const = 0;
    /// The stage's own sound groups.
    virtual std::vector<std::string> required_sounds() const = 0;
    /// The stage's tower list ("tower_build_*" names); none when it lists none.
    virtual std::optional<std::vector<std::string>> available_towers() const = 0;
    /// Comic shown before the stage in campaign mode.
    virtual std::optional<int> show_comic_idx() const = 0;
    /// Cap on the hero team.
    virtual std::optional<double> max_heroes() const = 0;
    /// Names of the groups loaded for the stage; they drive its animation loading.
    std::vector<std::string> loaded_towers, loaded_items;
};

/// A stage made, or why its script did not load.
struct StageMade {
    std::shared_ptr<StageHandle> stage;
    std::string error;
};

/// Makes the store of a stage and loads its script; deals the deck.
class StageMaker {
public:
    virtual ~StageMaker() = default;
    /// The stage of `request`; no stage (with the reason) when its script fails to load.
    virtual StageMade make_stage(const StageRequest& request) = 0;
    /// The deck of `mode` from `slot`, at most `max_heroes` heroes.
    virtual StageDeal deal(const TablePtr& slot, double mode, std::optional<double> max_heroes) = 0;
};

}  // namespace zq
