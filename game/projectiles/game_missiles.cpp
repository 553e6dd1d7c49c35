/*
 * Flies a homing missile and bursts it on its target or where it gives up. It first heads straight
 * for its launch destination at minimum speed, then steers towards a live target, picking a new
 * one when the old becomes invalid. `Missile` carries the motion between the helpers, while `b.to`
 * and `b.target_id` on the bullet hold the current goal: losing the target leaves the last known
 * point as the destination. The burst reads both, so they must be settled before it runs.
 */
#include "game/projectiles/game_missiles.hpp"

#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// In radians, about 11.5 degrees to either side of the aim.
constexpr double k_default_seek_angle = 0.2;
constexpr double k_default_helicoidal = 1.5;
constexpr double k_give_up_factor = 3;  // seek time-outs before the missile bursts

// `b` refers into the bullet of `self`, which the struct holds to keep it alive. `turn` is the
// side to steer to, 1 for increasing and -1 for decreasing angles, and is kept from tick to tick.
struct Missile {
    EntityPtr self;
    Bullet& b;
    double m = 0;  // current speed
    double turn = 1;
    Vec2 v;
};

// A component the target lacks does not disqualify it: something without health, visibility or a
// path passes the matching test. A walker is refused when its path node is no longer valid.
bool valid_target(const Store& store, const EntityPtr& t, std::uint32_t vis_flags) {
    if (!t) return false;
    if (t->health && t->health->dead) return false;
    if (t->vis && (t->vis->bans & vis_flags) != 0) return false;
    if (t->nav_path && store.services.path_db && !store.services.path_db->is_node_valid(static_cast<int>(t->nav_path->pi), static_cast<int>(t->nav_path->ni))) return false;
    return true;
}

// Searches around the old target if it still has a position, so the missile switches to something
// near its former prey, and otherwise around itself. The bullet's target id is overwritten even
// when nothing is found, which makes later lookups come back empty.
EntityPtr seek(Store& store, Missile& m, const EntityPtr& old) {
    const Vec2 origin = old && old->pos ? pos_of(*old) : pos_of(*m.self);
    const auto found = find_foremost_enemy(store, store.entities, origin, 0,
                                           m.b.extra.get("retarget_range").number_or(0), std::nullopt, m.b.vis_flags, 0);
    const EntityPtr t = found ? found->enemy : nullptr;
    m.b.target_id = t ? std::optional<EntityId>(t->id) : std::nullopt;
    return t;
}

void side_turn(Missile& m, const EntityPtr& t) {
    m.turn = t->pos->x < m.self->pos->x ? -1 : 1;
}

void step(Store& store, Missile& m) {
    m.self->pos->x += m.v.x * store.tick_length;
    m.self->pos->y += m.v.y * store.tick_length;
    m.b.speed = m.v;
    if (const Ref<Sprite> s = first_sprite(*m.self)) s->r = angle(m.v);
}

// True while more than one tick of travel remains, which keeps the missile from overshooting. At
// speed 300 and 1/30 s per tick the limit is 10 units. `b.to` must be set.
bool far(const Store& store, const Missile& m) {
    return distance(pos_of(*m.self), *m.b.to) > m.m * store.tick_length;
}

void burst(Store& store, const EntityPtr& self, const EntityPtr& target) {
    const Bullet& b = *self->bullet;
    const Vec2 to = *b.to;
    const Vec2 here = pos_of(*self);
    // With a radius, every enemy found is damaged and `target` matters only for the effect.
    // Without one only the target is hit, so a missile that lost it deals no damage.
    if (b.damage_radius > 0) {
        for (const EntityPtr& e :
             find_enemies_in_range(store, store.entities, to, 0, b.damage_radius, b.damage_flags, b.damage_bans)) {
            // The search is centred on the destination, but the falloff is measured from where the
            // missile actually is.
            const double f = dist_factor_inside_ellipse(hit_point(*e), here, b.damage_radius);
            const double value = missile_falloff_value(b.damage_min.number_or(0), b.damage_max.number_or(0),
                                                       b.damage_factor, f);
            if (const EntityPtr d = bullet_damage_record(store, b, e->id, self->id, value, true)) queue_damage(store, d);
            (void)queue_mods(store, b.mod, e->id);
        }
    } else if (target) {
        if (const EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
        (void)queue_mods(store, b.mod, target->id);
    }
    const bool flying = target && is_flying(*target);
    std::optional<Name> fx;
    std::string_view sound = "hit";
    // An airborne target without an air effect falls through to the plain one. The water effect
    // needs a burst with no target at all.
    if (flying && name_field(b.extra, "hit_fx_air")) {
        fx = name_field(b.extra, "hit_fx_air");
    } else if (!target && over_water(store, to) && name_field(b.extra, "hit_fx_water")) {
        fx = name_field(b.extra, "hit_fx_water");
        sound = "hit_water";
    } else {
        fx = b.hit_fx;
    }
    // Without an effect the burst is silent too, since the sound comes after this return.
    if (!fx) return;
    const bool at_feet = b.hit_fx_ignore_hit_offset && target && !flying;
    if (const EntityPtr e = create_effect(store, *fx, at_feet ? pos_of(*target) : here)) queue_insert(store, e);
    play_sound_event(store, *self, sound);
}

}  // namespace

// f = 0 gives the maximum and f = 1 the minimum. The floor comes before the factor and the ceiling
// after it: 10 to 21 at f = 0.5 is 15.5, floored to 15, and a factor of 1.5 makes 22.5, raised to
// 23.
double missile_falloff_value(double dmin, double dmax, double factor, double f) {
    return std::ceil(factor * std::floor(dmax - (dmax - dmin) * f));
}

Task<> missile_zq6_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Missile m{self, *self->bullet, 0, 1, {}};
    Bullet& b = m.b;
    if (!b.to) b.to = pos_of(*self);
    const std::uint32_t flags = b.vis_flags;
    const double tolerance = b.extra.get("max_seek_angle").number_or(k_default_seek_angle);
    const double helicoidal = b.extra.get("turn_helicoidal_factor").number_or(k_default_helicoidal);
    const bool long_angle = b.extra.get("rot_dir_from_long_angle").truthy();
    const double timeout = b.extra.get("seek_timeout").number_or(k_missile_seek_timeout);
    const double min_speed = b.min_speed.value_or(0);
    const double max_speed = b.max_speed.value_or(min_speed);
    m.m = min_speed;
    m.v = b.speed;
    if (!flies_or_leaves(store, self, m.m)) co_return;
    if (const Ref<Sprite> s = first_sprite(*self); s && s->animated)
        animation_start(self, Name("flying"), std::nullopt, store.tick_ts, true, 1);

    EntityPtr target = find_entity(store, b.target_id);
    // No steering in this leg: `b.to` stays as it was at launch. The leg does choose the side for
    // the first turn, left if the missile flies left, or the target's side with
    // `rot_dir_from_long_angle`.
    while (far(store, m)) {
        m.v = normalize(*b.to - pos_of(*self)) * m.m;
        step(store, m);
        if (long_angle && target) {
            side_turn(m, target);
        } else if (m.v.x < 0) {
            m.turn = -1;
        }
        co_await next_tick();
    }
    target = find_entity(store, b.target_id);
    if (!valid_target(store, target, flags)) target = seek(store, m, target);
    if (target) b.to = hit_point(*target);

    // `start` limits the whole chase and is not reset; `aligned_at` restarts on each tick the
    // missile points at its aim.
    const double start = store.tick_ts;
    double aligned_at = store.tick_ts;
    while (far(store, m)) {
        target = find_entity(store, b.target_id);
        if (!valid_target(store, target, flags)) {
            target = seek(store, m, target);
            if (long_angle && target) side_turn(m, target);
        }
        if (target) b.to = hit_point(*target);
        const Vec2 aim = *b.to - pos_of(*self);
        // The signed angle from heading to aim, between -pi and pi. Heading (1, 0) with aim (0, 1)
        // has cross product 1 and dot product 0, which gives pi/2.
        const double a = std::atan2(m.v.x * aim.y - m.v.y * aim.x, dot(m.v, aim));
        if (std::abs(a) > tolerance) {
            // Turning the long way round for too long: take the short way.
            const bool timed_out = time_reached(store.tick_ts - aligned_at, timeout);
            if (timed_out) m.turn = a < 0 ? -1 : 1;
            double turn = b.turn_speed.value_or(0) * store.tick_length * m.turn;
            const double heading = angle(m.v);
            // Turns faster while the heading lies between 60 and 120 degrees: a turn of 0.1
            // radians becomes 0.15 with the default factor.
            if (heading > std::numbers::pi / 3 && heading < 2 * std::numbers::pi / 3) turn *= helicoidal;
            m.v = rotate(m.v, turn);
        } else {
            // Within tolerance the heading snaps straight to the aim. Speed grows in this branch
            // alone, so a turning missile keeps the speed it had.
            aligned_at = store.tick_ts;
            m.m = accelerated_speed(m.m, b.acceleration_factor.value_or(0), min_speed, max_speed);
            m.v = normalize(aim) * m.m;
        }
        step(store, m);
        // Ends a chase that circles without arriving. Moving the destination here and clearing the
        // target makes the burst happen on the spot, with no single target to hit.
        if (time_reached(store.tick_ts - start, k_give_up_factor * timeout)) {
            game_log(store).debug("missile %s gives up its target and bursts", self->id);
            b.to = pos_of(*self);
            b.target_id.reset();
            break;
        }
        co_await next_tick();
    }
    burst(store, self, find_entity(store, b.target_id));
    queue_remove(store, self);
}

void register_game_missile_behaviours(EntityDb& db) {
    db.scripts().add({
        {"missile_ZQ6", {.update = &missile_zq6_update}},
    });
}

}  // namespace zq::game
