#include "game/enemies/enemy_loop.hpp"

#include <utility>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/step_kit.hpp"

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
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, loop.ignore_soldiers, loop.walk_break,
                                                          loop.melee_break, loop.ranged_break);
        const bool completed = co_await std::move(step);
        if (completed) co_await next_tick();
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
