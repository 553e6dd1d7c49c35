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

// Inline: asked after every tick of a walk, and mostly answered by the kept cell.
[[gnu::always_inline]] inline std::uint32_t water_land_bits(const Store& store, const Entity& e, KeptCell& kept) {
    if (!store.services.grid) return 0;
    return kept.value(*store.services.grid, e.pos->x, e.pos->y) & (TERRAIN_WATER | TERRAIN_LAND);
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
    bool holds(const NavPath& nav) const {
        const auto now = bits_of(nav);
        return known && now[0] == fields[0] && now[1] == fields[1] && now[2] == fields[2] && now[3] == fields[3];
    }
    // Moves the unit on to node `ni` of the lane kept, as keep() would then see it.
    void advance(NavPath& nav, int ni) {
        nav.ni = static_cast<double>(ni);
        fields[2] = std::bit_cast<std::uint64_t>(nav.ni);
        at.ni = ni;
    }
};

// next_entity_node's answer while the unit stays on its lane: short of the
// next node's reach nothing advances; within it the unit takes that node and
// heads for the one after. False where the database's own step must decide
// (another lane or path, the lane's end); nothing is written then.
bool along_lane(const PathDb& db, Entity& e, double tick_length, NodeMemo& memo, NextNode& out) {
    const PathAddress& a = memo.at;
    const std::vector<PathLanes>& paths = db.paths();
    if (a.pi < 1 || a.pi > static_cast<int>(paths.size()) || a.spi < 1 || a.spi > 3) return false;
    const Lane& lane = paths[static_cast<std::size_t>(a.pi - 1)][static_cast<std::size_t>(a.spi - 1)];
    const long long size = static_cast<long long>(lane.size());
    const long long next = static_cast<long long>(a.ni) + memo.dir;
    if (next < 1 || next > size) return false;
    const Vec2 node = lane[static_cast<std::size_t>(next - 1)];
    const double reach = 2 * walking_speed(*e.motion) * tick_length;
    const Vec2 pos = pos_of(e);
    if (surely_longer(node - pos, reach) || !(distance(pos, node) < reach)) {
        out.node = node;
        out.from = lane[static_cast<std::size_t>(std::clamp(a.ni, 1, static_cast<int>(size)) - 1)];
        return true;
    }
    const long long after = next + memo.dir;
    if (after < 1 || after > size) return false;
    memo.advance(*e.nav_path, static_cast<int>(next));
    out.node = lane[static_cast<std::size_t>(after - 1)];
    out.from = node;
    out.changed = true;
    return true;
}

// What a walk keeps from tick to tick; the facing memo's cold part last.
struct WalkMemo {
    NodeMemo node;
    HeadingMemo heading;
    FacingMemo facing;
};

// The memo of an enemy that walks by single steps (a stage's crows, a boss's
// cart), kept between the steps, which would otherwise each read the path
// and the facing tables afresh. A memo answers only for what it checks, so
// a slot taken over by another entity, group or sprite starts as a new one.
WalkMemo& kept_walk(const Entity& e, Name group, std::optional<std::size_t> sprite_id) {
    struct Slot {
        const Entity* entity = nullptr;
        EntityId id{};
        Name group;
        std::optional<std::size_t> sprite;
        WalkMemo memo;
    };
    thread_local std::array<Slot, 64> slots;
    Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(&e) >> 4) % slots.size()];
    if (slot.entity != &e || slot.id != e.id || slot.group != group || slot.sprite != sprite_id)
        slot = Slot{&e, e.id, group, sprite_id, WalkMemo{}};
    return slot.memo;
}

// How a walking tick began: `walking` steps on after the yield; `arrived`
// (on the forced waypoint) ends without one; `out_of_nodes` yields once.
enum class StepStart { walking, arrived, out_of_nodes };

NextNode next_node(Store& store, Entity& enemy, NodeMemo& memo) {
    NextNode next;
    const PathDb* db = store.services.path_db;
    if (!db) return next;
    if (enemy.nav_path && memo.holds(*enemy.nav_path) && along_lane(*db, enemy, store.tick_length, memo, next))
        return next;
    next = db->next_entity_node(enemy, store.tick_length);
    memo.keep(*enemy.nav_path);
    return next;
}

// The work of a walking tick before its yield, kept out of a coroutine so
// that a walk of many ticks makes no frame per tick.
StepStart start_walk_step(Store& store, const EntityPtr& enemy, Name group, std::optional<std::size_t> sprite_id,
                          WalkMemo& memo) {
    // Bound once: every step reads these, and nothing a step calls replaces them.
    Entity& e = *enemy;
    Motion& motion = *e.motion;
    Vec2 point{};
    Vec2 origin{};
    bool new_node = false;
    if (motion.forced_waypoint) {
        point = *motion.forced_waypoint;
        double speed = motion.max_speed;
        if (motion.max_speed_clamp) speed = std::min(speed, *motion.max_speed_clamp);
        Pos& pos = *e.pos;
        if (std::hypot(point.x - pos.x, point.y - pos.y) < 2 * speed * store.tick_length) {
            pos.x = point.x;
            pos.y = point.y;
            motion.forced_waypoint.reset();
            return StepStart::arrived;
        }
        origin = pos_of(e);
    } else {
        const NextNode next = next_node(store, e, memo.node);
        if (!next.node) {
            if (store.services.logs) {
                Logger(*store.services.logs, "script_utils")
                    .debug("enemy %s ran out of nodes to walk", static_cast<double>(e.id));
            }
            return StepStart::out_of_nodes;
        }
        point = *next.node;
        new_node = next.changed;
        // Facing from the current node follows the lane, not small sideways offsets.
        origin = e.nav_path && next.from ? *next.from : pos_of(e);
    }
    set_destination(motion, point);

    const std::optional<AngleAnimation> facing = animation_name_for_angle(
        enemy, group, memo.heading.of(point - origin), sprite_id.value_or(1), memo.facing);

    if (e.sound_events && new_node) queue_sounds(store, e.sound_events->new_node, e.sound_events->new_node_args);
    if (facing)
        animation_start(enemy, facing->name, facing->flip, store.tick_ts, true, sprite_id);
    else
        animation_start(enemy, group, std::nullopt, store.tick_ts, true, sprite_id);
    walk(enemy, store.tick_length);
    return StepStart::walking;
}

// The soldier that stops a walk on a valid node: the nearest one a ready
// ranged attack reaches, else the first blocker still in the store; each
// found is put in its slot. Only a soldier can stop the walk, so the node's
// validity is asked only of an enemy that looks for one. Out of the walk's
// routine, whose frame would otherwise keep these locals on lines of their
// own that every tick touches.
void look_for_soldier(const Store& store, Entity& e, EntityPtr& blocker, EntityPtr& ranged) {
    const bool has_blockers = e.enemy && !e.enemy->blockers.empty();
    if (!e.ranged && !has_blockers) return;
    const PathDb* db = store.services.path_db;
    const bool valid =
        !db || !e.nav_path || db->is_node_valid(static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->ni));
    if (valid && e.ranged) {
        const bool magic = !e.enemy || e.enemy->can_do_magic;
        for (const Ref<Attack>& a : e.ranged->attacks) {
            if (a->disabled || (a->requires_magic && !magic)) continue;
            if (!a->hold_advance && !attack_cooled_strictly(store, *a)) continue;
            ranged = find_nearest_soldier(store, store.entities, pos_of(e), a->min_range.value_or(0),
                                          a->max_range.value_or(0), a->vis_flags, a->vis_bans);
            if (ranged) break;
        }
    }
    if (valid && has_blockers) {
        cleanup_blockers(store, e);
        if (!e.enemy->blockers.empty()) {
            auto it = store.entities.find(e.enemy->blockers.front());
            if (it != store.entities.end()) blocker = it->second;
        }
    }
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
    const Name group = animation.value_or(walk_group());
    switch (start_walk_step(store, enemy, group, sprite_id, kept_walk(*enemy, group, sprite_id))) {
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
    Entity& e = *enemy;  // alive while the frame holds `enemy`
    KeptCell cell;
    const std::uint32_t start_bits = water_land_bits(store, e, cell);
    const Name walking = walk_group();
    EntityPtr blocker;
    EntityPtr ranged;
    // Read after the yield: among the fields every tick reads, not alone on
    // the frame's last line.
    StepStart step = StepStart::walking;
    WalkMemo memo;
    while (ignore_soldiers || (!blocker && !ranged)) {
        if (is_stunned(e)) co_return EnemyWalkResult{};
        if (stop && stop(store, enemy)) co_return EnemyWalkResult{};
        if (is_dead(e)) co_return EnemyWalkResult{};

        if (!ignore_soldiers) look_for_soldier(store, e, blocker, ranged);
        if (ignore_soldiers || (!blocker && !ranged)) {
            // y_enemy_walk_step's tick, without a frame of its own.
            step = start_walk_step(store, enemy, walking, std::nullopt, memo);
            if (step != StepStart::arrived) co_await next_tick();
            if (step == StepStart::walking) e.motion->speed = Vec2{0, 0};
        } else {
            static const Name idle("idle");
            animation_start(enemy, idle, std::nullopt, store.tick_ts, true);
        }
        if (water_land_bits(store, e, cell) != start_bits) co_return EnemyWalkResult{};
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
