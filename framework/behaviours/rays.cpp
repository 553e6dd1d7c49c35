/*
 * Runs two kinds of beam as coroutines that advance one step per tick. Each keeps an end point,
 * stretches its first sprite to it, waits for the hit time, strikes, and then stays visible until
 * it queues its own removal. A refresh step moves the end point with the target and drops a target
 * that has got too far away. After a drop the end point keeps its last value, so the beam still
 * has somewhere to strike.
 */
#include "framework/behaviours/rays.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {

namespace {

// Angle and length of a beam from its position to `e`.
void stretch(const EntityPtr& self, Vec2 e) {
    Sprite& s = sprite_at(self, 1);
    const Vec2 d = e - pos_of(*self);
    s.r = angle(d);
    const double width = self->extra.get("image_width").number_or(1);
    Vec2 scale = s.scale.value_or(Vec2{1, 1});
    // An image 100 wide drawn over 150 units gets a scale of 1.5. A width of zero or less gives 1,
    // which avoids the division; the y scale is left as it was.
    scale.x = width > 0 ? length(d) / width : 1;
    s.scale = scale;
}

// The strike of both beams: the payload and the impact effect.
void ray_payload(Store& store, const EntityPtr& self, const EntityPtr& target, Vec2 e) {
    const Bullet& b = *self->bullet;
    PayloadOrders orders;
    orders.aura_level = b.level;
    // An aura stands on the target and belongs to the beam.
    orders.prepare = [&self, &target](Entity& p) {
        if (!p.aura) return;
        p.aura->source_id = self->id;
        if (target) {
            const Vec2 at = pos_of(*target);
            p.pos->x = at.x;
            p.pos->y = at.y;
        }
    };
    (void)release_payload(store, b.hit_payload, e, orders);
    if (b.hit_fx) {
        // The effect goes to the target's feet when the bullet ignores the hit offset and the
        // target is on the ground; otherwise it goes to the end point.
        const bool feet = b.hit_fx_ignore_hit_offset && target && !is_flying(*target);
        (void)insert_sprite(store, b.hit_fx->view(), feet ? pos_of(*target) : e);
    }
}

// Whole-number damage in [min, max] of an enemy beam, with no factor.
void enemy_ray_damage(Store& store, const EntityPtr& self, const EntityPtr& victim) {
    const Bullet& b = *self->bullet;
    // The record comes first: without one nothing is drawn.
    EntityPtr d = bullet_damage_record(store, b, victim->id, self->id, 0, false);
    if (!d) return;
    // Rounding inwards keeps the roll within the limits: 10.2 to 12.8 draws 11 or 12. If no whole
    // number fits, as in 10.2 to 10.8, the upper bound is raised to the lower and the value is 11.
    const auto lo = static_cast<std::int64_t>(std::ceil(b.damage_min.number_or(0)));
    const auto hi = std::max(lo, static_cast<std::int64_t>(std::floor(b.damage_max.number_or(0))));
    d->damage->value = static_cast<double>(store_random(store).integer(lo, hi));
    queue_damage(store, d);
}

}  // namespace

// A target that is missing from the start does not stop this beam: it still runs its course and
// releases its payload at the end point, but deals no damage.
Task<> ray_simple_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    const bool tracking = self->extra.get("track_target").truthy();
    Vec2 e = b.to.value_or(pos_of(*self));
    if (!b.ignore_hit_offset && tracking && target && target->motion) b.to = hit_point(*target);
    // From here on `to` is the reference point of the tolerance test.
    const Vec2 reference = b.to.value_or(e);
    // The tolerance is measured from the fixed reference point, so small steps add up. With a
    // tolerance of 20, a target walking 5 a tick along x is lost at 25, and the end point stays at
    // the last place within reach.
    auto refresh = [&] {
        if (tracking && target && target->motion) {
            const Vec2 point = aim_point(*target, b.ignore_hit_offset);
            if (track_gap(point, reference) > b.max_track_distance) {
                behaviour_log(store).paranoid("(%s) ray_simple target (%s) out of max_track_distance", self->id, target->id);
                target = {};
            } else {
                e = hit_point(*target);
            }
        }
        stretch(self, e);
    };
    Sprite& s = sprite_at(self, 1);
    if (!s.scale) s.scale = Vec2{1, 1};
    const double start = now(store);
    // Starts the animation clock at the beam's first tick, the same moment from which the hit time
    // is counted.
    s.ts = start;
    refresh();
    const double hit_time = b.extra.get("hit_time").number_or(0);
    // A hit time of zero skips the loop, and the beam strikes in its first tick.
    while (!time_reached(now(store) - start, hit_time)) {
        co_await next_tick();
        // A target that starts to ban ranged attacks is dropped during the wait. Death is not
        // tested here, so a dead target is still struck.
        if ((target && bans_ranged(*target))) target = {};
        if (tracking) refresh();
    }
    // The damage type guards the damage record alone; modifiers and payload are still delivered
    // when it is none.
    if (target && b.damage_type != DAMAGE_NONE) {
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
    }
    if (target && b.target_id) {
        ModOrders orders;
        orders.level = b.level;
        (void)queue_mods(store, b.mod, *b.target_id, orders);
        (void)queue_mods(store, b.extra.get("mods"), *b.target_id, orders);
    }
    // Runs without a target too, so a beam that lost its target still shows its impact.
    ray_payload(store, self, target, e);
    const Value& duration = self->extra.get("ray_duration");
    if (const double* d = duration.if_number()) {
        // The duration counts from the start of the beam, not from the strike: with a hit at 0.1 s
        // and a duration of 0.5 s, 0.4 s remain. A lost or dead target ends it early.
        while (!time_reached(now(store) - start, *d) && target && !is_dead(*target)) {
            if (tracking) refresh();
            co_await next_tick();
        }
    } else {
        // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
        Task<> shown = y_animation_wait(store, self, 1);
        co_await std::move(shown);
    }
    queue_remove(store, self);
}

Task<> ray_enemy_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    // Unlike the simple beam, this one leaves at once when its target cannot be found, before any
    // strike or effect.
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    Vec2 e = b.to.value_or(pos_of(*target));
    Sprite& s = sprite_at(self, 1);
    s.scale = Vec2{1, 1};
    // The reference point is the end point of the previous tick: only a
    // jump beyond the tolerance within one tick loses the target.
    auto refresh = [&] {
        // The gap is tested before the end point moves, so steady walking never adds up: 5 a tick
        // stays within a tolerance of 20 however far the target goes.
        if (target) {
            const Vec2 o = target->unit && !b.ignore_hit_offset ? target->unit->hit_offset : Vec2{};
            const Vec2 at = pos_of(*target);
            if (track_gap(at + o, e) > b.max_track_distance) {
                behaviour_log(store).paranoid("ray_enemy: distance from %s,%s to target %s,%s exceeds max_track_distance: %s",
                                       e.x, e.y, at.x, at.y, b.max_track_distance);
                b.target_id.reset();
                target = {};
            }
        }
        if (target && target->motion) {
            e = aim_point(*target, b.ignore_hit_offset);
        }
        stretch(self, e);
    };
    const double start = now(store);
    const double hit_time = b.extra.get("hit_time").number_or(0);
    while (!time_reached(now(store) - start, hit_time)) {
        // Dropping the target before the refresh leaves the end point where it was on the previous
        // tick.
        if ((target && bans_ranged(*target))) target = {};
        refresh();
        co_await next_tick();
    }
    std::vector<EntityPtr> victims;
    if (b.damage_radius > 0) {
        // An area strike searches around the end point and needs no target, so it still hurts
        // soldiers after the target was dropped.
        victims = find_soldiers_in_range(store, store.entities, e, 0, b.damage_radius, b.vis_flags, b.vis_bans);
    } else if (target) {
        victims.push_back(target);
    }
    if (b.damage_type != DAMAGE_NONE) {
        for (const EntityPtr& victim : victims) enemy_ray_damage(store, self, victim);
    }
    // Modifiers go to the aimed target alone, not to the other victims of an area strike.
    if (target) (void)queue_mods(store, b.mod, target->id);
    if (b.hit_fx) (void)insert_sprite(store, b.hit_fx->view(), b.to.value_or(e));
    // The beam keeps following its target after the strike, until the animation is over.
    while (!animation_finished(store, self, 1)) {
        refresh();
        co_await next_tick();
    }
    queue_remove(store, self);
}

void register_ray_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["ray_simple"].update = &ray_simple_update;
    s["ray_enemy"].update = &ray_enemy_update;
}

}  // namespace zq
