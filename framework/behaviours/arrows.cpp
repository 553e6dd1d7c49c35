/*
 * Flies an arrow along a parabola to its aim point, decides there between hit and miss, releases
 * the payload and waits for the trail to fade before the arrow is removed. `arrow_insert` must run
 * first: it settles start, aim and launch in the `Bullet`, from which `arrow_update` takes an
 * `ArcFlight` snapshot. Later changes to the bullet's end points or flight time therefore do not
 * bend a flight under way, while speed, gravity and spin are read again at each step. The target
 * is looked up by id once more on arrival, as it may have moved, died or gone.
 */
#include "framework/behaviours/arrows.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "framework/behaviours/bombs.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/vec2_bounds.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

// The lead's random error stays within this many world units.
constexpr double k_prediction_error = 10;
// A stuck arrow points down, spread by this fraction of a right angle either way.
constexpr double k_decal_spread = 0.35;
constexpr double k_decal_fade_time = 2.1;  // seconds until the stuck arrow is gone
constexpr std::string_view k_decal_template = "decal_tween";

// distance() < r, as hypot answers it; mid-flight both ends lie far beyond
// the radius, and the squares say so without a hypot.
bool within(Vec2 d, double r) { return !surely_longer(d, r) && length(d) < r; }

// Lead on the target's velocity over the flight; no error on a component
// the target does not move along.
Vec2 lead(Store& store, const Bullet& b, const Entity& target, Vec2 to, double flight_time) {
    // A target without motion counts as standing still and gets `to` back unchanged. At speed (40,
    // 0) and 0.5 s of flight, x moves by 20 plus an error of up to 10 and y stays. Still
    // components draw no random number, so changing these tests also shifts later draws from the
    // store's generator.
    const Vec2 v = target.motion ? target.motion->speed : Vec2{0, 0};
    double ex = 0;
    double ey = 0;
    if (b.prediction_error) {
        if (v.x != 0) ex = frandom(store, 0, k_prediction_error);
        if (v.y != 0) ey = frandom(store, 0, -k_prediction_error);  // in (-10, 0]
    }
    return {to.x + v.x * flight_time + ex, to.y + v.y * flight_time + ey};
}

// Damage is queued before the modifiers. If no record was created, the modifiers and effects still
// go out, just without a `source_damage`.
void hit_target(Store& store, const EntityPtr& self, const EntityPtr& target, Vec2 hit_point,
                const Ref<Sprite>& sprite) {
    const Bullet& b = *self->bullet;
    const EntityPtr damage = create_bullet_damage(store, b, target->id, self->id);
    if (damage) queue_damage(store, damage);
    ModOrders orders;
    orders.level = b.level;
    orders.source_id = self->id;
    orders.modifiers_only = false;
    // The modifier reads the hit's damage from the record itself.
    if (damage) {
        orders.prepare = [damage](Entity& mod) {
            if (mod.modifier) mod.modifier->source_damage = damage;
        };
    }
    (void)queue_mods(store, b.mod, target->id, orders);
    if (b.hit_fx) (void)insert_sprite(store, b.hit_fx->view(), hit_point);
    if (const std::optional<Name> blood = name_field(b.extra, "hit_blood_fx")) {
        // A target without a unit component counts as bleeding.
        const bool bleeds = !target->unit || target->unit->blood_color != BLOOD_NONE;
        if (bleeds) (void)insert_blood_fx(store, *blood, *target, hit_point, sprite ? sprite->r : 0);
    }
}

void leave_stuck_arrow(Store& store, const Bullet& b, Vec2 to) {
    const EntityPtr decal = make_stuck_arrow(store, b, to);
    if (!decal) return;
    // A spinning arrow keeps the decal's own angle and draws no random number. Otherwise, with `u`
    // between 0 and 1, the factor runs from 1.175 to 0.825, so the tilt stays within 15.75 degrees
    // of straight down.
    if (const Ref<Sprite> s = first_sprite(*decal); s && !b.rotation_speed) {
        const double u = store_random(store).real();
        s->r = -std::numbers::pi / 2 * (1 + (0.5 - u) * k_decal_spread);
    }
    queue_insert(store, decal);
}

void miss(Store& store, const EntityPtr& self, Vec2 to) {
    const Bullet& b = *self->bullet;
    const Vec2 at = pos_of(*self);
    // The ground is tested where the arrow really is, while effects and decal go to the aim point.
    // Over water the function returns even if no water effect is named, so neither `miss_fx` nor a
    // stuck arrow appears there.
    if (over_water(store, at)) {
        if (const auto fx = name_field(b.extra, "miss_fx_water")) (void)insert_sprite(store, fx->view(), to);
        return;
    }
    if (const auto fx = name_field(b.extra, "miss_fx")) (void)insert_sprite(store, fx->view(), to);
    if (b.miss_decal) leave_stuck_arrow(store, b, to);
}

void deliver_payload(Store& store, const EntityPtr& self, Vec2 to) {
    const Bullet& b = *self->bullet;
    PayloadOrders orders;
    // A prototype is copied, so a second shot from the same template gets its own.
    orders.copy_prototype = true;
    orders.aura_level = b.level;
    // Ids are captured by value, so `prepare` does not depend on the bullet still existing when it
    // runs. Without a target the payload's `target_id` is left alone.
    const std::optional<EntityId> target_id = b.target_id;
    const EntityId source_id = self->id;
    orders.prepare = [target_id, source_id](Entity& p) {
        if (target_id) p.extra.set("target_id", *target_id);
        p.extra.set("source_id", source_id);
    };
    (void)release_payload(store, b.payload, to, orders);
}

}  // namespace

// Returns the decal without queuing it: the caller may still turn it and must insert it. Null
// means that the bullet names no decal or that the template gave no entity.
EntityPtr make_stuck_arrow(Store& store, const Bullet& b, Vec2 to) {
    if (!b.miss_decal) return nullptr;
    const EntityPtr decal = store.services.db->create_entity(k_decal_template);
    if (!decal) return nullptr;
    place(decal, to);
    if (decal->tween) {
        // The first property is added if the template has none, then its keys are replaced: 255 at
        // 0 s, 0 at 2.1 s. Any further properties keep their own keys.
        if (decal->tween->props.empty()) decal->tween->props.push_back(Ref<TweenProp>::make());
        decal->tween->props.front()->keys = {Value(Table::make({0.0, 255.0})),
                                             Value(Table::make({k_decal_fade_time, 0.0}))};
    }
    if (const Ref<Sprite> s = first_sprite(*decal)) {
        s->name = *b.miss_decal;
        s->animated = false;
        s->z = Z_DECALS;
        s->ts = store.tick_ts;
        if (b.rotation_speed) s->flip_x = *b.rotation_speed > 0;
        Vec2 anchor;
        std::string ignored;
        if (Codec<Vec2>::set(anchor, b.extra.get("miss_decal_anchor"), ignored)) s->anchor = anchor;
    }
    return decal;
}

// Missing fields fall back to a flight that goes nowhere: the end becomes the start and the flight
// time 0. Snapping and flipping while spinning are left at their defaults for the caller to
// choose.
ArcFlight arc_flight_of(const Store& store, const Entity& self) {
    const Bullet& b = *self.bullet;
    ArcFlight f;
    f.from = b.from.value_or(pos_of(self));
    f.to = b.to.value_or(f.from);
    f.ts = b.ts.value_or(store.tick_ts);
    f.flight_time = b.flight_time.value_or(0);
    f.extend_cutoff = b.extra.get("extend_particles_cutoff").truthy();
    return f;
}

// Asks about the coming tick, not the present one: 0.5 s into a flight with ticks of 1/30 s it
// tests 0.533 s. The caller awaits a tick before stepping, so a test on the present time would let
// the arrow overshoot.
bool arc_flight_continues(const Store& store, const ArcFlight& f) {
    return !time_passed(store.tick_ts - f.ts + store.tick_length, f.flight_time);
}

Vec2 arc_flight_step(Store& store, const EntityPtr& self, const ArcFlight& f, const Ref<Sprite>& sprite,
                     const EntityPtr& trail) {
    const Bullet& b = *self->bullet;
    // Read before the position is overwritten, since the heading below is the angle of this tick's
    // displacement.
    const Vec2 last = pos_of(*self);
    const double t = store.tick_ts - f.ts;
    // On arrival the aim point itself is used, so rounding in the parabola cannot shift the arrow
    // just before the hit distance is measured.
    const Vec2 p = f.snap_to_end && std::abs(t - f.flight_time) < k_clock_slack
                       ? f.to
                       : position_in_parabola(t, f.from, b.speed, b.g);
    self->pos->x = p.x;
    self->pos->y = p.y;
    if (!sprite) return p;
    if (b.rotation_speed) {
        sprite->r += *b.rotation_speed * store.tick_length;
        if (f.flip_while_spinning && b.asymmetrical && std::abs(sprite->r) > std::numbers::pi / 2)
            sprite->flip_y = true;
    } else {
        sprite->r = angle(p - last);
        if (b.asymmetrical && std::abs(sprite->r) > std::numbers::pi / 2) sprite->flip_y = true;
    }
    set_trail_emission(trail, std::nullopt, sprite->r);
    if (b.hide_radius) {
        const bool near_start = within(f.from - p, *b.hide_radius);
        const bool near_end = within(f.to - p, *b.hide_radius);
        sprite->hidden = near_start || near_end;
        // With `extend_cutoff` the trail goes on emitting near the end although the sprite is
        // hidden; near the start it stays off in either case.
        set_trail_emission(trail, !sprite->hidden || (f.extend_cutoff && !near_start));
    }
    return p;
}

// Keeps the caller waiting until the last particles can have faded. With `extend_cutoff` emission
// is forced on for one more tick first. The arrow is still in the world during the wait, so its
// sprite is hidden. A missing trail, or one no longer emitting, skips the wait.
Task<> y_wind_down_trail(Store& store, EntityPtr trail, Ref<Sprite> sprite, bool extend_cutoff) {
    if (!trail) co_return;
    if (extend_cutoff) {
        set_trail_emission(trail, true);
        co_await next_tick();
    }
    if (trail->particle_system && trail->particle_system->emit) {
        if (sprite) sprite->hidden = true;
        set_trail_emission(trail, false);
        // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
        Task<bool> fading = y_wait(store, trail->particle_system->particle_lifetime[1]);
        const bool ignored = co_await std::move(fading);
        (void)ignored;
    }
}

bool arrow_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    const EntityPtr target = find_entity(store, b.target_id);
    if (!target) return false;
    if (!b.from) b.from = pos_of(*self);
    // A shooter that gave no aim point aims at the target.
    if (!b.to || b.extra.get("reset_to_target_pos").truthy()) b.to = aim_point(*target, b.ignore_hit_offset);
    const double flight_time = b.flight_time.value_or(0);
    // Has to follow the choice of the aim point, which it shifts, and precede `launch_bullet`,
    // which must see the final one.
    if (b.predict_target_pos) b.to = lead(store, b, *target, *b.to, flight_time);
    launch_bullet(store, b, flight_time);

    const Ref<Sprite> sprite = first_sprite(*self);
    if (b.rotation_speed) {
        // With a spin of 10, a shot to the right gets -10; a shot to the left keeps +10 and has
        // its sprite mirrored.
        if (b.to->x > self->pos->x) b.rotation_speed = -*b.rotation_speed;
        if (sprite && *b.rotation_speed > 0) sprite->flip_x = !sprite->flip_x;
    }
    // The arrow starts inside its hide radius, so it must be hidden before the first step gets to
    // decide.
    if (b.hide_radius && sprite) sprite->hidden = true;
    return true;
}

Task<> arrow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Bullet> bullet = self->bullet;
    const Ref<Sprite> sprite = first_sprite(*self);
    // The trail is ours: its handle is kept on purpose, even while it is still queued.
    const EntityPtr trail = create_trail(store, self);
    ArcFlight flight = arc_flight_of(store, *self);
    flight.snap_to_end = true;
    flight.flip_while_spinning = true;
    const Vec2 to = flight.to;

    while (arc_flight_continues(store, flight)) {
        co_await next_tick();
        (void)arc_flight_step(store, self, flight, sprite, trail);
    }

    const EntityPtr target = find_entity(store, bullet->target_id);
    bool hit = false;
    Vec2 hit_point;
    if (target && target->health && !target->health->dead) {
        // Measured from where the target is now, not from the old aim point, so a target that has
        // walked off is missed. Without `hit_distance` the limit is 0, and since no distance is
        // below 0 the arrow misses.
        hit_point = aim_point(*target, bullet->ignore_hit_offset);
        // The rolls are made only when the tests before them pass.
        hit = distance(pos_of(*self), hit_point) < bullet->extra.get("hit_distance").number_or(0);
        if (hit && unit_dodges(store, target, true, {}, self)) hit = false;
        // Anything but a number means no roll at all; 0.7 hits when the draw is below 0.7.
        const Value& chance = bullet->extra.get("hit_chance");
        if (hit && chance.is_number() && !(store_random(store).real() < chance.as_number())) hit = false;
    }
    if (hit) {
        hit_target(store, self, target, hit_point, sprite);
    } else {
        miss(store, self, to);
    }
    // Released after a hit and a miss alike, at the aim point rather than at the target.
    deliver_payload(store, self, to);

    Task<> winding_down = y_wind_down_trail(store, trail, sprite, flight.extend_cutoff);
    co_await std::move(winding_down);
    queue_remove(store, self);
}

void register_arrow_behaviours(EntityDb& db) {
    BehaviourRecord& arrow = db.scripts()["arrow"];
    arrow.insert = &arrow_insert;
    arrow.update = &arrow_update;
}

}  // namespace zq
