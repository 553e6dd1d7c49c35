/*
 * Runs a ray shot as a coroutine: it stretches a sprite from the entity's position to an end
 * point, waits out the flight time, hits, and then lasts for a set duration or until its animation
 * finishes. The Ray helper carries the state across the awaits. Its sprite update does more than
 * draw: it also settles the end point and whether the target is still held, so the next hit
 * depends on it. Each hit looks the target up once and passes it through damage, modifiers,
 * payload, effects and decal in that order.
 */
#include "game/projectiles/simple_rays.hpp"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/waits.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// One ray's state across its routine. The target is held by id, so a
// target that leaves the world is never kept alive by the ray.
struct Ray {
    EntityPtr self;
    Store& store;
    // Reset when the target is lost, while the bullet's own target_id stays set. Whether a hit has
    // a target is decided by this field.
    std::optional<EntityId> target_id;
    std::optional<EntityId> tower_id;
    // Where a hit without a target puts its payload and effects; decals are placed around it even
    // when there is a target.
    Vec2 end;
    int hits = 0;
    std::vector<EntityPtr> mods;

    const FreeFields& fields() const { return self->extra; }
    bool flag(std::string_view key) const { return fields().get(key).truthy(); }
    EntityPtr target() const { return find_entity(store, target_id); }

    // Settles the end point first, then turns and stretches the sprite to reach it. Without
    // tracking, or once the target is lost, the ray points at the bullet's `to`.
    void update_sprite() {
        const Bullet& b = *self->bullet;
        const Vec2 to = b.to.value_or(pos_of(*self));
        const EntityPtr t = target();
        if (flag("track_target") && t && t->motion) {
            const Vec2 point = aim_point(*t, b.ignore_hit_offset);
            // The gap is measured from `to`, which stays put during the flight, so the limit
            // bounds the target's total drift and not its movement per tick. On the call that
            // drops the target, `end` keeps its previous value; a later call takes the other
            // branch and returns to `to`.
            if (track_gap(point, to) > b.max_track_distance) {
                game_log(store).debug("(%s) ray_simple target (%s) out of max_track_distance", self->id, t->id);
                target_id.reset();
            } else {
                end = hit_point(*t);
            }
        } else {
            end = to;
        }
        const Ref<Sprite> s = first_sprite(*self);
        if (!s) return;
        const Vec2 d = end - pos_of(*self);
        const std::optional<Vec2> reference = modkit::vec_of(fields().get("a_override"));
        // `a_override` is the direction in which the artwork is drawn, so its angle is taken off
        // the ray's.
        s->r = angle(d) - (reference ? angle(*reference) : 0);
        const double width = fields().get("image_width").number_or(1);
        // With an image 50 wide, a distance of 100 and an offset of 10, the scale is 110 / 50 =
        // 2.2. A width of zero or less counts as 1, which avoids dividing by zero.
        const double stretched = (length(d) + fields().get("dist_offset").number_or(0)) / (width > 0 ? width : 1);
        Vec2 scale = s->scale.value_or(Vec2{1, 1});
        (flag("scale_y") ? scale.y : scale.x) = stretched;
        s->scale = scale;
        if (flag("sort_front_of_target")) {
            // The target is looked up again because the tracking check above may have just dropped
            // it. The offset plus the ray's own y gives the target's y minus 1: a ray at 300 and a
            // target at 280 give -21.
            if (const EntityPtr now = target()) s->sort_y_offset = now->pos->y - self->pos->y - 1;
        }
    }

    // A ray that was given no tower id does not count as having lost its tower.
    bool tower_gone() const { return tower_id && !find_entity(store, tower_id); }

    // Creates and queues one modifier for each name in the bullet's `mods` list, falling back to
    // its single `mod` when the list is empty. Names that yield no modifier entity are skipped.
    void apply_mods(const EntityPtr& t) {
        const Bullet& b = *self->bullet;
        std::vector<Name> names = names_of(b.extra.get("mods"));
        if (names.empty()) names = names_of(b.mod);
        const EntityPtr tower = find_entity(store, tower_id);
        for (const Name& name : names) {
            const EntityPtr m = store.services.db->create_entity(name.view());
            if (!m || !m->modifier) continue;
            m->modifier->target_id = b.target_id.value_or(t->id);
            // The flag may sit on the entity or on its modifier part. With it, the bullet's bounds
            // times its damage factor become the modifier's damage: 10 to 20 at a factor of 1.5
            // gives 15 to 30. Such a modifier does not have its level set here.
            if (m->extra.get("damage_from_bullet").truthy() || m->modifier->extra.get("damage_from_bullet").truthy()) {
                const DamageBounds bounds = bullet_damage_bounds(b);
                if (m->dps) {
                    m->dps->damage_min = bounds.min * b.damage_factor;
                    m->dps->damage_max = bounds.max * b.damage_factor;
                } else {
                    m->modifier->extra.set("damage_min", bounds.min * b.damage_factor);
                    m->modifier->extra.set("damage_max", bounds.max * b.damage_factor);
                }
            } else {
                // The tower's present level wins over the level the bullet was shot with, which
                // serves when the tower or its level is absent.
                const std::optional<double> tower_level = tower && tower->tower ? tower->tower->level : std::nullopt;
                m->modifier->level = tower_level.value_or(b.level);
            }
            // Kept so that the lasting form can remove them if the tower goes; repeated hits add
            // to the same list.
            mods.push_back(m);
            queue_insert(store, m);
        }
    }

    // An aura payload goes to the target's position, or to the end point without one; other
    // payloads go to the end point either way.
    void release(const EntityPtr& t) {
        const Bullet& b = *self->bullet;
        const EntityPtr p = payload_entity(store, b.hit_payload);
        if (!p) return;
        if (p->aura) {
            p->aura->level = b.level;
            p->aura->source_id = self->id;
            place(p, t ? pos_of(*t) : end);
            // The factor is handed over just to auras that already declare the field.
            if (!p->aura->extra.get("damage_factor").is_nil()) p->aura->extra.set("damage_factor", b.damage_factor);
        } else {
            place(p, end);
        }
        queue_insert(store, p);
    }

    // A dead target counts as a miss here, although the damage and modifier steps look only at
    // whether the target exists. With `miss_fx` set, a miss shows that effect in place of the hit
    // effects.
    void effects(const EntityPtr& t) {
        const Bullet& b = *self->bullet;
        const bool live = t && !is_dead(*t);
        if (const auto miss = name_field(b.extra, "miss_fx"); miss && !live) {
            if (const EntityPtr fx = create_effect(store, *miss, t ? pos_of(*t) : end)) queue_insert(store, fx);
            return;
        }
        if (flag("hit_fx_only_no_target") && live) return;
        std::vector<Name> names = names_of(b.extra.get("hit_fxs"));
        if (names.empty() && b.hit_fx) names.push_back(*b.hit_fx);
        const EntityPtr source = find_entity(store, b.source_id);
        for (const Name& name : names) {
            // Without a target the effect goes to the end point. With one it goes to the hit
            // point, unless the bullet ignores hit offsets and the target is on the ground, which
            // puts it at the target's position.
            const Vec2 at = !t ? end : (b.hit_fx_ignore_hit_offset && !is_flying(*t)) ? pos_of(*t) : hit_point(*t);
            const EntityPtr fx = create_effect(store, name, at);
            if (!fx) continue;
            if (fx->extra.get("allow_rotation").truthy() && t && source && fx->render) {
                const double r = normalize_angle(angle(pos_of(*t) - pos_of(*source)));
                for (const Ref<Sprite>& s : fx->render->sprites) s->r = r;
            }
            queue_insert(store, fx);
        }
    }

    void decal() {
        const Bullet& b = *self->bullet;
        if (!b.hit_decal || !ray_hit_leaves_decal(hits, number_field(fields(), "hit_decal_times"))) return;
        Vec2 at = end;
        if (const std::optional<Vec2> spread = modkit::vec_of(fields().get("hit_decal_offset"))) {
            // The fraction is cut off before drawing, so a spread of 7.9 draws between -7 and 7.
            const auto x = static_cast<std::int64_t>(std::abs(spread->x));
            const auto y = static_cast<std::int64_t>(std::abs(spread->y));
            at.x += static_cast<double>(store_random(store).integer(-x, x));
            at.y += static_cast<double>(store_random(store).integer(-y, y));
        }
        const EntityPtr d = create_effect(store, *b.hit_decal, at);
        if (!d) return;
        if (b.source_id) d->extra.set("source_id", *b.source_id);
        queue_insert(store, d);
    }

    void hit() {
        // Counted before anything else, because the first-hit bounds and the decal rule both
        // number hits from 1.
        ++hits;
        const Bullet& b = *self->bullet;
        const EntityPtr t = target();
        if (t && b.damage_type != DAMAGE_NONE) {
            const bool kills_tracked = b.extra.get("track_kills").truthy();
            // The disabled-target factor and the unarmoured maximum count once, on the first hit.
            const Bullet bounds = hits == 1 ? arrow_hit_bounds(store, b, t) : b;
            // With `track_kills` the damage is credited to the bullet's source, otherwise to the
            // ray itself.
            const EntityId source = kills_tracked && b.source_id ? *b.source_id : self->id;
            if (const EntityPtr d = create_bullet_damage(store, bounds, t->id, source)) {
                if (kills_tracked) d->damage->extra.set("track_kills", true);
                queue_damage(store, d);
            }
        }
        if (t) apply_mods(t);
        release(t);
        effects(t);
        decal();
    }
};

}  // namespace

bool ray_hit_leaves_decal(int hit, std::optional<double> times) {
    if (!times) return true;
    if (*times < 0) return hit == 1;
    // The cast drops fractions, so 2.9 acts as 2. Values from 0 up to 1 become 0 and leave no
    // decal; testing that first also keeps the modulo from dividing by zero.
    const auto every = static_cast<int>(*times);
    return every > 0 && hit % every == 0;
}

Task<> ray5_simple_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    Ray ray{self, store, b.target_id, std::nullopt, b.to.value_or(pos_of(*self)), 0, {}};
    if (const auto tower = number_field(self->extra, "tower_ref")) ray.tower_id = static_cast<EntityId>(*tower);
    // Moves `to` onto the hit point before the first sprite update, since that update measures the
    // tracking gap from `to`.
    if (const EntityPtr t = ray.target(); t && !b.ignore_hit_offset && ray.flag("track_target") && t->motion)
        b.to = hit_point(*t);
    const Ref<Sprite> sprite = first_sprite(*self);
    // A ray without a sprite leaves without hitting.
    if (!sprite) {
        queue_remove(store, self);
        co_return;
    }
    if (!sprite->scale) sprite->scale = Vec2{1, 1};
    sprite->ts = store.tick_ts;
    ray.update_sprite();
    const Value& hide = self->extra.get("hide_during_trajectory");
    // An absent field hides the ray, just as true does.
    sprite->hidden = hide.is_nil() || hide.truthy();

    const double hit_time = b.extra.get("hit_time").number_or(0);
    // The small margin keeps a hit time of exactly one frame on the immediate path despite
    // rounding.
    if (hit_time > fts(1) + 1e-9) {
        const double start = store.tick_ts;
        while (!time_reached(store.tick_ts - start, hit_time)) {
            co_await next_tick();
            // The ban on ranged attacks is checked during this wait, before the sprite update, so
            // a banned target is dropped before the ray can follow it further.
            if (const EntityPtr t = ray.target(); t && bans_ranged(*t)) ray.target_id.reset();
            if (ray.flag("track_target")) ray.update_sprite();
        }
    }
    ray.hit();

    if (const auto duration = number_field(self->extra, "ray_duration")) {
        const double start = store.tick_ts;
        // Starts at the first hit, so the first repeat waits a full cycle. With a cycle of 0.19
        // and ticks of 1/30, five ticks (0.167) are too few and the sixth (0.2) hits.
        double last_hit = start;
        const double cycle = self->extra.get("hit_cycle_time").number_or(0);
        while (!time_reached(store.tick_ts - start, *duration)) {
            if (ray.flag("track_target")) ray.update_sprite();
            // Tested before the repeat hit, so a ray whose tower has gone does not strike once
            // more. Returning here also skips the end animation.
            if (ray.tower_gone()) {
                for (const EntityPtr& m : ray.mods) queue_remove(store, m);
                queue_remove(store, self);
                co_return;
            }
            if (ray.flag("hit_over_duration")) {
                ray.update_sprite();
                if (time_passed(store.tick_ts - last_hit, cycle)) {
                    ray.hit();
                    last_hit = store.tick_ts;
                }
            }
            co_await next_tick();
            // A hidden lasting ray appears one tick after its first hit. The other form leaves the
            // flag as it was set at the start.
            sprite->hidden = false;
        }
    } else {
        while (!animation_finished(store, self)) {
            // Here the modifiers already applied are left in place, unlike in the lasting form.
            if (ray.tower_gone()) {
                queue_remove(store, self);
                co_return;
            }
            co_await next_tick();
        }
    }
    if (const auto end = name_field(self->extra, "end_animation")) {
        Task<> ending = y_animation_play(store, self, *end, sprite->flip_x, store.tick_ts, 1, 1);
        co_await std::move(ending);
    }
    queue_remove(store, self);
}

void register_simple_ray_behaviours(EntityDb& db) {
    db.scripts().add({
        {"ray5_simple", {.update = &ray5_simple_update}},
    });
}

}  // namespace zq::game
