/*
 * Flies a projectile on an arc or a straight line to a point settled at launch, bursts it on one
 * target or a circle of enemies, and separately runs a damage-over-time modifier that can wear
 * armour down. Insertion sets a starting direction and may refuse the bolt; the update coroutine
 * then fixes flight time and landing point, moves the entity tick by tick, and queues damage,
 * modifiers, effects and decal before its own removal. The burn loops in a coroutine of its own
 * until its duration ends or its target is gone or dead. Registration ties these functions to
 * their script names.
 */
#include "game/heroes/dragon_bolt.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

namespace {

// Yields an entity only if it is still in the store's `entities`: no id, an id that finds nothing,
// and an entity found but absent from that map all give null.
EntityPtr live(const Store& store, std::optional<EntityId> id) {
    if (!id) return {};
    const EntityPtr e = find_entity(store, id);
    return e && store.entities.find(e->id) != store.entities.end() ? e : EntityPtr{};
}

// The angle is in radians, so a direction of (0, 1) sets about 1.57. An entity without a sprite is
// left as it is.
void turn_sprite(const EntityPtr& e, Vec2 dir) {
    if (const Ref<Sprite> s = first_sprite(*e)) s->r = std::atan2(dir.y, dir.x);
}

// Refuses a bolt whose named target is not live or bans ranged attacks. A bolt with no target id
// is accepted and flies to its point.
bool bolt_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    if (b.target_id) {
        const EntityPtr target = live(store, b.target_id);
        if (!target || bans_ranged(*target)) return false;
    }
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    const double len = distance(from, to);
    // Only a unit direction at this stage, (0.6, 0.8) for a shot from (0, 0) to (30, 40);
    // bolt_update writes the real velocity. The zero case avoids a division by zero when both
    // points coincide.
    b.speed = len > 0 ? (to - from) * (1 / len) : Vec2{};
    if (!b.ignore_rotation) turn_sprite(self, to - pos_of(*self));
    return true;
}

// Modifiers are queued even when no damage record could be made. A `mods` field that is not nil
// replaces the bullet's `mod` instead of adding to it.
void hit_one(Store& store, const EntityPtr& self, const EntityPtr& target) {
    const Bullet& b = *self->bullet;
    if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
    const Value& mods = b.extra.get("mods");
    ModOrders orders;
    orders.level = b.level;
    (void)queue_mods(store, mods.is_nil() ? b.mod : mods, target->id, orders);
}

Task<> bolt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const EntityPtr target = live(store, b.target_id);
    const Vec2 from = b.from.value_or(pos_of(*self));
    Vec2 to = b.to.value_or(from);
    const bool from_right = from.x > to.x;
    (void)create_trail(store, self);

    // The fallback when the bullet has no `flight_time` and there is no live target with a usable
    // `min_speed`. With both, a target 450 away at a `min_speed` of 300 gives 1.5 s.
    double flight = 0.5;
    if (b.flight_time) {
        flight = *b.flight_time;
    } else if (target && b.min_speed && *b.min_speed > 0) {
        Vec2 at = pos_of(*target);
        if (is_flying(*target)) at += hit_offset_of(*target);
        flight = distance(pos_of(*self), at) / *b.min_speed;
    }
    // Has to follow the choice of `flight`, since the prediction asks where the target will be
    // after that time. Without a prediction the bolt keeps the point it was given.
    if (target && b.node_prediction && store.services.path_db && target->nav_path) {
        if (const std::optional<Vec2> p = store.services.path_db->predict_enemy_pos(*target, flight)) {
            to = *p;
            if (is_flying(*target)) to += hit_offset_of(*target);
        }
    }
    // The bullet carries the unshifted point. `aim` may be offset below, but the effect and the
    // decal are still placed at `to`.
    b.to = to;
    Vec2 aim = to;
    if (const std::optional<Vec2> off = modkit::vec_of(b.extra.get("aim_offset")); off && (!target || !is_flying(*target)))
        aim += *off;

    if (b.g != 0) {
        b.speed = initial_parabola_speed(from, aim, flight, b.g);
        b.ts = now(store);
        b.extra.set("last_pos", Codec<Vec2>::get(from));
    }
    // Placed at the launch point. If the created entity is itself a bullet, it gets the same
    // source, landing point and flight time, so its timing can match the bolt's.
    if (const std::optional<Name> decal = name_field(b.extra, "emit_decal")) {
        if (EntityPtr d = store.services.db->create_entity(decal->view())) {
            place(d, pos_of(*self));
            if (d->bullet) {
                d->bullet->source_id = b.source_id;
                d->bullet->to = to;
                d->bullet->flight_time = flight;
            }
            queue_insert(store, d);
        }
    }

    const double tick = store.tick_length;
    if (b.g != 0) {
        // Adding one tick ends the loop when the next step would complete the flight: with a
        // flight of 0.5 s and a tick of 0.1 s, the last position set is the one for about 0.4 s.
        while (!time_reached(now(store) - *b.ts + tick, flight)) {
            co_await next_tick();
            const Vec2 last = pos_of(*self);
            b.extra.set("last_pos", Codec<Vec2>::get(last));
            // Computed from the launch point and the elapsed time, not summed step by step, so
            // errors do not build up. `from`, `b.speed` and `b.ts` must therefore stay unchanged
            // during the arc.
            place(self, position_in_parabola(now(store) - *b.ts, from, b.speed, b.g));
            if (b.align_with_trajectory) turn_sprite(self, pos_of(*self) - last);
        }
    } else {
        const double speed = b.min_speed.value_or(0);
        // Ends when the remaining gap fits in one step: at speed 300 and a tick of 0.1 s, a gap of
        // 100 shrinks to 70, 40, then 10 and stops. A speed of 0 skips the loop, so the bolt
        // bursts at once.
        while (speed > 0 && distance(pos_of(*self), aim) > speed * tick) {
            const Vec2 d = aim - pos_of(*self);
            b.speed = d * (speed / distance(pos_of(*self), aim));
            place(self, pos_of(*self) + b.speed * tick);
            if (b.align_with_trajectory) turn_sprite(self, d);
            co_await next_tick();
        }
    }

    // The target as it stands now, alive or not: an area bolt bursts where it fell.
    const EntityPtr struck = find_entity(store, b.target_id);
    // The target gets no separate hit here; it is hurt only if the search returns it. When it can
    // no longer be found, the landing point is the centre.
    if (b.damage_radius > 0) {
        const Vec2 centre = struck && struck->pos ? pos_of(*struck) : to;
        for (const EntityPtr& e : find_enemies_in_range(store, store.entities, centre, 0, b.damage_radius,
                                                         b.vis_flags, b.vis_bans))
            hit_one(store, self, e);
    } else if (struck && struck->health && !is_dead(*struck) && store.entities.find(struck->id) != store.entities.end()) {
        hit_one(store, self, struck);
    }
    play_sound_event(store, *self, "hit");

    // A flyer counts as an air hit only when a non-empty air effect is named; otherwise it gets
    // the ordinary effect, and the ground decal below is not held back.
    const bool air = struck && is_flying(*struck) && !name_field(b.extra, "hit_fx_air").value_or(Name("")).view().empty();
    const std::optional<Name> fx = air ? name_field(b.extra, "hit_fx_air") : b.hit_fx;
    if (fx && !fx->view().empty()) {
        if (EntityPtr e = create_effect(store, *fx, to)) {
            if (b.extra.get("hit_fx_match_flip").truthy()) {
                // `from_right` was taken before any prediction moved `to`, so the flip follows the
                // direction of the original aim.
                if (const Ref<Sprite> s = first_sprite(*e)) s->flip_x = from_right;
            }
            queue_insert(store, e);
        }
    }
    if (b.hit_decal && !air) {
        if (EntityPtr d = store.services.db->create_entity(b.hit_decal->view())) {
            place(d, to);
            if (const Ref<Sprite> s = first_sprite(*d)) s->ts = now(store);
            if (d->aura) d->aura->level = b.level;
            if (d->tween) d->tween->ts = now(store);
            queue_insert(store, d);
        }
    }
    queue_remove(store, self);
}

// ---- the embers' burn ----

void burn_hit(Store& store, const EntityPtr& self, const EntityPtr& target, double value, double sunder) {
    // `value` arrives already rolled and capped by burn_update. The damage names the modifier
    // itself as its source.
    const Dps& dps = *self->dps;
    EntityPtr d = store.services.db->create_entity("damage");
    if (d) {
        d->damage->source_id = self->id;
        d->damage->target_id = target->id;
        d->damage->value = value;
        d->damage->damage_type = dps.damage_type;
        d->damage->pop = names_of(dps.extra.get("pop"));
        if (const double* c = dps.extra.get("pop_chance").if_number()) d->damage->pop_chance = *c;
        if (const double* c = dps.extra.get("pop_conds").if_number()) d->damage->pop_conds = static_cast<std::uint32_t>(*c);
        queue_damage(store, d);
    }
    // Never given back: the burn wears the armour down for good.
    if (sunder > 0) armor_dec(target, sunder);
}

// The roll bounds, the armour loss and the first-hit value are read once at the start, so a later
// change of level does not reach a running burn. The period and the duration are read again on
// each pass.
Task<> burn_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Dps> record = self->dps;
    Dps& dps = *record;
    const double level = self->modifier->level;
    // Rounding inward keeps whole-number rolls inside the range: 1.5 to 4 with an increase of 1 at
    // level 2 gives 3.5 to 6, hence rolls from 4 to 6. A range holding no whole number leaves `lo`
    // above `hi`, which the roll sorts out by swapping them.
    const auto lo = static_cast<std::int64_t>(std::ceil(dps.damage_min + level * dps.damage_inc));
    const auto hi = static_cast<std::int64_t>(std::floor(dps.damage_max + level * dps.damage_inc));
    const std::optional<EntityId> target_id = self->modifier->target_id;
    const EntityPtr first = live(store, target_id);
    if (!first) {
        queue_remove(store, self);
        co_return;
    }
    const bool boss = first->vis && (first->vis->flags & F_BOSS);
    const double sunder = boss ? 0 : dps.extra.get("armor_sunder").number_or(0);
    const std::optional<double> first_value = modkit::number_field(dps.extra, "damage_first");
    modkit::follow(self, first);
    int cycles = 0;
    double total = 0;
    // Far enough in the past that `fx_every` does not hold back the first effect.
    double last_fx = -1e9;
    while (true) {
        const EntityPtr target = find_entity(store, target_id);
        // Checked before the duration, so a burn that loses its target ends without its closing
        // hit.
        if (modkit::gone_or_dead(target)) break;
        // Comes before the periodic hit: when both fall due on the same pass, only `damage_last`
        // is dealt. A missing duration counts as 0.
        if (time_reached(now(store) - self->modifier->ts, self->modifier->duration.value_or(0))) {
            if (dps.damage_last) {
                burn_hit(store, self, target, *dps.damage_last, sunder);
                total += *dps.damage_last;
            }
            break;
        }
        modkit::sprite_follows_mod_offset(self, *target);
        if (dps.damage_every > 0 && time_reached(now(store) - dps.ts, dps.damage_every)) {
            ++cycles;
            // Advances by one period, not to the current time, so the rhythm does not drift: with
            // a period of 0.25 and `ts` at 1.0, a hit handled at 1.27 still makes the next one due
            // at 1.5.
            dps.ts += dps.damage_every;
            // Rolled even on the first cycle, where `damage_first` may replace the result, so the
            // random sequence advances once per hit either way.
            double value = static_cast<double>(store_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
            if (cycles == 1 && first_value) value = *first_value;
            if (!dps.kill && target->health) {
                // Caps the value at one below the current health: at 5 health a roll of 8 becomes
                // 4, and at 1 or less it becomes 0.
                value = std::clamp(value, 0.0, std::max(0.0, target->health->hp.value_or(0) - 1));
            }
            burn_hit(store, self, target, value, sunder);
            total += value;
            if (dps.fx && (!dps.fx_every || time_reached(now(store) - last_fx, *dps.fx_every))) {
                last_fx = now(store);
                if (EntityPtr e = create_effect(store, *dps.fx, pos_of(*self))) {
                    if (dps.fx_tracks_target) e->pos = target->pos;
                    queue_insert(store, e);
                }
            }
        }
        co_await next_tick();
    }
    if (store.services.logs) {
        modkit::log_of(store).paranoid(">>>>> id:%s - mod_dps cycles:%s total_damage:%s", self->id, cycles, total);
    }
    queue_remove(store, self);
}

}  // namespace

// The burn's record receives only its update; its other functions are left as they were.
void register_dragon_bolt_behaviours(EntityDb& db) {
    BehaviourRecord& bolt = db.scripts()["bolt_dragon"];
    bolt.insert = &bolt_insert;
    bolt.update = &bolt_update;
    db.scripts()["mod_varovav_skill_b_burn"].update = &burn_update;
}

}  // namespace zq::game
