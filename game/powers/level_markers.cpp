/*
 * Places and dresses the stage markers and draws the dotted line for a dragged unit. The markers
 * do their work on insert: they read flip and alpha from their editor fields and may give way to
 * an alliance picture, while their editor routines reapply only the look on every tick. The drag
 * line is a routine that talks to its controller through the extra fields selected_entity,
 * start_pos and end_pos. It keeps its own pool of dots, hides them all at the start of a tick and
 * shows again just those the current line needs.
 */
#include "game/powers/level_markers.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/math.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"

namespace zq::game {

namespace {

double editor_number(const Entity& e, std::string_view key, double fallback) {
    return e.editor ? e.editor->extra.get(key).number_or(fallback) : fallback;
}

// A missing flip counts as 0, so this also clears an earlier mirroring instead of leaving the
// sprite as it was.
void mirror(Entity& e) {
    if (e.render && !e.render->sprites.empty()) e.render->sprites[0]->flip_x = editor_number(e, "flip", 0) > 0;
}

// Unlike the flip, a missing alpha leaves the sprite untouched. The edited value is scaled by ten,
// so 10 becomes an alpha of 100.
void fade_as_edited(Entity& e) {
    if (e.render && !e.render->sprites.empty() && e.editor && e.editor->extra.get("alpha").is_number()) {
        e.render->sprites[0]->alpha = editor_number(e, "alpha", 0) * 10;
    }
}

// The alliance upgrades put their own picture over a visible marker.
void alliance_cover(Store& store, const EntityPtr& self, std::string_view key) {
    // A marker that is already hidden gets no cover. This also keeps a second call from spawning
    // another picture, since a successful cover hides the marker.
    if (!self->render || self->render->sprites.empty() || self->render->sprites[0]->hidden) return;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() != "controller_upgrades_alliance") continue;
        const std::string* cover = power_text(*e, key);
        // The first alliance controller found decides. If it names no picture under this key, the
        // marker stays visible.
        if (!cover) return;
        (void)power_spawn(store, *cover, pos_of(*self));
        self->render->sprites[0]->hidden = true;
        return;
    }
}

bool defend_point_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The framework's marker marks the paths' defend nodes and registers the exit.
    if (const BehaviourRecord* base = store.services.db->scripts().find("decal_defend_point"); base && base->insert) {
        (void)base->insert(self, store, script);
    }
    fade_as_edited(*self);
    mirror(*self);
    alliance_cover(store, self, "seal");
    return true;
}

// Repeats every tick so that changed editor values show at once. The alliance cover is left to the
// insert step.
Task<> defend_point_editor_update(EntityPtr self, Store&) {
    for (;;) {
        fade_as_edited(*self);
        mirror(*self);
        co_await next_tick();
    }
}

bool defense_flag_insert(const EntityPtr& self, Store& store, MainScript&) {
    mirror(*self);
    alliance_cover(store, self, "coil");
    return true;
}

Task<> defense_flag_editor_update(EntityPtr self, Store&) {
    for (;;) {
        mirror(*self);
        co_await next_tick();
    }
}

// ---- the drag line ----

std::optional<Vec2> point_of(const Value& v) {
    // Both coordinates must be numbers; a nil field or half a point gives no point, which the drag
    // line takes as nothing to draw.
    const Table* t = v.if_table();
    if (!t || !t->get("x").is_number() || !t->get("y").is_number()) return std::nullopt;
    return Vec2{t->get("x").as_number(), t->get("y").as_number()};
}

Value point_value(Vec2 p) { return Table::make_record({{"x", p.x}, {"y", p.y}}); }

std::optional<Vec2> average_of(const std::vector<EntityPtr>& list) {
    // Without this check an empty list would divide by zero. For (0, 0) and (10, 20) the result is
    // (5, 10).
    if (list.empty()) return std::nullopt;
    Vec2 sum{};
    for (const EntityPtr& e : list) sum = sum + pos_of(*e);
    return sum * (1.0 / static_cast<double>(list.size()));
}

// Where the line starts: the squad's or the barrack group's middle, or the unit.
std::optional<Vec2> line_origin(Store& store, const EntityPtr& self, const EntityPtr& unit) {
    std::optional<Vec2> origin;
    const Value squad = unit->reinforcement ? unit->reinforcement->extra.get("squad_id") : Value();
    if (unit->soldier && squad.is_number()) {
        std::vector<EntityPtr> members;
        for (const auto& [id, e] : store.entities) {
            // Members are matched by squad id among entities that can rally, and the selected unit
            // is normally one of them.
            if (e->nav_rally && e->reinforcement && e->reinforcement->extra.get("squad_id") == squad) members.push_back(e);
        }
        origin = average_of(members);
    } else if (unit->soldier && unit->soldier->tower_id) {
        std::vector<EntityPtr> group;
        for (const auto& [id, e] : store.entities) {
            // Dead soldiers are left out so they don't pull the middle towards where they fell. If
            // none is alive, average_of gives nothing and no line is drawn.
            if (e->soldier && e->soldier->tower_id == unit->soldier->tower_id && e->health && !e->health->dead) {
                group.push_back(e);
            }
        }
        origin = average_of(group);
    } else if (unit->health && unit->health->dead) {
        // Clearing the selection makes later ticks find no unit, so the line stays hidden until
        // something is selected again. Squad and barrack units are handled by the branches above
        // and don't reach this.
        self->extra.set("selected_entity", Value());
        return std::nullopt;
    } else {
        origin = pos_of(*unit);
    }
    if (origin) {
        if (const std::optional<Vec2> offset = point_of(unit->extra.get("drag_line_origin_offset"))) {
            origin = *origin + *offset;
        }
    }
    return origin;
}

void dots_visible(std::vector<EntityPtr>& pool, bool shown) {
    for (const EntityPtr& d : pool) {
        if (d->render) {
            for (auto& s : d->render->sprites) s->hidden = !shown;
        }
    }
}

Task<> drag_line_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> pool;
    for (;;) {
        // Hiding first means that every failed condition below leaves no dots on screen, without a
        // clean-up of its own.
        dots_visible(pool, false);
        const Value selected = self->extra.get("selected_entity");
        const EntityPtr unit = selected.is_number() ? find_entity(store, static_cast<EntityId>(selected.as_number()))
                                                    : EntityPtr();
        const double between = power_number(*self, "distance_between").value_or(0);
        const std::optional<Vec2> start = point_of(self->extra.get("start_pos"));
        const std::optional<Vec2> end = point_of(self->extra.get("end_pos"));
        // The spacing test uses the unit's last stored position, not the group's middle. Requiring
        // a positive spacing also protects the division further down.
        if (unit && start && end && between > 0 && distance(*start, *end) >= between) {
            self->extra.set("start_pos", point_value(pos_of(*unit)));
            if (const std::optional<Vec2> origin = line_origin(store, self, unit)) {
                const double length = distance(*origin, *end);
                // Only whole spacings count: a length of 100 with dots 15 apart gives 6 dots, the
                // last one 90 from the origin. A middle closer than one spacing gives none.
                const auto count = static_cast<std::size_t>(std::floor(length / between));
                const std::string* dot = power_text(*self, "path_marker_entity");
                // At least 1, because a batch of zero would never let the pool grow to the needed
                // count.
                const auto batch = static_cast<std::size_t>(std::max(1.0, power_number(*self, "pool_batch_size").value_or(1)));
                while (dot && pool.size() < count) {
                    for (std::size_t i = 0; i < batch; ++i) {
                        EntityPtr d = store.services.db->create_entity(*dot);
                        if (!d) break;
                        if (d->render) {
                            // New dots start hidden, as a batch may hold more than this line
                            // needs; the loop below shows the required ones.
                            for (auto& s : d->render->sprites) s->hidden = true;
                        }
                        queue_insert(store, d);
                        pool.push_back(d);
                    }
                }
                const Vec2 dir = normalize(*end - *origin);
                for (std::size_t i = 0; i < count && i < pool.size(); ++i) {
                    const EntityPtr& d = pool[i];
                    // The first dot stands one spacing away from the origin, not on it, hence i +
                    // 1.
                    const Vec2 p = *origin + dir * (static_cast<double>(i + 1) * between);
                    if (d->pos) {
                        d->pos->x = p.x;
                        d->pos->y = p.y;
                    }
                    if (d->render) {
                        for (auto& s : d->render->sprites) {
                            s->hidden = false;
                            s->r = angle(p - *origin);
                        }
                    }
                }
            }
        }
        co_await next_tick();
    }
}

}  // namespace

// The defend point and the flag have separate routines for play and for the editor; the line
// controller only has an update.
void register_level_markers(EntityDb& db) {
    db.scripts().add({
        {"decal_defend_point5", {.insert = &defend_point_insert, .editor_update = &defend_point_editor_update}},
        {"decal_defense_flag5", {.insert = &defense_flag_insert, .editor_update = &defense_flag_editor_update}},
        {"controller_path_direction", {.update = &drag_line_update}},
    });
}

}  // namespace zq::game
