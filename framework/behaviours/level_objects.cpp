/*
 * Gives behaviour to the objects that furnish a level: looping ambient sounds, markers that write
 * exits and entrances into the level's locations, and an editor tower with its rally marker.
 * Insert hooks do the one-time registering, while the update routines loop without end and must
 * wait in each round. The tower and its marker store each other's id in free fields and look the
 * partner up when needed, so either may be gone. Removing one queues the removal of the other.
 */
#include "framework/behaviours/level_objects.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/core/format.hpp"
#include "framework/engine/media.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

// ---- background_sounds ----

bool background_sounds_insert(const EntityPtr&, Store&, MainScript&) {
    return true;
}

Task<> background_sounds_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        // The delays are read again in each round and cut to whole seconds, so 15.9 counts as 15.
        const auto lo = static_cast<std::int64_t>(self->extra.get("min_delay").number_or(15));
        const auto hi = static_cast<std::int64_t>(self->extra.get("max_delay").number_or(25));
        // The bounds are put in order first, so a minimum of 25 and a maximum of 15 still draw
        // from 15 to 25.
        const double pause = static_cast<double>(store_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
        const bool broken = co_await y_wait(store, pause);
        (void)broken;
        // A pause of 0 must still give the tick back.
        if (pause <= 0) co_await next_tick();
        // This check comes after the pause, so an object with nothing to play still waits between
        // rounds instead of spinning on `continue`.
        const Table* sounds = self->extra.get("sounds").if_table();
        if (!sounds || sounds->length() == 0 || !store.services.sounds) continue;
        const Value sound = store_random(store).pick(*sounds);
        if (const std::string* name = sound.if_string()) {
            store.services.sounds->queue(*name);
        }
    }
}

// ---- locations ----

// The list `key` of the level's locations, created when missing; none without a level.
Table* locations_list(Store& store, std::string_view key) {
    if (!store.level) return nullptr;
    if (!store.level->locations) store.level->locations = Table::make();
    Table& locations = *store.level->locations;
    // A value under `key` that is not a table is replaced by an empty list, so callers can push
    // without checking.
    if (!locations.get(key).is_table()) locations.set(key, Table::make());
    return locations.get(key).if_table();
}

// The sort is stable: rows with the same id keep the order in which they were added. A row without
// a numeric id counts as 0 and so comes before positive ids.
void sort_by(Table& list, std::string_view id_key) {
    std::vector<Value> rows = list.array();
    std::stable_sort(rows.begin(), rows.end(), [&](const Value& a, const Value& b) {
        const double ia = a.is_table() ? a.as_table()->get(id_key).number_or(0) : 0;
        const double ib = b.is_table() ? b.as_table()->get(id_key).number_or(0) : 0;
        return ia < ib;
    });
    list.clear();
    for (Value& v : rows) list.push(std::move(v));
}

// A location row's `pos` is a copy of its object's position, not the object's
// own record: the rows are tables the level files, the editor and a restart
// read and write, while the position is the entity's typed component, so the
// two cannot share storage. The copy is the position for the whole stage: a
// row is made only at its object's insertion, and neither a defend point
// (a still decal: no motion, no script writes its position) nor a wave flag
// (removed the tick it registers) moves after that.
Value point_value(const Entity& e) {
    // Callers must have checked that the entity has a position.
    return Table::make_record({{"x", e.pos->x}, {"y", e.pos->y}});
}

// An entity without an editor component yields an empty value, the same as a missing field, so
// callers need only one fallback.
Value editor_field(const Entity& e, std::string_view key) {
    return e.editor ? e.editor->extra.get(key) : Value();
}

// ---- decal_defend_point ----

bool defend_point_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (PathDb* paths = store.services.path_db; paths && self->pos) {
        for (const NearestNode& n : paths->nearest_nodes(self->pos->x, self->pos->y)) {
            const double width = paths->path_width(n.pi).value_or(PathDb::default_path_width);
            // A node is marked only when the point lies on the path itself, nearer than half its
            // width. On a path 40 wide, a distance of 19 counts and 20 does not.
            if (n.dist < width / 2) paths->set_defend_point_node(n.pi, n.ni);
        }
    }
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = store.tick_ts;
    const Value exit_id = editor_field(*self, "exit_id");
    // The exit is optional: a point without a numeric `exit_id` marks its path nodes and adds no
    // row.
    if (exit_id.is_number() && self->pos) {
        if (Table* exits = locations_list(store, "exits")) {
            exits->push(Table::make_record({{"pos", point_value(*self)}, {"exit_id", exit_id}}));
            sort_by(*exits, "exit_id");
        }
    }
    return true;
}

// ---- editor_wave_flag ----

bool wave_flag_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (Table* entrances = locations_list(store, "entrances"); entrances && self->pos) {
        entrances->push(Table::make_record({{"pos", point_value(*self)},
                                            {"r", editor_field(*self, "r")},
                                            {"len", editor_field(*self, "len")},
                                            {"path_id", editor_field(*self, "path_id")}}));
        // Sorted again after each push, so the list follows the path ids and not the order in
        // which flags were inserted.
        sort_by(*entrances, "path_id");
    }
    return false;  // the flag only registers its entrance
}

Task<> wave_flag_editor_update(EntityPtr self, Store&) {
    for (;;) {
        // Angle and length are read on each tick, so a change made in the editor shows at once.
        const double r = editor_field(*self, "r").number_or(0);
        const double len = editor_field(*self, "len").number_or(0);
        if (self->render && self->render->sprites.size() >= 3) {
            Sprite& head = *self->render->sprites[1];
            // The head sits at the tip of the arrow: a length of 100 at a quarter turn gives the
            // offset (0, 100).
            head.offset = Vec2{len * std::cos(r), len * std::sin(r)};
            head.r = r;
            Sprite& line = *self->render->sprites[2];
            const double width = line.extra.get("_width").number_or(0);
            line.r = r;
            // The line is stretched to the wanted length: an image 50 wide with a length of 100
            // gets scale 2. A missing width reads as 0 and is skipped to avoid the division.
            if (width > 0) line.scale = Vec2{len / width, 1};
        }
        co_await next_tick();
    }
}

// ---- editor_tower and editor_rally_point ----

std::optional<EntityId> id_field(const FreeFields& extra, std::string_view key) {
    // Ids are kept as plain numbers in free fields; anything else reads as no id.
    if (const double* n = extra.get(key).if_number()) return static_cast<EntityId>(*n);
    return std::nullopt;
}

bool editor_tower_insert(const EntityPtr& self, Store& store) {
    if (self->render && !self->render->sprites.empty()) {
        Sprite& s = *self->render->sprites[0];
        // Only a name with a placeholder is formatted; a terrain type of 0 is treated as 1.
        if (s.name.view().find('%') != std::string_view::npos) {
            const double terrain = store.level_terrain_type != 0 ? store.level_terrain_type : 1;
            s.name = Name(format(s.name.view(), terrain));
        }
    }
    EntityPtr marker = store.services.db->create_entity("editor_rally_point");
    if (marker) {
        // The link is stored on both sides, since each partner must find the other when it is
        // removed.
        marker->extra.set("tower_id", self->id);
        if (self->editor) self->editor->extra.set("rally_point_id", marker->id);
        if (self->tower) {
            Ref<Pos>& rally = self->tower->default_rally_pos;
            // A rally point with either coordinate at 0 counts as not set.
            if (rally && rally->x != 0 && rally->y != 0) {
                // The marker takes the tower's position handle itself, not its numbers, so moving
                // the marker moves the tower's rally point. The other branch shares the handle the
                // opposite way.
                marker->pos = rally;
            } else if (self->pos) {
                // Without a rally point the marker starts beside the tower: one at (200, 300) puts
                // it at (250, 350).
                marker->pos->x = self->pos->x + 50;
                marker->pos->y = self->pos->y + 50;
                rally = marker->pos;
            }
            if (self->barrack) self->barrack->rally_pos = self->tower->default_rally_pos;
        }
        queue_insert(store, marker);
    }
    // A holder id from the level is kept; otherwise the tower's own id stands in as text.
    if (self->tower && !self->tower->holder_id) self->tower->holder_id = std::to_string(self->id);
    if (self->tower && self->tower->flip_x && self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) s->flip_x = true;
    }
    return true;
}

bool editor_tower_remove(const EntityPtr& self, Store& store) {
    if (!self->editor) return true;
    // A marker that is already gone is simply not found, and the tower's removal goes ahead.
    if (EntityPtr marker = find_entity(store, id_field(self->editor->extra, "rally_point_id"))) {
        queue_remove(store, marker);
    }
    return true;
}

Task<> editor_rally_point_update(EntityPtr self, Store& store) {
    for (;;) {
        const EntityPtr tower = find_entity(store, id_field(self->extra, "tower_id"));
        if (self->render && self->render->sprites.size() >= 2) {
            Sprite& line = *self->render->sprites[1];
            if (tower && tower->pos && self->pos) {
                const double dx = tower->pos->x - self->pos->x;
                const double dy = tower->pos->y - self->pos->y;
                // The line image is scaled to span the gap. With the tower 50 left of and 50 below
                // the marker, the distance is about 70.7, which gives a scale of 0.55 at the
                // default width of 128.
                const double width = self->extra.get("image_width").number_or(128);
                line.hidden = false;
                line.r = std::atan2(dy, dx);
                line.scale = Vec2{std::hypot(dx, dy) / width, 1};
            } else {
                // Without a tower to point at, the line is hidden; it returns as soon as the
                // lookup succeeds again.
                line.hidden = true;
            }
        }
        co_await next_tick();
    }
}

bool editor_rally_point_remove(const EntityPtr& self, Store& store) {
    if (EntityPtr tower = find_entity(store, id_field(self->extra, "tower_id"))) queue_remove(store, tower);
    return true;
}

}  // namespace

// The `editor_` slots are kept apart from the ordinary ones: the wave flag registers its entrance
// through `insert` but draws its arrow through `editor_update`, and the tower and rally marker
// fill editor slots only.
void register_level_objects(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["background_sounds"].insert = &background_sounds_insert;
    s["background_sounds"].update = &background_sounds_update;
    s["decal_defend_point"].insert = &defend_point_insert;
    s["editor_wave_flag"].insert = &wave_flag_insert;
    s["editor_wave_flag"].editor_update = &wave_flag_editor_update;
    s["editor_tower"].editor_insert = &editor_tower_insert;
    s["editor_tower"].editor_remove = &editor_tower_remove;
    s["editor_rally_point"].editor_update = &editor_rally_point_update;
    s["editor_rally_point"].editor_remove = &editor_rally_point_remove;
}

}  // namespace zq
