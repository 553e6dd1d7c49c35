/*
 * Drives homing bolts that speed up toward a moving target, with one coroutine shared by two
 * registered scripts. Insertion reuses the framework's check and starts the idle animation; the
 * update flies, waits in place if a stored bolt has no target yet, then lands, queues its damage
 * and modifiers and finally its own removal. The form flags switch speed stepping, hit sound and
 * payload without splitting that path. `bullet->to` links the stages: it moves with the target in
 * flight and marks where the bolt, its effect and its payload end up.
 */
#include "game/heroes/game_bolt.hpp"

#include <cmath>
#include <optional>

#include "framework/behaviours/bolts.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

bool game_bolt_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!bolt_insert(self, store, script)) return false;
    if (Ref<Sprite> s = first_sprite(*self)) animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    return true;
}

namespace {

// The growths due at this tick: one per 1/FPS of flight begun, so that the
// speed follows the same steps at every tick length (the first at the
// flight's first tick).
int growths_due(double flown, double tick_length, int done) {
    // The half tick keeps rounding errors in `flown` from shifting a step to a neighbouring tick.
    // With FPS at 30 and ticks of 1/60 s, flown 0 gives floor(0.25) + 1 = 1 growth, 1/60 gives
    // floor(0.75) + 1 - 1 = 0, and 2/60 gives floor(1.25) + 1 - 1 = 1.
    return static_cast<int>(std::floor((flown + tick_length / 2) * FPS)) + 1 - done;
}

// What a hit or a miss leaves beyond the damage and the modifiers: the hit
// sound, and the payload told whether the bolt hit, with the bolt's level.
void release_bolt_payload(Store& store, const EntityPtr& self, bool hit) {
    const Bullet& b = *self->bullet;
    if (!b.payload) return;
    PayloadOrders orders;
    orders.aura_level = b.level;
    // A copy of the pointer for the lambda to hold, so that it does not depend on the caller's
    // reference.
    const EntityPtr bolt = self;
    orders.prepare = [bolt, hit](Entity& p) {
        const Bullet& bb = *bolt->bullet;
        if (bb.target_id) p.extra.set("target_id", static_cast<double>(*bb.target_id));
        p.extra.set("source_id", static_cast<double>(bolt->id));
        p.extra.set("missed", !hit);
        const Table* bounces = bolt->extra.get("ricochet_max_bounces").if_table();
        // Replaces the payload's bounces only if it already has a numeric `max_bounces` and the
        // bolt's level is above 0 with a number listed for it. A list of 2, 3, 4 at level 2 gives
        // 3; otherwise the payload keeps its own value.
        if (bounces && bb.level > 0 && p.extra.get("max_bounces").is_number()) {
            const Value& n = bounces->get(Key(bb.level));
            if (n.is_number()) p.extra.set("max_bounces", n);
        }
    };
    (void)release_payload(store, b.payload, b.to.value_or(pos_of(*self)), orders);
}

}  // namespace

Task<> y_game_bolt(EntityPtr self, Store& store, GameBoltForm form) {
    Bullet& b = *self->bullet;
    // The flight and the landing dereference `to`, so a bolt without one is aimed at its own
    // position.
    if (!b.to) b.to = pos_of(*self);
    const double min_speed = b.min_speed.value_or(0);
    const double max_speed = b.max_speed.value_or(min_speed);
    const double factor = b.acceleration_factor.value_or(0);
    if (!flies_or_leaves(store, self, min_speed)) co_return;
    const EntityPtr trail = create_trail(store, self);
    if (const std::optional<Name> in = name_field(b.extra, "in_anim"); in && first_sprite(*self))
        co_await y_animation_play(store, self, *in, std::nullopt, store.tick_ts, 1, 1);
    const bool stored = b.extra.get("store").truthy();
    double m = min_speed;
    // Taken after the opening animation, so that its length does not count as flight when growths
    // are worked out.
    double flight_start = store.tick_ts;
    int growths = 0;
    EntityPtr target;
    bool given_up = false;
    // Set when a waiting bolt is given a target. Its old `to` has nothing to do with that target,
    // so the jump and ban checks are held off until the first re-aim.
    bool fresh = false;
    for (;;) {
        play_sound_event(store, *self, "travel");
        if (Ref<Sprite> s = first_sprite(*self)) {
            s->z = Z_BULLETS;
            s->sort_y_offset.reset();
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, s->loop, 1);
        }
        set_trail_emission(trail, true, std::nullopt);
        while (distance(pos_of(*self), *b.to) > m * store.tick_length) {
            co_await next_tick();
            if (!given_up) target = find_entity(store, b.target_id);
            if (target && !fresh &&
                (track_gap(aim_point(*target, b.ignore_hit_offset), *b.to) > b.max_track_distance ||
                 bans_ranged(*target))) {
                // The gap tested is the target's move since the last aim, not its distance from
                // the bolt. `target_id` stays set, so even a stored bolt leaves the outer loop on
                // arrival and lands as a miss.
                given_up = true;
                target.reset();
            }
            // A dead target is not followed: `to` stays at the last aim taken while it lived.
            if (target && !is_dead(*target)) {
                b.to = aim_point(*target, b.ignore_hit_offset);
                fresh = false;
            }
            if (form.steps_per_frame) {
                // Takes off the tick just waited for, so the first moving tick counts as 0 flown
                // and gets its first growth at once.
                for (int n = growths_due(store.tick_ts - store.tick_length - flight_start, store.tick_length, growths);
                     n > 0; --n, ++growths)
                    m = accelerated_speed(m, factor, min_speed, max_speed);
            } else {
                m = accelerated_speed(m, factor, min_speed, max_speed);
            }
            // Worked out anew from the updated `to` on each tick, which is what bends the path
            // after a moving target.
            const Vec2 v = normalize(*b.to - pos_of(*self)) * m;
            b.speed = v;
            self->pos->x += v.x * store.tick_length;
            self->pos->y += v.y * store.tick_length;
            if (Ref<Sprite> s = first_sprite(*self)) {
                if (!b.ignore_rotation) s->r = angle(*b.to - pos_of(*self));
                set_trail_emission(trail, std::nullopt, s->r);
            }
        }
        if (!stored || b.target_id) break;
        while (!b.target_id) co_await next_tick();
        // Waiting is not flight, so speed, start time and growth count all begin again.
        m = min_speed;
        flight_start = store.tick_ts;
        growths = 0;
        fresh = true;
    }
    // The loop stops up to one step short; this closes the gap.
    self->pos->x = b.to->x;
    self->pos->y = b.to->y;
    const bool struck = target && !is_dead(*target);
    if (struck) {
        EntityPtr hit = create_bullet_damage(store, b, target->id, self->id);
        if (form.hit_sound) queue_sounds(store, self->extra.get("sound_hit"));
        if (hit) queue_damage(store, hit);
        const Value& mods = b.extra.get("mods");
        ModOrders orders;
        orders.level = b.level;
        orders.source_id = self->id;
        // Keeps the damage record alive for the modifiers, which are prepared after that record
        // has been queued.
        orders.prepare = [hit](Entity& mod) {
            if (mod.modifier) mod.modifier->source_damage = HitRecord(hit);
        };
        queue_mods(store, mods.is_nil() ? b.mod : mods, target->id, orders);
    }
    if (form.payload) release_bolt_payload(store, self, struck);
    if (b.hit_fx) {
        if (EntityPtr fx = create_effect(store, *b.hit_fx, *b.to)) {
            if (Ref<Sprite> fs = first_sprite(*fx)) {
                fs->ts = store.tick_ts;
                if (Ref<Sprite> own = first_sprite(*self)) fs->r = own->r;
            }
            queue_insert(store, fx);
        }
    }
    queue_remove(store, self);
}

Task<> game_bolt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Not a coroutine itself: it hands back the shared routine's task, with each flag at its
    // default of false.
    return y_game_bolt(std::move(self), store, GameBoltForm{});
}

namespace {

Task<> black_knight_bolt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    return y_game_bolt(std::move(self), store, GameBoltForm{.steps_per_frame = true, .hit_sound = true, .payload = true});
}

}  // namespace

void register_game_bolt_behaviours(EntityDb& db) {
    BehaviourRecord& r = db.scripts()["bolt_ZQ6"];
    r.insert = &game_bolt_insert;
    r.update = &game_bolt_update;
    BehaviourRecord& k = db.scripts()["bullet_soldier_black_knight_stage_19"];
    k.insert = &game_bolt_insert;
    k.update = &black_knight_bolt_update;
}

}  // namespace zq::game
