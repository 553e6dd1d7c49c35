/*
 * Runs one loop per tunnel: in each tick it takes the enemies that stand past the mouth, then lets
 * out those whose trip is over. The taken enemies are held in the tunnel's `picked_enemies`, while
 * their times and new form travel in the enemy's own `extra` fields, written by pick and cleared
 * by release. Both tunnel updates share this loop and differ only in the options they hand it. The
 * ends are resolved once before the loop starts, so a mouth node changed later has no effect.
 */
#include "game/powers/tunnels.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/tunnels.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

// Free fields each carried enemy keeps while inside.
constexpr const char* k_release_ts = "_tunnel_release_ts";
constexpr const char* k_picked_ts = "_tunnel_picked_ts";
// Chosen when the enemy is taken, so a `transformer` changed during the trip makes no difference
// to it.
constexpr const char* k_transform_to = "_tunnel_transform_to";

struct TunnelEnds {
    int pick_pi = 0;
    int pick_ni = 0;
    int place_pi = 0;
    int place_ni = 1;
};

// Fills the default nodes; nothing without both paths.
std::optional<TunnelEnds> ends_of(const Store& store, Tunnel& t) {
    if (!t.pick_pi || !t.place_pi) return std::nullopt;
    // Default nodes are written back into the component, so the insert and the update work from
    // the same ends. The default mouth is the node before the path's last one: a path ending at
    // node 100 gives 99.
    if (!t.pick_ni && store.services.path_db) {
        if (const std::optional<int> end = store.services.path_db->get_end_node(static_cast<int>(*t.pick_pi)))
            t.pick_ni = *end - 1;
    }
    if (!t.place_ni) t.place_ni = 1;
    if (!t.pick_ni) return std::nullopt;
    return TunnelEnds{static_cast<int>(*t.pick_pi), static_cast<int>(*t.pick_ni), static_cast<int>(*t.place_pi),
                      static_cast<int>(*t.place_ni)};
}

// Straight distance between the two nodes on lane 1, not the way along a path. Without a path
// database or with an unknown node it is 0, and a moving enemy's trip then takes 0 seconds.
double length_of(const Store& store, const TunnelEnds& ends) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return 0;
    const std::optional<Vec2> in = paths->node_pos({ends.pick_pi, 1, ends.pick_ni});
    const std::optional<Vec2> out = paths->node_pos({ends.place_pi, 1, ends.place_ni});
    return in && out ? std::hypot(out->x - in->x, out->y - in->y) : 0;
}

bool pickable(const Entity& e, const TunnelEnds& ends) {
    // A live script coroutine is required because pick resets it, which also keeps an enemy
    // already taken from matching again.
    if (!e.enemy || !e.health || is_dead(e) || !e.nav_path || !e.main_script || !e.main_script->co) return false;
    if (e.pending_removal) return false;
    if (static_cast<int>(e.nav_path->pi) != ends.pick_pi || e.nav_path->ni < ends.pick_ni) return false;
    // On a shared path an enemy let out at the exit is past the mouth too, so only the nodes
    // between them count. With the mouth at 20 and the exit at 60, nodes 20 to 59 match; without
    // this test an enemy arriving at 60 would be taken again.
    return ends.pick_pi != ends.place_pi || e.nav_path->ni < ends.place_ni;
}

// An entity without motion counts as speed 0 and so gets the endless trip time.
double speed_of(const Entity& e) {
    if (!e.motion) return 0;
    return walking_speed(*e.motion);
}

void effect_at(Store& store, const std::optional<Name>& name, Vec2 at) {
    if (name) (void)insert_sprite(store, name->view(), at);
}

// What sets the two tunnels apart. `destructible` makes the loop heed the `destroyed` flag and
// turns off the pick sound, the effect offsets, the transformation and the kill switch;
// `length_factor` scales the measured distance.
struct Carrying {
    bool destructible = false;
    double length_factor = 1;
};

void pick(Store& store, const EntityPtr& self, const EntityPtr& enemy, double length, const Carrying& how) {
    Tunnel& t = *self->tunnel;
    Vec2 at = pos_of(*enemy);
    if (!how.destructible && t.extra.get("fx_use_unit_offset").truthy() && enemy->unit) at = at + enemy->unit->mod_offset;
    effect_at(store, t.pick_fx, at);
    if (!how.destructible) queue_sounds(store, t.extra.get("pick_sound"));
    // The speed at the pick counts, slows included, although they are removed below.
    enemy->extra.set(k_release_ts, store.tick_ts + tunnel_trip_time(length, t.speed_factor, speed_of(*enemy)));
    enemy->extra.set(k_picked_ts, store.tick_ts);
    if (!how.destructible) {
        if (const Table* map = self->extra.get("transformer").if_table()) {
            const Value to = map->get(enemy->template_name.view());
            if (to.is_string()) enemy->extra.set(k_transform_to, to);
        }
    }
    // Shared ownership keeps the enemy alive once the queued removal has taken it out of the
    // world.
    t.picked_enemies.push_back(enemy.shared());
    remove_modifiers(store, enemy);
    remove_auras(store, enemy);
    queue_remove(store, enemy);
    unblock_all(store, *enemy);
    if (enemy->ui) enemy->ui->can_click = false;
    // Drops the script wherever it was waiting; release sets `runs` back to 1 so that it starts
    // afresh at the exit.
    enemy->main_script->co.reset();
    enemy->main_script->runs = 0;
    // Set before the queued removal happens, so the group goes on counting the enemy while it is
    // out of the world.
    if (enemy->count_group) enemy->count_group->in_limbo = true;
    self->extra.set("total_picked_enemies", self->extra.get("total_picked_enemies").number_or(0) + 1);
    game_log(store).debug("tunnel %s picked %s", self->id, enemy->id);
}

// Takes `enemy` by value because a transformation swaps in a new entity, and every later step must
// act on that one. The caller has already erased the carried enemy from `picked_enemies`.
void release(Store& store, const EntityPtr& self, EntityPtr enemy, int node, const Carrying& how) {
    const Tunnel& t = *self->tunnel;
    // Read before the fields are cleared; clearing them keeps the values of one trip out of the
    // next.
    const Value transform_to = enemy->extra.get(k_transform_to);
    enemy->extra.set(k_release_ts, Value());
    enemy->extra.set(k_picked_ts, Value());
    enemy->extra.set(k_transform_to, Value());
    if (const std::string* name = transform_to.if_string()) {
        // If the new form can't be created, the carried enemy comes out unchanged.
        if (EntityPtr changed = store.services.db->create_entity(*name)) {
            // The carried one never returns: its group must not wait for it.
            count_group_abandon(store, enemy);
            enemy = changed;
            if (!is_seen(store, *name)) {
                emit_signal(store, "wave-notification", "icon", *name);
                (void)mark_seen(store, *name);
            }
        }
    }
    if (!enemy->nav_path || !enemy->main_script) return;
    enemy->nav_path->pi = *t.place_pi;
    enemy->nav_path->ni = node;
    // Changing the node doesn't move the enemy, so its position is set to match before the insert
    // and the exit effect use it.
    if (store.services.path_db && enemy->pos) {
        if (const std::optional<Vec2> at = store.services.path_db->node_pos(path_address(*enemy->nav_path))) {
            enemy->pos->x = at->x;
            enemy->pos->y = at->y;
        }
    }
    enemy->main_script->runs = 1;
    enemy->extra.set("_placed_from_tunnel", true);
    if (enemy->ui) enemy->ui->can_click = true;
    // Done before the insert, so the enemy enters the world with no health left, pays no gold and,
    // through the damage type, brings no death spawns.
    if (!how.destructible && store.kill_tunnel_releases.truthy() && enemy->health) {
        enemy->health->hp = 0;
        if (enemy->death_spawns) enemy->health->last_damage_types = DAMAGE_NO_SPAWNS;
        if (enemy->enemy) enemy->enemy->gold = 0;
    }
    queue_insert(store, enemy);
    Vec2 at = pos_of(*enemy);
    if (!how.destructible && enemy->vis && (enemy->vis->flags & F_FLYING) && enemy->unit) at = at + enemy->unit->hit_offset;
    effect_at(store, t.place_fx, at);
    game_log(store).debug("tunnel %s placed %s", self->id, enemy->id);
}

Task<> carry(EntityPtr self, Store& store, Carrying how) {
    const std::optional<TunnelEnds> ends = ends_of(store, *self->tunnel);
    const double length = ends ? length_of(store, *ends) * how.length_factor : 0;
    self->tunnel->extra.set("length", length);
    self->extra.set("total_picked_enemies", 0.0);
    for (;;) {
        // Read once a tick so that both halves agree: in the tick that sees the flag nobody is
        // taken, everyone inside is let out and the tunnel is removed.
        const bool destroyed = how.destructible && self->extra.get("destroyed").truthy();
        if (ends) {
            if (!destroyed) {
                std::vector<EntityPtr> taken;
                // Gathers first and picks afterwards, so no pick touches the store while its
                // entities are being walked.
                for (const auto& [id, e] : store.entities) {
                    if (pickable(*e, *ends)) taken.push_back(e);
                }
                for (const EntityPtr& e : taken) pick(store, self, e, length, how);
            }
            std::vector<std::shared_ptr<Entity>>& inside = self->tunnel->picked_enemies;
            // Walks backwards because an erase shifts only the entries behind it, which are
            // already done.
            for (std::size_t i = inside.size(); i-- > 0;) {
                const EntityPtr enemy(inside[i]);
                const double due = enemy->extra.get(k_release_ts).number_or(store.tick_ts);
                if (!time_reached(store.tick_ts, due) && !destroyed) continue;
                int node = ends->place_ni;
                // Progress maps to a node only when both ends share a path; otherwise a destroyed
                // tunnel uses the normal exit node.
                if (destroyed && ends->pick_pi == ends->place_pi) {
                    node = tunnel_release_node(ends->pick_ni, ends->place_ni,
                                               enemy->extra.get(k_picked_ts).number_or(store.tick_ts), due,
                                               store.tick_ts);
                }
                inside.erase(inside.begin() + static_cast<std::ptrdiff_t>(i));
                release(store, self, enemy, node, how);
            }
        }
        if (destroyed) {
            queue_remove(store, self);
            co_return;
        }
        co_await next_tick();
    }
}

bool tunnel_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (self->tunnel) {
        if (const std::optional<TunnelEnds> ends = ends_of(store, *self->tunnel); ends && store.services.path_db) {
            PathDb& paths = *store.services.path_db;
            const int hidden = static_cast<int>(self->extra.get("untargetable_distance").number_or(0));
            // Counts from the paths' own last and first nodes. With a last node of 100 and a
            // distance of 15, nodes 85 to 100 are hidden, and on the exit path nodes 1 to 16.
            const int end = paths.get_end_node(ends->pick_pi).value_or(ends->pick_ni);
            const int start = paths.get_start_node(ends->place_pi).value_or(1);
            (void)paths.add_invalid_range(ends->pick_pi, end - hidden, end, NF_ALL);
            (void)paths.add_invalid_range(ends->place_pi, start, start + hidden, NF_ALL);
        }
    }
    // Runs with or without a tunnel component, and its result decides the insert.
    return aura_apply_mod_insert(self, store, script);
}

Task<> tunnel_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Carrying how;
    how.length_factor = self->tunnel->extra.get("length_factor").number_or(1);
    co_await carry(self, store, how);
}

Task<> tunnel_destructible_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Carrying how;
    how.destructible = true;
    co_await carry(self, store, how);
}

bool holder_animated_remove(const EntityPtr& self, Store& store, MainScript&) {
    const std::string* fx = self->tower_holder ? self->tower_holder->extra.get("unblock_fx").if_string() : nullptr;
    if (fx) (void)insert_sprite(store, *fx, pos_of(*self));
    return true;
}

}  // namespace

double tunnel_trip_time(double length, double speed_factor, double speed) {
    // Written as negated tests so that a NaN, for which `>` is false, is caught here as well.
    if (!(speed > 0) || !(speed_factor > 0)) return TUNNEL_ENDLESS_TRIP_TIME;
    // A length of 600 at speed 60 and factor 2 takes 600 / 120 = 5 seconds. A negative or NaN
    // result is bounded below like one that is too long.
    const double t = length / (speed_factor * speed);
    if (!(t >= 0) || t > TUNNEL_LONGEST_TRIP) return TUNNEL_ENDLESS_TRIP_TIME;
    return t;
}

int tunnel_release_node(int pick_ni, int place_ni, double picked_ts, double release_ts, double now) {
    const double span = release_ts - picked_ts;
    // The share of the trip done, held between 0 and 1 so that a late call stops at the exit; an
    // empty span counts as arrived. For a trip from 0 to 10 s, 7.49 s gives 0.749.
    const double done = span > 0 ? std::min((now - picked_ts) / span, 1.0) : 1.0;
    return pick_ni + static_cast<int>(std::floor((place_ni - pick_ni) * std::max(done, 0.0)));
}

void register_tunnels_zq6(EntityDb& db) {
    // Only the plain tunnel has an insert, so only that one hides path nodes.
    db.scripts().add({
        {"tunnel_ZQ6", {.insert = &tunnel_insert, .update = &tunnel_update}},
        {"tunnel_ZQ6_destructible", {.update = &tunnel_destructible_update}},
        {"tower_holder_animated", {.remove = &holder_animated_remove}},
    });
}

}  // namespace zq::game
