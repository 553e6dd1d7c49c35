/*
 * Turns named records into files through the back-end and sets the rules for what goes into them.
 * The settings, global and cache loads share one path, which falls back to an empty table
 * registered with the back-end, so a load never hands the caller null. Their saves meet in one
 * write step that commits only after a successful write. Settings alone are filtered, stamped and
 * announced by a signal. A separate reader checks the slot template's structure before it is used.
 */
#include "framework/persist/storage.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"
#include "framework/persist/saved_text.hpp"

namespace zq {

// A key missing from this list is dropped from the caller's table at the next settings save, so a
// new setting must be added here. The size 57 is repeated in the header declaration, and both must
// change together.
const std::array<std::string_view, 57> SETTINGS_PARAMS = {
    "fps",
    "fullscreen",
    "fullscreentype",
    "display",
    "height",
    "width",
    "texture_size",
    "volume_fx",
    "volume_music",
    "volume_vibration",
    "vsync",
    "msaa",
    "highdpi",
    "locale",
    "large_pointer",
    "pause_on_switch",
    "key_pow_1",
    "key_pow_2",
    "key_pow_3",
    "key_hero_1",
    "key_hero_2",
    "key_hero_3",
    "key_hero_4",
    "key_hero_custom",
    "key_stage_hero_1",
    "key_prev_re",
    "key_next_re",
    "key_prev_hero",
    "key_next_hero",
    "key_tower_rally",
    "key_tower_change",
    "key_wave",
    "key_wave_info",
    "key_show_noti",
    "key_pointer",
    "key_up",
    "key_down",
    "key_left",
    "key_right",
    "key_item_1",
    "key_item_2",
    "key_item_3",
    "joy_pointer_power",
    "joy_pointer_speed",
    "joy_pointer_threshold",
    "joy_pointer_accel",
    "joy_pointer_accel_max",
    "joy_pointer_accel_timeout",
    "joy_rate_limit_delay",
    "joy_rate_limit_delay_repeat",
    "joy_y_axis_factor",
    "nav_key_step",
    "nav_key_step_alt",
    "player_customized",
    "show_settings_dialog",
    "adv_hide_buy_av",
    "adv_no_letterbox",
};

Storage::Storage(StorageIo& io, SignalBus* bus, LogHub& hub, StorageConfig config)
    : m_io(io), m_bus(bus), m_log(hub, "storage"), m_config(std::move(config)) {
    // Replacing null with an empty table lets the code below, and game_settings(), dereference
    // without a check.
    if (!m_config.game_settings) m_config.game_settings = Table::make();
    if (!m_config.slot_template) m_config.slot_template = Table::make();
    const Table& gs = *m_config.game_settings;
    // Three keys are required in every game and the rest depend on its settings. With
    // default_items present, no default_towers and claimable_achievements false, the list is
    // levels, upgrades, heroes, items.
    m_mandatory = {"levels", "upgrades", "heroes"};
    if (gs.has("default_towers")) m_mandatory.emplace_back("towers");
    if (gs.has("default_items")) m_mandatory.emplace_back("items");
    if (gs.get("claimable_achievements").truthy()) m_mandatory.emplace_back("achievements_claimed");
}

void Storage::emit(std::string_view signal, std::span<const Value> args) {
    if (m_bus) m_bus->emit(signal, args);
}

std::string Storage::serialize_table(const TablePtr& table) const {
    // A null table gives empty text without a log line, while a table that cannot be written gives
    // the same result with an error logged.
    if (!table) return {};
    try {
        return zq::serialize_table(*table);
    } catch (const NotationWriteError& e) {
        m_log.error("Error serializing. %s", e.what());
        return {};
    }
}

std::optional<TablePtr> Storage::deserialize_table(std::optional<std::string_view> text) const {
    if (!text) {
        m_log.error("Error deserializing. data is nil");
        return std::nullopt;
    }
    std::string error;
    // Uses default limits, which may differ from those the back-end was built with.
    auto t = read_saved_text(*text, SaveLimits{}, &error);
    if (!error.empty()) m_log.error("Error loading chunk. %s", error);
    return t;
}

TablePtr Storage::load_table_file(const std::string& name, bool force_load) {
    IoLoad r = m_io.load_file(name, force_load);
    if (!r.ok) return nullptr;
    return r.table;
}

bool Storage::write_table_file(const std::string& name, const TablePtr& table, bool commit) {
    const bool ok = m_io.write_file(name, table);
    // A commit result replaces the write result, so false can also mean the file was written but
    // not made durable.
    if (ok && commit) return m_io.commit();
    return ok;
}

bool Storage::remove(const std::string& name, bool commit) {
    const bool ok = m_io.remove_file(name);
    if (ok && commit) return m_io.commit();
    return ok;
}

TablePtr Storage::load_record(std::string_view name) {
    const std::string n(name);
    // Null covers a failed load as well as a file that holds no table, and both fall through to
    // the shared empty table.
    if (TablePtr t = load_table_file(n)) return t;
    // Shared from now on, so two callers never hold two diverging records
    // and the first save keeps what both changed.
    TablePtr empty = Table::make();
    m_io.share(n, empty);
    return empty;
}

TablePtr Storage::load_settings() {
    return load_record(SETTINGS_FILE);
}
TablePtr Storage::load_global() {
    return load_record(GLOBAL_FILE);
}
TablePtr Storage::load_cache() {
    return load_record(CACHE_FILE);
}

bool Storage::save_settings(const TablePtr& record, bool should_sync) {
    if (!record) {
        m_log.error("error saving settings");
        return false;
    }
    // Filtered in the caller's own table, so the table callers hold stays
    // the cached one and equals what the file holds.
    std::vector<Key> extra;
    // Unwanted keys are gathered first and cleared after the walk, so the table does not change
    // while it is being iterated. Keys that are not strings, such as 1, are dropped too.
    record->for_each([&](const Key& k, const Value&) {
        const bool kept = k.is_string() && std::find(SETTINGS_PARAMS.begin(), SETTINGS_PARAMS.end(),
                                                     std::string_view(k.string())) != SETTINGS_PARAMS.end();
        if (!kept) extra.push_back(k);
    });
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) record->set(*it, Value());
    // Must follow the filter: "timestamp" is not in SETTINGS_PARAMS, so an earlier stamp would be
    // cleared with the other extra keys.
    record->set("timestamp", static_cast<double>(m_config.clock()));
    const bool ok = write_table_file(std::string(SETTINGS_FILE), record, should_sync);
    // With should_sync the signal also waits for the commit, so listeners hear nothing when the
    // write succeeded but the commit failed.
    if (ok) {
        const Value arg(should_sync);
        emit("settings-saved", std::span<const Value>(&arg, 1));
    } else {
        m_log.error("error saving settings");
    }
    return ok;
}

bool Storage::save_global(const TablePtr& record, bool should_sync) {
    return write_table_file(std::string(GLOBAL_FILE), record, should_sync);
}

bool Storage::save_cache(const TablePtr& record, bool should_sync) {
    return write_table_file(std::string(CACHE_FILE), record, should_sync);
}

std::string Storage::get_slot_name(int index) {
    return "slot_" + std::to_string(index);
}

TablePtr load_slot_template(const std::filesystem::path& file, std::string* error) {
    // Every failure leaves through here, and callers may pass a null `error` when they don't need
    // the reason. On success `error` is left untouched.
    auto fail = [&](std::string why) -> TablePtr {
        if (error) *error = std::move(why);
        return nullptr;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file.string());
    std::stringstream s;
    s << in.rdbuf();
    const ReadResult r = read_notation(s.str(), NotationMode::data);
    if (!r.ok()) {
        return fail(file.string() + ":" + std::to_string(r.error->line) + ":" + std::to_string(r.error->column) + ": " +
                    r.error->message);
    }
    const TablePtr& t = r.value.as_table();
    // A group may be absent, but one that is present needs a status table and a selected value. A
    // file with only heroes passes if that group is complete.
    for (const char* group : {"heroes", "towers", "items", "powers"}) {
        const Table* g = t->get(group).if_table();
        if (!g) continue;
        if (!g->get("status").is_table() || g->get("selected").is_nil()) {
            return fail(file.string() + ": group " + group + " lacks status or selected");
        }
    }
    const Table* heroes = t->get("heroes").if_table();
    if (heroes) {
        // The walk has no early exit, so a flag collects the result. The loop above has already
        // proved that status is a table, which the dereference here relies on; an empty status
        // passes.
        bool ok = true;
        heroes->get("status").as_table()->for_each([&](const Key&, const Value& h) {
            if (!h.is_table() || !h.if_table()->get("skills").is_table()) ok = false;
        });
        if (!ok) return fail(file.string() + ": a hero lacks skills");
    }
    return t;
}

}  // namespace zq
