#pragma once
// The storage service: settings, the installation's global record, the cache
// of unsent service events and three save slots, each a saved-table file of
// the save folder read and written through a back-end. Loaded records are
// the back-end's cached tables: callers change them in place and hand the
// same table back to the matching save.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"
#include "framework/persist/storage_io.hpp"

namespace zq {

/// What the service needs of the build and the game.
struct StorageConfig {
    /// This game's settings table (the slot rules read it); none reads as empty.
    TablePtr game_settings;
    /// A complete new slot; every slot is repaired against it.
    TablePtr slot_template;
    /// The template of slot 1 in debug builds; none: the release one.
    TablePtr debug_slot_template;
    bool debug_build = false;
    /// Version text stamped on saved slots: game, target and version joined by "-".
    std::string version = "zq6-desktop-0.0.0";
    /// The running game's identifier.
    std::string game = "zq6";
    WallClock clock = system_seconds;
};

/// A slot file moved aside because it could not be used: which slot, the
/// name it is kept under, and why ("unreadable" or the mandatory key missing).
struct SlotSetAside {
    int index = 0;
    std::string file;
    std::string reason;
    friend bool operator==(const SlotSetAside&, const SlotSetAside&) = default;
};

/// The settings keys a settings record keeps, in order.
extern const std::array<std::string_view, 57> SETTINGS_PARAMS;

/// The storage service. Main thread only.
class Storage {
public:
    static constexpr std::string_view SETTINGS_FILE = "settings";
    static constexpr std::string_view GLOBAL_FILE = "global";
    static constexpr std::string_view CACHE_FILE = "cache";
    static constexpr int slot_count = 3;

    /// Signals go to `bus` when given; logs under "storage".
    Storage(StorageIo& io, SignalBus* bus, LogHub& hub, StorageConfig config);

    /// The saved-table text of a table; empty when it cannot be written
    /// (a table that contains itself, NaN).
    std::string serialize_table(const TablePtr& table) const;
    /// The table a saved-table text holds, within the save limits.
    std::optional<TablePtr> deserialize_table(std::optional<std::string_view> text) const;

    /// The file's table, or none on failure or when it holds none.
    TablePtr load_table_file(const std::string& name, bool force_load = false);
    /// Writes a table; with `commit`, makes it durable.
    bool write_table_file(const std::string& name, const TablePtr& table, bool commit);
    /// Removes a file; with `commit`, makes it durable.
    bool remove(const std::string& name, bool commit);
    /// Whether the back-end works on files now.
    bool is_busy() const { return m_io.is_busy(); }
    /// Forwards time to the back-end.
    void update(double dt) { m_io.update(dt); }

    /// The settings record; a missing or unreadable one is one shared empty table.
    TablePtr load_settings();
    /// Keeps only the settings keys (in the caller's own table), stamps the
    /// time and writes it; emits "settings-saved" (should_sync).
    bool save_settings(const TablePtr& record, bool should_sync);
    /// The global record; a missing or unreadable one is one shared empty table.
    TablePtr load_global();
    /// Writes the global record.
    bool save_global(const TablePtr& record, bool should_sync);
    /// The cache record; a missing or unreadable one is one shared empty table.
    TablePtr load_cache();
    /// Writes the cache record.
    bool save_cache(const TablePtr& record, bool should_sync);
    /// The settings file name.
    std::string get_settings_name() const { return std::string(SETTINGS_FILE); }
    /// The file name of a slot.
    static std::string get_slot_name(int index);

    /// The repaired slot; none without an index or a usable file. A file that
    /// does not read or misses a mandatory key is set aside (renamed, never
    /// deleted) and noted for `take_set_aside_slots`.
    TablePtr load_slot(std::optional<int> index = std::nullopt, bool force = false);
    /// Stamps the version and writes the slot; emits "slot-saved" (index, should_sync).
    bool save_slot(const TablePtr& record, std::optional<int> index = std::nullopt, bool should_sync = false);
    /// A deep copy of the slot template (not saved).
    TablePtr new_slot(int index) const;
    /// Writes a new slot from the template (synced) and loads it.
    TablePtr create_slot(int index);
    /// Removes a slot, after a backup copy when `backup`; a backup that fails
    /// stops the removal. Emits "slot-deleted" (index) on removal.
    bool delete_slot(std::optional<int> index, bool backup);
    /// Makes an existing slot active; emits "slot-changed" (index).
    bool set_active_slot(std::optional<int> index);
    /// The slots set aside since the last call, oldest first; each is handed
    /// out once, so the player is told of it once.
    std::vector<SlotSetAside> take_set_aside_slots() { return std::exchange(m_set_aside, {}); }
    /// The active slot's index; none at start.
    std::optional<int> active_slot_idx() const { return m_active; }
    /// Puts a unit into the selection list at `path` of the active slot at
    /// `position` (1-based, appended past the end) and saves it.
    bool equip_unit(std::string_view group, std::string_view unit, const std::vector<Key>& path, std::size_t position,
                    std::optional<double> starting_xp = std::nullopt);

    /// The mandatory slot keys, in the order they are checked.
    const std::vector<std::string>& mandatory_keys() const { return m_mandatory; }
    /// This game's settings table.
    const Table& game_settings() const { return *m_config.game_settings; }
    /// The build's configuration.
    const StorageConfig& config() const { return m_config; }
    /// The back-end.
    StorageIo& io() { return m_io; }

private:
    TablePtr load_record(std::string_view name);
    void repair_slot(Table& slot, int index) const;
    bool set_slot_aside(int index, const std::string& key, std::string_view kind = "invalid");
    void emit(std::string_view signal, std::span<const Value> args);

    StorageIo& m_io;
    SignalBus* m_bus;
    Logger m_log;
    StorageConfig m_config;
    std::vector<std::string> m_mandatory;
    std::optional<int> m_active;
    std::vector<SlotSetAside> m_set_aside;
};

/// Reads the slot template data file (data mode); none, with the reason in
/// `error`, when it does not read or lacks a group's status or selection.
TablePtr load_slot_template(const std::filesystem::path& file, std::string* error);

}  // namespace zq
