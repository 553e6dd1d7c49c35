#include "game/enemies/enemy_loop.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {

bool cooldown_passed(const Store& store, const Attack& attack) {
    return time_passed(store.tick_ts - attack.ts, attack.cooldown.value_or(0));
}

bool cooldown_reached(const Store& store, const Attack& attack) {
    return time_reached(store.tick_ts - attack.ts, attack.cooldown.value_or(0));
}

bool can_do_magic(const Entity& e) {
    return e.enemy && e.enemy->can_do_magic;
}

Task<bool> y_enemy_cast(Store& store, EntityPtr self, std::optional<Name> animation, const Value& sound,
                        double cast_time) {
    if (animation) animation_start(self, animation, std::nullopt, store.tick_ts, false, 1, true);
    queue_sounds(store, sound);
    const bool broken = co_await y_enemy_wait(store, self, cast_time);
    co_return !broken;
}

namespace {

// The latest start of any of the enemy's ranged attacks (none: -inf).
double last_ranged_start(const Entity& e) {
    double latest = -std::numeric_limits<double>::infinity();
    if (e.ranged) {
        for (const Ref<Attack>& a : e.ranged->attacks) latest = std::max(latest, a->ts);
    }
    return latest;
}

// The soldier the enemy's latest ranged attack reaches: the one its walk
// stopped for.
EntityPtr nearest_shot_target(const Store& store, const Entity& e) {
    if (!e.ranged) return {};
    const Attack* shot = nullptr;
    for (const Ref<Attack>& a : e.ranged->attacks) {
        if (!shot || a->ts > shot->ts) shot = &*a;
    }
    if (!shot) return {};
    return find_nearest_soldier(store, store.entities, where(e), shot->min_range.value_or(0),
                                shot->max_range.value_or(0), shot->vis_flags, shot->vis_bans);
}

// The latest ranged attack is ready again by the next tick: the enemy
// has no tick of its cooldown left to walk in.
bool no_time_to_walk(const Store& store, const Entity& e) {
    const Attack* shot = nullptr;
    for (const Ref<Attack>& a : e.ranged->attacks) {
        if (!shot || a->ts > shot->ts) shot = &*a;
    }
    return shot && time_reached(store.tick_ts + store.tick_length - shot->ts, shot->cooldown.value_or(0));
}

bool shoots_an_idle_soldier(const Store& store, const Entity& e) {
    if (!e.ranged || !no_time_to_walk(store, e)) return false;
    const EntityPtr target = nearest_shot_target(store, e);
    return target && fights_nothing(*target);
}

}  // namespace

bool fights_nothing(const Entity& soldier) {
    return soldier.soldier && !soldier.soldier->target_id;
}

Task<bool> y_enemy_step_past(Store& store, EntityPtr self, EntityPtr target) {
    if (!target || !fights_nothing(*target) || !self->enemy || !self->enemy->blockers.empty() ||
        enemy_interrupted(*self)) {
        co_return false;
    }
    Task<bool> step = y_enemy_walk_step(store, self);
    const bool walked = co_await std::move(step);
    co_return walked;
}

Task<> y_enemy_special_loop(Store& store, EntityPtr self, EnemyLoop loop) {
    if (!loop.ranged_break) loop.ranged_break = loop.melee_break;
    for (;;) {
        if (is_dead(*self)) {
            if (loop.before_death) {
                Task<> extra = loop.before_death(store, self);
                co_await std::move(extra);
            }
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        bool pass_on = true;
        for (EnemySpecial& special : loop.specials) {
            if (!special.ready || !special.ready(store, self)) continue;
            Task<bool> cast = special.cast(store, self);
            pass_on = co_await std::move(cast);
            if (!pass_on) break;
        }
        // A special may take the enemy off the stage without a death.
        if (self->pending_removal) co_return;
        if (!pass_on) continue;
        if (loop.walk_only) {
            Task<EnemyWalkResult> walking =
                y_enemy_walk_until_blocked(store, self, loop.ignore_soldiers, loop.walk_break);
            const EnemyWalkResult walked = co_await std::move(walking);
            if (walked.blocker || walked.ranged_target) co_await next_tick();
            continue;
        }
        // An enemy whose attack lasts as long as its cooldown would shoot a
        // soldier that never comes to block it for ever without a step: at a
        // soldier that fights nothing, with no tick of its cooldown left, the
        // pass ends after the attack and the enemy takes its step along the
        // path in the tick before the next.
        const double shot_before = last_ranged_start(*self);
        const EnemyBreakFn after_one_shot = [&loop, shot_before](Store& st, const EntityPtr& e) {
            return (last_ranged_start(*e) != shot_before && shoots_an_idle_soldier(st, *e)) ||
                   (loop.ranged_break && loop.ranged_break(st, e));
        };
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, loop.ignore_soldiers, loop.walk_break,
                                                          loop.melee_break, after_one_shot);
        const bool completed = co_await std::move(step);
        if (!completed) continue;
        if (last_ranged_start(*self) != shot_before && shoots_an_idle_soldier(store, *self)) {
            Task<bool> walk = y_enemy_step_past(store, self, nearest_shot_target(store, *self));
            if (co_await std::move(walk)) continue;
        }
        co_await next_tick();
    }
}

Task<> y_enemy_plain_loop(Store& store, EntityPtr self) {
    Task<> loop = y_enemy_special_loop(store, self, EnemyLoop{});
    co_await std::move(loop);
}

LatchedTrigger::LatchedTrigger(Search search, Cooling cooling, double start)
    : m_search(std::move(search)), m_cooling(std::move(cooling)), m_last_check(start) {}

bool LatchedTrigger::check(Store& store, const EntityPtr& enemy) {
    if (!can_do_magic(*enemy)) return false;
    if (m_latched) return true;
    if (!time_reached(store.tick_ts - m_last_check, LATCH_CHECK_INTERVAL)) return false;
    if (m_cooling && m_cooling(store, enemy)) return false;
    m_last_check = store.tick_ts;
    m_latched = m_search(store, enemy);
    return m_latched;
}

bool LatchedTrigger::take() {
    return std::exchange(m_latched, false);
}

EnemyBreakFn LatchedTrigger::as_break(const std::shared_ptr<LatchedTrigger>& trigger) {
    return [trigger](Store& store, const EntityPtr& enemy) { return trigger->check(store, enemy); };
}

}  // namespace zq::game
