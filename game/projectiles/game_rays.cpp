/*
 * Deals a ray's damage over time as a coroutine that wakes once a tick. The amount is drawn once
 * and turned into a plan of payments from the target's hit points at that moment; the loop then
 * works through the plan by queueing damage records. Later changes in hit points do not alter the
 * plan, but a target that dies or vanishes ends it, and what is still unpaid is dropped.
 */
#include "game/projectiles/game_rays.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Queues one payment as a fresh damage record that names the modifier itself as its source.
// Entries of `pop` that are not strings are skipped.
void pay(Store& store, const EntityPtr& self, const EntityPtr& target, double value) {
    const EntityPtr d = store.services.db->create_entity("damage");
    if (!d) return;
    const Dps& dps = *self->dps;
    d->damage->value = value;
    d->damage->source_id = self->id;
    d->damage->target_id = target->id;
    d->damage->damage_type = dps.damage_type;
    const Value& pop = dps.extra.get("pop");
    if (const Table* names = pop.if_table())
        for (const Value& n : names->array())
            if (const std::string* s = n.if_string()) d->damage->pop.emplace_back(*s);
    if (const double* c = dps.extra.get("pop_chance").if_number()) d->damage->pop_chance = *c;
    if (const double* c = dps.extra.get("pop_conds").if_number()) d->damage->pop_conds = static_cast<std::uint32_t>(*c);
    queue_damage(store, d);
}

}  // namespace

// `every` must be above 0, as it is a divisor. A duration of 0 still gives one payment. For damage
// 50, hp 60, 1 s and 0.25 s: no excess, 4 parts of 12 and a remainder of 2. With hp 0 the whole
// amount becomes excess and the parts are 0.
ArcanePlan plan_arcane_damage(double damage, double hp, double duration, double every) {
    ArcanePlan plan;
    plan.excess = std::max(0.0, damage - hp);
    // Rounded up with a margin, so 1 s every 0.25 s is 4 payments, not 5.
    plan.parts = std::max(1, static_cast<int>(std::ceil(duration / every - 1e-9)));
    const double paid = damage - plan.excess;
    plan.part = std::floor(paid / plan.parts);
    plan.remainder = paid - plan.part * plan.parts;
    return plan;
}

Task<> mod_ray_arcane_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr target = modkit::target_of(store, self);
    if (!self->dps || modkit::gone_or_dead(target)) {
        queue_remove(store, self);
        co_return;
    }
    const Dps& dps = *self->dps;
    if (dps.damage_every <= 0) {
        game_log(store).error("mod_ray_arcane %s: damage_every must be above 0", self->id);
        queue_remove(store, self);
        co_return;
    }
    const double damage = static_cast<double>(store_random(store).integer(
        static_cast<std::int64_t>(dps.damage_min), static_cast<std::int64_t>(dps.damage_max)));
    const ArcanePlan plan = plan_arcane_damage(damage, target->health ? target->health->hp.value_or(0) : 0,
                                               self->modifier->duration.value_or(0), dps.damage_every);
    modkit::follow(self, target);
    self->dps->ts = store.tick_ts;
    self->modifier->ts = store.tick_ts;
    int paid = 0;
    double total = 0;
    while (true) {
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        // The end is set by the count of payments, not by the clock, so late ticks cannot cost a
        // part. The excess follows one tick after the last part, provided the target still lives.
        if (paid >= plan.parts) {
            game_log(store).debug(">>>>> id:%s - mod_ray_arcane cycles:%s raw_damage:%s dps_damage:%s "
                                  "first_damage:%s total_damage:%s",
                                  self->id, paid, damage, plan.part, plan.remainder, total);
            pay(store, self, target, plan.excess);
            break;
        }
        if (self->render && self->modifier->use_mod_offset && target->unit)
            for (const Ref<Sprite>& s : self->render->sprites) s->offset = target->unit->hit_offset;
        if (time_reached(store.tick_ts - self->dps->ts, dps.damage_every)) {
            // Advances by the interval instead of jumping to the present tick, so lateness does
            // not add up. At 30 ticks a second the first part falls at 0.267 s and the second at
            // 0.5 s, not at 0.533 s.
            self->dps->ts += dps.damage_every;
            const double value = plan.part + (paid == 0 ? plan.remainder : 0);
            ++paid;
            total += value;
            pay(store, self, target, value);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

void register_game_ray_behaviours(EntityDb& db) {
    db.scripts().add({
        {"mod_ray_arcane", {.update = &mod_ray_arcane_update}},
    });
}

}  // namespace zq::game
