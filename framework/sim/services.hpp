#pragma once
// What a stage's systems need of the code around the simulation, as small
// interfaces: the paths' ends, the active save slot, this game's settings and
// the developer switches. The game screen plugs the real ones in; tests plug
// in the in-memory ones.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// The ends of the stage's enemy paths (1-based path indexes).
class PathQueries {
public:
    virtual ~PathQueries() = default;
    /// Node index of the last node of path `pi`; none for an unknown path.
    virtual std::optional<int> end_node(int pi) const = 0;
    /// Whether path `pi` continues into another path at its end.
    virtual bool has_connection(int pi) const = 0;
    /// Moves on whenever any end_node answer may have changed and is never
    /// another instance's, so ends asked under one stamp hold while it does;
    /// 0 where they must be asked each time.
    virtual std::uint64_t ends_stamp() const { return 0; }
};

class Store;

/// How a system below the path database reaches the stage's paths (the
/// store's `path_db`, which it cannot see); none when the stage has none.
using PathsOf = std::function<const PathQueries*(const Store& store)>;

/// The active save slot, as the nested table the slot file holds.
class SaveSlots {
public:
    virtual ~SaveSlots() = default;
    /// The active slot's table; none when no slot is active.
    virtual TablePtr load_slot() = 0;
    /// Stores `slot` as the active slot.
    virtual void save_slot(const TablePtr& slot) = 0;
    /// The active slot read afresh from its file; by default the cached one.
    virtual TablePtr reload_slot() { return load_slot(); }
    /// save_slot, asking for a cloud upload as well; by default a plain save.
    virtual void save_slot_synced(const TablePtr& slot) { save_slot(slot); }
};

/// A save slot held in memory; counts its saves.
class MemorySlots final : public SaveSlots {
public:
    explicit MemorySlots(TablePtr slot = Table::make()) : slot_(std::move(slot)) {}
    TablePtr load_slot() override { return slot_; }
    void save_slot(const TablePtr& slot) override {
        slot_ = slot;
        ++saves;
    }
    int saves = 0;

private:
    TablePtr slot_;
};

/// The stage's wave definitions, as the level system starts a run with them.
class WaveSource {
public:
    virtual ~WaveSource() = default;
    /// Loads the waves of `level_name` for game `mode`; `sheet` (a developer
    /// sheet), when not nil, replaces the stage's own files. False when they
    /// failed to load: the stage then has no waves.
    virtual bool load(std::string_view level_name, double mode, const Value& sheet) = 0;
    /// Gold the player starts with, from the loaded definitions.
    virtual double starting_gold() const = 0;
    /// Lives the definitions give (endless wave tables); none: the settings decide.
    virtual std::optional<double> starting_lives() const = 0;
    /// Whether the loaded waves hold that manual wave; none: this source cannot tell.
    virtual std::optional<bool> has_manual_wave(std::string_view name) const {
        (void)name;
        return std::nullopt;
    }
    /// The wave groups of the loaded waves; none: this source cannot tell.
    virtual std::optional<int> wave_groups() const { return std::nullopt; }
};

/// The achievements engine, as stage behaviours reach it.
class Achievements {
public:
    virtual ~Achievements() = default;
    /// Grants `id` once; unknown and already held ids are ignored.
    virtual void got(std::string_view id) = 0;
    /// ORs `flag` into the counter of `id`; granted when it equals the goal.
    virtual void flag_check(std::string_view id, double flag) = 0;
    /// Adds `amount` to the counter of `id`; granted when it first reaches the goal.
    virtual void inc_check(std::string_view id, double amount = 1) = 0;
    /// The stage whose store the engine reads (its clock, its entities);
    /// none once it ends. The game screen tells it at each run's start.
    virtual void set_running_store(Store* store) { (void)store; }
};

/// Achievements that only remember the calls, in order ("got id",
/// "flag id 4", "inc id 1"), and grant each id once.
class RecordingAchievements final : public Achievements {
public:
    void got(std::string_view id) override {
        calls.push_back("got " + std::string(id));
        granted.insert(std::string(id));
    }
    void flag_check(std::string_view id, double flag) override {
        calls.push_back("flag " + std::string(id) + " " + number_text(flag));
    }
    void inc_check(std::string_view id, double amount = 1) override {
        calls.push_back("inc " + std::string(id) + " " + number_text(amount));
    }
    std::vector<std::string> calls;
    std::set<std::string, std::less<>> granted;

private:
    static std::string number_text(double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
};

/// How the game screen shows the world, for behaviours that work in screen
/// terms (a tutorial's focus circle); the screen's owner serves it.
class ScreenProjection {
public:
    virtual ~ScreenProjection() = default;
    /// The screen point of world point (x, y): pixels from the top left, y down.
    virtual std::pair<double, double> g2s(double x, double y) const = 0;
    /// The screen's size in pixels (w, h), and in reference units (sw, sh).
    virtual std::pair<double, double> screen_size() const = 0;
    virtual std::pair<double, double> virtual_size() const = 0;
    /// The camera's zoom and the scale of the reference height on the screen.
    virtual double zoom() const = 0;
    virtual double game_scale() const = 0;
};

/// The localised text of a key (the locale's lookup); an empty lookup, or a
/// key it lacks, shows the key itself.
using TextLookup = std::function<std::string(std::string_view key)>;

/// Start-up switches of a developer build. All off in a release build.
struct DevSwitches {
    bool debug = false;                ///< developer build: debug writers and checks
    bool show_damages = false;         ///< floating damage numbers
    bool damage_full_track = false;    ///< every damage record is tracked
};

/// Entry `index` (from 1) of the numeric list `key` of a settings table;
/// none when the table, the list or the entry is missing or not a number.
std::optional<double> settings_entry(const TablePtr& settings, std::string_view key, double index);

/// settings_entry, or `fallback` when it is none.
double settings_factor(const TablePtr& settings, std::string_view key, double index, double fallback = 1.0);

}  // namespace zq
