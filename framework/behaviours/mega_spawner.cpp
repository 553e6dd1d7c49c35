/*
 * Runs a level's spawn schedule: the insert hook reads the schedule file into the entity's extra
 * fields, and the update routine turns the current wave's rows into timed entries and spawns those
 * that fall due while the wave lasts. Times, points and lanes are drawn when the wave starts, so
 * spawning only walks a list sorted by time. The wave is `manual_wave` when set, otherwise the
 * store's wave group number; `interrupt` ends the routine and removes the entity. The editor twin
 * loads the same file but draws its points as arrows, remembered in `_shapes` for removal.
 */
#include "framework/behaviours/mega_spawner.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/levels_folder.hpp"
#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

// Does nothing on a store without logs, so callers can report a problem without checking first.
template <typename... A>
void log_error(const Store& store, std::string_view fmt, const A&... args) {
    if (store.services.logs) behaviour_log(store).error(fmt, args...);
}

// Allows ASCII letters, digits, `_` and `-`, so a name can hold neither a dot nor a path
// separator: "wave_1" passes, "../wave_1" and "wave_1.tbl" don't.
bool plain_name(std::string_view name) {
    if (name.empty()) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The schedule file read into the entity's fields; false refuses the entity.
bool load_schedule(const EntityPtr& self, Store& store) {
    const Value& load_file = self->extra.get("load_file");
    // Without a `load_file` the entity is accepted with whatever schedule fields it already has;
    // the update routine checks them.
    if (load_file.is_nil()) return true;
    // A value that isn't a string becomes an empty name, which `mega_spawner_file` refuses.
    const std::string name(load_file.string_or(""));
    const std::filesystem::path file = mega_spawner_file(stage_levels_dir(store), name);
    if (file.empty()) {
        log_error(store, "mega_spawner load error: %s, %s", load_file, "not a plain file name");
        return false;
    }
    // With an error code the check returns false instead of throwing when the path can't be
    // examined.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        log_error(store, "mega_spawner load_file does not exist: %s", load_file);
        return false;
    }
    const LevelFileRead read = read_level_file(file, NotationMode::literal);
    if (!read.data) {
        log_error(store, "mega_spawner load error: %s, %s", file.string(), read.error);
        return false;
    }
    self->extra.set("spawner_points", read.data->get("points"));
    self->extra.set("spawner_groups", read.data->get("groups"));
    self->extra.set("spawner_packs", read.data->get("packs"));
    // Only the waves of the stage's level mode are kept. If the file has none for that mode the
    // insert still succeeds, and the update routine then logs the gap and removes the entity.
    const Table* waves = read.data->get("waves").if_table();
    self->extra.set("spawner_waves", waves ? waves->get(Key(store.level_mode)) : Value());
    return true;
}

bool mega_spawner_insert(const EntityPtr& self, Store& store, MainScript&) {
    return load_schedule(self, store);
}

// --- the schedule ---------------------------------------------------------------------

inline constexpr std::string_view k_custom = "CUSTOM";
// Both words stand in a row's template column and change how `add_row` reads the rest of the row.
inline constexpr std::string_view k_pack = "PACK";

// One spawn with its random draws already made. `time` counts from the start of the wave, not from
// the start of the level.
struct Entry {
    double time = 0;
    std::string template_name;
    Value point;  ///< a point record
    int lane = 1;
    Value custom;
    std::optional<EntityId> spawner_id;  ///< "CUSTOM": the spawner handed the data
};

// The table pointers don't own anything; the update routine holds the matching values for as long
// as it uses them. `points` and `groups` are non-null by the time rows are read, but `packs` may
// be null.
struct Schedule {
    const Table* points = nullptr;
    const Table* groups = nullptr;
    const Table* packs = nullptr;
    std::map<std::string, EntityId, std::less<>> spawners;  ///< by spawner.name, indexed once
};

// Columns count from 1. A missing or non-numeric cell gives the fallback, so a short row reads as
// zeros.
double field(const Table& row, std::size_t i, double fallback = 0) {
    return row.at(i).number_or(fallback);
}

// Lanes 1 to 3 are used as given, with fractions cut off (2.7 is lane 2). Anything else, such as
// the 0 of a missing cell, draws one at random.
int lane_or_draw(Store& store, double lane) {
    if (lane >= 1 && lane <= 3) return static_cast<int>(lane);
    return static_cast<int>(store_random(store).integer(1, 3));
}

// The point ids (or, for "CUSTOM", spawner names) of a row's group: the
// group's list, or the id itself when no group has it.
std::vector<Value> members(const Schedule& s, const Value& group) {
    std::vector<Value> out;
    const Table* list = nullptr;
    // If group "a" lists 3 and 5, "a" gives those two ids, while 7 with no group of that name
    // gives just 7. A nil group gives no members.
    if (group.is_number() || group.is_string()) list = s.groups->get(Key::from(group)).if_table();
    if (list) {
        out = list->array();
    } else if (!group.is_nil()) {
        out.push_back(group);
    }
    return out;
}

// An unknown id gives nil. The entry is still made, and `spawn_entry` logs the missing point when
// its time comes.
Value point_of(const Schedule& s, const Value& id) {
    if (!id.is_number() && !id.is_string()) return {};
    return s.points->get(Key::from(id));
}

// Expands one row into entries, not yet in time order. Its columns are delay, variance, group,
// lane, quantity, force-all, sequence, shortest and longest interval, template and custom data.
// "CUSTOM" and "PACK" rows return early and don't use the quantity.
void add_row(Store& store, const Schedule& s, const Table& row, std::vector<Entry>& out) {
    const double delay = field(row, 1);
    const double variance = field(row, 2);
    const Value& group = row.at(3);
    const double lane = field(row, 4);
    const int quantity = static_cast<int>(field(row, 5));
    const bool force_all = row.at(6).truthy();
    const bool sequence = row.at(7).truthy();
    const double interval_min = field(row, 8);
    const double interval_max = field(row, 9);
    const std::string template_name(row.at(10).string_or(""));
    const Value& custom = row.at(11);

    if (template_name == k_custom) {
        for (const Value& name : members(s, group)) {
            const auto it = s.spawners.find(name.string_or(""));
            if (it == s.spawners.end()) {
                log_error(store, "custom spawner %s not found in stage", name);
                // The first unknown name ends the row: with A, B and C where B is missing, A keeps
                // its entry and C gets none.
                break;
            }
            out.push_back(Entry{delay, template_name, {}, 1, custom, it->second});
        }
        return;
    }
    if (template_name == k_pack) {
        const Table* data = custom.if_table();
        const Value pack_id = data ? data->get("spawnPackId") : Value();
        const Table* pack = nullptr;
        if (s.packs && (pack_id.is_number() || pack_id.is_string())) pack = s.packs->get(Key::from(pack_id)).if_table();
        if (!pack) {
            log_error(store, "pack spawner %s not found", pack_id);
            return;
        }
        // The start record has a path but no `from` or `to`, so `arrival_of` puts the pack's
        // entities at that path's start node.
        const Value start = Table::make_record({{"path", data->get("path")}});
        // The clock runs on through all rows of the pack. With a delay of 10, a first row of two
        // entities and intervals of 1, they come at 10 and 11 and the next row begins at 12.
        double time = delay;
        for (const Value& v : pack->array()) {
            const Table* pack_row = v.if_table();
            if (!pack_row) continue;
            const int count = static_cast<int>(field(*pack_row, 5));
            for (int k = 0; k < count; ++k) {
                out.push_back(Entry{time, std::string(pack_row->at(10).string_or("")), start,
                                    lane_or_draw(store, field(*pack_row, 4)), Table::make_record({{"pack", pack_id}}),
                                    std::nullopt});
                time += frandom(store, field(*pack_row, 8), field(*pack_row, 9));
            }
        }
        return;
    }
    if (quantity < 1) return;
    const std::vector<Value> ids = members(s, group);
    if (ids.empty()) return;
    // One clock serves the whole row and each entity draws its own point. The variance is drawn
    // once: delay 5, variance 0 and intervals of 2 give 5, 7 and 9. Force-all takes precedence
    // over sequence.
    if (sequence && !force_all) {
        double time = delay + frandom(store, 0, variance);
        for (int k = 0; k < quantity; ++k) {
            const Value& id = store_random(store).pick(ids);
            out.push_back(Entry{time, template_name, point_of(s, id), lane_or_draw(store, lane), custom, std::nullopt});
            time += frandom(store, interval_min, interval_max);
        }
        return;
    }
    // With force-all each point gets the full quantity, so 3 points and a quantity of 2 make 6
    // entries. Otherwise the 2 are dealt out at random and some points may get none.
    std::vector<int> per_point(ids.size(), force_all ? quantity : 0);
    if (!force_all) {
        for (int k = 0; k < quantity; ++k) {
            // The draw runs from 1 to the number of points inclusive, hence the 1 taken off to
            // index the vector.
            per_point[static_cast<std::size_t>(store_random(store).integer(1, static_cast<std::int64_t>(ids.size())) -
                                               1)]++;
        }
    }
    for (std::size_t p = 0; p < ids.size(); ++p) {
        // Each point has its own clock, and an interval comes before its first entity too: delay
        // 5, variance 0 and intervals of 2 give 7 and 9. The variance is drawn for each entity, so
        // a later one can come first.
        double interval = 0;
        for (int k = 0; k < per_point[p]; ++k) {
            interval += frandom(store, interval_min, interval_max);
            const double time = delay + frandom(store, 0, variance) + interval;
            out.push_back(
                Entry{time, template_name, point_of(s, ids[p]), lane_or_draw(store, lane), custom, std::nullopt});
        }
    }
}

// The spawn loop stops at the first entry not yet due, so the list must be sorted. The stable sort
// keeps entries of equal time in row order.
std::vector<Entry> build_wave(Store& store, const Schedule& s, const Table& rows) {
    std::vector<Entry> out;
    for (const Value& v : rows.array()) {
        if (const Table* row = v.if_table()) add_row(store, s, *row, out);
    }
    std::ranges::stable_sort(out, {}, &Entry::time);
    return out;
}

// --- spawning -------------------------------------------------------------------------

// A point {x, y} written as a record or a pair.
std::optional<Vec2> xy(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const double* x = t->get("x").if_number();
    const double* y = t->get("y").if_number();
    // The pair form is tried unless both named coordinates are numbers; the two forms are never
    // mixed.
    if (!x || !y) {
        x = t->at(1).if_number();
        y = t->at(2).if_number();
    }
    if (!x || !y) return std::nullopt;
    return Vec2{*x, *y};
}

// Where an entity appears, the path node it belongs to, and that node's position, to which it
// walks first. For a point with only a path, `from` and `node_pos` are the same.
struct Arrival {
    Vec2 from;
    PathAddress node;
    Vec2 node_pos;
};

// A point with both `from` and `to` appears at `from` and joins the node nearest to `to` in the
// entry's lane; its `path`, if given, only narrows the search to connected paths. A point with
// just a path uses that path's start node.
std::optional<Arrival> arrival_of(Store& store, const Entry& entry, const Table& point) {
    const PathDb* db = store.services.path_db;
    const std::optional<Vec2> from = xy(point.get("from"));
    const std::optional<Vec2> to = xy(point.get("to"));
    const double* path = point.get("path").if_number();
    if (from && to) {
        NearestQuery q;
        q.lanes = {entry.lane};
        if (path && db) q.paths = db->get_connected_paths(static_cast<int>(*path));
        const std::vector<NearestNode> near = db ? db->nearest_nodes(to->x, to->y, q) : std::vector<NearestNode>{};
        if (near.empty()) {
            log_error(store, "SPAWN (%06.2f) - Node not found near:%s,%s", entry.time, to->x, to->y);
            return std::nullopt;
        }
        const PathAddress a{near.front().pi, near.front().spi, near.front().ni};
        // `db` can't be null here, since without it `near` is empty and the function has already
        // returned.
        return Arrival{*from, a, db->node_pos(a).value_or(*to)};
    }
    if (path) {
        const int pi = static_cast<int>(*path);
        const std::optional<int> start = db ? db->get_start_node(pi) : std::nullopt;
        // The fallback of 1 only completes the address. Without a start node `at` stays empty and
        // the entry is dropped.
        const PathAddress a{pi, entry.lane, start.value_or(1)};
        const std::optional<Vec2> at = start ? db->node_pos(a) : std::nullopt;
        if (!at) {
            log_error(store, "SPAWN (%06.2f) - Node not found near:%s,%s", entry.time, *path, Value());
            return std::nullopt;
        }
        return Arrival{*at, a, *at};
    }
    log_error(store, "SPAWN (%06.2f) - spawner_point path and to properties are both missing", entry.time);
    return std::nullopt;
}

void spawn_entry(Store& store, const Entry& entry) {
    if (entry.spawner_id) {
        // The named spawner's own behaviour acts on the data.
        const EntityPtr spawner = find_entity(store, entry.spawner_id);
        // The id was recorded when the routine started, so the spawner may have left the stage
        // since; the data is then dropped.
        if (spawner && spawner->spawner) spawner->spawner->spawn_data = entry.custom;
        return;
    }
    const Table* point = entry.point.if_table();
    if (!point) {
        log_error(store, "SPAWN (%06.2f) - spawner_point path and to properties are both missing", entry.time);
        return;
    }
    const std::optional<Arrival> arrival = arrival_of(store, entry, *point);
    if (!arrival) return;
    // Marking the template at once keeps later entries of the same template from raising the
    // notification again.
    if (!is_seen(store, entry.template_name)) {
        emit_signal(store, "wave-notification", "icon", entry.template_name);
        mark_seen(store, entry.template_name);
    }
    EntityPtr e = store.services.db ? store.services.db->create_entity(entry.template_name) : EntityPtr();
    if (!e) return;  // the registry has logged the unknown template
    place_on_path(*e, {.at = arrival->node, .pos = arrival->from}, store.services.path_db);
    // It first walks onto the path.
    if (e->motion) e->motion->forced_waypoint = arrival->node_pos;
    // Points with a `from` start with the "raise" animation. Entities placed at a path's start,
    // including those of packs, keep the template's own.
    if (point->has("from") && e->render && !e->render->sprites.empty()) e->render->sprites.front()->name = "raise";
    if (!entry.custom.is_nil()) e->extra.set("custom_spawn_data", entry.custom);
    queue_insert(store, e);
}

// --- the routine ----------------------------------------------------------------------

std::optional<double> manual_wave(const Entity& self) {
    if (const double* w = self.extra.get("manual_wave").if_number()) return *w;
    return std::nullopt;
}

bool interrupted(const Entity& self) {
    return self.extra.get("interrupt").truthy();
}

// Each turn of the outer loop handles one wave: it spawns while the wave lasts or idles until the
// choice changes. `self` is held by value, which keeps the entity alive while the routine is
// suspended.
Task<> mega_spawner_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    Schedule s;
    s.points = self->extra.get("spawner_points").if_table();
    s.groups = self->extra.get("spawner_groups").if_table();
    s.packs = self->extra.get("spawner_packs").if_table();
    // Held so the tables outlive a change of the entity's fields.
    const Value points = self->extra.get("spawner_points");
    const Value groups = self->extra.get("spawner_groups");
    const Value packs = self->extra.get("spawner_packs");
    const Value waves_value = self->extra.get("spawner_waves");
    const Table* waves = waves_value.if_table();
    if (!s.points || !s.groups || !waves) {
        log_error(store, "points_spawner not initialized. points, grops or waves missing");
        queue_remove(store, self);
        co_return;
    }
    // Spawners that come later are not found by "CUSTOM" rows.
    for (const auto& [id, e] : store.entities) {
        // `emplace` keeps the first entry, so of two spawners with the same name the one met first
        // gets the data.
        if (e->spawner && e->spawner->name) s.spawners.emplace(std::string(e->spawner->name->view()), id);
    }

    for (;;) {
        const double start = store.tick_ts;
        const std::optional<double> manual = manual_wave(*self);
        std::optional<double> current = manual;
        // Once the waves are finished only a manual wave can still run.
        if (!current && !store.waves_finished) current = store.wave_group_number;

        const Table* rows = current ? waves->get(Key(*current)).if_table() : nullptr;
        if (rows && !interrupted(*self)) {
            const std::vector<Entry> entries = build_wave(store, s, *rows);
            std::size_t next = 0;
            // The loop goes on after the last entry has spawned, otherwise the same wave would be
            // built and spawned again. Setting a manual wave 7 during the store's wave 3 doesn't
            // cut wave 3 short; 7 starts once the store's number moves on.
            const auto lasts = [&] {
                const std::optional<double> m = manual_wave(*self);
                return (m && m == current) || (!store.waves_finished && current == store.wave_group_number);
            };
            // Entries not due when the wave ends are dropped.
            while (lasts()) {
                if (interrupted(*self)) break;
                // Spawns all entries due by this tick, so several with close times can appear
                // together.
                while (next < entries.size() && time_reached(store.tick_ts - start, entries[next].time))
                    spawn_entry(store, entries[next++]);
                co_await next_tick();
            }
        } else {
            // Unlike `lasts`, this ends as soon as a different manual wave is set, so that wave
            // can start from an idle state.
            const auto idles = [&] {
                const std::optional<double> m = manual_wave(*self);
                return (m && m == current) || (!m && !store.waves_finished && current == store.wave_group_number);
            };
            while (idles() && !interrupted(*self)) co_await next_tick();
        }
        if (interrupted(*self)) break;
        // Needed even after the loops above: when the waves are finished and no manual wave is
        // set, `idles` is false at once, and without this wait the routine would spin without ever
        // giving up control.
        co_await next_tick();
    }
    if (store.services.logs) behaviour_log(store).debug("points_spawner interrupted");
    queue_remove(store, self);
}

// --- the editor twin ------------------------------------------------------------------

bool editor_mega_spawner_insert(const EntityPtr& self, Store& store) {
    if (!load_schedule(self, store)) return false;
    TablePtr shapes = Table::make();
    const Table* points = self->extra.get("spawner_points").if_table();
    if (points && store.services.db) {
        points->for_each([&](const Key&, const Value& v) {
            const Table* p = v.if_table();
            const std::optional<Vec2> from = p ? xy(p->get("from")) : std::nullopt;
            const std::optional<Vec2> to = p ? xy(p->get("to")) : std::nullopt;
            // Points with only a path have no line to draw and get no arrow.
            if (!from || !to) return;
            EntityPtr arrow = store.services.db->create_entity("editor_spawner_arrow");
            if (!arrow) return;
            const Vec2 d = *to - *from;
            const double angle = std::atan2(d.y, d.x);
            arrow->pos->x = from->x;
            arrow->pos->y = from->y;
            if (arrow->render && arrow->render->sprites.size() >= 3) {
                Sprite& line = *arrow->render->sprites[1];
                line.r = angle;
                // The line image is stretched to the distance. From (100, 100) to (100, 356) the
                // length is 256, which at an image width of 128 gives a scale of 2, and the head
                // sits at offset (0, 256).
                line.scale = Vec2{std::hypot(d.x, d.y) / arrow->extra.get("line_image_width").number_or(128), 1};
                Sprite& head = *arrow->render->sprites[2];
                head.offset = d;
                head.r = angle;
            }
            queue_insert(store, arrow);
            // Ids are kept rather than pointers, so the removal hook looks each arrow up again and
            // skips those already gone.
            shapes->push(static_cast<double>(arrow->id));
        });
    }
    self->extra.set("_shapes", shapes);
    return true;
}

bool editor_mega_spawner_remove(const EntityPtr& self, Store& store) {
    if (const Table* shapes = self->extra.get("_shapes").if_table()) {
        for (const Value& id : shapes->array()) {
            if (EntityPtr arrow = find_entity(store, static_cast<EntityId>(id.number_or(0))))
                queue_remove(store, arrow);
        }
    }
    // Clearing the list means a second call finds no arrows to remove.
    self->extra.set("_shapes", Value());
    return true;
}

}  // namespace

// An empty path means the name was refused. "wave_1" gives `wave_1.tbl` in the levels folder; the
// extension is added here and can't be part of the name.
std::filesystem::path mega_spawner_file(const std::filesystem::path& levels_dir, std::string_view load_file) {
    if (!plain_name(load_file)) return {};
    return levels_dir / (std::string(load_file) + ".tbl");
}

void register_mega_spawner_behaviours(EntityDb& db) {
    BehaviourRecord& mega = db.scripts()["mega_spawner"];
    mega.insert = &mega_spawner_insert;
    mega.update = &mega_spawner_update;
    // The twin's record gets only editor hooks here, so it shows the schedule's points without
    // running its waves.
    BehaviourRecord& editor = db.scripts()["editor_mega_spawner"];
    editor.editor_insert = &editor_mega_spawner_insert;
    editor.editor_remove = &editor_mega_spawner_remove;
}

}  // namespace zq
