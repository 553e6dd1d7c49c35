#include "framework/behaviours/missiles.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "framework/behaviours/bolts.hpp"
#include "framework/behaviours/fireballs.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {

namespace {

constexpr double k_default_seek_angle = 0.2;
constexpr double k_default_helicoidal_factor = 1.5;

enum class Kind { missile, enemy_missile };

/// The missile's own fields the bullet record does not type, read once per flight.
struct MissileSetup {
    double tolerance = k_default_seek_angle;
    double helicoidal = k_default_helicoidal_factor;
    double retarget_range = 0;
    bool rot_dir_from_long_angle = false;
    std::optional<Name> hit_fx_air;
    std::optional<Name> hit_fx_water;
};

MissileSetup setup_of(const Bullet& b) {
    MissileSetup s;
    s.tolerance = b.extra.get("max_seek_angle").number_or(k_default_seek_angle);
    s.helicoidal = b.extra.get("turn_helicoidal_factor").number_or(k_default_helicoidal_factor);
    s.retarget_range = b.extra.get("retarget_range").number_or(0);
    s.rot_dir_from_long_angle = b.extra.get("rot_dir_from_long_angle").truthy();
    s.hit_fx_air = name_field(b.extra, "hit_fx_air");
    s.hit_fx_water = name_field(b.extra, "hit_fx_water");
    return s;
}

/// What the routine keeps across ticks. The target is held by id and looked
/// up every tick; its last known position is where a lost target is replaced.
struct Flight {
    double m = 0;
    double d = 1;
    Vec2 v;
    std::optional<EntityId> target_id;
    std::optional<Vec2> last_target_pos;
};

EntityPtr fetch_target(const Store& store, Flight& f) {
    EntityPtr t = find_entity(store, f.target_id);
    if (t && t->pos) f.last_target_pos = pos_of(*t);
    return t;
}

EntityPtr retarget(Store& store, const EntityPtr& self, Kind kind, const MissileSetup& s, Flight& f) {
    const Bullet& b = *self->bullet;
    const Vec2 origin = f.last_target_pos.value_or(pos_of(*self));
    EntityPtr t;
    if (kind == Kind::missile) {
        const std::optional<ForemostEnemy> found =
            find_foremost_enemy(store, store.entities, origin, 0, s.retarget_range, std::nullopt, b.vis_flags, 0);
        if (found) t = found->enemy;
    } else {
        t = find_random_target(store, store.entities, origin, 0, s.retarget_range, b.vis_flags, b.vis_bans);
    }
    f.target_id = t ? std::optional<EntityId>(t->id) : std::nullopt;
    self->bullet->target_id = f.target_id;
    // Found nothing: the next search is around the missile itself.
    f.last_target_pos = t ? std::optional<Vec2>(pos_of(*t)) : std::nullopt;
    return t;
}

void side_turn(const Entity& self, const Entity& target, Flight& f) {
    f.d = target.pos->x < self.pos->x ? -1 : 1;
}

void move(const EntityPtr& self, Store& store, Flight& f) {
    self->pos->x += f.v.x * store.tick_length;
    self->pos->y += f.v.y * store.tick_length;
    self->bullet->speed = f.v;
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->r = angle(f.v);
}

bool far_from_aim(const Entity& self, const Store& store, const Flight& f) {
    return distance(pos_of(self), *self.bullet->to) > f.m * store.tick_length;
}

/// Approach, re-target at the aim point, homing; returns at the impact.
Task<Flight> fly(EntityPtr self, Store& store, Kind kind) {
    Flight f;
    Bullet& b = *self->bullet;
    const MissileSetup s = setup_of(b);
    if (!b.to) b.to = pos_of(*self);
    f.target_id = b.target_id;
    fetch_target(store, f);
    f.m = b.min_speed.value_or(0);
    f.d = 1;
    f.v = b.speed;
    if (self->render && !self->render->sprites.empty() && self->render->sprites.front()->animated)
        animation_start(self, Name("flying"), std::nullopt, store.tick_ts, true, 1);

    // Approach: constant speed to the launch aim point, whatever the target does.
    while (far_from_aim(*self, store, f)) {
        f.v = normalize(*b.to - pos_of(*self)) * f.m;
        move(self, store, f);
        const EntityPtr t = fetch_target(store, f);
        if (s.rot_dir_from_long_angle && t) {
            side_turn(*self, *t, f);
        } else if (f.v.x < 0) {
            f.d = -1;
        }
        co_await next_tick();
    }

    EntityPtr t = fetch_target(store, f);
    if (!t || is_dead(*t)) t = retarget(store, self, kind, s, f);
    if (t) b.to = hit_point(*t);

    const double turn_speed = b.turn_speed.value_or(0);
    const double factor = b.acceleration_factor.value_or(0);
    const double min_speed = b.min_speed.value_or(0);
    const double max_speed = b.max_speed.value_or(min_speed);
    while (far_from_aim(*self, store, f)) {
        t = fetch_target(store, f);
        if (!t || is_dead(*t) || (t->vis && (t->vis->bans & b.vis_flags) != 0)) {
            t = retarget(store, self, kind, s, f);
            if (s.rot_dir_from_long_angle && t) side_turn(*self, *t, f);
        }
        if (t) b.to = hit_point(*t);
        const Vec2 to_aim = *b.to - pos_of(*self);
        const double a = std::atan2(f.v.x * to_aim.y - f.v.y * to_aim.x, dot(f.v, to_aim));
        if (std::abs(a) > s.tolerance) {
            double turn = turn_speed * store.tick_length * f.d;
            const double heading = angle(f.v);
            if (heading > std::numbers::pi / 3 && heading < 2 * std::numbers::pi / 3) turn *= s.helicoidal;
            f.v = rotate(f.v, turn);
        } else {
            f.m = accelerated_speed(f.m, factor, min_speed, max_speed);
            f.v = normalize(to_aim) * f.m;
        }
        move(self, store, f);
        co_await next_tick();
    }
    co_return f;
}

// Enemies only for the towers' missiles; the blast is centred on the aim
// point and takes the units whose hit point is inside it.
std::vector<EntityPtr> missile_victims(const Store& store, const Bullet& b, bool enemies_only) {
    return blast_victims(store, BlastArea{*b.to, b.damage_radius, b.damage_flags, b.damage_bans, enemies_only,
                                          true, true});
}

// Falloff from the missile's final position, out to the blast's edge.
double falloff_value(const Bullet& b, Vec2 victim, Vec2 missile) {
    return falloff_damage(b.damage_min.number_or(0), b.damage_max.number_or(0), victim, missile, b.damage_radius);
}

void hurt(Store& store, const EntityPtr& self, const EntityPtr& victim, double raw) {
    const Bullet& b = *self->bullet;
    const double value = std::ceil(b.damage_factor * raw);
    if (EntityPtr d = bullet_damage_record(store, b, victim->id, self->id, value, true)) queue_damage(store, d);
}

void missile_blast(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 here = pos_of(*self);
    const std::optional<double> powder = upgrade_chance(store, "engineer_alchemical_powder");
    const bool max_damage = powder && chance_roll(store, *powder);
    const std::optional<double> shock = upgrade_chance(store, "engineer_shock_and_awe");
    for (const EntityPtr& e : missile_victims(store, b, true)) {
        hurt(store, self, e, max_damage ? b.damage_max.number_or(0) : falloff_value(b, hit_point(*e), here));
        queue_mods(store, b.mod, e->id);
        if (shock) roll_shock_and_awe(store, *e, *shock);
    }
}

void enemy_missile_blast(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 here = pos_of(*self);
    for (const EntityPtr& e : missile_victims(store, b, false)) {
        hurt(store, self, e, falloff_value(b, hit_point(*e), here));
        queue_mods(store, b.mod, e->id);
    }
}

void show_impact(Store& store, const EntityPtr& self, const EntityPtr& target, Name fx, std::string_view sound) {
    const Bullet& b = *self->bullet;
    const bool at_feet = b.hit_fx_ignore_hit_offset && target && !is_flying(*target);
    const Vec2 at = at_feet ? pos_of(*target) : pos_of(*self);
    if (EntityPtr e = create_effect(store, fx, at)) queue_insert(store, e);
    play_sound_event(store, *self, sound);
}

}  // namespace

bool missile_insert(const EntityPtr& self, Store& store, MainScript&) {
    create_trail(store, self);
    return true;
}

Task<> missile_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (!flies_or_leaves(store, self, self->bullet->min_speed.value_or(0))) co_return;
    const Flight f = co_await fly(self, store, Kind::missile);

    const Bullet& b = *self->bullet;
    const MissileSetup s = setup_of(b);
    const EntityPtr target = find_entity(store, f.target_id);
    if (b.damage_radius > 0) {
        missile_blast(store, self);
    } else if (target) {
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
        queue_mods(store, b.mod, target->id);
    }

    bool water = false;
    if (!target && s.hit_fx_water) water = over_water(store, *b.to);
    if (target && is_flying(*target) && s.hit_fx_air) {
        show_impact(store, self, target, *s.hit_fx_air, "hit");
    } else if (water) {
        show_impact(store, self, target, *s.hit_fx_water, "hit_water");
    } else if (b.hit_fx) {
        show_impact(store, self, target, *b.hit_fx, "hit");
    }
    queue_remove(store, self);
}

Task<> enemy_missile_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (!flies_or_leaves(store, self, self->bullet->min_speed.value_or(0))) co_return;
    create_trail(store, self);
    const Flight f = co_await fly(self, store, Kind::enemy_missile);

    const Bullet& b = *self->bullet;
    const MissileSetup s = setup_of(b);
    const EntityPtr target = find_entity(store, f.target_id);
    if (b.damage_radius > 0) enemy_missile_blast(store, self);
    if (target && is_flying(*target) && s.hit_fx_air) {
        show_impact(store, self, target, *s.hit_fx_air, "hit");
    } else if (b.hit_fx) {
        show_impact(store, self, target, *b.hit_fx, "hit");
    }
    queue_remove(store, self);
}

void register_missile_behaviours(EntityDb& db) {
    BehaviourTable& scripts = db.scripts();
    scripts["missile"].insert = &missile_insert;
    scripts["missile"].update = &missile_update;
    scripts["enemy_missile"].update = &enemy_missile_update;
}

}  // namespace zq
