/*
 * A bolt's flight runs as a coroutine with one movement step per tick: first a push along a
 * direction fixed at launch, then steering towards an aim point. The insert step comes before it,
 * since it may derive the impulse that the flight reads. Both phases share the velocity in
 * force_motion, and b->to carries the aim, so a bolt whose target is lost still flies to the last
 * point stored there. Arrival leads to the damage, then the marks, then the wait for the trail,
 * and the removal is queued last.
 */
#include "game/projectiles/wizard_bolts.hpp"

#include <cmath>
#include <utility>

#include "framework/behaviours/arrows.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/entity/entity_hint.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/world/paths.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// The launch direction leads the target by five frames of its walk.
constexpr double k_launch_lead_frames = 5;

// A target the bolt may follow: alive and not out of reach of ranged attacks.
bool trackable(const EntityPtr& t) {
    return t && t->health && !t->health->dead && !bans_ranged(*t);
}

// Uses the predicted position when there is one, else the target's current position, and without a
// target the bullet's stored destination.
Vec2 launch_direction(const Store& store, const EntityPtr& self, const EntityPtr& target) {
    const Bullet& b = *self->bullet;
    Vec2 aim = b.to.value_or(pos_of(*self));
    if (target) {
        aim = pos_of(*target);
        if (store.services.path_db)
            if (const auto p = store.services.path_db->predict_enemy_pos(*target, fts(k_launch_lead_frames))) aim = *p;
    }
    return normalize(aim - pos_of(*self));
}

void strike(Store& store, const EntityPtr& self, const EntityPtr& target) {
    Bullet& b = *self->bullet;
    // A target banned from ranged attacks at arrival counts as lost, as it does
    // at insertion and while tracking.
    if (trackable(target)) {
        // The roll must come before the damage is created from b. The magic armor reduction
        // survives only a roll at or below the chance: with 0.3, a roll of 0.2 keeps it and 0.5
        // clears it.
        if (store_random(store).real() > b.extra.get("chance_to_ignore_mr").number_or(0)) b.reduce_magic_armor = 0;
        if (const EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
        ModOrders orders;
        orders.level = b.level;
        (void)queue_mods(store, b.mod, target->id, orders);
        // A direct hit ends here, so damage_radius adds no splash to it, and the modifiers go to
        // the direct target alone.
        return;
    }
    if (b.damage_radius <= 0) return;
    // The circle is centred on the bolt's own position after its final move, which may differ
    // slightly from b.to.
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), 0, b.damage_radius,
                                                    b.vis_flags, b.vis_bans))
        if (const EntityPtr d = create_bullet_damage(store, b, e->id, self->id)) queue_damage(store, d);
}

void leave_marks(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(pos_of(*self));
    // The entity stays in the world while its trail fades, so the sprite has to vanish now.
    if (const Ref<Sprite> s = first_sprite(*self)) s->hidden = true;
    if (b.hit_fx)
        if (const EntityPtr fx = create_effect(store, *b.hit_fx, to)) queue_insert(store, fx);
    if (b.hit_decal)
        if (const EntityPtr decal = create_effect(store, *b.hit_decal, to)) queue_insert(store, decal);
    queue_sound(store, name_field(self->extra, "hit_sfx"));
}

}  // namespace

bool steer_towards(ForceMotion& fm, Vec2& pos, Vec2 dest, double dt) {
    const double max_v = fm.max_v.value_or(0);
    const double max_a = fm.max_a.value_or(0);
    const Vec2 d = dest - pos;
    const double dist = length(d);
    Vec2 steer = normalize(d) * max_v - fm.v;
    // Within four full-speed steps the correction is stretched or cut to max_a, whatever its size.
    // With max_v 600 and dt 0.05 a step is 30, so this starts at 120 from the destination, and
    // arrival is reported at 30.
    if (dist <= 4 * max_v * dt) steer = normalize(steer) * max_a;
    fm.a = fm.a + limit(steer * fm.a_step, max_a);
    fm.v = limit(fm.v + fm.a * dt, max_v);
    // The position is not snapped to dest, even on arrival.
    pos = pos + fm.v * dt;
    fm.a = {0, 0};
    return dist <= max_v * dt;
}

bool bolt_wizard_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    // Replaces any initial_impulse already set: 2 per unit over a distance of 150 gives 300.
    if (const auto per = number_field(self->extra, "impulse_per_distance"))
        self->extra.set("initial_impulse", *per * distance(from, to));
    if (b.target_id) {
        const EntityPtr target = find_entity(store, b.target_id);
        // Only a bolt that names a target is turned away here; one without a target_id flies to
        // its stored point.
        if (!target || bans_ranged(*target)) return false;
    }
    b.speed = normalize(to - from);
    if (const Ref<Sprite> s = first_sprite(*self); s && !b.ignore_rotation) s->r = angle(to - pos_of(*self));
    return true;
}

Task<> bolt_wizard_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Bullet> b = self->bullet;
    if (!self->force_motion) self->force_motion = Ref<ForceMotion>::make();
    const Ref<ForceMotion> fm = self->force_motion;
    const Ref<Sprite> sprite = first_sprite(*self);
    const EntityPtr trail = create_trail(store, self);
    // The loop dereferences b->to without checking it, so it needs a value before the first tick.
    if (!b->to) b->to = pos_of(*self);
    EntityPtr target = find_entity(store, b->target_id);
    const Vec2 dir = launch_direction(store, self, target);
    Vec2 last = pos_of(*self);
    b->ts = store.tick_ts;

    const std::optional<double> impulse = number_field(self->extra, "initial_impulse");
    const double impulse_time = number_field(self->extra, "initial_impulse_duration").value_or(0);
    const std::optional<double> abs_angle = number_field(self->extra, "initial_impulse_angle_abs");
    double rel_angle = number_field(self->extra, "initial_impulse_angle").value_or(0);
    if (dir.x < 0) rel_angle = -rel_angle;  // shots to the left curve the mirror way
    // An absolute angle, in radians, ignores both the aim and the mirroring.
    const Vec2 impulse_dir = abs_angle ? Vec2{std::cos(*abs_angle), std::sin(*abs_angle)} : rotate(dir, rel_angle);

    EntityHint target_at;  // the world's slot of the target, read first each tick
    while (true) {
        target = target_at.find(store.entities, b->target_id);
        if (trackable(target)) {
            const Vec2 aim = aim_point(*target, b->ignore_hit_offset);
            const double gap = track_gap(aim, *b->to);
            // The gap lies between the new aim and the one stored earlier. Past the limit the
            // target is dropped and b->to keeps the old point, so the bolt does not chase the
            // jump.
            if (gap > b->max_track_distance) {
                game_log(store).debug("BOLT MAX DISTANCE FAIL. (%s) %s / dist:%s target.pos:%s,%s b.to:%s,%s",
                                      self->id, self->template_name, gap, target->pos->x, target->pos->y,
                                      b->to->x, b->to->y);
                b->target_id.reset();
            } else {
                b->to = aim;
            }
        }
        const double t = store.tick_ts - *b->ts;
        Vec2 p = pos_of(*self);
        if (impulse && t < impulse_time) {
            // The push fades with t itself, not with its share of impulse_time: an impulse of 400
            // gives 300 at t = 0.25. There is no arrival test in this phase, and last stays at the
            // launch point, so the sprite's angle is measured from there.
            fm->a = impulse_dir * ((1 - t) * *impulse);
            fm->v = limit(fm->v + fm->a * store.tick_length, fm->max_v.value_or(0));
            p = p + fm->v * store.tick_length;
        } else {
            last = p;
            const bool arrived = steer_towards(*fm, p, *b->to, store.tick_length);
            // The position is written before the break because strike searches around it.
            self->pos->x = p.x;
            self->pos->y = p.y;
            if (arrived) break;
        }
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (sprite && b->align_with_trajectory) sprite->r = angle(p - last);
        co_await next_tick();
    }

    // The target as looked up in the last tick: one that died or left since is not hit.
    strike(store, self, target);
    leave_marks(store, self);
    Task<> winding_down = y_wind_down_trail(store, trail, nullptr, false);
    co_await std::move(winding_down);
    queue_remove(store, self);
}

void register_wizard_bolt_behaviours(EntityDb& db) {
    db.scripts().add({
        {"bolt_tower_wizard", {.insert = &bolt_wizard_insert, .update = &bolt_wizard_update}},
    });
}

}  // namespace zq::game
