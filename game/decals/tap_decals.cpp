/*
 * Gives decorations their answers to taps through coroutines that poll `ui.clicked` once a tick.
 * The flag is raised elsewhere and lowered here, so the moment of clearing decides whether a tap
 * counts or is dropped. Clearing it on counting consumes one tap; clearing it after an awaited
 * animation discards what came in meanwhile. Two of the routines share the achievement helper, and
 * an insert hook can refuse a decoration outright.
 */
#include "game/decals/tap_decals.hpp"

#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/waits.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

bool tapped(const Entity& e) {
    return e.ui && e.ui->clicked;
}
void clear_tap(Entity& e) {
    if (e.ui) e.ui->clicked = false;
}

// Each reward is optional and independent; without an achievements service nothing happens. `flag`
// is a pair {id, bits}, skipped unless the first is text and the second a number.
void grant(Store& store, const std::optional<Name>& got, const Value& flag, const std::optional<Name>& inc) {
    Achievements* a = store.services.achievements;
    if (!a) return;
    if (got) a->got(got->view());
    if (const Table* pair = flag.if_table()) {
        const std::string* id = pair->get(Key(1.0)).if_string();
        const double* bits = pair->get(Key(2.0)).if_number();
        if (id && bits) a->flag_check(*id, *bits);
    }
    if (inc) a->inc_check(inc->view());
}

void set_hidden(const EntityPtr& e, bool hidden) {
    if (const Ref<Sprite> s = first_sprite(*e)) s->hidden = hidden;
}

// Until sprite 1 ended its run, or a tap came when taps interrupt; true
// when a tap broke it off.
Task<bool> y_play_until_tap(Store& store, EntityPtr e, bool interruptible, std::optional<double> seconds) {
    // `seconds`, counted from this call, replaces the end of the animation as the finish.
    const double start = store.tick_ts;
    while (true) {
        // Tested before the finish, so a tap in the last tick still counts as an interruption. The
        // flag stays up for the caller to count.
        if (interruptible && tapped(*e)) co_return true;
        if (seconds ? time_reached(store.tick_ts - start, *seconds) : animation_finished(store, e)) co_return false;
        co_await next_tick();
    }
}

}  // namespace

// True lets the entity in; a missing feature table or switch does too.
bool censor_cn_insert(const EntityPtr&, Store& store, MainScript&) {
    const TablePtr& features = store.services.features;
    return !(features && features->get("no_copyrighted_easter_eggs").truthy());
}

Task<> animation_on_tap_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    while (true) {
        if (tapped(*self)) {
            queue_sound(store, name_field(f, "tap_sound"));
            if (first_sprite(*self)) {
                Task<> tap = y_animation_play(store, self, name_field(f, "tap_anim"), std::nullopt, store.tick_ts,
                                              number_field(f, "tap_anim_play_times").value_or(1));
                co_await std::move(tap);
                if (!f.get("no_loop_anim").truthy())
                    animation_start(self, name_field(f, "loop_anim"), std::nullopt, store.tick_ts, true);
            }
            // Cleared after the animation, so taps made during it are dropped and do not set off
            // another run.
            clear_tap(*self);
            if (f.get("tap_disables").truthy() && self->ui) self->ui->can_click = false;
            if (f.get("tap_ends").truthy()) {
                co_await next_tick();
                co_return;
            }
        }
        co_await next_tick();
    }
}

Task<> delayed_play_zq5_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Sprite> sprite = first_sprite(*self);
    if (!self->delayed_play || !sprite) co_return;
    DelayedPlay& dp = *self->delayed_play;
    const FreeFields& f = dp.extra;
    const auto restart_idle = [&](bool loop) {
        animation_start(self, dp.idle_animation, std::nullopt, store.tick_ts, loop);
    };
    if (store_random(store).real() < dp.flip_chance) sprite->flip_x = true;
    if (dp.idle_animation) {
        restart_idle(dp.loop_idle);
    } else {
        // Without an idle animation the sprite is hidden at rest, so the branches below must show
        // it before playing and hide it again after.
        sprite->hidden = true;
    }
    // One delay is drawn here and used for every later play. The draw takes place even when
    // `start_fixed_delay` then replaces it.
    double delay = frandom(store, number_field(f, "start_min_delay").value_or(dp.min_delay),
                           number_field(f, "start_max_delay").value_or(dp.max_delay));
    if (const auto fixed = number_field(f, "start_fixed_delay")) delay = *fixed;
    dp.delay = delay;
    double taps = 0;

    while (true) {
        if (!dp.disabled && self->ui && dp.required_clicks && tapped(*self)) {
            clear_tap(*self);
            ++taps;
            // With three required taps the first two get `click_sound`; the third gets
            // `clicked_sound` below.
            if (taps < *dp.required_clicks) queue_sound(store, dp.click_sound);
            if (f.get("click_tweens").truthy() && self->tween) {
                if (!self->tween->props.empty()) self->tween->props.front()->ts = store.tick_ts;
                self->tween->disabled = false;
            }
            if (taps == *dp.required_clicks) {
                if (!dp.idle_animation) sprite->hidden = false;
                queue_sound(store, dp.clicked_sound);
                if (dp.required_clicks_fx) (void)insert_sprite(store, dp.required_clicks_fx->view(), pos_of(*self));
                if (dp.required_clicks_hides) {
                    sprite->hidden = true;
                } else {
                    Task<> clicked = y_animation_play(store, self, dp.clicked_animation, std::nullopt, store.tick_ts);
                    co_await std::move(clicked);
                }
                grant(store, dp.achievement, dp.achievement_flag, name_field(f, "achievement_inc"));
                if (dp.play_once) {
                    queue_remove(store, self);
                    co_return;
                }
                if (!dp.idle_animation) {
                    sprite->hidden = true;
                } else {
                    restart_idle(dp.loop_play);
                }
                taps = 0;
                // Drops taps made during the reaction, so the next round starts from zero.
                clear_tap(*self);
            }
        }
        // Counted from `sprite->ts`, which is stamped as a play starts, so the play's own length
        // falls within the delay: a delay of 2 gives starts about 2 s apart, not 2 s plus the
        // play.
        if (time_passed(store.tick_ts - sprite->ts, delay)) {
            sprite->ts = store.tick_ts;
            if (!dp.disabled) {
                if (!dp.idle_animation) sprite->hidden = false;
                if (dp.flip_chance > 0) sprite->flip_x = store_random(store).real() < dp.flip_chance;
                queue_sound(store, dp.play_sound);
                // Loops only when `play_duration` will end it; otherwise the animation has to
                // finish by itself for the wait below to return.
                animation_start(self, dp.play_animation, std::nullopt, store.tick_ts, dp.play_duration.has_value(),
                                std::nullopt, true);
                Task<bool> playing = y_play_until_tap(store, self, dp.click_interrupts, dp.play_duration);
                const bool broken = co_await std::move(playing);
                // A tap that broke the play is counted in the next tick.
                if (!broken) {
                    if (!dp.idle_animation) {
                        sprite->hidden = true;
                    } else {
                        restart_idle(dp.loop_idle);
                    }
                    // With interrupts on, a pending tap would already have broken the play, so
                    // only the other case has taps to drop.
                    if (self->ui && !dp.click_interrupts) clear_tap(*self);
                }
            }
        }
        co_await next_tick();
    }
}

Task<> click_play_and_idle_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (!self->click_play || !first_sprite(*self)) co_return;
    const ClickPlay& cp = *self->click_play;
    double taps = 0;
    bool played = false;
    while (true) {
        if (tapped(*self)) {
            clear_tap(*self);
            ++taps;
        }
        // After a `play_once` run, taps are still consumed but no longer answered.
        if (!(cp.play_once && played) && taps >= cp.required_clicks) {
            // With a tween, the tween is switched on and the sprite's hidden flag is left as it
            // is.
            if (self->tween) {
                self->tween->disabled = false;
            } else if (!cp.idle_animation) {
                set_hidden(self, false);
            }
            queue_sound(store, name_field(cp.extra, "clicked_sound"));
            Task<> clicked = y_animation_play(store, self, cp.click_animation, std::nullopt, store.tick_ts, 1, 1);
            co_await std::move(clicked);
            // Both the flag and the count start over, so the next reaction needs its full number
            // of new taps.
            clear_tap(*self);
            taps = 0;
            played = true;
            if (!cp.idle_animation) {
                set_hidden(self, true);
            } else {
                animation_start(self, cp.idle_animation, std::nullopt, store.tick_ts, true, 1);
            }
            grant(store, cp.achievement, cp.achievement_flag, std::nullopt);
        }
        co_await next_tick();
    }
}

// Templates name these records with the hook after a dot, as in `click_play_and_idle.update`.
void register_tap_decal_behaviours(EntityDb& db) {
    db.scripts().add({
        {"decal_utils_animation_on_tap", {.update = &animation_on_tap_update}},
        {"decal_utils_censor_cn", {.insert = &censor_cn_insert}},
        {"delayed_play_zq5", {.update = &delayed_play_zq5_update}},
        {"click_play_and_idle", {.update = &click_play_and_idle_update}},
    });
}

}  // namespace zq::game
