/*
 * Computes arrow flight times, flies the arrow along its arc and settles the hit or miss at the
 * end. An insert function stores the flight time on the bullet before the framework's start runs;
 * the update coroutine then moves the arrow tick by tick and decides between `strike` and
 * `leave_miss`. Either way `release` hands over the payload, and the arrow is removed once its
 * trail has wound down. The bullet record is the shared state, and optional behaviour comes from
 * its `extra` table, where an absent key leaves that behaviour off.
 */
#include "game/projectiles/game_arrows.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "framework/behaviours/arrows.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/entity/entity_hint.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/damage.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

bool flag(const Bullet& b, std::string_view key) {
    return b.extra.get(key).truthy();
}

// Call it while the target is known to be present with health, since `target->health` is read
// unchecked. `at` is the aim point on the target, where the hit sprites go, while `to` is the
// bullet's stored destination, used for the coins and the gold signal. All changes to the damage
// value come before `queue_damage`.
void strike(Store& store, const EntityPtr& self, const EntityPtr& target, Vec2 at, const Ref<Sprite>& sprite) {
    const Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(at);
    const EntityPtr damage = create_bullet_damage(store, arrow_hit_bounds(store, b, target), target->id, self->id);
    if (damage) {
        // The archers' global upgrades: more against a held or stunned
        // enemy, and a chance of double damage (absent: no roll is drawn).
        if (const double* f = b.extra.get("disabled_damage_factor").if_number(); f && is_disabled(store, target))
            damage->damage->value *= *f;
        // Stacks with the factor above: a value of 10 with a factor of 1.5 and a lucky roll
        // becomes 10 * 1.5 * 2 = 30.
        if (const double* chance = b.extra.get("double_damage_chance").if_number();
            chance && store_random(store).real() < *chance)
            damage->damage->value *= 2;
        queue_damage(store, damage);
        // The prediction uses the record after both multipliers, so an upgrade can turn a hit into
        // a paying kill. A target without an hp value counts as having 0 left.
        const double gold = b.extra.get("extra_gold").number_or(0);
        if (gold > 0 && predicted_kill(predict_damage(target, damage), target->health->hp.value_or(0))) {
            if (const auto coins = name_field(b.extra, "hit_fx_coins")) {
                if (const EntityPtr fx = create_effect(store, *coins, to)) queue_insert(store, fx);
            }
            emit_signal(store, "got-gold", Codec<Vec2>::get(to), gold);
        }
    }
    // The modifiers get the same damage record as the hit, not a copy; the lambda's captured
    // pointer keeps it alive. Without a damage record the modifiers are still queued, just with no
    // source damage set.
    ModOrders orders;
    orders.level = b.level;
    orders.source_id = self->id;
    if (damage) orders.prepare = [damage](Entity& m) { m.modifier->source_damage = damage; };
    (void)queue_mods(store, b.mod, target->id, orders);
    if (b.hit_fx) {
        // Mirrors for a leftward shot: from x 300 to x 200 flips, the reverse does not. A missing
        // `from` falls back to `to`, which compares equal and leaves the sprite unflipped.
        const bool mirrored = flag(b, "flip_hit_fx") && to.x < b.from.value_or(to).x;
        (void)insert_sprite(store, b.hit_fx->view(), at, mirrored);
    }
    if (const auto blood = name_field(b.extra, "hit_blood_fx")) {
        if (target->unit && target->unit->blood_color != BLOOD_NONE)
            (void)insert_blood_fx(store, *blood, *target, at, sprite ? sprite->r : 0);
    }
}

// `end` is where the arrow stopped and decides whether it is over water; the effects are placed at
// `to`. Water ends the matter with its own effect, so no decal is left there.
void leave_miss(Store& store, const EntityPtr& self, const Ref<Sprite>& sprite) {
    const Bullet& b = *self->bullet;
    const Vec2 end = pos_of(*self);
    const Vec2 to = b.to.value_or(end);
    if (over_water(store, end)) {
        if (const auto fx = name_field(b.extra, "miss_fx_water")) (void)insert_sprite(store, fx->view(), to);
        return;
    }
    const bool mirrored = b.from.value_or(end).x > end.x;
    if (const auto fx = name_field(b.extra, "miss_fx")) (void)insert_sprite(store, fx->view(), to, mirrored);
    if (!b.miss_decal || !store.services.grid) return;
    // Decals need solid ground: the destination cell must carry the land or the ice bit.
    const std::uint32_t cell = store.services.grid->cell_type(to.x, to.y).value;
    if ((cell & (TERRAIN_LAND | TERRAIN_ICE)) == 0) return;
    // `miss_decal` can be used in two ways. If a template has that name it is inserted as a
    // sprite; otherwise an arrow stuck in the ground is built from the bullet.
    if (store.services.db->find_template(b.miss_decal->view())) {
        (void)insert_sprite(store, b.miss_decal->view(), to, mirrored);
        return;
    }
    const EntityPtr decal = make_stuck_arrow(store, b, to);
    if (!decal) return;
    // The stuck arrow keeps the angle at which the flying one came down. A bullet with a rotation
    // speed is left out, because its last angle comes from spinning and not from its direction of
    // flight.
    if (const Ref<Sprite> s = first_sprite(*decal); s && !b.rotation_speed && sprite) s->r = sprite->r;
    queue_insert(store, decal);
}

// Runs for hits and misses alike; the payload can tell them apart by its `missed` field. The
// lambda captures plain values and not the bullet, so it does not depend on the bullet when it is
// called.
void release(Store& store, const EntityPtr& self, bool missed, const Ref<Sprite>& sprite) {
    const Bullet& b = *self->bullet;
    PayloadOrders orders;
    orders.copy_prototype = true;
    orders.aura_level = b.level;
    const std::optional<EntityId> target_id = b.target_id;
    const EntityId source_id = self->id;
    const std::optional<double> r =
        flag(b, "transfer_payload_r") && sprite ? std::optional<double>(sprite->r) : std::nullopt;
    orders.prepare = [target_id, source_id, missed, r](Entity& p) {
        if (target_id) p.extra.set("target_id", *target_id);
        p.extra.set("source_id", source_id);
        p.extra.set("missed", missed);
        if (r && p.render)
            for (const Ref<Sprite>& s : p.render->sprites) s->r = *r;
    };
    (void)release_payload(store, b.payload, b.to.value_or(pos_of(*self)), orders);
}

}  // namespace

// Works on a copy, so the factor does not build up on the bullet itself. Bounds of 10 to 20 with a
// factor of 1.5 become 15 to 30 on a disabled target, and 30 to 30 if it also has armour 0 and the
// flag is set.
Bullet arrow_hit_bounds(const Store& store, const Bullet& b, const EntityPtr& target) {
    Bullet out = b;
    if (!b.damage_min.is_number() || !b.damage_max.is_number()) return out;
    double lo = b.damage_min.as_number();
    double hi = b.damage_max.as_number();
    const Value& factor = b.extra.get("disabled_dmg_factor");
    if (factor.is_number() && factor.as_number() != 1 && is_disabled(store, target)) {
        lo *= factor.as_number();
        hi *= factor.as_number();
    }
    if (flag(b, "max_dmg_unarmored") && target->health && target->health->armor == 0) lo = hi;
    out.damage_min = lo;
    out.damage_max = hi;
    return out;
}

// The rise takes sqrt(2 * height / -g) and the fall the same, hence the factor 2. Height 50 under
// g = -100 gives 2 * sqrt(1) = 2 seconds. This holds for a launch and a landing at the same level.
double fixed_height_flight_time(double height, double g) {
    if (height <= 0 || g >= 0) return 0;
    return 2 * std::sqrt(2 * height / -g);
}

// At 45 degrees the range is v * v / -g and the time is sqrt(2) * v / -g; eliminating v leaves
// this formula. Distance 200 under g = -100 gives sqrt(4) = 2 seconds.
double flight_time_45(double distance, double g) {
    if (distance <= 0 || g >= 0) return 0;
    return std::sqrt(2 * distance / -g);
}

// The flight time has to be on the bullet before `arrow_insert` starts the arrow. A missing
// `fixed_height` reads as 0 and gives a flight time of 0.
bool arrow_fixed_height_insert(const EntityPtr& self, Store& store, MainScript& script) {
    Bullet& b = *self->bullet;
    b.flight_time = fixed_height_flight_time(b.extra.get("fixed_height").number_or(0), b.g);
    return arrow_insert(self, store, script);
}

bool arrow_45_degrees_insert(const EntityPtr& self, Store& store, MainScript& script) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    double t = flight_time_45(distance(from, b.to.value_or(from)), b.g);
    const Value& variance = b.extra.get("flight_time_variance");
    // The variance can only lengthen the flight. It is cut to a whole number before the draw, so
    // 2.9 counts as 2, and without it no random number is used up.
    if (variance.is_number() && variance.as_number() > 0)
        t += fts(static_cast<double>(store_random(store).integer(0, static_cast<std::int64_t>(variance.as_number()))));
    b.flight_time = t;
    return arrow_insert(self, store, script);
}

// `self` is taken by value so that the coroutine owns the entity across its suspensions; `store`
// is a reference and must outlive it.
Task<> arrow_zq6_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Bullet> b = self->bullet;
    const Ref<Sprite> sprite = first_sprite(*self);
    // The trail is ours: its handle is kept on purpose, even while it is still queued.
    const EntityPtr trail = create_trail(store, self);
    const ArcFlight flight = arc_flight_of(store, *self);
    // Both tests against this are strict, so with the default of 0 the arrow neither stops early
    // nor hits.
    const double hit_distance = b->extra.get("hit_distance").number_or(0);
    // Looked up once: the early-hit test follows the target the arrow was shot at.
    const EntityPtr aimed_at = find_entity(store, b->target_id);
    EntityHint aimed_at_slot;  // the world's slot of it, read first each tick

    while (arc_flight_continues(store, flight)) {
        co_await next_tick();
        const Vec2 p = arc_flight_step(store, self, flight, sprite, trail);
        const double t = store.tick_ts - flight.ts;
        // Looks one tick ahead so that the arrow stops just above the target instead of below it.
        // At y 52 with 47 next and a hit height of 50, it stops at 52 if its x is within
        // `hit_distance` of the destination. If the target has left the world, the arrow flies its
        // whole arc.
        const double next_y = position_in_parabola(t + store.tick_length, flight.from, b->speed, b->g).y;
        if (next_y < p.y && aimed_at && aimed_at_slot.holds(store.entities, aimed_at->id)) {
            const double floor_y = aimed_at->pos->y + hit_offset_of(*aimed_at).y;
            if (next_y < floor_y && std::abs(p.x - flight.to.x) < hit_distance) break;
        }
    }

    // Looked up afresh, because the target may have died or gone during the flight.
    const EntityPtr target = find_entity(store, b->target_id);
    bool hit = false;
    Vec2 at;
    if (target && target->health && !target->health->dead) {
        at = aim_point(*target, b->ignore_hit_offset);
        // The rolls are made only when the tests before them pass.
        hit = distance(pos_of(*self), at) < hit_distance && !unit_dodges(store, target, true, {}, self);
        const Value& chance = b->extra.get("hit_chance");
        if (hit && chance.is_number()) hit = store_random(store).real() < chance.as_number();
        if (target->dodge && target->dodge->active && target->dodge->show_pop) show_dodge_pop(store, target);
    }
    if (hit) {
        strike(store, self, target, at, sprite);
    }
    if (self->sound_events) play_sound_event(store, *self, "hit");
    if (!hit) leave_miss(store, self, sprite);
    release(store, self, !hit, sprite);

    // The arrow stays in the world until its trail has finished, so the removal must come after
    // this wait.
    Task<> winding_down = y_wind_down_trail(store, trail, sprite, flight.extend_cutoff);
    co_await std::move(winding_down);
    queue_remove(store, self);
}

void register_game_arrow_behaviours(EntityDb& db) {
    db.scripts().add({
        {"arrow_ZQ6", {.update = &arrow_zq6_update}},
        {"arrow_ZQ6_fixed_height", {.insert = &arrow_fixed_height_insert}},
        {"arrow_ZQ6_45_degrees", {.insert = &arrow_45_degrees_insert}},
    });
}

}  // namespace zq::game
