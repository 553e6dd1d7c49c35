/*
 * Runs the routines behind tunnels and their lights. The tunnel routine works out its ends and
 * length once; then on each tick it gathers the walkers at its entrance, hands them to `pick`, and
 * lets `release_due` pass those whose time has come to `place`. While underground an enemy is held
 * through `picked_enemies` and carries its own release time. The light routine resolves names to
 * ids once, then looks into those tunnels' `picked_enemies` on each tick.
 */
#include "framework/behaviours/tunnels.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/log.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

constexpr const char* k_release_ts = "_tunnel_release_ts";

void debug_line(Store& store, const char* fmt, EntityId tunnel, EntityId enemy) {
    if (store.services.logs) modkit::log_of(store).debug(fmt, tunnel, enemy);
}

void effect_at(Store& store, const std::optional<Name>& name, const Entity& at) {
    if (name && at.pos) (void)insert_sprite(store, name->view(), pos_of(at));
}

int index_of(double v) {
    return static_cast<int>(v);
}

// Seconds underground. Long trips of slow walkers are kept; only a trip
// that could never end is cut, so the stage stays winnable.
double travel_time(double length, double factor, double speed) {
    // The negated comparisons also catch NaN, for which `speed <= 0` would be false. With factor
    // 2, 300 units at speed 4 take 300 / 8 = 37.5 s, while speed 1e-9 gives 1.5e11 s and is cut to
    // 30.
    if (!(speed > 0) || !(factor > 0)) return TUNNEL_ENDLESS_TRIP_TIME;
    const double t = length / (factor * speed);
    if (!(t >= 0) || t > TUNNEL_LONGEST_TRIP) return TUNNEL_ENDLESS_TRIP_TIME;
    return t;
}

// Reads `pick_pi` and `pick_ni` unchecked, so both must be set; `tunnel_update` calls it under
// `works`. An enemy whose routine `pick` has dropped fails the `co` test and can't be taken twice.
bool pickable(const Entity& e, const Tunnel& t) {
    if (!e.enemy || !e.nav_path || !e.main_script || !e.main_script->co || is_dead(e)) return false;
    // Already leaving the world (killed, at the goal): a tunnel must not bring it back.
    if (e.pending_removal) return false;
    return e.nav_path->pi == *t.pick_pi && e.nav_path->ni >= *t.pick_ni;
}

void pick(Store& store, const EntityPtr& self, const EntityPtr& enemy, double length) {
    Tunnel& t = *self->tunnel;
    effect_at(store, t.pick_fx, *enemy);
    // Read before the modifiers go: the speed at this moment sets the whole trip, and later
    // changes don't move the release time.
    const double speed = enemy->motion ? enemy->motion->max_speed : 0;
    enemy->extra.set(k_release_ts, store.tick_ts + travel_time(length, t.speed_factor, speed));
    debug_line(store, "tunnel %s picked %s", self->id, enemy->id);
    // From here the tunnel shares ownership, which keeps the enemy alive once the store has let it
    // go.
    t.picked_enemies.push_back(enemy.shared());
    remove_modifiers(store, enemy);
    remove_auras(store, enemy);
    queue_remove(store, enemy);
    unblock_all(store, *enemy);
    if (enemy->ui) enemy->ui->can_click = false;
    // Dropped here, not by the removal: its own steps must not run meanwhile.
    enemy->main_script->co.reset();
    enemy->main_script->runs = 0;
    if (enemy->count_group) enemy->count_group->in_limbo = true;
}

void place(Store& store, const EntityPtr& self, const EntityPtr& enemy) {
    const Tunnel& t = *self->tunnel;
    NavPath& nav = *enemy->nav_path;
    nav.pi = *t.place_pi;
    nav.ni = *t.place_ni;
    if (store.services.path_db && enemy->pos) {
        // With no path data or no such node, the enemy comes back at the position where it was
        // picked. `spi` is left alone, so it keeps its lane.
        if (const std::optional<Vec2> at = store.services.path_db->node_pos(path_address(nav))) {
            enemy->pos->x = at->x;
            enemy->pos->y = at->y;
        }
    }
    enemy->main_script->runs = 1;
    if (enemy->ui) enemy->ui->can_click = true;
    enemy->extra.set(k_release_ts, Value());
    queue_insert(store, enemy);
    effect_at(store, t.place_fx, *enemy);
    debug_line(store, "tunnel %s placed %s", self->id, enemy->id);
}

void release_due(Store& store, const EntityPtr& self) {
    std::vector<std::shared_ptr<Entity>>& inside = self->tunnel->picked_enemies;
    // Counts down so that erasing entry i leaves the indexes still to visit unchanged.
    for (std::size_t i = inside.size(); i-- > 0;) {
        const EntityPtr enemy(inside[i]);
        // A missing release time counts as due now, rather than holding the enemy for ever.
        const double due = enemy->extra.get(k_release_ts).number_or(store.tick_ts);
        if (!time_reached(store.tick_ts, due)) continue;
        inside.erase(inside.begin() + static_cast<std::ptrdiff_t>(i));
        place(store, self, enemy);
    }
}

Task<> tunnel_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Tunnel& t = *self->tunnel;  // only before the first wait
    const PathDb* paths = store.services.path_db;
    if (!t.pick_ni && t.pick_pi && paths) {
        // One node before the end: a path ending at node 20 takes walkers from node 19.
        if (const std::optional<int> end = paths->get_end_node(index_of(*t.pick_pi))) t.pick_ni = *end - 1;
    }
    if (!t.place_ni) t.place_ni = 1;
    // Straight-line distance between the two ends on lane 1, whichever lane a walker is on. It
    // stays 0 if a node can't be found.
    double length = 0;
    if (paths && t.pick_pi && t.pick_ni && t.place_pi) {
        const std::optional<Vec2> in = paths->node_pos(PathAddress{index_of(*t.pick_pi), 1, index_of(*t.pick_ni)});
        const std::optional<Vec2> out = paths->node_pos(PathAddress{index_of(*t.place_pi), 1, index_of(*t.place_ni)});
        if (in && out) length = std::hypot(out->x - in->x, out->y - in->y);
    }
    self->tunnel->extra.set("length", length);
    // Without both ends it can neither take nor place anyone.
    const bool works = t.pick_pi && t.pick_ni && t.place_pi;

    for (;;) {
        if (works) {
            // Gathered first, because `pick` queues removals and strips modifiers and auras, which
            // must not disturb the walk over `entities`.
            std::vector<EntityPtr> taken;
            for (const auto& [id, e] : store.entities) {
                if (pickable(*e, *self->tunnel)) taken.push_back(e);
            }
            for (const EntityPtr& enemy : taken) pick(store, self, enemy, length);
            release_due(store, self);
        }
        co_await next_tick();
    }
}

// ---- decal_tunnel_light ----

bool holds_enemies(const Store& store, const Value& ids) {
    const Table* list = ids.if_table();
    if (!list) return false;
    for (const Value& v : list->array()) {
        const double* id = v.if_number();
        if (!id) continue;
        // Looked up anew on each call, so an id whose tunnel has left the store is passed over.
        const EntityPtr tunnel = find_entity(store, static_cast<EntityId>(*id));
        if (tunnel && tunnel->tunnel && !tunnel->tunnel->picked_enemies.empty()) return true;
    }
    return false;
}

// Adds matches to any `track_ids` already given, and leaves those alone when there are no
// `track_names`. It runs once, before the light's first wait, so tunnels inserted later go
// unwatched.
void find_tracked(Store& store, const EntityPtr& self) {
    const Table* names = self->extra.get("track_names").if_table();
    if (!names) return;
    if (!self->extra.get("track_ids").if_table()) self->extra.set("track_ids", Table::make());
    Table& ids = *self->extra.get("track_ids").if_table();
    for (const auto& [id, e] : store.entities) {
        if (!e->tunnel || !e->tunnel->name) continue;
        for (const Value& n : names->array()) {
            const std::string* s = n.if_string();
            if (s && *s == e->tunnel->name->view()) {
                ids.push(Value(static_cast<double>(id)));
                break;
            }
        }
    }
}

Task<> tunnel_light_update(EntityPtr self, Store& store, Ref<MainScript>) {
    find_tracked(store, self);
    for (;;) {
        if (self->render && !self->render->sprites.empty()) {
            self->render->sprites[0]->hidden = !holds_enemies(store, self->extra.get("track_ids"));
        }
        co_await next_tick();
    }
}

}  // namespace

void register_tunnel_behaviours(EntityDb& db) {
    db.scripts()["tunnel"].update = &tunnel_update;
    db.scripts()["decal_tunnel_light"].update = &tunnel_light_update;
}

}  // namespace zq
