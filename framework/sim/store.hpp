#pragma once
// The store: the whole simulation state of one stage. Systems and behaviours
// read and write it; only the simulation driver adds or drops entities and
// moves the clock.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/services.hpp"

namespace zq {

class EntityDb;
class LogHub;
class Random;
class SignalBus;
class Simulation;
class SpatialIndex;
class UpgradeTree;
class PathDb;
class TerrainGrid;
class AnimationDb;
class ImageDb;
class ShaderDb;
class SkeletalDb;
class SoundDb;
class TextRenderer;
struct RenderFrame;
struct StageScript;

/// The visible world rectangle, in world units.
struct VisibleCoords {
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
};

/// The services a stage's systems and behaviours reach through the store.
/// The game screen (or a test fixture) owns them; the store only points.
struct StageServices {
    EntityDb* db = nullptr;
    Simulation* simulation = nullptr;
    SignalBus* signals = nullptr;
    Random* random = nullptr;
    LogHub* logs = nullptr;

    TablePtr settings;   ///< this game's settings table; none: every factor 1
    TablePtr features;   ///< the build's feature switches (gray_blood, pops_hidden)
    DevSwitches dev;
    PathDb* path_db = nullptr;      ///< the path database; the systems below it see it through PathsOf
    TerrainGrid* grid = nullptr;    ///< the terrain grid
    WaveSource* waves = nullptr;
    SaveSlots* slots = nullptr;
    SpatialIndex* index = nullptr;  ///< none: searches scan store.entities
    UpgradeTree* upgrades = nullptr;
    Achievements* achievements = nullptr;  ///< none: decorations grant nothing
    TextLookup text;                       ///< the locale's lookup; empty: keys show as they are
    const ScreenProjection* screen = nullptr;  ///< none: no screen shows the stage

    // Presentation: the engine layer's databases; none in a test that does not draw.
    AnimationDb* animations = nullptr;
    ImageDb* images = nullptr;
    ShaderDb* shaders = nullptr;
    SkeletalDb* skeletons = nullptr;
    SoundDb* sounds = nullptr;
    TextRenderer* texts = nullptr;
};

/// The simulation state of one stage. Fields whose shape belongs to a later
/// system are dynamic values until that system gives them a type.
class Store {
public:
    StageServices services;

    // Written by the driver.
    EntityMap entities;                    ///< every entity in the world, by id (ordered)
    std::vector<EntityPtr> pending_inserts; ///< queued for insertion, in queue order
    double tick = 0;                       ///< ticks since init; fractional after a rate change
    double tick_length = 1.0 / 30;         ///< seconds per tick
    double tick_ts = 0;                    ///< simulation time of the current tick, seconds

    bool paused = false;  ///< no tick runs but a requested step
    bool cinematic = false;       ///< between a stage's "start-cinematic" and "end-cinematic"
    bool skip_cinematic = false;  ///< the player asked to skip the cinematic playing
    bool step = false;    ///< run exactly one tick while paused

    // Set by the director before the game screen exists.
    double level_idx = 0;
    std::string level_name;
    double level_mode = 1;
    double level_difficulty = 1;
    Value level_challenge;
    std::shared_ptr<StageScript> level;
    double screen_scale = 1;
    std::string texture_size;
    std::vector<std::string> loaded_towers;
    std::vector<std::string> loaded_items;

    // Game screen.
    VisibleCoords visible_coords;
    TablePtr ephemeral = Table::make();  ///< per-run scratch, emptied at init and restart
    bool restarted = false;
    double restart_count = 0;
    Value custom_game_outcome;
    Value current_wave_ss_data;
    std::string current_wave_ss_name;

    // The run's deck and heroes (level system).
    Value selected_team;
    std::optional<std::string> selected_hero;  ///< the one selected hero, for single-hero stages
    Value selected_hero_status;                ///< its slot status {xp, skills}
    std::vector<EntityPtr> hero_team;
    Value selected_team_status;
    Value selected_towers;
    Value selected_items;
    Value selected_powers;
    double player_level = 0;

    // Economy and outcome.
    double player_gold = 0;
    double gems_collected = 0;
    double player_score = 0;
    double lives = 0;
    Value game_outcome;
    double defeat_count = 0;
    bool level_init_finished = false;
    EntityPtr main_hero;
    std::vector<std::string> patches_active;
    bool _common_notifications = false;  ///< first-tick tips shown; kept across restarts

    /// Set by the tween system: to be called for an entity in the world given a tween.
    std::function<void(const EntityPtr&)> tween_given;

    std::vector<EntityPtr> damage_queue;  ///< damage records, applied by the health system
    /// Kind (COUNT_GROUP_*) -> counter name -> entities counted; a name never counted reads as 0.
    std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>> count_groups;
    /// Event name -> the handler records registered under it, in order of registration.
    std::map<std::string, std::vector<Ref<Event>>, std::less<>> event_handlers;

    // Waves.
    double wave_group_number = 0;
    bool waves_finished = false;
    double wave_group_total = 0;
    double gems_per_wave = 0;
    double last_wave_ts = 0;
    bool send_next_wave = false;
    bool force_next_wave = false;
    TablePtr next_wave_group_ready;  ///< group record whose countdown runs (its group_idx is the number it will get)
    TablePtr current_wave_group;     ///< group record of the wave last sent; none between table groups
    double early_wave_reward = 0;
    bool tutorial_hold_wave = false;
    std::map<std::string, RoutinePtr, std::less<>> manual_wave_cos;  ///< manual wave name -> its routine
    /// Wave list -> (signal name, handler) of each wait_signal wait in progress.
    std::map<std::string, std::pair<std::string, Subscription>, std::less<>> wait_signal_handlers;
    std::optional<std::string> wait_signal_done;  ///< "arrived" or "interrupted": outcome of the last wait_signal
    RoutinePtr wave_spawn_co;
    RoutinePtr wave_spawn_thread;
    std::vector<RoutinePtr> waves_active;  ///< spawner routines of the current table group
    TablePtr wave_signals = Table::make();  ///< on_end_signal name -> empty record, per finished spawn record
    std::vector<double> gems_spawn_idx;  ///< spawn counts whose enemy carries gems in the current wave
    double current_spawn_idx = 0;
    TablePtr endless_config;  ///< endless settings of the wave table (`score.scoreEnemyMultiplier`); none outside endless mode

    // Presentation and trackers.
    std::vector<std::shared_ptr<RenderFrame>> render_frames;
    bool drawn = true;  ///< false: nothing draws the store, so the frames' drawing-only fields go stale and unsorted
    TablePtr seen;  ///< template name -> true: the player's seen marks, shared with the slot's `seen`
    bool seen_dirty = false;  ///< a mark was added since the slot was last saved
    Value game_upgrades_data;
    struct EnemyTrackerCounts { double c_inserted = 0, c_removed = 0, c_killed = 0, c_end_node_reached = 0; } det;
    bool editor_entities_changed = false;
    double level_terrain_type = 0;
    std::optional<double> _graveyards_check_ts;  ///< start of the running graveyard wait; none: no check

    // Owned by the behaviours that use them.
    std::optional<Vec2> world_offset;
    Value kill_tunnel_releases;
    Value curtain_visible_limits;
    Value safe_frame;
    Value relics;
};

/// The entity of that id in the world; none when it is gone or no id is given.
inline EntityPtr find_entity(const Store& store, std::optional<EntityId> id) {
    if (!id) return {};
    const auto it = store.entities.find(*id);
    return it == store.entities.end() ? EntityPtr() : it->second;
}

/// The localised text of `key`, or the key itself without a lookup.
inline std::string localized(const Store& store, std::string_view key) {
    return store.services.text ? store.services.text(key) : std::string(key);
}

/// Emits on the stage's signal bus; a stage without one (a bare test) drops it.
template <typename... A>
void emit_signal(Store& store, std::string_view signal, const A&... args) {
    if (store.services.signals) store.services.signals->emit(signal, args...);
}

}  // namespace zq
