#pragma once
// What a stage's systems need of the code around the simulation, as small
// interfaces: the paths' ends, the active save slot, this game's settings and
// the developer switches. The game screen plugs the real ones in; tests plug
// in the in-memory ones.

#include <optional>
#include <string_view>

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
};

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
};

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
