/*
 * Runs modifiers as an insert function that admits or refuses, followed in four cases by an update
 * coroutine. Inserts look up the target, set the clocks and call `mod_applied` last, once nothing
 * can refuse any more. The over-time updates pass a per-tick step to `y_while_target_lives`, which
 * looks the target up again by id each tick, and queue the modifier's own removal when that
 * returns. Damage leaves as queued records, while heals write `hp` directly and clamp it to the
 * range from 0 to `hp_max`.
 */
#include "framework/behaviours/damage_modifiers.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

using namespace modkit;

// An unset `hp` counts as full health, so a unit that was never hurt reads as `hp_max`.
double hp_of(const Health& h) {
    return h.hp.value_or(h.hp_max);
}

// A whole number from lo to hi, both included.
double draw_whole(Store& store, double lo, double hi) {
    // Bounds are rounded to the nearest whole number with halves away from zero, then put in
    // order, so callers may pass them either way round. For example 4.4 and 2.5 become 4 and 3 and
    // draw from 3 to 4.
    auto a = static_cast<std::int64_t>(std::llround(lo));
    auto b = static_cast<std::int64_t>(std::llround(hi));
    if (a > b) std::swap(a, b);
    return static_cast<double>(store_random(store).integer(a, b));
}

// Builds a record without queueing it, so that callers can add to it first. The result is empty
// when the entity or its damage component cannot be had, and callers must test for that. The
// source is the modifier itself, not the entity that applied it.
EntityPtr damage_record(Store& store, const EntityPtr& self, EntityId target_id, double value,
                        std::uint32_t damage_type) {
    EntityPtr d = store.services.db->create_entity("damage");
    if (!d || !d->damage) return {};
    d->damage->source_id = self->id;
    d->damage->target_id = target_id;
    d->damage->value = value;
    d->damage->damage_type = damage_type;
    return d;
}

// ---------------------------------------------------------------------------
// mod_dps

bool dps_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    // `gone_or_dead` comes first because the visibility filter dereferences the target.
    if (gone_or_dead(target) || !self->dps || vis_filter_fails(store, *self, *target)) return false;
    if (target->unit && has_render(*self)) {
        Sprite& s = *self->render->sprites[0];
        s.ts = store.tick_ts;
        size_sprite(s, *target, true);
        if (has_render(*target)) s.z = target->render->sprites[0]->z;
    }
    // Setting the clock back by one period makes the first hit due at once: with a period of 1 and
    // a tick time of 10, `dps->ts` is 9 and one full period has already gone by.
    self->dps->ts = store.tick_ts - self->dps->damage_every;
    // The duration is measured from here, apart from the hit clock above.
    self->modifier->ts = store.tick_ts;
    mod_applied(store, self, target);
    return true;
}

// Queues one hit. The free field `pop` may be a list, from which only the strings are taken, or a
// single string. `pop_chance` and `pop_conds` replace the record's own values only when they are
// numbers.
void dps_hit(Store& store, const EntityPtr& self, const Entity& target, double value) {
    const Dps& dps = *self->dps;
    EntityPtr d = damage_record(store, self, target.id, value, dps.damage_type);
    if (!d) return;
    if (const Table* pops = dps.extra.get("pop").if_table()) {
        for (const Value& v : pops->array())
            if (const std::string* p = v.if_string()) d->damage->pop.emplace_back(*p);
    } else if (const std::string* p = dps.extra.get("pop").if_string()) {
        d->damage->pop.emplace_back(*p);
    }
    if (const double* c = dps.extra.get("pop_chance").if_number()) d->damage->pop_chance = *c;
    if (const double* c = dps.extra.get("pop_conds").if_number()) d->damage->pop_conds = static_cast<std::uint32_t>(*c);
    queue_damage(store, d);
}

// Shows the effect of one hit. The caller must have checked `dps.fx`, which is dereferenced here
// without a test.
void dps_effect(Store& store, const EntityPtr& self, const EntityPtr& target) {
    const Dps& dps = *self->dps;
    EntityPtr fx = store.services.db->create_entity(dps.fx->view());
    if (!fx) return;
    const bool offset = self->modifier->use_mod_offset && target->unit;
    if (dps.fx_tracks_target) {
        // The position handle is shared, so the effect moves with the target. The offset therefore
        // goes on the sprite, since adding it to the position would shift the target too.
        fx->pos = target->pos;
        if (has_render(*fx) && offset) fx->render->sprites[0]->offset = target->unit->mod_offset;
    } else {
        // A position of its own leaves the effect where the hit happened, and here the offset can
        // be added to the coordinates directly.
        fx->pos = Ref<Pos>::make();
        Vec2 at = pos_of(*self);
        if (offset) at += target->unit->mod_offset;
        fx->pos->x = at.x;
        fx->pos->y = at.y;
    }
    if (has_render(*fx)) {
        Sprite& s = *fx->render->sprites[0];
        s.ts = store.tick_ts;
        s.runs = 0;
        size_sprite(s, *target, false);
        // Sprites that ask for it get a name per blood colour: a sprite `splash` on a target with
        // the colour `green` becomes `splash_green`. A target with no colour keeps the plain name.
        if (s.extra.get("use_blood_color").truthy() && target->unit && !target->unit->blood_color.view().empty())
            s.name = Name(s.name.str() + "_" + target->unit->blood_color.str());
        if (dps.fx_target_flip && has_render(*target)) s.flip_x = target->render->sprites[0]->flip_x;
    }
    queue_insert(store, fx);
}

/// One tick of a modifier acting on its living target; false ends the modifier.
using TargetStep = std::function<bool(const EntityPtr& target)>;

// Shares the target's position from the first tick, then runs `step` once a
// tick until it says stop or the target dies or leaves. Nothing runs when
// the target is gone at the start.
Task<> y_while_target_lives(EntityPtr self, Store& store, TargetStep step) {
    // Only the id is kept between ticks. The lookup and the life check come before `step`, so a
    // step may use its target without testing it. The final wait gives the tick back, which limits
    // the step to one call per tick.
    const EntityId target_id = self->modifier->target_id.value_or(0);
    const EntityPtr first = find_entity(store, target_id);
    if (!first) co_return;
    follow(self, first);
    for (;;) {
        const EntityPtr target = find_entity(store, target_id);
        if (gone_or_dead(target)) co_return;
        if (!step(target)) co_return;
        co_await next_tick();
    }
}

// Deals the periodic hits and then queues the removal. The step captures this coroutine's locals
// by reference, which holds only because the inner task is awaited here before they go out of
// scope.
Task<> dps_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Held by handle: the record outlives a replacement of the component.
    const Ref<Dps> dps_record = self->dps;
    Dps& dps = *dps_record;
    const double level = self->modifier->level;
    // The same increment is added to both bounds, so the spread stays the same at every level.
    // With a minimum of 10, an increment of 15 and level 1, the lower bound is 25.
    const double lo = dps.damage_min + level * dps.damage_inc;
    const double hi = dps.damage_max + level * dps.damage_inc;
    const std::optional<double> first_value = [&]() -> std::optional<double> {
        if (const double* n = dps.extra.get("damage_first").if_number()) return *n;
        return std::nullopt;
    }();
    int cycles = 0;
    double total = 0;
    double last_fx = 0;
    TargetStep step = [&](const EntityPtr& target) {
        // Duration and start time are read again each tick, so renewing `modifier->ts` from
        // outside prolongs a running modifier. An unset duration counts as 0.
        const double duration = self->modifier->duration.value_or(0);
        // The end is tested before the periodic hit, so no regular hit falls on the closing tick.
        // A period of 1 and a duration of 3 give hits at 0, 1 and 2, and then `damage_last` at 3
        // if it is set.
        if (time_reached(store.tick_ts - self->modifier->ts, duration)) {
            if (dps.damage_last) {
                dps_hit(store, self, *target, *dps.damage_last);
                total += *dps.damage_last;
            }
            return false;
        }
        sprite_follows_mod_offset(self, *target);
        // A period of 0 or less switches periodic hits off instead of hitting every tick. At most
        // one hit is made per tick, so a clock that has fallen behind catches up over the
        // following ticks.
        if (dps.damage_every > 0 && time_reached(store.tick_ts - dps.ts, dps.damage_every)) {
            ++cycles;
            dps.ts += dps.damage_every;
            double value = draw_whole(store, lo, hi);
            // The fixed first value replaces a draw that has already been made, so the random
            // sequence advances equally with or without it.
            if (cycles == 1 && first_value) value = *first_value;
            // Without `kill` a hit leaves at least 1 hp, judged by the health at this moment. At 5
            // hp a draw of 3 passes whole, and at the remaining 2 hp the same draw is cut to 1.
            // The inner maximum keeps the upper bound from dropping below 0, which `std::clamp`
            // does not allow.
            if (!dps.kill && target->health) value = std::clamp(value, 0.0, std::max(0.0, hp_of(*target->health) - 1));
            dps_hit(store, self, *target, value);
            total += value;
            // Effects come only with hits, and `fx_every` thins them out further. Without it each
            // hit shows one.
            if (dps.fx && (!dps.fx_every || time_reached(store.tick_ts - last_fx, *dps.fx_every))) {
                last_fx = store.tick_ts;
                dps_effect(store, self, target);
            }
        }
        return true;
    };
    Task<> acting = y_while_target_lives(self, store, std::move(step));
    co_await std::move(acting);
    // The total adds up what was queued, not what the target lost.
    if (store.services.logs)
        log_of(store).paranoid(">>>>> id:%s - mod_dps cycles:%s total_damage:%s", self->id, cycles, total);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// mod_hps

bool hps_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target || !target->health || is_dead(*target) || !self->hps) return false;
    // A target at full health is refused, unless the modifier sets `skip_hp_max_check` to wait
    // there for later wounds.
    if (hp_of(*target->health) >= target->health->hp_max && !mod_field(*self, "skip_hp_max_check").truthy())
        return false;
    if (target->unit && self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->ts = store.tick_ts;
            size_sprite(*s, *target, false);
        }
    }
    // As with damage over time, a clock one period in the past makes the first heal due on the
    // first tick.
    self->hps->ts = store.tick_ts - self->hps->heal_every;
    self->modifier->ts = store.tick_ts;
    mod_applied(store, self, target);
    return true;
}

void hps_effect(Store& store, const EntityPtr& self) {
    EntityPtr fx = store.services.db->create_entity(self->hps->fx->view());
    if (!fx) return;
    // The modifier shares its target's position while it follows, so a deep copy is needed for the
    // effect to stay where the heal took place.
    fx->pos = self->pos ? self->pos.deep_copy() : Ref<Pos>::make();
    if (fx->render) {
        for (const Ref<Sprite>& s : fx->render->sprites) {
            s->ts = store.tick_ts;
            s->runs = 0;
        }
    }
    queue_insert(store, fx);
}

// Heals once per period until the time is up or the target dies, leaves or has no health
// component. Level, duration and bounds are worked out once at the start, so changing them later
// has no effect on a running modifier.
Task<> hps_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Hps> hps_record = self->hps;
    Hps& hps = *hps_record;
    const double level = self->modifier->level;
    double duration = self->modifier->duration.value_or(0);
    if (const auto inc = mod_number(*self, "duration_inc")) duration += level * *inc;
    double lo = hps.heal_min;
    double hi = hps.heal_max;
    // The separate increments count only when both are set; one alone is ignored.
    if (hps.heal_min_inc && hps.heal_max_inc) {
        lo += level * *hps.heal_min_inc;
        hi += level * *hps.heal_max_inc;
    }
    // `heal_inc` overrides the separate increments instead of adding to them, as it starts again
    // from the base bounds. With bounds of 10 and 20, level 2 and an increment of 5, the draw is
    // from 20 to 30.
    if (const double* inc = hps.extra.get("heal_inc").if_number()) {
        lo = hps.heal_min + level * *inc;
        hi = hps.heal_max + level * *inc;
    }
    TargetStep step = [&](const EntityPtr& target) {
        if (!target->health) return false;
        if (time_passed(store.tick_ts - self->modifier->ts, duration)) return false;
        if (self->render && self->modifier->use_mod_offset && target->unit) {
            for (const Ref<Sprite>& s : self->render->sprites)
                if (!s->extra.get("exclude_mod_offset").truthy()) s->offset = target->unit->mod_offset;
        }
        if (hps.heal_every > 0 && time_reached(store.tick_ts - hps.ts, hps.heal_every)) {
            // The clock restarts from now, unlike the one in `dps_update`, so a late heal pushes
            // back the ones after it.
            hps.ts = store.tick_ts;
            Health& h = *target->health;
            const double before = hp_of(h);
            h.hp = std::clamp(before + draw_whole(store, lo, hi), 0.0, h.hp_max);
            // Only the hp really added is counted and signalled. At 95 of 100 a draw of 10 reports
            // 5, and at full health a signal still goes out with 0.
            const double healed = *h.hp - before;
            h.hp_healed = h.hp_healed.value_or(0) + healed;
            emit_signal(store, "entity-healed", Value(static_cast<double>(self->id)),
                        Value(static_cast<double>(target->id)), Value(healed));
            if (hps.fx) hps_effect(store, self);
        }
        return true;
    };
    Task<> acting = y_while_target_lives(self, store, std::move(step));
    co_await std::move(acting);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// mod_heal_on_damage and mod_heal_on_kill

// Admitted only on a target that keeps the record the heal reads.
template <class Tracked>
bool admit_tracked(const EntityPtr& self, Store& store, Ref<Tracked> Entity::*tracked, const char* component,
                   const char* record) {
    // The member pointer lets one body serve both trackers. A missing target is refused silently,
    // but a missing tracker is logged as an error.
    const EntityPtr target = target_of(store, self);
    if (!target) return false;
    if (!((*target).*tracked)) {
        if (store.services.logs)
            log_of(store).error("Entity %s has no %s component, so %s cannot be used", target->id, component, record);
        return false;
    }
    mod_applied(store, self, target);
    return true;
}

bool heal_on_damage_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    return admit_tracked(self, store, &Entity::track_damage, "track_damage", "mod_heal_on_damage");
}

bool heal_on_kill_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    return admit_tracked(self, store, &Entity::track_kills, "track_kills", "mod_heal_on_kill");
}

// Also gives an unset `hp` a value, namely `hp_max`.
void clamp_hp(Health& h) {
    h.hp = std::clamp(hp_of(h), 0.0, h.hp_max);
}

void restart_heal_sprite(Store& store, const EntityPtr& self) {
    if (!has_render(*self)) return;
    Sprite& s = *self->render->sprites[0];
    s.ts = store.tick_ts;
    s.runs = 0;
    s.hidden = false;
}

/// Takes what the target tracked since the last tick and heals for it; false
/// when there was nothing.
using HealStep = std::function<bool(Store& store, const EntityPtr& target)>;

// Follows the target until it dies or leaves; each heal restarts the sprite.
Task<> heal_while_tracking(EntityPtr self, Store& store, HealStep heal) {
    // The step returns true whatever happens and does not look at the duration, so these modifiers
    // last as long as the target lives and stays.
    TargetStep step = [&](const EntityPtr& target) {
        sprite_follows_mod_offset(self, *target);
        if (heal(store, target)) restart_heal_sprite(store, self);
        return true;
    };
    Task<> acting = y_while_target_lives(self, store, std::move(step));
    co_await std::move(acting);
    queue_remove(store, self);
}

Task<> heal_on_damage_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const double factor = mod_number(*self, "heal_factor").value_or(1);
    std::vector<Name> removes;
    if (const Table* list = mod_field(*self, "heal_remove_modifiers").if_table()) {
        for (const Value& v : list->array())
            if (const std::string* n = v.if_string()) removes.emplace_back(*n);
    }
    // Both values are captured by copy, so the closure does not depend on this frame. Hits already
    // in the list when the modifier starts are healed for on its first tick.
    HealStep heal = [factor, removes](Store& st, const EntityPtr& target) {
        if (!target->track_damage || target->track_damage->damaged.empty()) return false;
        if (target->health) {
            Health& h = *target->health;
            double hp = hp_of(h);
            // With a factor of 0.5, hits of 10, 6 and 0 add 8 hp. The sum is clamped once at the
            // end, not after each hit.
            for (const DamageDealt& pair : target->track_damage->damaged)
                if (pair[1] > 0) hp += factor * pair[1];
            h.hp = hp;
            clamp_hp(h);
        }
        // The list must be emptied, or the same hits would heal again next tick. It is emptied
        // even when the target has no health to restore.
        target->track_damage->damaged.clear();
        for (const Name& n : removes) remove_modifiers(st, target, n);
        return true;
    };
    Task<> healing = heal_while_tracking(self, store, std::move(heal));
    co_await std::move(healing);
}

Task<> heal_on_kill_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const std::optional<double> per_kill = self->heal_on_kill ? self->heal_on_kill->hp : std::nullopt;
    const EntityId from = self->id;
    HealStep heal = [per_kill, from](Store& st, const EntityPtr& target) {
        if (!target->track_kills || target->track_kills->killed.empty()) return false;
        if (target->health) {
            Health& h = *target->health;
            const double before = hp_of(h);
            // Two kills at 15 hp each add 30. Without a per-kill amount the health is only
            // clamped, yet the kills are still used up and a signal is sent.
            if (per_kill) h.hp = before + *per_kill * static_cast<double>(target->track_kills->killed.size());
            clamp_hp(h);
            emit_signal(st, "entity-healed", Value(static_cast<double>(from)), Value(static_cast<double>(target->id)),
                        Value(hp_of(h) - before));
        }
        target->track_kills->killed.clear();
        return true;
    };
    Task<> healing = heal_while_tracking(self, store, std::move(heal));
    co_await std::move(healing);
}

// ---------------------------------------------------------------------------
// Instant modifiers: they act at insertion and are refused there.

bool simple_lifesteal_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // The heal goes to the modifier's source; the target is not looked at. A source that is gone
    // or has no health is skipped quietly.
    const EntityPtr source = find_entity(store, self->modifier->source_id);
    if (source && source->health) {
        Health& h = *source->health;
        h.hp = std::clamp(hp_of(h) + mod_number(*self, "heal_hp").value_or(0), 0.0, h.hp_max);
    }
    return false;
}

bool damage_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target || !target->health || is_dead(*target)) return false;
    // Missing bounds count as 0, so a modifier without numbers still queues a record, of value 0.
    const double value =
        draw_whole(store, mod_number(*self, "damage_min").value_or(0), mod_number(*self, "damage_max").value_or(0));
    const auto type = static_cast<std::uint32_t>(mod_number(*self, "damage_type").value_or(DAMAGE_PHYSICAL));
    if (EntityPtr d = damage_record(store, self, target->id, value, type)) queue_damage(store, d);
    // False is returned after success too: it keeps the modifier out of the world and does not
    // report a failure.
    return false;
}

}  // namespace

// The last two entries have no update, because their inserts return false on every path and no
// modifier is left to run.
void register_damage_modifier_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["mod_dps"].insert = &dps_insert;
    s["mod_dps"].update = &dps_update;
    s["mod_hps"].insert = &hps_insert;
    s["mod_hps"].update = &hps_update;
    s["mod_heal_on_damage"].insert = &heal_on_damage_insert;
    s["mod_heal_on_damage"].update = &heal_on_damage_update;
    s["mod_heal_on_kill"].insert = &heal_on_kill_insert;
    s["mod_heal_on_kill"].update = &heal_on_kill_update;
    s["mod_simple_lifesteal"].insert = &simple_lifesteal_insert;
    s["mod_damage"].insert = &damage_insert;
}

}  // namespace zq
