/*
 * Moves a tornado along an enemy path, takes the enemies it meets out of the store and circles
 * sprite copies of them around itself until it puts the real ones back. The owl's action test
 * picks the path and start node and leaves them in the owl's `_tornado_target`, which the update
 * routine reads once and clears. Held enemies sit in one static map keyed by store and tornado id,
 * shared by the routine, its guard, the remove hook and the count. Whichever of these gives
 * enemies back empties that shared list, so none is returned twice.
 */
#include "game/towers/tower_owl_tornado.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// One lifted enemy: out of the store while held, so the tornado keeps it.
struct Held {
    EntityPtr enemy;
    // Drawn in the enemy's place while it is away; stays null when the store has no entity
    // database.
    EntityPtr copy;
    double angle = 0;
    // Store time at pick-up; the damage owed on release is counted from here, separately for each
    // enemy.
    double since = 0;
    std::vector<std::pair<double, Vec2>> sprites;  ///< offset y and scale at pick-up
    std::vector<double> ranges;                    ///< max_range of each ranged attack at pick-up
};

// The held enemies of every tornado by store and id. A removal or a routine
// dropped by a failure still finds them here, so they are always given back.
std::map<std::pair<const Store*, EntityId>, std::vector<Held>>& holds() {
    static std::map<std::pair<const Store*, EntityId>, std::vector<Held>> all;
    return all;
}

// Creates an empty entry when there is none. A std::map reference survives changes to other keys,
// so the routine can keep this one across ticks until its own key is erased.
std::vector<Held>& held_of(const Store& store, EntityId id) { return holds()[{&store, id}]; }

double field(const Entity& e, std::string_view key, double fallback = 0) { return e.extra.get(key).number_or(fallback); }

// The tornado's `picked_enemies`, which the level's living-enemies test
// counts, mirrors the hold.
void mirror(const EntityPtr& self, const std::vector<Held>& held) {
    // Builds a fresh table from the whole hold, so it has to be called again after the hold
    // changes.
    TablePtr ids = Table::make();
    for (const Held& h : held) ids->push(Value(static_cast<double>(h.enemy->id)));
    self->extra.set("picked_enemies", Value(ids));
}

bool excluded(const Entity& tornado, std::string_view name) {
    if (const Table* ex = tornado.extra.get("excluded_templates").if_table())
        for (const Value& v : ex->array())
            if (v.string_or("") == name) return true;
    return false;
}

// Takes enemies in the order the search sorted them until `enemies_max` are held, 1 when the field
// is not set. Called every tick of travel, so places left free are filled later.
void pick_up(Store& store, const EntityPtr& self, std::vector<Held>& held) {
    const auto max = static_cast<std::size_t>(field(*self, "enemies_max", 1));
    if (held.size() >= max) return;
    const Aura& a = *self->aura;
    auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, field(*self, "pickup_range"),
                                     std::nullopt, a.vis_flags, a.vis_bans);
    if (!found) return;
    for (const EntityPtr& e : found->sorted) {
        if (held.size() >= max) break;
        // The caught mark sits on the enemy, not in this tornado's list, so a second tornado
        // passes over it as well.
        if (e->pending_removal || e->extra.get("_owl_tornado_caught").truthy() ||
            (e->unit && e->unit->ignore_stun) || (e->health && e->health->ignore_damage) ||
            excluded(*self, e->template_name.view()))
            continue;
        Held h;
        h.enemy = e;
        e->extra.set("_owl_tornado_caught", true);
        // Kept in attack order, because restore_ranges matches them by index.
        if (e->ranged)
            for (const Ref<Attack>& r : e->ranged->attacks) h.ranges.push_back(r->max_range.value_or(0));
        if (store.services.db) h.copy = store.services.db->create_entity("decal");
        if (h.copy && h.copy->render && e->render) {
            h.copy->pos->x = pos_of(*e).x;
            h.copy->pos->y = pos_of(*e).y;
            h.copy->render->sprites.clear();
            for (const Ref<Sprite>& s : e->render->sprites) {
                // Each sprite is cloned, so the offsets and scales that orbit writes never touch
                // the enemy's own.
                Ref<Sprite> c = Ref<Sprite>::make(*s);
                c->track_id.reset();
                c->z = Z_OBJECTS;
                if (!c->animated) c->hidden = true;
                // A scale must exist here: the next line reads it, and orbit multiplies it every
                // tick.
                if (!c->scale) c->scale = Vec2{1, 1};
                h.sprites.emplace_back(c->offset.y, *c->scale);
                h.copy->render->sprites.push_back(c);
            }
            queue_insert(store, h.copy);
        }
        // Modifiers, auras and blocks are cleared before the enemy is queued to leave the store.
        remove_modifiers(store, e);
        remove_auras(store, e);
        unblock_all(store, *e);
        // Marked dead only while held, so that searches which skip the dead, such as the count in
        // soldier_owl_tornado_can, ignore it. put_back reverses this, the script runs and the
        // click flag.
        if (e->health) e->health->dead = true;
        if (e->main_script) e->main_script->runs = 0;
        if (e->ui) e->ui->can_click = false;
        if (e->count_group) e->count_group->in_limbo = true;
        queue_remove(store, e);
        // A random start on the full circle (acos(-1) is pi) keeps enemies caught in the same tick
        // from overlapping.
        h.angle = frandom(store, 0, 2 * std::acos(-1.0));
        h.since = now(store);
        held.push_back(std::move(h));
    }
    mirror(self, held);
}

void orbit(Store& store, const EntityPtr& self, std::vector<Held>& held, double since) {
    const double t = now(store) - since;
    // Swings between 0 and `lift_max`, the same for every copy. At the default frequency of 3 the
    // top comes after pi/3, about 1.05 seconds, and the bottom again at about 2.09.
    const double lift = (1 - std::cos(t * field(*self, "lift_freq", 3))) * 0.5 * field(*self, "lift_max");
    const double r = field(*self, "orbit_radius", 30);
    for (Held& h : held) {
        // 8 radians a second: at 30 ticks a second that is about 0.27 per tick, and a full turn
        // takes about 0.79 seconds.
        h.angle += 8 * store.tick_length;
        if (!h.copy || !h.copy->render) continue;
        h.copy->pos->x = pos_of(*self).x + std::cos(h.angle) * r;
        // Half the radius vertically flattens the circle to an ellipse: 30 across and 15 up or
        // down by default.
        h.copy->pos->y = pos_of(*self).y + std::sin(h.angle) * r * 0.5;
        // Runs from 0.65 where y is largest to 0.85 where it is smallest, which gives the orbit
        // some depth.
        const double k = 0.75 - 0.1 * std::sin(h.angle);
        for (std::size_t i = 0; i < h.copy->render->sprites.size() && i < h.sprites.size(); ++i) {
            Sprite& s = *h.copy->render->sprites[i];
            // Offset and scale are worked out from the pick-up values each time, so nothing builds
            // up from tick to tick.
            s.offset.y = h.sprites[i].first + lift;
            s.scale = h.sprites[i].second * k;
        }
    }
}

// Arrows left in the ground and the clouds of a miss aura are blown away.
void disperse(Store& store, const EntityPtr& self) {
    const double reach = field(*self, "miss_disperse_range");
    std::vector<EntityPtr> blown;
    for (const auto& [id, e] : store.entities) {
        if (!e->tween || !e->pos || e->extra.get("_owl_tornado_dispersed").truthy()) continue;
        if (distance(pos_of(*e), pos_of(*self)) > reach) continue;
        const std::string_view name = e->template_name.view();
        bool arrow = false;
        if (name == "decal_tween" && tk::has_sprite(e, 1)) {
            const std::string shown(sprite_at(e, 1).name.get().view());
            arrow = shown == "shadow_archer_arrow2" || shown == "exalted_archer_arrow2";
        }
        if (name == "decal_crow_alchemist_miss" || arrow) blown.push_back(e);
    }
    for (const EntityPtr& e : blown) {
        // Without the mark the next pass would restart the tween and it would never finish. The
        // tween starts again from now and removes the entity at its end; only the miss cloud plays
        // it backwards.
        e->extra.set("_owl_tornado_dispersed", true);
        e->tween->ts = now(store);
        e->tween->reverse = e->template_name.view() == "decal_crow_alchemist_miss";
        e->tween->remove = true;
    }
}

// Picks a node within 4 of the tornado's, kept inside the path's ends. If that node is not valid
// it searches outwards up to 12 nodes, higher side first: from 50 it tries 51, 49, 52, 48. When
// all fail it returns the tornado's own node, clamped but not tested.
int release_node(Store& store, const PathDb& paths, int pi, int ni) {
    const int lo = paths.get_start_node(pi).value_or(1), hi = paths.get_end_node(pi).value_or(ni);
    const int at = std::clamp(ni + static_cast<int>(store_random(store).integer(-4, 4)), lo, hi);
    if (paths.is_node_valid(pi, at)) return at;
    for (int d = 1; d <= 12; ++d) {
        if (at + d <= hi && paths.is_node_valid(pi, at + d)) return at + d;
        if (at - d >= lo && paths.is_node_valid(pi, at - d)) return at - d;
    }
    return std::clamp(ni, lo, hi);
}

// Puts every held enemy back on the tornado's path; dead when `die`. The
// damage for the time held is queued a tick later, once they are back.
std::vector<std::pair<EntityPtr, double>> put_back(Store& store, const EntityPtr& self, std::vector<Held>& held,
                                                   bool die) {
    // Each entry pairs an enemy with the number of whole damage steps it was held for; the caller
    // decides whether to deal them.
    std::vector<std::pair<EntityPtr, double>> steps;
    const PathDb* paths = store.services.path_db;
    const int pi = self->nav_path ? static_cast<int>(self->nav_path->pi) : 1;
    const int ni = self->nav_path ? static_cast<int>(self->nav_path->ni) : 1;
    for (Held& h : held) {
        const EntityPtr& e = h.enemy;
        if (h.copy) queue_remove(store, h.copy);
        // A table under `on_ice_mod` is replaced by its template name before the enemy goes back.
        if (const Value& ice = e->extra.get("on_ice_mod"); ice.is_table())
            e->extra.set("on_ice_mod", ice.as_table()->get("template_name"));
        e->extra.set("_owl_tornado_caught", Value());
        if (e->health) e->health->dead = false;
        // A waypoint set before the lift belongs to the place the enemy was taken from.
        if (e->motion) e->motion->forced_waypoint.reset();
        if (paths && e->nav_path) {
            // Node and subpath are drawn anew for each enemy, so a group comes down scattered
            // rather than on one spot.
            const int at = release_node(store, *paths, pi, ni);
            e->nav_path->pi = pi;
            e->nav_path->spi = static_cast<double>(store_random(store).integer(1, 3));
            e->nav_path->ni = at;
            if (auto p = paths->node_pos(PathAddress{pi, static_cast<int>(e->nav_path->spi), at})) {
                e->pos->x = p->x;
                e->pos->y = p->y;
            }
        }
        if (e->main_script) e->main_script->runs = 1;
        if (e->ui) e->ui->can_click = true;
        // Only hp drops to 0; `dead` stays false as set above. Such a kill pays no gold, and an
        // enemy with death spawns is flagged to leave none.
        if (die && e->health) {
            e->health->hp = 0.0;
            if (e->death_spawns) e->health->last_damage_types = DAMAGE_NO_SPAWNS;
            if (e->enemy) e->enemy->gold = 0;
        }
        const double every = field(*self, "dot_every", 1);
        // Held for 3.7 seconds with a step of 1, an enemy owes 3 steps. A step of zero or less
        // owes none, which also avoids dividing by it.
        steps.emplace_back(e, every > 0 ? std::floor((now(store) - h.since) / every) : 0);
        queue_insert(store, e);
    }
    // This empties the caller's list, so a caller that still needs the saved ranges must copy the
    // hold first.
    held.clear();
    mirror(self, held);
    return steps;
}

// Works on a copy of the hold taken before put_back. The double bound covers an attack list whose
// length has changed since pick-up.
void restore_ranges(const std::vector<Held>& held) {
    for (const Held& h : held)
        if (h.enemy->ranged)
            for (std::size_t i = 0; i < h.enemy->ranged->attacks.size() && i < h.ranges.size(); ++i)
                h.enemy->ranged->attacks[i]->max_range = h.ranges[i];
}

// A routine that ends any other way than its own release (a failure, the
// stage's end) gives back what it still holds as its frame goes.
struct HoldGuard {
    // A reference, so the store has to outlive the routine's frame; `self` is held by pointer so
    // its id can still be read in the destructor.
    Store& store;
    EntityPtr self;
    ~HoldGuard() {
        const auto it = holds().find({&store, self->id});
        if (it == holds().end()) return;
        try {
            if (!it->second.empty()) {
                std::vector<Held> kept = it->second;
                put_back(store, self, it->second, false);
                restore_ranges(kept);
            }
        } catch (...) {
            // Nothing may leave a frame being destroyed; what was held is let go.
        }
        // Reached after a normal end too, when the list is already empty. It ends the life of the
        // vector that the routine's `held` refers to, so it must come last.
        holds().erase(it);
    }
};

}  // namespace

// More than a test: on success it also stores the target for the tornado, turns the owl and shows
// the tower's ultimate decoration. A failed call changes none of these.
bool soldier_owl_tornado_can(const EntityPtr& owl, Store& store, const Ref<Attack>& a, const EntityPtr&) {
    const EntityPtr tower = owl->soldier ? find_entity(store, owl->soldier->tower_id) : EntityPtr();
    const Table* ult = tower ? tower_power(*tower, "ultimate") : nullptr;
    if (!ult || !ult->get("active").truthy()) return false;
    if (!tk::has_sprite(owl, 1) || !sprite_at(owl, 1).sync_flag.get()) return false;
    const PathDb* paths = store.services.path_db;
    if (!paths) return false;
    NearestQuery q;
    q.valid_only = true;
    q.flags = NF_NO_BACKWARDS;
    const Vec2 at = pos_of(*owl);
    const double reach = a->extra.get("max_path_dist").number_or(150);
    const int back = static_cast<int>(a->extra.get("spawn_back_nodes").number_or(0));
    const int count_back = static_cast<int>(a->extra.get("count_back_nodes").number_or(0));
    // The template supplies the tornado's exclusion list before any tornado exists; with no
    // template nobody is excluded.
    const EntityPtr tornado_t = store.services.db ? store.services.db->find_template(tk::text_field(a->extra.get("aura"))) : EntityPtr();
    std::optional<std::pair<int, int>> best;
    int best_count = 0;
    for (const NearestNode& n : paths->nearest_nodes(at.x, at.y, q)) {
        if (n.dist > reach) continue;
        const int lo = paths->get_start_node(n.pi).value_or(1), hi = paths->get_end_node(n.pi).value_or(n.ni);
        // Starts a little lower on the path than the owl's nearest node: node 60 with 10 back
        // nodes gives 45, held within the path's ends.
        const int s = std::clamp(n.ni - back - 5, lo, hi);
        const std::optional<Vec2> sp = paths->node_pos(PathAddress{n.pi, 1, s});
        // Checked again because the shifted start can be out of reach although the nearest node
        // was not.
        if (!sp || distance(*sp, at) > reach || !paths->is_node_valid(n.pi, s, NF_NO_BACKWARDS)) continue;
        int count = 0;
        for (const auto& [id, e] : store.entities) {
            if (!e->enemy || !e->nav_path || !e->health || e->health->dead) continue;
            if (static_cast<int>(e->nav_path->pi) != n.pi) continue;
            if (tornado_t && excluded(*tornado_t, e->template_name.view())) continue;
            if (e->vis && ((a->vis_flags & e->vis->bans) || (a->vis_bans & e->vis->flags))) continue;
            const int eni = static_cast<int>(e->nav_path->ni);
            // Counts enemies at the start node or up to `count_back` nodes below it, those the
            // tornado will travel towards. With start 45 and 20 back nodes that is 25 to 45.
            if (eni >= s - count_back && eni <= s) ++count;
        }
        // Strictly greater, so a tie keeps the path listed first: counts of 2, 3 and 3 choose the
        // second.
        if (count > best_count) {
            best_count = count;
            best = std::pair{n.pi, s};
        }
    }
    if (!best || best_count < 1) return false;
    TablePtr target = Table::make();
    target->set("pi", static_cast<double>(best->first));
    target->set("ni", static_cast<double>(best->second));
    owl->extra.set("_tornado_target", Value(target));
    if (const std::optional<Vec2> sp = paths->node_pos(PathAddress{best->first, 1, best->second}))
        sprite_at(owl, 1).flip_x = sp->x < at.x;
    if (const Table* deco = tower->extra.get("skill_deco_sprites").if_table()) {
        const auto i = static_cast<std::size_t>(deco->get("ultimate").number_or(0));
        if (tk::has_sprite(tower, i)) {
            sprite_at(tower, i).hidden = false;
            tk::play(store, tower, i, "idle", true);
        }
    }
    return true;
}

// Runs in four stages: find the start, play the opening, travel while catching enemies, then
// release them and play the ending. Enemies are already back before the ending starts.
Task<> tower_owl_tornado_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<Held>& held = held_of(store, self->id);
    held.clear();  // a stage before may have left an entry under this store and id
    HoldGuard guard{store, self};
    const PathDb* paths = store.services.path_db;
    const EntityPtr owl = find_entity(store, self->aura->source_id);
    std::optional<std::pair<int, int>> start;
    if (owl) {
        if (const Table* t = owl->extra.get("_tornado_target").if_table()) {
            start = std::pair{static_cast<int>(t->get("pi").number_or(1)), static_cast<int>(t->get("ni").number_or(1))};
            // Cleared once read, so a later tornado cannot start from an old target.
            owl->extra.set("_tornado_target", Value());
        }
    }
    // With no target from the owl, the tornado starts at the nearest valid node to where it
    // stands.
    if (!start && paths) {
        NearestQuery q;
        q.valid_only = true;
        q.flags = NF_NO_BACKWARDS;
        const auto near = paths->nearest_nodes(pos_of(*self).x, pos_of(*self).y, q);
        if (!near.empty()) start = std::pair{near.front().pi, near.front().ni};
    }
    if (!start || !paths) {
        queue_remove(store, self);
        co_return;
    }
    const int pi = start->first;
    int ni = start->second, spi = 1;
    self->nav_path->pi = pi;
    self->nav_path->spi = spi;
    self->nav_path->ni = ni;
    if (auto p = paths->node_pos(PathAddress{pi, 1, ni})) {
        self->pos->x = p->x;
        self->pos->y = p->y;
    }
    tk::play(store, self, 2, "in");
    Task<> in = tk::play_wait(store, self, 1, "in");
    co_await std::move(in);
    tk::play(store, self, 1, "loop", true);
    tk::play(store, self, 2, "loop", true);
    // The clock starts after the opening animation, so that does not use up the duration.
    self->aura->ts = now(store);
    const double since = now(store);
    // Negative by default, which moves the tornado against the node order and into oncoming
    // enemies.
    const int step = static_cast<int>(field(*self, "nodes_step", -4));
    const int first = paths->get_start_node(pi).value_or(1);
    double dispersed = -1;
    for (;;) {
        // Tested only between legs. Within a leg just an interrupt or arrival ends the walk, so a
        // duration that runs out midway still lets the leg finish.
        const bool stop = self->extra.get("interrupt").truthy() ||
                          time_passed(now(store) - since, self->aura->duration) || ni <= first ||
                          !paths->is_node_valid(pi, ni + step, NF_NO_BACKWARDS) ||
                          (store.services.grid && store.services.grid->cell_is(pos_of(*self).x, pos_of(*self).y, TERRAIN_CLIFF));
        if (stop) break;
        ni += step;
        // Weaves between subpaths: from 1 it goes to 2, then 3, 2, 3 and so on.
        spi = spi == 2 ? 3 : 2;
        self->nav_path->ni = ni;
        self->nav_path->spi = spi;
        if (auto p = paths->node_pos(PathAddress{pi, spi, ni})) set_destination(self, *p);
        while (!self->motion->arrived && !self->extra.get("interrupt").truthy()) {
            walk(self, store.tick_length);
            // After the walk and before the orbit, so the search uses the new position and a fresh
            // copy is placed on its circle in the same tick.
            pick_up(store, self, held);
            orbit(store, self, held, since);
            // The starting value of -1 makes the first pass run at once; later ones are at least
            // 0.2 seconds apart, as each goes through the whole store.
            if (dispersed < 0 || time_reached(now(store) - dispersed, 0.2)) {
                disperse(store, self);
                dispersed = now(store);
            }
            co_await next_tick();
        }
        orbit(store, self, held, since);
    }
    const bool die = self->extra.get("interrupt").truthy();
    // put_back empties `held`, and the ranges are still needed a tick later.
    std::vector<Held> kept = held;
    const auto steps = put_back(store, self, held, die);
    if (!steps.empty()) {
        co_await next_tick();
        restore_ranges(kept);
        const double dot = field(*self, "dot_damage");
        const auto type = static_cast<std::uint32_t>(field(*self, "dot_damage_type", DAMAGE_TRUE));
        // All steps land as one hit: 3 steps at 10 damage deal 30. Enemies released by an
        // interrupt already have no hp and are skipped.
        if (!die)
            for (const auto& [e, n] : steps)
                if (n > 0) tk::deal(store, self->id, e->id, dot * n, type);
    }
    tk::play(store, self, 2, "end");
    Task<> end = tk::play_wait(store, self, 1, "end");
    co_await std::move(end);
    queue_remove(store, self);
}

bool tower_owl_tornado_remove(const EntityPtr& self, Store& store, MainScript&) {
    auto it = holds().find({&store, self->id});
    if (it == holds().end() || it->second.empty()) return true;
    std::vector<Held> kept = it->second;
    // Empties the list but leaves the map entry, because a routine that is still suspended holds a
    // reference to it; its guard erases the entry.
    put_back(store, self, it->second, self->extra.get("interrupt").truthy());
    restore_ranges(kept);
    return true;
}

// Uses find rather than held_of, so asking about an unknown tornado gives 0 and adds no entry.
std::size_t tornado_held_count(const Store& store, EntityId id) {
    const auto it = holds().find({&store, id});
    return it == holds().end() ? 0 : it->second.size();
}

void register_owl_tornado_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_owl_tornado", {.update = &tower_owl_tornado_update, .remove = &tower_owl_tornado_remove}},
    });
}

}  // namespace zq::game
