/*
 * Runs an enemy that walks, fights and shoots until it dies or its time is up. A single test of
 * the elapsed time is used both by the main loop and inside the walking and fighting step, so that
 * step can be broken off early. Each pass of the loop looks first at death, then at the time, then
 * at a stun, and only then takes a step.
 */
#include "game/enemies/timed_enemy.hpp"

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {
namespace {

// Must be asked before another animation starts, as it goes by the name the first sprite holds at
// that moment.
bool raises(const Entity& e) {
    return e.render && !e.render->sprites.empty() && e.render->sprites.front()->name == Name("raise");
}

// Hides the health bar during the entrance and shows it again only if the enemy is still alive.
// Without a motion it faces its own position.
Task<> y_timed_raise(Store& store, EntityPtr self) {
    if (self->sound_events) {
        queue_sounds(store, self->sound_events->extra.get("raise"), self->sound_events->extra.get("raise_args"));
    }
    if (self->health_bar) self->health_bar->hidden = true;
    const Vec2 dest = self->motion ? self->motion->dest : where(*self);
    const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name("raise"), dest);
    const std::optional<bool> flip = facing ? std::optional<bool>(facing->flip) : std::nullopt;
    co_await y_animation_play(store, self, facing ? facing->name : Name("raise"), flip, store.tick_ts, 1);
    if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
}

Task<> enemy_mixed_timed_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const double start = store.tick_ts;
    const Value& duration = free_field(*self, "duration");
    // A duration that is no number never expires. With 2, a routine started at 10 s expires from
    // 12 s on.
    EnemyBreakFn expired = [start, life = duration.number_or(-1), timed = duration.is_number()](Store& s,
                                                                                               const EntityPtr&) {
        return timed && time_reached(s.tick_ts - start, life);
    };
    // The entrance is not given the time test, so it plays to its end even if the time runs out
    // meanwhile.
    if (raises(*self)) co_await y_timed_raise(store, self);
    for (;;) {
        if (is_dead(*self)) {
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (expired(store, self)) {
            if (const std::optional<Name> fx_name = name_of(free_field(*self, "timeout_fx"))) {
                if (EntityPtr fx = make_at(store, fx_name->view(), where(*self))) {
                    if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
                    queue_insert(store, fx);
                }
            }
            queue_remove(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, expired, expired, expired);
        // A false result goes straight back to the tests above within the same tick.
        if (co_await std::move(step)) co_await next_tick();
    }
}

}  // namespace

// Templates refer to this routine as `enemy_mixed_timed.update`.
void register_timed_enemy_behaviours(EntityDb& db) {
    db.scripts()["enemy_mixed_timed"].update = &enemy_mixed_timed_update;
}

}  // namespace zq::game
