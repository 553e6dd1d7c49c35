/*
 * Turns a stage's name into its files' contents and a ready stage script. LevelLoader::load_level
 * checks the name, copies the registered script, attaches the level data and locations, moves
 * chosen data keys onto the script's fields and finally runs the script's preprocess hook. The
 * data passes through read_level_file, then a check that logs malformed mode entries, then the
 * overrides of the mode being played. Both checking and overriding work on the table that was just
 * read, and the check runs first so that it sees the file's own values. Scripts made by one loader
 * share its record of widened frames, while their field tables are copied for each load.
 */
#include "framework/world/level_files.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/core/entry_lines_again.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/format.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/world/level_entities.hpp"

namespace zq {
namespace {

// The empty test is needed because all_of is true for an empty range. Slashes and dots fail the
// character test, so an accepted name stays a single path component once a suffix is added.
bool plain_level_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The length is compared first, so indexes 5 and 6 exist when they are read. "level07" passes;
// "level7" and "level007" do not.
bool numbered_level_name(std::string_view name) {
    return name.size() == 7 && name.starts_with("level") && name[5] >= '0' && name[5] <= '9' && name[6] >= '0' &&
           name[6] <= '9';
}

// Joining an absolute path with `/` would drop `dir`, so callers check the level name before they
// come here.
std::filesystem::path level_file(const std::filesystem::path& dir, std::string_view level, std::string_view suffix) {
    return dir / (std::string(level) + std::string(suffix));
}

// The stage script's fields by the names data gives them.
using ValueField = Value StageScript::*;
using BoolField = bool StageScript::*;
using NumberField = std::optional<double> StageScript::*;

// Two readers depend on this table: set_stage_key assigns through it, and fresh_copy deep-copies
// the fields it lists. A Value field added here gets both.
constexpr std::pair<std::string_view, ValueField> value_fields[] = {
    {"required_textures", &StageScript::required_textures},
    {"required_sounds", &StageScript::required_sounds},
    {"locked_powers", &StageScript::locked_powers},
    {"locked_towers", &StageScript::locked_towers},
    {"available_towers", &StageScript::available_towers},
    {"custom_spawn_pos", &StageScript::custom_spawn_pos},
    {"pan_extension", &StageScript::pan_extension},
    {"nav_mesh", &StageScript::nav_mesh},
    {"custom_start_pos", &StageScript::custom_start_pos},
    {"ignore_walk_backwards_paths", &StageScript::ignore_walk_backwards_paths},
    {"tower_menu_hiding", &StageScript::tower_menu_hiding},
    {"hide_notifications", &StageScript::hide_notifications},
    {"skippable_cutscenes", &StageScript::skippable_cutscenes},
    {"points_spawner", &StageScript::points_spawner},
};
constexpr std::pair<std::string_view, BoolField> bool_fields[] = {
    {"locked_hero", &StageScript::locked_hero},
    {"manual_hero_insertion", &StageScript::manual_hero_insertion},
    {"test_case", &StageScript::test_case},
};
constexpr std::pair<std::string_view, NumberField> number_fields[] = {
    {"max_upgrade_level", &StageScript::max_upgrade_level},
    {"show_comic_idx", &StageScript::show_comic_idx},
    {"max_heroes", &StageScript::max_heroes},
};

// The result points into one of the constexpr tables above, so it stays valid for the whole run;
// null means the key belongs to another kind of field.
template <class Field, std::size_t N>
const Field* find_field(const std::pair<std::string_view, Field> (&fields)[N], std::string_view key) {
    for (const auto& [name, field] : fields) {
        if (name == key) return &field;
    }
    return nullptr;
}

// A copy of a registered stage script that shares no table with it.
std::shared_ptr<StageScript> fresh_copy(const StageScript& proto) {
    // The memberwise copy still refers to the prototype's tables. The next two steps replace those
    // in the listed fields and in `extra`, so that changes made during a run do not reach the
    // registered script.
    auto script = std::make_shared<StageScript>(proto);
    for (const auto& [name, field] : value_fields) (*script).*field = ((*script).*field).deep_copy();
    script->extra.deepen();
    // State of a run starts empty, whatever the prototype held; load_level fills in data and
    // locations afterwards.
    script->data.reset();
    script->locations.reset();
    script->co.reset();
    script->run_complete = false;
    return script;
}

// Orders exits by id: numbers before texts, entries without an id last.
bool exit_before(const Value& a, const Value& b) {
    // Ids of different kinds are settled by rank before any value is compared, which keeps the
    // ordering consistent for the sort. Exits with ids 3, "a", none and 1 come out as 1, 3, "a",
    // none. Two entries without an id count as equal.
    const Table* ta = a.if_table();
    const Table* tb = b.if_table();
    const Value ia = ta ? ta->get("id") : Value();
    const Value ib = tb ? tb->get("id") : Value();
    const auto rank = [](const Value& v) { return v.is_number() ? 0 : v.is_string() ? 1 : 2; };
    if (rank(ia) != rank(ib)) return rank(ia) < rank(ib);
    if (ia.is_number()) return ia.as_number() < ib.as_number();
    if (ia.is_string()) return ia.as_string() < ib.as_string();
    return false;
}

// Changes the point's table in place. A point that is not a table, or whose y is not a number, is
// left alone.
void move_up(const Value& point, double dy) {
    Table* p = point.if_table();
    if (p && p->get("y").is_number()) p->set("y", p->get("y").as_number() + dy);
}

// The list under `key`, made a list when it is missing or not a table.
TablePtr list_under(Table& record, std::string_view key) {
    const Value& v = record.get(key);
    if (v.is_table()) return v.as_table();
    TablePtr list = Table::make();
    record.set(key, list);
    return list;
}

// An entry of the level data that play would skip without a word.
struct MalformedEntry {
    const Table* table;
    Key key;
    std::string why;
    // A broken template patch changes the fight itself, so it is an error; the rest play without their entry.
    bool error = false;
};

// Number keys appear bare and text keys quoted; a key that is not a number is read as a string.
std::string entry_name(std::string_view section, const Key& k) {
    return std::string(section) + "[" + (k.is_number() ? format_number(k.number()) : quote_string(k.string())) + "]";
}

// The mode overrides and the patches the stage script switches on, checked at
// load: a malformed one would only be skipped when its mode plays or its patch applies.
std::vector<MalformedEntry> malformed_mode_entries(const Table& data) {
    std::vector<MalformedEntry> out;
    // A missing section is no fault. A section of the wrong type gives one fault placed on the
    // data's own key; otherwise each entry goes to `check_entry`.
    const auto section = [&](std::string_view name, const auto& check_entry) {
        const Value& v = data.get(name);
        if (v.is_nil()) return;
        const Table* t = v.if_table();
        if (!t) {
            out.push_back({&data, Key(std::string(name)), std::string(name) + " is a " + std::string(v.type_name()) +
                                                              ", expected a table; ignored"});
            return;
        }
        t->for_each([&](const Key& k, const Value& entry) { check_entry(*t, k, entry); });
    };
    // Keys must be whole numbers because load_data looks an override up by the integral mode
    // number.
    section("level_mode_overrides", [&](const Table& t, const Key& k, const Value& entry) {
        const std::string name = entry_name("level_mode_overrides", k);
        if (!k.is_number() || !is_integral(k.number())) {
            out.push_back({&t, k, name + " is not a game mode; ignored"});
        } else if (!entry.is_table()) {
            out.push_back({&t, k, name + " is a " + std::string(entry.type_name()) + ", expected a table; the mode plays without it"});
        }
    });
    section("level_patches", [&](const Table& t, const Key& k, const Value& entry) {
        const std::string name = entry_name("level_patches", k);
        const Table* patch = entry.if_table();
        if (!k.is_string() || !patch) {
            out.push_back({&t, k, name + " is not a named table; applying it fails"});
            return;
        }
        // A patch may leave out any part, so nil passes and just a present value of the wrong type
        // is reported. These faults point at the patch itself, which places them on the part's
        // line instead of the patch's.
        for (std::string_view part : {"entities", "paths"}) {
            const Value& v = patch->get(part);
            if (!v.is_nil() && !v.is_table())
                out.push_back({patch, Key(std::string(part)), name + "." + std::string(part) + " is a " +
                                                                  std::string(v.type_name()) + ", expected a table; ignored"});
        }
        const Value& grid = patch->get("grid");
        if (!grid.is_nil() && !grid.is_string())
            out.push_back({patch, Key(std::string("grid")),
                           name + ".grid is a " + std::string(grid.type_name()) + ", expected a grid name"});
    });
    // The stage's own template patches by mode, read as the mode patcher reads them.
    if (const Value& v = data.get("level_mode_template_patches"); !v.is_nil()) {
        const Key key(std::string("level_mode_template_patches"));
        std::string error;
        if (!v.is_table()) {
            // Called for the message it leaves in `error`; the result is not used.
            parse_mode_patches(v, error, nullptr);
            out.push_back({&data, key, "level_mode_template_patches: " + error, true});
        } else {
            // One mode at a time, so each fault is placed on its own mode's line.
            const Table& modes = *v.as_table();
            modes.for_each([&](const Key& mode, const Value& list) {
                TablePtr one = Table::make();
                one->set(mode, list);
                std::vector<std::string> skipped;
                parse_mode_patches(Value(one), error, &skipped);
                // The fault refers to `modes`, not to `one`: `one` is a temporary wrapper that
                // ends with this step and has no place in the file, while `modes` belongs to the
                // data whose lines are looked up.
                for (const std::string& why : skipped)
                    out.push_back({&modes, mode, "level_mode_template_patches: " + why + "; skipped", true});
            });
        }
    }
    return out;
}

void warn_malformed_mode_entries(const Logger& log, const std::filesystem::path& file, const TablePtr& data) {
    const std::vector<MalformedEntry> faults = malformed_mode_entries(*data);
    if (faults.empty()) return;
    // The text is read again for its lines only here: a clean file keeps none.
    const SizedRead text = read_file_by_size(file, ReadLimits{}.max_bytes);
    // `none` and `root` are declared before `lines`, so they are still alive for as long as it is
    // used.
    const std::string none;
    const Value root(data);
    const LinesOnAsk lines(text.text ? *text.text : none, NotationMode::data, root);
    for (const MalformedEntry& f : faults) {
        // If the second read fails, the faults are still logged, with 0 as the line.
        const int line = text.text ? lines.line_of(*f.table, f.key) : 0;
        if (f.error)
            log.error("%s:%s: %s", file.string(), line, f.why);
        else
            log.warning("%s:%s: %s", file.string(), line, f.why);
    }
}

}  // namespace

// The field tables are tried in turn, then `grid`, then the free fields. Nil clears a declared
// field and still counts as success, while a wrong type clears it and returns false: for
// "max_upgrade_level", the number 3 is stored, nil leaves it empty with true, and the text "3"
// leaves it empty with false.
bool set_stage_key(StageScript& script, std::string_view key, const Value& v) {
    if (const ValueField* f = find_field(value_fields, key)) {
        // Value fields take any type, so no type error is reported for them here.
        script.*(*f) = v;
        return true;
    }
    if (const BoolField* f = find_field(bool_fields, key)) {
        script.*(*f) = v.bool_or(false);
        return v.is_nil() || v.is_bool();
    }
    if (const NumberField* f = find_field(number_fields, key)) {
        const double* d = v.if_number();
        script.*(*f) = d ? std::optional<double>(*d) : std::nullopt;
        return v.is_nil() || d;
    }
    if (key == "grid") {
        const std::string* s = v.if_string();
        script.grid = s ? std::optional<std::string>(*s) : std::nullopt;
        return v.is_nil() || s;
    }
    // A misspelled field name also ends up here and returns true, so it raises no error.
    script.extra.set(key, v);
    return true;
}

bool is_level_name(std::string_view name, const std::filesystem::path& levels_dir) {
    if (numbered_level_name(name)) return true;
    if (!plain_level_name(name)) return false;
    // With an error code the file test does not throw on a file system error; the name is then
    // simply refused.
    std::error_code ec;
    return std::filesystem::is_regular_file(level_file(levels_dir, name, "_data.tbl"), ec);
}

LevelFileRead read_level_file(const std::filesystem::path& file, NotationMode mode) {
    LevelFileRead out;
    const SizedRead file_text = read_file_by_size(file, ReadLimits{}.max_bytes);
    if (!file_text.text) {
        out.error = file_text.error;
        return out;
    }
    ReadResult read = read_notation(*file_text.text, mode);
    if (!read.ok()) {
        out.error =
            std::to_string(read.error->line) + ":" + std::to_string(read.error->column) + ": " + read.error->message;
        return out;
    }
    out.data = read.value.as_table();
    return out;
}

LevelFileRead eval_file(const std::filesystem::path& file, const Logger* log) {
    LevelFileRead read = read_level_file(file, NotationMode::data);
    // A null `log` silences the message, but the error text is still returned to the caller.
    if (!read.data && log) log->info("Error loading file %s: %s", file.string(), read.error);
    return read;
}

LevelLoader::LevelLoader(LogHub& logs, LevelFolders folders, StageScriptTable scripts, bool dev_tools)
    : m_log(logs, std::string(LEVEL_UTILS_LOGGER)),
      m_folders(std::move(folders)),
      m_scripts(std::move(scripts)),
      m_dev_tools(dev_tools),
      m_widened(std::make_shared<WidenedFrames>()) {}

std::shared_ptr<StageScript> LevelLoader::load_level(Store& store, std::string_view level_name) {
    // Level names reach file names; nothing else from data chooses a file.
    if (!is_level_name(level_name, m_folders.levels)) {
        m_log.error("Error loading level %s: %s", level_name, "not a level name");
        return nullptr;
    }
    // A level without a registered script still loads, from a default StageScript with no hooks.
    const auto registered = m_scripts.find(level_name);
    if (registered == m_scripts.end()) m_log.debug("Level file does not exist for %s", level_name);
    std::shared_ptr<StageScript> script =
        fresh_copy(registered != m_scripts.end() ? registered->second : StageScript{});
    script->widened_frames = m_widened;
    // Missing data does not stop the load: the script is returned with `data` null and its fields
    // as registered.
    script->data = load_data(level_name, store.level_mode);
    script->locations = load_locations(level_name);
    // Gives hooks a table to work with when there is no locations file; this one is empty, without
    // the `holders` and `exits` lists that load_locations adds.
    if (!script->locations) script->locations = Table::make();
    if (script->data) {
        store.level_terrain_type = script->data->get("level_terrain_type").number_or(0);
        // Keys the data lacks are passed on as nil and clear the field: a registered `locked_hero
        // = true` becomes false when the data does not mention it. A wrong type is logged and
        // loading goes on.
        for (std::string_view key : STAGE_DATA_KEYS) {
            if (!set_stage_key(*script, key, script->data->get(key)))
                m_log.error("level data of %s: %s has the wrong type", level_name, key);
        }
        // Here nil is skipped, so the registered value survives when the data is silent.
        for (std::string_view key : STAGE_DATA_FLAGS) {
            const Value& v = script->data->get(key);
            if (!v.is_nil() && !set_stage_key(*script, key, v))
                m_log.error("level data of %s: %s has the wrong type", level_name, key);
        }
    }
    // Runs after the key copying, so values the hook sets are not overwritten by it. An exception
    // derived from std::exception ends the load with null, so callers must expect null for a valid
    // level name too.
    if (script->preprocess) {
        try {
            script->preprocess(*script, store);
        } catch (const std::exception& e) {
            m_log.error("Error loading level %s: %s", level_name, e.what());
            return nullptr;
        }
    }
    return script;
}

TablePtr LevelLoader::load_data(std::string_view level_name, double level_mode) const {
    // Checked again because this method is public and can be called without load_level.
    if (!is_level_name(level_name, m_folders.levels)) return nullptr;
    LevelFileRead read = eval_file(level_file(m_folders.levels, level_name, "_data.tbl"), &m_log);
    if (!read.data) return nullptr;
    warn_malformed_mode_entries(m_log, level_file(m_folders.levels, level_name, "_data.tbl"), read.data);
    Table& data = *read.data;
    const Table* overrides = data.get("level_mode_overrides").if_table();
    // A mode that is not a whole number matches no override and is not turned into a key.
    const Table* entry = overrides && is_integral(level_mode) ? overrides->get(Key(level_mode)).if_table() : nullptr;
    // Without an entry for the mode the data is returned as read, with no `_before_ov` added.
    if (!entry) return read.data;
    // The override record is shared, not copied: the data's keys take its values whole.
    TablePtr before = Table::make();
    // The former value is saved before it is replaced, since `current` refers into `data`. If the
    // data has gold = 300 and the mode's entry has gold = 500, `data` ends with 500 and `before`
    // with 300; had gold been missing, `before` would hold LEVEL_NULL_MARK. Nested tables are
    // replaced, not merged.
    entry->for_each([&](const Key& k, const Value& v) {
        const Value& current = data.get(k);
        before->set(k, current.is_nil() ? Value(LEVEL_NULL_MARK) : current.deep_copy());
        data.set(k, v);
    });
    data.set("_before_ov", before);
    return read.data;
}

TablePtr LevelLoader::load_locations(std::string_view level_name) const {
    if (!is_level_name(level_name, m_folders.levels)) return nullptr;
    const std::filesystem::path file = level_file(m_folders.levels, level_name, "_loc.tbl");
    LevelFileRead read = read_level_file(file, NotationMode::literal);
    if (!read.data) {
        m_log.info("Level has no locations file %s: %s", file.filename().string(), read.error);
        return nullptr;
    }
    Table& loc = *read.data;
    const TablePtr holders = list_under(loc, "holders");
    const TablePtr exits = list_under(loc, "exits");
    // The mark prevents a second shift: a holder at y = 100 moves to 104, and data that already
    // carries a true mark keeps its heights.
    if (!loc.get("_patched_y").truthy()) {
        for (const Value& h : holders->array()) {
            if (const Table* holder = h.if_table()) {
                move_up(holder->get("pos"), 4);
                move_up(holder->get("rally_pos"), 4);
            }
        }
        loc.set("_patched_y", true);
    }
    // Sorting works on a copy, which is then written back over the same list from key 1 upward.
    // The stable sort keeps exits with equal ids, or with none, in file order.
    std::vector<Value> sorted = exits->array();
    std::stable_sort(sorted.begin(), sorted.end(), exit_before);
    for (std::size_t i = 0; i < sorted.size(); ++i) exits->set(Key(static_cast<double>(i + 1)), sorted[i]);
    return read.data;
}

// The text is built completely before anything is written, so a value the notation cannot hold
// leaves the existing file untouched. The name needs to be plain but its data file need not exist
// yet, so a new level can be saved.
bool LevelLoader::save_data(const TablePtr& data, std::string_view level_name) const {
    const std::string file_name = std::string(level_name) + "_data.tbl";
    const auto fail = [&](const std::string& why) {
        m_log.error("Failed to save %s - error: %s", file_name, why);
        return false;
    };
    if (!m_dev_tools) return fail("save_data is a developer tool");
    if (!plain_level_name(level_name)) return fail("not a level name");
    if (!data) return fail("no level data");
    std::string text;
    try {
        text = level_data_text(*data);
    } catch (const NotationWriteError& e) {
        return fail(e.what());
    }
    if (auto error = write_file_replacing(m_folders.source_levels / file_name, text)) return fail(*error);
    return true;
}

void set_custom_start_pos(GameCamera& camera, const Value& start_pos, bool ignore_zoom) {
    const Table* start = start_pos.if_table();
    const Table* pos = start ? start->get("pos").if_table() : nullptr;
    if (!pos) return;
    // World units become screen pixels: x = 100 at game_scale 2 gives 200. World y points up and
    // screen y down, hence the subtraction from REF_H. A pinned centre is used as it stands,
    // without scaling.
    camera.x = pos->get("x").number_or(0) * camera.game_scale;
    camera.y = camera.pin_y_center ? camera.y_center : (REF_H - pos->get("y").number_or(0)) * camera.game_scale;
    if (!ignore_zoom) {
        // `start` cannot be null here, because `pos` was found in it. A start without a numeric
        // zoom leaves the camera's zoom unchanged.
        if (const double* zoom = start->get("zoom").if_number()) camera.zoom = *zoom;
    }
}

}  // namespace zq
