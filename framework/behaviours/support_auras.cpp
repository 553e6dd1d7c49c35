/*
 * Runs four auras as coroutines that do their setup once and then work in a loop, one pass per
 * tick or per sound. An aura knows its source by the id in its aura record, and a loop that has
 * lost its source or reached its end queues its own entity for removal and finishes. The unit and
 * hero regen loops share one clamped heal but keep time differently: one moves the aura's
 * timestamp forward, the other fills a counter in the owner's regen record. The shake has no
 * source and shares the store's view offset with other shakes.
 */
#include "framework/behaviours/support_auras.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/math.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

using modkit::number_field;


// Unset hit points count as full, so healing such a unit sets hp to hp_max. With 98 of 100 and an
// amount of 4 the sum 102 is cut to 100.
void heal(Health& h, double amount) {
    h.hp = std::min(h.hp_max, std::max(0.0, h.hp.value_or(h.hp_max) + amount));
}

// The null test has to come first, because is_dead gets the entity itself.
bool source_gone(const EntityPtr& source) {
    return !source || is_dead(*source);
}

// ---- aura_unit_regen ----

bool may_heal(const Store& store, const EntityPtr& source, const Regen& rules) {
    // The source must not be null here; the caller has ruled that out with source_gone. The ignore
    // flags are read from the aura's own regen record, not from the source's.
    if (is_stunned(*source) && !rules.ignore_stun) return false;
    if (!rules.ignore_freeze && has_modifier_types(store, source, {Name(MOD_TYPE_FREEZE)})) return false;
    const bool ignore_mods = rules.extra.get("ignore_mods").truthy();
    if (!ignore_mods && source->vis && flag_has(source->vis->bans, F_MOD)) return false;
    return true;
}

Task<> unit_regen_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // An aura without its own regen record falls back on defaults (nothing to heal).
    const Ref<Regen> own = self->regen ? self->regen : Ref<Regen>::make();
    for (;;) {
        const EntityPtr source = find_entity(store, self->aura->source_id);
        if (source_gone(source) || !source->health) {
            queue_remove(store, self);
            co_return;
        }
        // The source's regen record decides the interval whenever it has one; ignore_base_regen
        // switches the amount alone. A source with 0.5 s and 7 under a flagged aura with 1 s and 2
        // gains 2 every 0.5 s.
        const double interval = source->regen ? source->regen->cooldown : own->cooldown;
        const bool base = source->regen && !self->extra.get("ignore_base_regen").truthy();
        const double amount = base ? source->regen->health : own->health;
        const double now = store.tick_ts;
        if (time_reached(now - self->aura->ts, interval)) {
            if (may_heal(store, source, *own)) {
                // One interval at a time: a backlog heals once per tick until it has caught up.
                self->aura->ts += interval;
                heal(*source->health, amount);
            } else {
                // Moving the timestamp to now drops the missed heals, so a unit blocked for 5 s
                // does not catch up afterwards. This is reached when a heal is due, so a block
                // that falls between two due heals costs nothing.
                self->aura->ts = now;
            }
        }
        co_await next_tick();
    }
}

// ---- aura_hero_regen ----

Task<> hero_regen_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Looked up once: the hero stays the owner even while it is out of the world.
    const EntityPtr owner = find_entity(store, self->aura->source_id);
    if (!owner || !owner->regen || !owner->health) {
        queue_remove(store, self);
        co_return;
    }
    const Ref<Regen> regen = owner->regen;
    for (;;) {
        if (regen->is_idle && time_passed(store.tick_ts - regen->last_hit_ts, regen->last_hit_standoff_time)) {
            // The counter grows while the hero is idle and past the standoff, and otherwise keeps
            // its value.
            regen->ts_counter += store.tick_length;
            if (regen->ts_counter > regen->cooldown) {
                Health& h = *owner->health;
                if (h.hp.value_or(h.hp_max) < h.hp_max) {
                    heal(h, regen->health);
                    emit_signal(store, "health-regen", Value(owner->id), Value(regen->health));
                }
                // Reset at full health too, so no heal is saved up for the next wound.
                regen->ts_counter = 0;
            }
        }
        co_await next_tick();
    }
}

// ---- loop_sound_aura ----

Task<> loop_sound_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::string* sound = self->extra.get("sound_name").if_string();
    const double delay = number_field(self->extra, "loop_delay").value_or(0);
    const std::optional<Name> name = sound ? std::optional<Name>(Name(*sound)) : std::nullopt;
    for (;;) {
        const EntityPtr source = find_entity(store, self->aura->source_id);
        if (source_gone(source) || !source->motion) {
            queue_remove(store, self);
            co_return;
        }
        queue_sound(store, name);
        // No break test is passed, so a source that dies during the delay is noticed after it.
        const bool broken = co_await y_wait(store, delay);
        (void)broken;
        co_await next_tick();
    }
}

// ---- aura_screen_shake ----

Task<> screen_shake_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    const Aura& a = *self->aura;
    const double duration = a.duration;
    const double amplitude = number_field(a.extra, "amplitude").value_or(1);
    const double f = number_field(a.extra, "freq_factor").value_or(1);
    const bool reverse = a.extra.get("reverse_fade").truthy();
    const double fx = 10 * f, fy = 8 * f, fy2 = 20 * f;  // radians per second
    const double sx = 12, sy = 9, sy2 = 9;               // pixels
    const double phase = frandom(store, 0, 2 * std::numbers::pi);
    // A duration of 0 skips the loop, so the division by duration below cannot be by zero.
    for (double t = 0; t < duration; t = store.tick_ts - start) {
        // Example: 0.05 s into a 0.2 s shake of amplitude 0.5 gives 0.75 * 0.5 = 0.375, or 0.25 *
        // 0.5 = 0.125 when reversed.
        const double fade = clamp(reverse ? t / duration : 1 - t / duration, 0, 1) * amplitude;
        const double x = std::sin(t * fx + phase) * sx * fade;
        const double y = std::sin(t * fy + phase) * sy * fade + std::cos(t * fy2) * sy2 * fade;
        store.world_offset = Vec2{x, y};
        co_await next_tick();
    }
    store.world_offset.reset();
    queue_remove(store, self);
}

}  // namespace

void register_support_aura_behaviours(EntityDb& db) {
    db.scripts()["aura_unit_regen"].update = &unit_regen_update;
    db.scripts()["aura_hero_regen"].update = &hero_regen_update;
    db.scripts()["loop_sound_aura"].update = &loop_sound_update;
    db.scripts()["aura_screen_shake"].update = &screen_shake_update;
}

}  // namespace zq
