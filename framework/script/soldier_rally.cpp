/*
 * Moves soldiers outside their attacks: rally walks, idling, regeneration, revival, death and the
 * fades of reinforcements. The plain steps finish within one call, while the Task routines suspend
 * between ticks and so share the entity's components with whatever else runs meanwhile. For that
 * reason they mostly reach the components through self again after a wait, and test optional ones
 * before use. The rally walk and the revival put protections on the unit for their duration and
 * take them off on the way out. The death routine hands a fading reinforcement to the fade-out and
 * then skips its own closing steps.
 */
#include "framework/script/soldier_rally.hpp"

#include <algorithm>
#include <numbers>
#include <optional>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {

namespace {

// One of these bits among the last damage types is enough to rule out a revival, whatever other
// bits are set.
constexpr std::uint32_t k_no_revive = DAMAGE_DISINTEGRATE | DAMAGE_EAT | DAMAGE_DISINTEGRATE_BOSS;
// Made once: a name made from text takes the pool's lock and a lookup.
const Name k_walk("walk");

Vec2 pos_of(const Pos& p) {
    return {p.x, p.y};
}

double draw(Store& store) {
    return store_random(store).real();
}

void start_walk(const EntityPtr& self, double ts) {
    // The facing is worked out from motion->dest, so set_destination has to run before this; a
    // stale destination would turn the unit the wrong way. Without an angle animation the plain
    // walk name is used and no flip is passed.
    const std::optional<AngleAnimation> an = animation_name_facing_point(self, k_walk, self->motion->dest);
    animation_start(self, an ? an->name : k_walk, an ? std::optional<bool>(an->flip) : std::nullopt, ts, true);
}

// An effect at a copy of `at`, its sprite 1 started now; not queued.
EntityPtr effect_at(Store& store, std::string_view name, Vec2 at) {
    // The result is empty without an entity database or when no entity was made, so callers test
    // it. They may still change the effect, such as its sprite name, before they queue it.
    EntityPtr fx = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!fx) return {};
    if (fx->pos) {
        fx->pos->x = at.x;
        fx->pos->y = at.y;
    }
    if (fx->render && !fx->render->sprites.empty()) fx->render->sprites[0]->ts = store.tick_ts;
    return fx;
}

}  // namespace

Task<bool> y_soldier_new_rally(Store& store, EntityPtr self) {
    // Both references are used only before the first suspension. After it the code goes through
    // self again.
    Health& health = *self->health;
    NavRally& rally = *self->nav_rally;
    // Unlike the bans, the immunity is written back whole at the end, so its value from before the
    // order returns.
    const std::uint32_t immune_before = health.immune_to;
    health.immune_to = rally.immune_to;
    // A row of its own rather than a plain save and write-back, so bans that
    // effects push or pop during the walk are neither lost nor left behind.
    std::optional<BanHandle> ban_row;
    if (self->vis) ban_row = push_bans(store, *self->vis, F_ALL, "set");

    bool result = false;
    if (rally.new_) {
        // Cleared before the walk because the loop below reads the same flag to notice a newer
        // order; left set, it would end the walk at once.
        rally.new_ = false;
        if (self->soldier) unblock_target(store, *self);
        set_destination(self, pos_of(*rally.pos));
        bool walks = true;
        // The delay lies between delay_min (0 when absent) and delay_max: with 0.5 and 1.5, a draw
        // of 0.5 gives 0.5 + 0.5 * 1.0 = 1 second. Without delay_max no random number is used and
        // the walk starts in this tick.
        if (rally.delay_max) {
            if (self->idle_flip) {
                animation_start(self, self->idle_flip->last_animation, std::nullopt, store.tick_ts,
                                self->idle_flip->loop);
            }
            const double low = rally.delay_min.value_or(0);
            const double delay = low + draw(store) * (*rally.delay_max - low);
            // A cut delay skips the walk but leaves result false, also when a stun cut it; true is
            // kept for interruptions of the walk itself.
            const bool cut = co_await y_soldier_wait(store, self, delay);
            walks = !cut;
        }
        if (walks) {
            start_walk(self, store.tick_ts);
            while (!self->motion->arrived) {
                // Tested before the newer order, so a unit that is stunned and has a new order in
                // the same tick reports true.
                if (self->health->dead || self->unit->is_stunned) {
                    result = true;
                    break;
                }
                // The flag stays set here, so the next call finds the newer order pending and
                // walks to it.
                if (self->nav_rally->new_) break;
                walk(self, store.tick_length);
                co_await next_tick();
                // Cleared after the yield, so the speed stands until the unit resumes and none is
                // left over once the loop ends.
                self->motion->speed = {0, 0};
            }
        }
    }

    // The loop leaves by break and not by co_return so that each way out passes here; otherwise
    // the unit would keep the rally immunity and the full bans.
    self->health->immune_to = immune_before;
    if (ban_row && self->vis) pop_bans(store, *self->vis, *ban_row);
    co_return result;
}

bool soldier_go_back_walk(Store& store, const EntityPtr& self) {
    const Vec2 rally = pos_of(*self->nav_rally->pos);
    // The destination is set anew on each step, so a rally point moved in the meantime is
    // followed.
    set_destination(self, rally);
    // walk reports arrival. Returning before start_walk keeps the current animation on the last
    // step, so a unit that arrives does not flash a walk frame.
    if (walk(self, store.tick_length)) return false;
    start_walk(self, store.tick_ts);
    return true;
}

void soldier_idle_fidget(Store& store, const EntityPtr& self) {
    IdleFlip& f = *self->idle_flip;
    // The count restarts even when the draw fails and nothing about the idle changes.
    f.ts_counter = 0;
    // The comparison is strict, so a chance of 0 gives no turn even on a draw of 0.
    if (draw(store) < f.chance) {
        Sprite& s = sprite_at(self, 1);
        s.flip_x = !s.flip_x;
    }
    if (f.animations && !f.animations->empty()) {
        const std::int64_t n = static_cast<std::int64_t>(f.animations->size());
        // The draw runs from 1 to n and is shifted to an index: with two animations a draw of 2
        // takes index 1. The name is stored only; soldier_idle shows it on its next call.
        f.last_animation = (*f.animations)[static_cast<std::size_t>(store_random(store).integer(1, n) - 1)];
    }
}

void soldier_regen_step(Store& store, const EntityPtr& self) {
    Regen& r = *self->regen;
    Health& h = *self->health;
    // A missing hp counts as full health, so such a unit neither heals nor signals.
    const double hp = h.hp.value_or(h.hp_max);
    if (hp < h.hp_max) {
        // With 90 of 100 health and a step of 30, hp becomes 100 and not 120.
        h.hp = std::clamp(hp + r.health, 0.0, h.hp_max);
        // The nominal amount, also when the clamp cut it.
        emit_signal(store, "health-regen", self->id, r.health);
    }
    // Set to zero rather than reduced by the cooldown, so time beyond it is dropped. With a
    // cooldown of 0.25 and ticks of 0.125 the count must exceed 0.25, which makes a step every
    // third tick.
    r.ts_counter = 0;
}

Task<bool> y_soldier_revive(Store& store, EntityPtr self) {
    // These tests come before the draw, so a death that cannot be revived uses no random number.
    if (!self->revive || self->revive->disabled || self->unit->is_stunned ||
        (self->health->last_damage_types & k_no_revive) != 0) {
        co_return false;
    }
    Ref<Revive> rv = self->revive;
    // A draw equal to the chance fails.
    if (!(draw(store) < rv->chance)) co_return false;
    if (rv->remove_modifiers) remove_modifiers(store, self);
    // The unit is alive from here on, but its health comes back only after the hit time, so damage
    // has to be ignored until the animation is over.
    self->health->ignore_damage = true;
    self->health->dead = false;
    if (self->health_bar) self->health_bar->hidden = false;
    if (self->soldier) {
        // The former target may be gone by now; then the unit simply comes back without blocking.
        if (EntityPtr enemy = find_entity(store, self->soldier->target_id); enemy && enemy->enemy) {
            block_enemy(store, *self, *enemy);
        }
    }
    if (rv->fx && store.services.db) {
        if (EntityPtr fx = store.services.db->create_entity(rv->fx->view())) {
            fx->pos = self->pos;  // shared: the effect follows the unit
            if (fx->render && !fx->render->sprites.empty()) fx->render->sprites[0]->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    // Without an animation there is neither a sound nor a wait, and the whole revival happens
    // within one tick.
    if (rv->animation) {
        if (rv->sound && store.services.sounds) store.services.sounds->queue(rv->sound->view());
        animation_start(self, rv->animation, std::nullopt, store.tick_ts, false);
        rv->ts = store.tick_ts;
        (void)co_await y_wait(store, rv->hit_time);
    }
    // A missing count reads as 0, so the first revival signals 1.
    const double count = rv->extra.get("revive_count").number_or(0) + 1;
    rv->extra.set("revive_count", count);
    emit_signal(store, "entity-revived", self->id, count);
    Health& h = *self->health;
    // The share is added to what is left: 0 + 100 * 0.5 gives 50. Here a missing hp counts as 0,
    // while regeneration takes it as full.
    h.hp = std::clamp(h.hp.value_or(0) + h.hp_max * rv->health_recover, 0.0, h.hp_max);
    if (rv->animation) co_await y_animation_wait(store, self, 1);
    self->health->ignore_damage = false;
    co_return true;
}

Task<> y_soldier_death(Store& store, EntityPtr self) {
    if (self->soldier) unblock_target(store, *self);
    const std::uint32_t types = self->health->last_damage_types;
    Unit& unit = *self->unit;
    // The branches are tried in order, so with several damage bits the first match decides, and
    // these deaths also take precedence over a reinforcement's fade.
    if ((types & (DAMAGE_DISINTEGRATE | DAMAGE_DISINTEGRATE_BOSS)) != 0) {
        unit.hide_during_death = true;
        if (EntityPtr fx = effect_at(store, "fx_soldier_desintegrate", pos_of(*self))) queue_insert(store, fx);
    } else if ((types & DAMAGE_EAT) != 0) {
        unit.hide_during_death = true;
    } else if ((types & DAMAGE_HOST) != 0) {
        if (self->sound_events) queue_sounds(store, self->sound_events->death_by_explosion, Value());
        unit.hide_during_death = true;
        if (EntityPtr fx = effect_at(store, "fx_unit_explode", pos_of(*self))) {
            if (fx->render && !fx->render->sprites.empty()) {
                Sprite& s = *fx->render->sprites[0];
                const std::size_t size = static_cast<std::size_t>(unit.size);
                // Sizes count from 1, so size 2 takes the name at index 1. A size outside the list
                // keeps the template's sprite.
                if (s.size_names && size >= 1 && size <= s.size_names->size()) s.name = (*s.size_names)[size - 1];
            }
            queue_insert(store, fx);
        }
        if (unit.show_blood_pool && unit.blood_color != BLOOD_NONE) {
            if (EntityPtr pool = effect_at(store, "decal_blood_pool", pos_of(*self))) {
                if (pool->render && !pool->render->sprites.empty()) pool->render->sprites[0]->name = unit.blood_color;
                queue_insert(store, pool);
            }
        }
    } else if (self->reinforcement && (self->reinforcement->fade || self->reinforcement->fade_out)) {
        co_await y_reinforcement_fade_out(store, self);
        // Leaves before the death time, the click and layer changes and the corpse fade.
        co_return;
    } else {
        if (self->sound_events) queue_sounds(store, self->sound_events->death, self->sound_events->death_args);
        co_await y_animation_play(store, self, Name("death"), std::nullopt, store.tick_ts);
        if (self->ui) self->ui->can_select = false;
    }

    // Taken after the death animation, so it marks the end of the dying and not its start.
    self->health->extra.set("death_finished_ts", store.tick_ts);
    if (self->ui) {
        // Clicking can only be taken away here; a unit that could not be clicked before stays that
        // way.
        self->ui->can_click = self->ui->can_click && !unit.hide_after_death;
        self->ui->z = -1;
    }
    if (unit.hide_during_death || unit.hide_after_death) sprites_hide(self, std::nullopt, std::nullopt, true);
    if (unit.fade_time_after_death) {
        double delay = *unit.fade_time_after_death;
        const std::optional<double> duration = unit.fade_duration_after_death;
        // Ends the fade when the health system removes the body.
        if (self->health->delete_after && duration) delay = *self->health->delete_after - store.tick_ts - *duration;
        fade_out_entity(store, self, delay, duration.value_or(FADE_OUT_DURATION));
    }
}

Task<> y_reinforcement_fade_in(Store& store, EntityPtr self) {
    (void)co_await y_wait(store, fts(10));
    if (self->tween) self->tween->disabled = true;
}

Task<> y_reinforcement_fade_out(Store& store, EntityPtr self) {
    Sprite& first = sprite_at(self, 1);
    first.ts = store.tick_ts;
    // Read before animation_start, which is given a flip of its own and may change the sprite.
    const bool left = first.flip_x;
    // The unit leaves the way it faces: flipped at x = 100 it heads for x = 50.
    set_destination(self, pos_of(*self) + Vec2{left ? -50.0 : 50.0, 0});
    const double angle = left ? std::numbers::pi : 0;
    const std::optional<AngleAnimation> an = animation_name_for_angle(self, k_walk, angle);
    animation_start(self, an ? an->name : k_walk, an ? std::optional<bool>(an->flip) : std::nullopt,
                    store.tick_ts, true);
    if (self->tween) {
        self->tween->reverse = true;
        self->tween->disabled = false;
    }
    self->health->hp = 0;
    // Neither a stun nor a newer order is tested, so the walk runs on until the unit arrives.
    while (!self->motion->arrived) {
        walk(self, store.tick_length);
        co_await next_tick();
    }
}

}  // namespace zq
