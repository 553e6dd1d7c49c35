#include "framework/behaviours/rays.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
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

double now(const Store& store) {
    return store.tick_ts;
}

bool alive(const EntityPtr& e) {
    return e && e->health && !e->health->dead;
}

void point_sprite(const EntityPtr& self, Vec2 at) {
    if (!self->render || self->render->sprites.empty()) return;
    sprite_at(self, 1).r = angle(at - pos_of(*self));
}

void hide_near_ends(const EntityPtr& self, double radius) {
    if (!self->render || self->render->sprites.empty()) return;
    const Vec2 p = pos_of(*self);
    const Bullet& b = *self->bullet;
    const bool near_from = b.from && distance(p, *b.from) < radius;
    const bool near_to = b.to && distance(p, *b.to) < radius;
    sprite_at(self, 1).hidden = near_from || near_to;
}

// Angle and length of a beam from its position to `e`.
void stretch(const EntityPtr& self, Vec2 e) {
    Sprite& s = sprite_at(self, 1);
    const Vec2 d = e - pos_of(*self);
    s.r = angle(d);
    const double width = self->extra.get("image_width").number_or(1);
    Vec2 scale = s.scale.value_or(Vec2{1, 1});
    scale.x = width > 0 ? length(d) / width : 1;
    s.scale = scale;
}

// The archer precision upgrade turning a hit into a critical one.
void roll_precision(Store& store, Bullet& b) {
    if (b.extra.get("ignore_upgrades").truthy() || !store.services.upgrades) return;
    TablePtr precision = store.services.upgrades->get_upgrade("archer_precision");
    if (!precision || !(store_random(store).real() < precision->get("chance").number_or(0))) return;
    const double factor = precision->get("damage_factor").number_or(1);
    auto scale = [factor](Value& bound) {
        if (const double* n = bound.if_number()) {
            bound = *n * factor;
        } else if (const Table* list = bound.if_table()) {
            TablePtr out = list->deep_copy();
            for (std::size_t i = 1; i <= out->length(); ++i) {
                if (const double* entry = out->at(i).if_number()) out->set(Key(i), *entry * factor);
            }
            bound = out;
        }
    };
    scale(b.damage_min);
    scale(b.damage_max);
    b.pop = {Name("pop_crit")};
    b.pop_conds = DR_DAMAGE;
}

void shotgun_strike(Store& store, const EntityPtr& self, const EntityPtr& target) {
    Bullet& b = *self->bullet;
    roll_precision(store, b);
    if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
    const Vec2 at = pos_of(*target);
    const Vec2 struck = hit_point(*target);
    const Name blood = target->unit ? target->unit->blood_color : Name(BLOOD_NONE);
    if (const std::optional<Name> blood_fx = name_field(b.extra, "hit_blood_fx"); blood_fx && blood != BLOOD_NONE) {
        const Ref<Sprite> own = first_sprite(*self);
        (void)insert_blood_fx(store, *blood_fx, *target, struck, own ? std::optional<double>(own->r) : std::nullopt);
    }
    if (b.hit_fx && b.source_id) {
        const bool feet = b.hit_fx_ignore_hit_offset && !is_flying(*target);
        if (EntityPtr fx = insert_sprite(store, b.hit_fx->view(), feet ? at : struck)) {
            const EntityPtr shooter = find_entity(store, b.source_id);
            if (fx->extra.get("allow_rotation").truthy() && shooter && shooter->pos && fx->render &&
                !fx->render->sprites.empty()) {
                sprite_at(fx, 1).r = normalize_angle(angle(at - pos_of(*shooter)));
            }
        }
    }
}

void shotgun_miss(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    if (!b.to) return;
    const std::optional<Name> water = name_field(b.extra, "miss_fx_water");
    if (water && over_water(store, *b.to)) {
        (void)insert_sprite(store, water->view(), *b.to);
    } else if (const std::optional<Name> miss = name_field(b.extra, "miss_fx")) {
        (void)insert_sprite(store, miss->view(), *b.to);
    }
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
    const auto lo = static_cast<std::int64_t>(std::ceil(b.damage_min.number_or(0)));
    const auto hi = std::max(lo, static_cast<std::int64_t>(std::floor(b.damage_max.number_or(0))));
    d->damage->value = static_cast<double>(store_random(store).integer(lo, hi));
    queue_damage(store, d);
}

}  // namespace

bool shotgun_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(pos_of(*self));
    if (b.start_fx) {
        if (EntityPtr fx = insert_sprite(store, b.start_fx->view(), pos_of(*self))) {
            if (fx->render && !fx->render->sprites.empty()) sprite_at(fx, 1).r = angle(to - pos_of(*self));
        }
    }
    point_sprite(self, to);
    if (b.hide_radius && self->render && !self->render->sprites.empty()) sprite_at(self, 1).hidden = true;
    return true;
}

Task<> shotgun_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    const double v = b.min_speed.value_or(0);
    if (!(v > 0) || !b.to) {
        // Without a speed it would never arrive and never leave the world.
        behaviour_log(store).error("shotgun %s has no min_speed or no to", self->id);
        queue_remove(store, self);
        co_return;
    }
    EntityPtr target = find_entity(store, b.target_id);
    (void)create_trail(store, self);
    bool invalid = false;
    while (distance(pos_of(*self), *b.to) >= 2 * v * store.tick_length) {
        co_await next_tick();
        if (!invalid) {
            target = find_entity(store, b.target_id);
            if (target) {
                const Vec2 point = aim_point(*target, b);
                if (track_gap(point, *b.to) > b.max_track_distance || (target && bans_ranged(*target))) {
                    invalid = true;
                    target = {};
                }
            }
        }
        if (alive(target)) b.to = hit_point(*target);
        b.speed = normalize(*b.to - pos_of(*self)) * v;
        self->pos->x += b.speed.x * store.tick_length;
        self->pos->y += b.speed.y * store.tick_length;
        point_sprite(self, *b.to);
        if (b.hide_radius) hide_near_ends(self, *b.hide_radius);
    }
    if (alive(target)) {
        shotgun_strike(store, self, target);
    } else {
        shotgun_miss(store, self);
    }
    queue_remove(store, self);
}

Task<> ray_simple_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    const bool tracking = self->extra.get("track_target").truthy();
    Vec2 e = b.to.value_or(pos_of(*self));
    if (!b.ignore_hit_offset && tracking && target && target->motion) b.to = hit_point(*target);
    // From here on `to` is the reference point of the tolerance test.
    const Vec2 reference = b.to.value_or(e);
    auto refresh = [&] {
        if (tracking && target && target->motion) {
            const Vec2 point = aim_point(*target, b);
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
    s.ts = start;
    refresh();
    const double hit_time = b.extra.get("hit_time").number_or(0);
    while (now(store) - start < hit_time) {
        co_await next_tick();
        if ((target && bans_ranged(*target))) target = {};
        if (tracking) refresh();
    }
    if (target && b.damage_type != DAMAGE_NONE) {
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
    }
    if (target && b.target_id) {
        ModOrders orders;
        orders.level = b.level;
        (void)queue_mods(store, b.mod, *b.target_id, orders);
        (void)queue_mods(store, b.extra.get("mods"), *b.target_id, orders);
    }
    ray_payload(store, self, target, e);
    const Value& duration = self->extra.get("ray_duration");
    if (const double* d = duration.if_number()) {
        while (now(store) - start < *d && target && !is_dead(*target)) {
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
            e = aim_point(*target, b);
        }
        stretch(self, e);
    };
    const double start = now(store);
    const double hit_time = b.extra.get("hit_time").number_or(0);
    while (now(store) - start < hit_time) {
        if ((target && bans_ranged(*target))) target = {};
        refresh();
        co_await next_tick();
    }
    std::vector<EntityPtr> victims;
    if (b.damage_radius > 0) {
        victims = find_soldiers_in_range(store, store.entities, e, 0, b.damage_radius, b.vis_flags, b.vis_bans);
    } else if (target) {
        victims.push_back(target);
    }
    if (b.damage_type != DAMAGE_NONE) {
        for (const EntityPtr& victim : victims) enemy_ray_damage(store, self, victim);
    }
    if (target) (void)queue_mods(store, b.mod, target->id);
    if (b.hit_fx) (void)insert_sprite(store, b.hit_fx->view(), b.to.value_or(e));
    while (!animation_finished(store, self, 1)) {
        refresh();
        co_await next_tick();
    }
    queue_remove(store, self);
}

void register_ray_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["shotgun"].insert = &shotgun_insert;
    s["shotgun"].update = &shotgun_update;
    s["ray_simple"].update = &ray_simple_update;
    s["ray_enemy"].update = &ray_enemy_update;
}

}  // namespace zq
