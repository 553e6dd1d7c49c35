/*
 * Throws the goblin of a dying rider along the path, and brings two kinds of fallen troll onto it.
 * The rider's death hook inserts a controller that carries the rider's id in `worg`; the
 * controller turns that id into a launch point and a target node and inserts a bullet; the bullet
 * flies the arc and inserts its payload at the target. The controller and the bullet remove
 * themselves when done. The trolls instead hand over to hooks registered under other record names.
 */
#include "game/enemies/riders_landings.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/point_record.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

PathAddress address_of(const Entity& e) {
    return {static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->spi), static_cast<int>(e.nav_path->ni)};
}

// The last rider of a finished stage throws nothing, so victory never
// waits on its goblin.
bool may_throw(const Store& store, const Entity& rider) {
    // The field is a bit mask: one bit shared with the killing damage refuses the throw, and a
    // missing field is 0 and refuses nothing.
    const auto bans = static_cast<std::uint32_t>(free_field(rider, "no_spawn_damage_types").number_or(0));
    if (rider.health && (rider.health->last_damage_types & bans)) return false;
    if (free_field(rider, "forced_death").truthy()) return false;
    const bool stage_over = (!store.level || store.level->run_complete) && store.waves_finished;
    return !stage_over || other_enemies_left(store, rider);
}

Task<> enemy_rider_goblin_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EnemyLoop loop;
    loop.before_death = [](Store& s, EntityPtr e) -> Task<> {
        if (!may_throw(s, *e)) co_return;
        const std::optional<Name> controller = name_of(free_field(*e, "spawn_controller"));
        if (!controller) co_return;
        if (EntityPtr c = make_at(s, controller->view(), where(*e))) {
            // Only the id is passed on, so the controller has to look the rider up again and
            // throws nothing if it is gone.
            c->extra.set("worg", Value(static_cast<double>(e->id)));
            queue_insert(s, c);
            const Value& sound = free_field(*e, "sound_death_and_spawn");
            // The death sound is swapped only once a controller exists, so a rider that throws
            // nothing keeps its own.
            if (e->sound_events && !sound.is_nil()) e->sound_events->death = sound;
        }
    };
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

Task<> controller_rider_goblin_spawn_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const EntityPtr rider = find_entity(store, static_cast<EntityId>(free_field(*self, "worg").number_or(0)));
    const PathDb* paths = store.services.path_db;
    const std::optional<Name> bullet_name = name_of(free_field(*self, "spawn_bullet"));
    if (rider && rider->nav_path && paths && bullet_name) {
        const auto lo = static_cast<std::int64_t>(free_field(*self, "min_nodes_ahead").number_or(1));
        const auto hi = static_cast<std::int64_t>(free_field(*self, "max_nodes_ahead").number_or(static_cast<double>(lo)));
        std::int64_t ahead = game_random(store).integer(std::min(lo, hi), std::max(lo, hi));
        const std::optional<int> left = nodes_left(store, *rider);
        // Close to the exit the drawn distance is dropped for a single node, which avoids aiming
        // far past the end of the path: from node 92 the target is node 93.
        if (left && *left <= free_field(*self, "spawn_max_nodes_to_exit").number_or(0)) ahead = 1;
        PathAddress at = address_of(*rider);
        at.ni += static_cast<int>(ahead);
        const std::optional<Vec2> to = paths->node_pos(at);
        Vec2 offset = point_of(free_field(*self, "start_offset")).value_or(Vec2{});
        // The offset is written for an unflipped rider: (12, 24) becomes (-12, 24) when it is
        // flipped.
        if (flipped(*rider)) offset.x = -offset.x;
        const Vec2 from = where(*rider) + offset;
        if (to) {
            if (EntityPtr bullet = make_at(store, bullet_name->view(), from); bullet && bullet->bullet) {
                bullet->bullet->from = from;
                bullet->bullet->to = *to;
                bullet->bullet->source_id = rider->id;
                bullet->extra.set("path_to_spawn", Value(rider->nav_path->pi));
                queue_insert(store, bullet);
            }
        }
    }
    queue_remove(store, self);
    co_return;
}

// `speed` and `g` are read here and never computed, so they have to be set before the routine
// starts; a missing start point or start time falls back to the entity's position or the current
// tick.
Task<> bullet_enemy_flying_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    static const Key last_pos{"last_pos"};
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(where(*self));
    const Vec2 to = b.to.value_or(from);
    EntityPtr shadow;
    // Larger y is higher, so the shadow starts 25 units below the launch point.
    Vec2 shadow_start = from + Vec2{0, -25};
    if (const std::optional<Name> decal = name_of(free_field(*self, "decal_shadow"))) {
        shadow = make_at(store, decal->view(), shadow_start);
        if (shadow) queue_insert(store, shadow);
    }
    const double flight = b.flight_time.value_or(0);
    const double start = b.ts.value_or(store.tick_ts);
    Sprite* sprite = self->render && !self->render->sprites.empty() ? self->render->sprites.front().get() : nullptr;
    // The flight ends one tick early.
    while (!time_reached(store.tick_ts - start + store.tick_length, flight)) {
        co_await next_tick();
        const double t = store.tick_ts - start;
        const Vec2 last = where(*self);
        write_point(self->extra.ensure(), last_pos, last);
        const Vec2 now = position_in_parabola(t, from, b.speed, b.g);
        self->pos->x = now.x;
        self->pos->y = now.y;
        if (sprite) {
            if (b.align_with_trajectory) {
                sprite->r = std::atan2(now.y - last.y, now.x - last.x);
            } else if (b.rotation_speed) {
                sprite->r += *b.rotation_speed * store.tick_length;
            }
            if (b.hide_radius) {
                sprite->hidden = distance(now, from) < *b.hide_radius || distance(now, to) < *b.hide_radius;
            }
        }
        if (shadow && shadow->pos) {
            // The shadow slides along a straight line while the bullet arcs; the gap in y between
            // them is the height that sets its scale.
            const double share = flight > 0 ? std::clamp(t / flight, 0.0, 1.0) : 1;
            shadow->pos->x = shadow_start.x + (to.x - shadow_start.x) * share;
            shadow->pos->y = shadow_start.y + (to.y - shadow_start.y) * share;
            if (shadow->render && !shadow->render->sprites.empty()) {
                const double scale = flying_shadow_scale(now.y - shadow->pos->y);
                shadow->render->sprites.front()->scale = Vec2{scale, scale};
            }
        }
    }
    if (b.hit_payload && !b.hit_payload.template_name.empty()) {
        if (EntityPtr landed = make_at(store, b.hit_payload.template_name.view(), to)) {
            landed->extra.set("spawn_from_bullet", Value(true));
            landed->extra.set("path_to_spawn", free_field(*self, "path_to_spawn"));
            // Thrown from x 500 to x 452, the payload starts flipped; equal x counts as not
            // flipped.
            landed->extra.set("start_flipped", Value(from.x > to.x));
            queue_insert(store, landed);
        }
    }
    if (b.hit_fx) {
        if (EntityPtr fx = make_at(store, b.hit_fx->view(), to)) {
            if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    if (shadow) queue_remove(store, shadow);
    queue_remove(store, self);
}

// After the animation the enemy's whole life is another record's update hook, looked up by name at
// that moment; without that hook the routine simply ends.
Task<> enemy_troll_warrior_landing_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (self->render && !self->render->sprites.empty()) co_await y_animation_wait(store, self);
    const UpdateHook cliff = store.services.db ? store.services.db->scripts().get("enemy_mixed_cliff").update : nullptr;
    if (!cliff) co_return;
    Task<> rest = cliff(self, store, script);
    co_await std::move(rest);
}

// Paths 7 and 8 carry the stage's gliders, 9 to 12 its other routes.
bool glider_path_refused(int pi, int own) {
    // The troll's own path is refused as well, which forces a change of path: with `own` 3, paths
    // 1, 2, 4, 5, 6 and any above 12 remain.
    return pi == own || (pi >= 7 && pi <= 12);
}

bool enemy_troll_warrior_glider_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const PathDb* paths = store.services.path_db;
    if (paths && self->nav_path && self->pos) {
        const int own = static_cast<int>(self->nav_path->pi);
        std::vector<int> candidates;
        for (int pi = 1; pi <= paths->path_count(); ++pi) {
            if (!glider_path_refused(pi, own)) candidates.push_back(pi);
        }
        NearestQuery query;
        query.paths = candidates;
        query.lanes = {1, 2, 3};
        const std::vector<NearestNode> found = paths->nearest_nodes(self->pos->x, self->pos->y, query);
        // With no candidate path or no node found, the troll keeps the path position it came with.
        if (!candidates.empty() && !found.empty()) {
            self->nav_path->pi = found.front().pi;
            self->nav_path->spi = found.front().spi;
            self->nav_path->ni = found.front().ni;
        }
    }
    // Has to follow the move, so that the basic insertion sees the new path, lane and node. Its
    // result is returned as it is.
    const InsertHook basic = store.services.db ? store.services.db->scripts().get("enemy_basic").insert : nullptr;
    return basic ? basic(self, store, script) : true;
}

}  // namespace

// Height 50 gives 40 / 50 = 0.8, and height 80 gives 0.5, raised to 0.6. Zero and negative heights
// return early, as the division would fail or change sign.
double flying_shadow_scale(double height) {
    if (height <= 0) return 1;
    return std::clamp(40 / height, 0.6, 1.0);
}

bool other_enemies_left(const Store& store, const Entity& self) {
    for (const auto& [id, e] : store.entities) {
        if (id == self.id || !e->main_script) continue;
        // No coroutine and no runs left means the routine is over, so the entity no longer counts
        // even while it is still stored.
        if (!e->main_script->co && e->main_script->runs <= 0) continue;
        if (e->enemy && e->health && !is_dead(*e)) return true;
        // Reached for dead enemies too: a corpse that still has death spawns counts as an enemy
        // left.
        if (e->enemy && e->death_spawns) return true;
        if (e->spawner && !e->spawner->eternal) return true;
        if (e->tunnel && !e->tunnel->picked_enemies.empty()) return true;
        if (const Value& picked = free_field(*e, "picked_enemies"); picked.if_table() && picked.as_table()->size() > 0)
            return true;
    }
    return false;
}

void register_rider_landing_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_rider_goblin"].update = &enemy_rider_goblin_update;
    s["controller_rider_goblin_spawn"].update = &controller_rider_goblin_spawn_update;
    s["bullet_enemy_flying"].update = &bullet_enemy_flying_update;
    s["enemy_troll_warrior_landing"].update = &enemy_troll_warrior_landing_update;
    s["enemy_troll_warrior_stage_13_suicide_glider"].insert = &enemy_troll_warrior_glider_insert;
}

}  // namespace zq::game
