/*
 * Turns a construct's death into a burst of bullets and drives the walker that lands from a throw.
 * The shared enemy loop runs the throwing coroutine through its before-death hook, and each throw
 * aims a bullet at a node ahead and stores the construct's path index on it. The walker reads a
 * field of the same name when it settles on a path node. After that it repeats its own cycle: a
 * death or stun check, the roll's timing, then one walk step. Tuning comes from free fields on the
 * entities.
 */
#include "game/enemies/dark_constructs.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/enemies/riders_landings.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

constexpr double k_frames = 30;  // the throw's spacing is counted in frames of 30

// Refuses when any damage type of the last hit is in the construct's banned mask; a missing mask
// bans nothing. Once the waves are finished and the level is complete or absent, it allows throws
// only while other enemies remain.
bool may_throw(const Store& store, const Entity& construct) {
    const auto bans = static_cast<std::uint32_t>(free_field(construct, "no_spawn_damage_types").number_or(0));
    if (construct.health && (construct.health->last_damage_types & bans)) return false;
    const bool stage_over = (!store.level || store.level->run_complete) && store.waves_finished;
    return !stage_over || other_enemies_left(store, construct);
}

// Sends one bullet and its launch effect. Without a path database, a bullet name or a path
// position it does neither; when the target node has no position, only the bullet is dropped.
void throw_darkling(Store& store, const EntityPtr& self) {
    const PathDb* paths = store.services.path_db;
    const std::optional<Name> bullet_t = name_of(free_field(*self, "spawn_bullet"));
    if (!paths || !bullet_t || !self->nav_path) return;
    Random& random = game_random(store);
    const auto lo = static_cast<std::int64_t>(num(free_field(*self, "min_nodes_ahead"), 1));
    const auto hi = static_cast<std::int64_t>(num(free_field(*self, "max_nodes_ahead"), static_cast<double>(lo)));
    // Sorting the bounds keeps the draw valid if they are given in reverse. Bounds of 8 and 16 at
    // node 30 give a target from 38 to 46.
    std::int64_t ahead = random.integer(std::min(lo, hi), std::max(lo, hi));
    const std::optional<int> left = nodes_left(store, *self);
    // Close to the exit the drawn distance is replaced by a single node. With a limit of 15, a
    // construct at node 88 with 12 nodes left aims at node 89.
    if (left && *left <= num(free_field(*self, "spawn_max_nodes_to_exit"))) ahead = 1;
    const NavPath& np = *self->nav_path;
    // Stays on the construct's own path but picks one of its three lanes at random, so several
    // throws can spread sideways.
    const std::optional<Vec2> to = paths->node_pos(
        {static_cast<int>(np.pi), static_cast<int>(random.integer(1, 3)), static_cast<int>(np.ni + static_cast<double>(ahead))});
    Vec2 offset = point_of(free_field(*self, "start_offset")).value_or(Vec2{});
    if (flipped(*self)) offset.x = -offset.x;
    const Vec2 from = where(*self) + offset;
    if (to) {
        if (EntityPtr bullet = make_at(store, bullet_t->view(), from); bullet && bullet->bullet) {
            bullet->bullet->from = from;
            bullet->bullet->to = *to;
            bullet->bullet->source_id = self->id;
            bullet->extra.set("path_to_spawn", Value(np.pi));
            queue_insert(store, bullet);
        }
    }
    if (const std::optional<Name> fx_t = name_of(free_field(*self, "spawn_fx"))) {
        const Vec2 at = where(*self) + point_of(free_field(*self, "spawn_fx_offset")).value_or(Vec2{});
        if (EntityPtr fx = make_at(store, fx_t->view(), at)) {
            if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
}

// Whether to throw is decided once, before the opening animation, so later changes to the stage
// don't stop a burst already begun. The opening is awaited to its end, while the loop animation is
// only started and plays on during the throws.
Task<> y_construct_throws(Store& store, EntityPtr self) {
    if (free_field(*self, "forced_death").truthy() || !may_throw(store, *self)) co_return;
    Task<> opening = y_animation_play(store, self, Name("death_in"), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(opening);
    animation_start(self, Name("death_loop"), std::nullopt, store.tick_ts, true, 1);
    const int count = static_cast<int>(num(free_field(*self, "spawn_count")));
    for (int i = 0; i < count; ++i) {
        throw_darkling(store, self);
        Task<bool> spacing = y_wait(store, frandom(store, 0, count / 23.0 / k_frames));
        co_await std::move(spacing);
    }
}

Task<> enemy_dark_construct_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EnemyLoop loop;
    loop.before_death = [](Store& s, EntityPtr e) -> Task<> {
        Task<> throws = y_construct_throws(s, std::move(e));
        co_await std::move(throws);
    };
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// ---------------------------------------------------------------------------
// Darkling

void land_on_nearest_node(const Store& store, const EntityPtr& self) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !self->nav_path || !self->pos) return;
    NearestQuery q;
    q.lanes = {1, 2, 3};
    const Value& pi = free_field(*self, "path_to_spawn");
    if (pi.is_number() && paths->is_path_active(static_cast<int>(pi.as_number()))) {
        q.paths = std::vector<int>{static_cast<int>(pi.as_number())};
    } else {
        q.valid_only = true;
    }
    const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
    if (near.empty()) return;
    self->nav_path->pi = near.front().pi;
    self->nav_path->spi = near.front().spi;
    self->nav_path->ni = near.front().ni;
}

// A target counts as ahead when its nearest node on the walker's own path has a higher index than
// the walker's; an equal index does not count. The search is held to that one path because node
// indexes of different paths can't be compared.
bool soldier_ahead(const Store& store, const EntityPtr& self) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return false;
    const int pi = static_cast<int>(self->nav_path->pi);
    const std::vector<EntityPtr> found = find_targets_in_range(
        store, store.entities, where(*self), 0, num(free_field(*self, "roll_range")), 0, F_ENEMY,
        [&](const EntityPtr& t, Vec2) {
            NearestQuery q;
            q.paths = std::vector<int>{pi};
            const std::vector<NearestNode> near = paths->nearest_nodes(t->pos->x, t->pos->y, q);
            return !near.empty() && near.front().ni > self->nav_path->ni;
        });
    return !found.empty();
}

Task<> enemy_darkling_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    if (free_field(*self, "spawn_from_bullet").truthy()) {
        Task<> landing = y_animation_play(store, self, Name("land"), free_field(*self, "start_flipped").truthy(),
                                          store.tick_ts, 1, 1);
        co_await std::move(landing);
        land_on_nearest_node(store, self);
    }
    const double walk_speed = self->motion->max_speed;
    const double cooldown = num(free_field(*self, "roll_cooldown"));
    // Backdating the clock by a full cooldown lets the first roll start as soon as a soldier is
    // ahead.
    double roll_ts = store.tick_ts - cooldown;
    bool rolling = false;
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        // The cooldown runs from the start of a roll, not its end. The cheap tests come first, so
        // the path search is made only when a roll could begin.
        if (!rolling && time_passed(store.tick_ts - roll_ts, cooldown) && soldier_ahead(store, self)) {
            rolling = true;
            roll_ts = store.tick_ts;
            self->motion->max_speed = num(free_field(*self, "roll_movement_speed"), walk_speed);
        }
        // Time alone ends a roll: once begun it lasts its full duration even if the soldier ahead
        // dies or is passed.
        if (rolling && time_passed(store.tick_ts - roll_ts, num(free_field(*self, "roll_duration")))) {
            rolling = false;
            self->motion->max_speed = walk_speed;
        }
        self->extra.set("roll_ts", Value(roll_ts));
        Task<bool> step = y_enemy_walk_step(store, self, Name(rolling ? "roll" : "walk"), 1);
        // A step that did not walk may not have yielded either.
        if (!(co_await std::move(step))) co_await next_tick();
    }
}

}  // namespace

void register_dark_construct_behaviours(EntityDb& db) {
    db.scripts()["enemy_dark_construct"].update = &enemy_dark_construct_update;
    db.scripts()["enemy_darkling"].update = &enemy_darkling_update;
}

}  // namespace zq::game
