#include "framework/behaviours/missiles.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/behaviour_kit.hpp"
#include "framework/behaviours/bolts.hpp"
#include "framework/behaviours/fireballs.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/entity_db.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {

double accelerated_speed(double m, double factor, double min_speed, double max_speed) {
    const double grown = m + FPS * std::ceil(m * (1 / FPS) * factor);
    return std::clamp(grown, min_speed, std::max(min_speed, max_speed));
}

Vec2 hit_point(const Entity& e) {
    const Vec2 p = pos_of(e);
    return e.unit ? p + e.unit->hit_offset : p;
}

bool is_flying(const Entity& e) {
    return e.vis && (e.vis->flags & F_FLYING) != 0;
}

void play_sound_event(Store& store, const Entity& e, std::string_view event) {
    if (!e.sound_events) return;
    if (event == "death") {
        queue_sounds(store, e.sound_events->death, e.sound_events->death_args);
    } else {
        queue_sounds(store, e.sound_events->extra.get(event));
    }
}

EntityPtr create_trail(Store& store, const EntityPtr& bullet) {
    const std::optional<Name>& name = bullet->bullet->particles_name;
    if (!name || name->empty() || !store.services.db) return {};
    EntityPtr trail = store.services.db->create_entity(name->view());
    if (!trail) return {};
    if (trail->particle_system) trail->particle_system->track_id = bullet->id;
    if (trail->pos && bullet->pos) *trail->pos = deep_copy_record(*bullet->pos);
    queue_insert(store, trail);
    return trail;
}

EntityPtr create_effect(Store& store, Name name, Vec2 at) {
    if (name.empty() || !store.services.db) return {};
    EntityPtr fx = store.services.db->create_entity(name.view());
    if (!fx) return {};
    if (fx->pos) {
        fx->pos->x = at.x;
        fx->pos->y = at.y;
    }
    if (fx->render) {
        for (const Ref<Sprite>& s : fx->render->sprites) {
            s->ts = store.tick_ts;
            s->runs = 0;
        }
    }
    return fx;
}

std::vector<EntityPtr> queue_mods(Store& store, const Value& mod, EntityId target_id, std::optional<double> level,
                                  std::optional<EntityId> source_id, const std::function<void(Entity&)>& prepare) {
    std::vector<std::string_view> names;
    if (const std::string* one = mod.if_string()) {
        names.push_back(*one);
    } else if (const Table* list = mod.if_table()) {
        for (const Value& v : list->array())
            if (const std::string* n = v.if_string()) names.push_back(*n);
    }
    std::vector<EntityPtr> out;
    if (!store.services.db) return out;
    for (std::string_view n : names) {
        if (n.empty()) continue;
        EntityPtr m = store.services.db->create_entity(n);
        if (!m || !m->modifier) continue;
        m->modifier->target_id = target_id;
        if (level) m->modifier->level = *level;
        if (source_id) m->modifier->source_id = source_id;
        if (prepare) prepare(*m);
        queue_insert(store, m);
        out.push_back(m);
    }
    return out;
}

std::optional<double> upgrade_chance(Store& store, std::string_view upgrade) {
    if (!store.services.upgrades) return std::nullopt;
    const TablePtr record = store.services.upgrades->get_upgrade(upgrade);
    if (!record) return std::nullopt;
    return record->get("chance").number_or(0);
}

bool chance_roll(Store& store, double chance) {
    return frandom(store, 0, 1) < chance;
}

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

std::optional<Name> name_field(const FreeFields& f, std::string_view key) {
    const std::string* s = f.get(key).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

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
    if (t) f.last_target_pos = pos_of(*t);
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

EntityPtr new_damage(Store& store, const Bullet& b, EntityId target, EntityId source, double value) {
    if (!store.services.db) return {};
    EntityPtr r = store.services.db->create_entity("damage");
    if (!r || !r->damage) return {};
    Damage& d = *r->damage;
    d.damage_type = b.damage_type;
    d.reduce_armor = b.reduce_armor;
    d.reduce_magic_armor = b.reduce_magic_armor;
    d.value = value;
    d.target_id = target;
    d.source_id = source;
    return r;
}

bool blast_victim(const Entity& e, const Bullet& b, Vec2 centre, bool enemies_only) {
    if (enemies_only && !e.enemy) return false;
    if (!e.vis || !e.unit || !e.health || !e.pos || e.health->dead) return false;
    if ((e.vis->flags & b.damage_bans) != 0 || (e.vis->bans & b.damage_flags) != 0) return false;
    return is_inside_ellipse(hit_point(e), centre, b.damage_radius);
}

// Falloff from the missile's final position, out to the blast's edge.
double falloff_value(const Bullet& b, Vec2 victim, Vec2 missile) {
    const double dmin = b.damage_min.number_or(0);
    const double dmax = b.damage_max.number_or(0);
    const double f = dist_factor_inside_ellipse(victim, missile, b.damage_radius);
    return std::floor(dmax - (dmax - dmin) * f);
}

void missile_blast(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 here = pos_of(*self);
    const std::optional<double> powder = upgrade_chance(store, "engineer_alchemical_powder");
    const bool max_damage = powder && chance_roll(store, *powder);
    const std::optional<double> shock = upgrade_chance(store, "engineer_shock_and_awe");
    for (const auto& [id, e] : store.entities) {
        if (!blast_victim(*e, b, *b.to, true)) continue;
        const double raw = max_damage ? b.damage_max.number_or(0) : falloff_value(b, hit_point(*e), here);
        if (EntityPtr d = new_damage(store, b, id, self->id, std::ceil(b.damage_factor * raw))) queue_damage(store, d);
        queue_mods(store, b.mod, id);
        if (shock && (e->vis->bans & F_STUN) == 0 && (e->vis->flags & (F_BOSS | F_CLIFF | F_FLYING)) == 0 &&
            chance_roll(store, *shock)) {
            queue_mods(store, Value("mod_shock_and_awe"), id);
        }
    }
}

void enemy_missile_blast(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 here = pos_of(*self);
    for (const auto& [id, e] : store.entities) {
        if (!blast_victim(*e, b, *b.to, false)) continue;
        const double raw = falloff_value(b, hit_point(*e), here);
        if (EntityPtr d = new_damage(store, b, id, self->id, std::ceil(b.damage_factor * raw))) queue_damage(store, d);
        queue_mods(store, b.mod, id);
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
    if (!target && s.hit_fx_water && store.services.grid)
        water = (store.services.grid->cell_type(b.to->x, b.to->y).value & TERRAIN_WATER) != 0;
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

void register_projectile_behaviours(EntityDb& db) {
    BehaviourTable& scripts = db.scripts();
    scripts["missile"].insert = &missile_insert;
    scripts["missile"].update = &missile_update;
    scripts["enemy_missile"].update = &enemy_missile_update;
    register_bolt_behaviours(db);
    register_fireball_behaviours(db);
}

}  // namespace zq
