#include "framework/script/enemy_walk.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/vec2_bounds.hpp"
#include "framework/engine/media.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/kept_angle.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

bool in_store(const Store& store, const Entity& e) {
    auto it = store.entities.find(e.id);
    return it != store.entities.end() && it->second.get() == &e;
}

bool lists_blocker(const Entity& enemy, EntityId id) {
    return enemy.enemy && std::ranges::find(enemy.enemy->blockers, id) != enemy.enemy->blockers.end();
}

std::uint32_t water_land_bits(const Store& store, const Entity& e) {
    if (!store.services.grid) return 0;
    return store.services.grid->cell_type(e.pos->x, e.pos->y).value & (TERRAIN_WATER | TERRAIN_LAND);
}

bool attack_cooled_strictly(const Store& store, const Attack& a) {
    return time_passed(store.tick_ts - a.ts, a.cooldown.value_or(0));
}

Name walk_group() {
    static const Name walk("walk");
    return walk;
}

// The heading of the last step. A walk faces from one path node to the
// next for many ticks, so atan2 runs again only when that difference
// changed; compared by bits, as a signed zero turns the result.
struct HeadingMemo {
    std::uint64_t dx = 0;
    std::uint64_t dy = 0;
    double radians = 0;
    bool known = false;

    double of(Vec2 d) {
        const auto x = std::bit_cast<std::uint64_t>(d.x);
        const auto y = std::bit_cast<std::uint64_t>(d.y);
        if (!known || x != dx || y != dy) {
            dx = x;
            dy = y;
            radians = kept_angle(d);
            known = true;
        }
        return radians;
    }
};

// The path address of the last step, read again only when a field of the
// unit's nav_path changed; compared by bits, as the indexes are doubles.
struct NodeMemo {
    std::array<std::uint64_t, 4> fields{};
    PathAddress at;
    int dir = 0;
    bool known = false;

    static std::array<std::uint64_t, 4> bits_of(const NavPath& nav) {
        return {std::bit_cast<std::uint64_t>(nav.pi), std::bit_cast<std::uint64_t>(nav.spi),
                std::bit_cast<std::uint64_t>(nav.ni), std::bit_cast<std::uint64_t>(nav.dir)};
    }
    // Only a whole step of one node either way is kept: other directions go
    // through the path database's own conversion.
    void keep(const NavPath& nav) {
        known = nav.dir == 1 || nav.dir == -1;
        fields = bits_of(nav);
        at = path_address(nav);
        dir = static_cast<int>(nav.dir);
    }
    bool holds(const NavPath& nav) const { return known && bits_of(nav) == fields; }
};

// next_entity_node's answer on the ticks between two nodes, where the unit
// is surely beyond the reach of the next one and nothing advances; false
// where the database's own step must decide.
bool between_nodes(const PathDb& db, const Entity& e, double tick_length, const NodeMemo& memo, NextNode& out) {
    const PathAddress& a = memo.at;
    const std::vector<PathLanes>& paths = db.paths();
    if (a.pi < 1 || a.pi > static_cast<int>(paths.size()) || a.spi < 1 || a.spi > 3) return false;
    const Lane& lane = paths[static_cast<std::size_t>(a.pi - 1)][static_cast<std::size_t>(a.spi - 1)];
    const long long next = static_cast<long long>(a.ni) + memo.dir;
    if (next < 1 || next > static_cast<long long>(lane.size())) return false;
    const Vec2 node = lane[static_cast<std::size_t>(next - 1)];
    const Motion& m = *e.motion;
    const double speed = m.max_speed_clamp ? std::min(m.max_speed, *m.max_speed_clamp) : m.max_speed;
    if (!surely_longer(node - pos_of(e), 2 * speed * tick_length)) return false;
    out.node = node;
    out.from = lane[static_cast<std::size_t>(std::clamp(a.ni, 1, static_cast<int>(lane.size())) - 1)];
    return true;
}

// What a walk keeps from tick to tick.
struct WalkMemo {
    HeadingMemo heading;
    FacingMemo facing;
    NodeMemo node;
};

// How a walking tick began: `walking` steps on after the yield; `arrived`
// (on the forced waypoint) ends without one; `out_of_nodes` yields once.
enum class StepStart { walking, arrived, out_of_nodes };

NextNode next_node(Store& store, Entity& enemy, NodeMemo& memo) {
    NextNode next;
    const PathDb* db = store.services.path_db;
    if (!db) return next;
    if (enemy.nav_path && memo.holds(*enemy.nav_path) &&
        between_nodes(*db, enemy, store.tick_length, memo, next))
        return next;
    next = db->next_entity_node(enemy, store.tick_length);
    memo.keep(*enemy.nav_path);
    return next;
}

// The work of a walking tick before its yield, kept out of a coroutine so
// that a walk of many ticks makes no frame per tick.
StepStart start_walk_step(Store& store, const EntityPtr& enemy, Name group, std::optional<std::size_t> sprite_id,
                          WalkMemo& memo) {
    Motion& motion = *enemy->motion;
    Vec2 point{};
    bool new_node = false;
    bool from_path = false;
    std::optional<Vec2> path_origin;
    if (motion.forced_waypoint) {
        point = *motion.forced_waypoint;
        double speed = motion.max_speed;
        if (motion.max_speed_clamp) speed = std::min(speed, *motion.max_speed_clamp);
        const Vec2 p = pos_of(*enemy);
        if (std::hypot(point.x - p.x, point.y - p.y) < 2 * speed * store.tick_length) {
            enemy->pos->x = point.x;
            enemy->pos->y = point.y;
            motion.forced_waypoint.reset();
            return StepStart::arrived;
        }
    } else {
        const NextNode next = next_node(store, *enemy, memo.node);
        if (!next.node) {
            if (store.services.logs) {
                Logger(*store.services.logs, "script_utils")
                    .debug("enemy %s ran out of nodes to walk", static_cast<double>(enemy->id));
            }
            return StepStart::out_of_nodes;
        }
        point = *next.node;
        new_node = next.changed;
        from_path = true;
        path_origin = next.from;
    }
    set_destination(enemy, point);

    // Facing from the current node follows the lane, not small sideways offsets.
    Vec2 origin = pos_of(*enemy);
    if (from_path && enemy->nav_path) origin = path_origin.value_or(origin);
    const std::optional<AngleAnimation> facing = animation_name_for_angle(
        enemy, group, memo.heading.of(point - origin), sprite_id.value_or(1), memo.facing);

    if (enemy->sound_events && new_node) {
        queue_sounds(store, enemy->sound_events->new_node, enemy->sound_events->new_node_args);
    }
    if (facing)
        animation_start(enemy, facing->name, facing->flip, store.tick_ts, true, sprite_id);
    else
        animation_start(enemy, group, std::nullopt, store.tick_ts, true, sprite_id);
    walk(enemy, store.tick_length);
    return StepStart::walking;
}

}  // namespace

bool enemy_interrupted(const Entity& enemy) {
    return is_dead(enemy) || is_stunned(enemy);
}

Task<bool> y_enemy_wait(Store& store, EntityPtr enemy, double time) {
    // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
    BreakTest interrupted = [enemy] { return enemy_interrupted(*enemy); };
    const bool broke = co_await y_wait(store, time, std::move(interrupted));
    co_return broke;
}

Task<bool> y_enemy_animation_wait(Store& store, EntityPtr enemy) {
    for (;;) {
        if (animation_finished(store, enemy, 1)) co_return false;
        if (enemy_interrupted(*enemy)) co_return true;
        co_await next_tick();
    }
}

Task<> y_enemy_stun(Store& store, EntityPtr enemy) {
    std::optional<bool> flip;
    if (enemy->motion && enemy->motion->dest.x < enemy->pos->x) flip = true;
    animation_start(enemy, Name("idle"), flip, store.tick_ts, true);
    co_await next_tick();
}

Task<bool> y_enemy_walk_step(Store& store, EntityPtr enemy, std::optional<Name> animation,
                             std::optional<std::size_t> sprite_id) {
    WalkMemo memo;
    switch (start_walk_step(store, enemy, animation.value_or(walk_group()), sprite_id, memo)) {
        case StepStart::arrived:
            co_return false;
        case StepStart::out_of_nodes:
            co_await next_tick();
            co_return false;
        case StepStart::walking:
            break;
    }
    co_await next_tick();
    enemy->motion->speed = Vec2{0, 0};
    co_return true;
}

Task<EnemyWalkResult> y_enemy_walk_until_blocked(Store& store, EntityPtr enemy, bool ignore_soldiers,
                                                 EnemyBreakFn stop) {
    const std::uint32_t start_bits = water_land_bits(store, *enemy);
    EntityPtr blocker;
    EntityPtr ranged;
    WalkMemo memo;
    while (ignore_soldiers || (!blocker && !ranged)) {
        if (is_stunned(*enemy)) co_return EnemyWalkResult{};
        if (stop && stop(store, enemy)) co_return EnemyWalkResult{};
        if (is_dead(*enemy)) co_return EnemyWalkResult{};

        // Only a soldier can stop the walk, so the node's validity is asked only of an enemy that looks for one.
        const bool looks = !ignore_soldiers && (enemy->ranged || (enemy->enemy && !enemy->enemy->blockers.empty()));
        const PathDb* db = store.services.path_db;
        const bool valid =
            looks && (!db || !enemy->nav_path ||
                      db->is_node_valid(static_cast<int>(enemy->nav_path->pi), static_cast<int>(enemy->nav_path->ni)));
        if (valid && !ignore_soldiers && enemy->ranged) {
            const bool magic = !enemy->enemy || enemy->enemy->can_do_magic;
            for (const Ref<Attack>& a : enemy->ranged->attacks) {
                if (a->disabled || (a->requires_magic && !magic)) continue;
                if (!a->hold_advance && !attack_cooled_strictly(store, *a)) continue;
                ranged = find_nearest_soldier(store, store.entities, pos_of(*enemy), a->min_range.value_or(0),
                                              a->max_range.value_or(0), a->vis_flags, a->vis_bans);
                if (ranged) break;
            }
        }
        if (valid && !ignore_soldiers && enemy->enemy && !enemy->enemy->blockers.empty()) {
            cleanup_blockers(store, *enemy);
            if (!enemy->enemy->blockers.empty()) {
                auto it = store.entities.find(enemy->enemy->blockers.front());
                if (it != store.entities.end()) blocker = it->second;
            }
        }
        if (ignore_soldiers || (!blocker && !ranged)) {
            // y_enemy_walk_step's tick, without a frame of its own.
            const StepStart step = start_walk_step(store, enemy, walk_group(), std::nullopt, memo);
            if (step != StepStart::arrived) co_await next_tick();
            if (step == StepStart::walking) enemy->motion->speed = Vec2{0, 0};
        } else {
            static const Name idle("idle");
            animation_start(enemy, idle, std::nullopt, store.tick_ts, true);
        }
        if (water_land_bits(store, *enemy) != start_bits) co_return EnemyWalkResult{};
    }
    co_return EnemyWalkResult{true, std::move(blocker), std::move(ranged)};
}

Task<bool> y_wait_for_blocker(Store& store, EntityPtr enemy, EntityPtr blocker) {
    const bool arrived = !blocker->motion || blocker->motion->arrived;
    const Vec2 point = arrived ? pos_of(*blocker) : blocker->motion->dest;
    const std::optional<AngleAnimation> facing = animation_name_facing_point(enemy, Name("idle"), point);
    animation_start(enemy, facing ? facing->name : Name("idle"),
                    facing ? std::optional<bool>(facing->flip) : std::nullopt, store.tick_ts, true);
    while (blocker->motion && !blocker->motion->arrived) {
        co_await next_tick();
        if (enemy_interrupted(*enemy)) co_return false;
        if (!lists_blocker(*enemy, blocker->id)) co_return false;
        if (is_dead(*blocker) || !in_store(store, *blocker)) co_return false;
        if (is_stunned(*blocker)) {
            unblock_target(store, *blocker);
            co_return false;
        }
    }
    co_return true;
}

EntityPtr can_melee_blocker(const Store& store, const Entity& enemy, const EntityPtr& blocker) {
    if (enemy_interrupted(enemy) || !blocker || is_dead(*blocker)) return {};
    if (!lists_blocker(enemy, blocker->id) || !in_store(store, *blocker)) return {};
    return blocker;
}

bool can_range_soldier(const Store& store, const Entity& enemy, const EntityPtr& soldier) {
    if (!enemy.ranged || !soldier || enemy_interrupted(enemy) || is_dead(*soldier) || !in_store(store, *soldier)) {
        return false;
    }
    const Vec2 centre = pos_of(enemy);
    const Vec2 p = pos_of(*soldier);
    for (const Ref<Attack>& a : enemy.ranged->attacks) {
        if (!a->hold_advance && !attack_cooled_strictly(store, *a)) continue;
        if (soldier->vis && !flags_pass(*soldier->vis, *a)) continue;
        if (!is_inside_ellipse(p, centre, a->max_range.value_or(0))) continue;
        const double min_range = a->min_range.value_or(0);
        if (min_range != 0 && is_inside_ellipse(p, centre, min_range)) continue;
        return true;
    }
    return false;
}

}  // namespace zq
