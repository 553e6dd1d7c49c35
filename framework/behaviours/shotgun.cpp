/*
 * Moves a bullet toward its target tick by tick and ends it as a strike or a miss. The insert step
 * plays the start effect and turns the sprite; the update coroutine then flies the bullet, moving
 * `to` along with a living target. The bullet component carries the state between them: `to` is
 * the aim in flight and also the place of the miss effect. A strike may first raise the bullet's
 * own damage bounds, then queues damage, modifiers and effects; both endings queue the bullet's
 * removal.
 */
#include "framework/behaviours/shotgun.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/entity/entity_queries.hpp"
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

// The angle is taken from where the bullet stands now, so in flight this has to follow the move.
void point_sprite(const EntityPtr& self, Vec2 at) {
    if (!self->render || self->render->sprites.empty()) return;
    sprite_at(self, 1).r = angle(at - pos_of(*self));
}

// Judged afresh on every call, so the sprite reappears in mid-flight: with a radius of 30 on a
// path of 100 it shows from 30 to 70. An absent `from` or `to` hides nothing.
void hide_near_ends(const EntityPtr& self, double radius) {
    if (!self->render || self->render->sprites.empty()) return;
    const Vec2 p = pos_of(*self);
    const Bullet& b = *self->bullet;
    const bool near_from = b.from && distance(p, *b.from) < radius;
    const bool near_to = b.to && distance(p, *b.to) < radius;
    sprite_at(self, 1).hidden = near_from || near_to;
}

// The archer precision upgrade turning a hit into a critical one.
void roll_precision(Store& store, Bullet& b) {
    // Leaving here, or for want of the upgrade, draws no random number.
    if (b.extra.get("ignore_upgrades").truthy() || !store.services.upgrades) return;
    TablePtr precision = store.services.upgrades->get_upgrade("archer_precision");
    // A missing chance counts as 0, and a missing factor below as 1, which leaves the damage as it
    // was.
    if (!precision || !(store_random(store).real() < precision->get("chance").number_or(0))) return;
    const double factor = precision->get("damage_factor").number_or(1);
    // A bound is a number or a list of numbers: with factor 2, 10 becomes 20 and {10, 15} becomes
    // {20, 30}. Other values stay untouched.
    auto scale = [factor](Value& bound) {
        if (const double* n = bound.if_number()) {
            bound = *n * factor;
        } else if (const Table* list = bound.if_table()) {
            // Scaling a copy keeps the numbers intact for other holders of the same table.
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
    // Must precede the damage record, which is built from the bounds and pop this may change.
    roll_precision(store, b);
    if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
    // What the shot leaves on the target (a bleed, a mark) comes with the hit.
    ModOrders orders;
    orders.level = b.level;
    orders.source_id = self->id;
    (void)queue_mods(store, b.mod, target->id, orders);
    const Vec2 at = pos_of(*target);
    const Vec2 struck = hit_point(*target);
    const Name blood = target->unit ? target->unit->blood_color : Name(BLOOD_NONE);
    if (const std::optional<Name> blood_fx = name_field(b.extra, "hit_blood_fx"); blood_fx && blood != BLOOD_NONE) {
        const Ref<Sprite> own = first_sprite(*self);
        (void)insert_blood_fx(store, *blood_fx, *target, struck, own ? std::optional<double>(own->r) : std::nullopt);
    }
    if (b.hit_fx && b.source_id) {
        // Flying targets get the effect at the hit point even when the offset is to be ignored.
        const bool feet = b.hit_fx_ignore_hit_offset && !is_flying(*target);
        if (EntityPtr fx = insert_sprite(store, b.hit_fx->view(), feet ? at : struck)) {
            // The shooter may have gone while the bullet flew; the effect then keeps its own
            // rotation.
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
    // Over water without `miss_fx_water`, the choice falls through to `miss_fx`; with neither
    // field nothing is shown.
    if (water && over_water(store, *b.to)) {
        (void)insert_sprite(store, water->view(), *b.to);
    } else if (const std::optional<Name> miss = name_field(b.extra, "miss_fx")) {
        (void)insert_sprite(store, miss->view(), *b.to);
    }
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
    // Starts hidden; the first move in the update decides anew by distance.
    if (b.hide_radius && self->render && !self->render->sprites.empty()) sprite_at(self, 1).hidden = true;
    return true;
}

Task<> shotgun_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    const double v = b.min_speed.value_or(0);
    // The negated comparison also catches a NaN speed.
    if (!(v > 0) || !b.to) {
        // Without a speed it would never arrive and never leave the world.
        behaviour_log(store).error("shotgun %s has no min_speed or no to", self->id);
        queue_remove(store, self);
        co_return;
    }
    EntityPtr target = find_entity(store, b.target_id);
    (void)create_trail(store, self);
    bool invalid = false;
    // At speed 300 and 30 ticks a second a step is 10, so flight ends below 20. Moving only from
    // two steps away or more keeps a step from overshooting a still aim.
    while (distance(pos_of(*self), *b.to) >= 2 * v * store.tick_length) {
        co_await next_tick();
        // Once lost, a target is not taken up again, even if it comes back into reach.
        if (!invalid) {
            target = find_entity(store, b.target_id);
            if (target) {
                const Vec2 point = aim_point(*target, b.ignore_hit_offset);
                // `to` still holds the aim of the tick before, so this measures one tick's jump,
                // not the whole distance walked.
                if (track_gap(point, *b.to) > b.max_track_distance || (target && bans_ranged(*target))) {
                    invalid = true;
                    target = {};
                }
            }
        }
        // For a lost or dead target `to` stays put, and the bullet flies on to that last point.
        if (alive(target)) b.to = hit_point(*target);
        b.speed = normalize(*b.to - pos_of(*self)) * v;
        self->pos->x += b.speed.x * store.tick_length;
        self->pos->y += b.speed.y * store.tick_length;
        point_sprite(self, *b.to);
        if (b.hide_radius) hide_near_ends(self, *b.hide_radius);
    }
    // A target that died in flight counts as a miss too.
    if (alive(target)) {
        shotgun_strike(store, self, target);
    } else {
        shotgun_miss(store, self);
    }
    queue_remove(store, self);
}

void register_shotgun_behaviours(EntityDb& db) {
    BehaviourRecord& shotgun = db.scripts()["shotgun"];
    shotgun.insert = &shotgun_insert;
    shotgun.update = &shotgun_update;
}

}  // namespace zq
