/*
 * Flies homing and aim-keeping bolts as coroutines that move once a tick, and deals one stationary
 * area hit. For the flying kinds an insert hook fills `to` and starts the `flying` animation; the
 * update hook then steps toward `to` until no more than one step remains, strikes, spawns effects
 * and removes the entity. The flights keep their state in the Bullet component: `to` is the aim,
 * `target_id` the victim, `speed` the velocity last used. Other code may change the first two
 * between ticks, which is how a stored bolt is released.
 */
#include "framework/behaviours/bolts.hpp"

#include <cmath>
#include <optional>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

// Fills an empty `to` with the bolt's own position, so the helpers below can dereference it. A
// bolt launched without an aim then counts as arrived at once.
Vec2 aim_of(Bullet& b, const Entity& self) {
    if (!b.to) b.to = pos_of(self);
    return *b.to;
}

void step_toward_aim(const EntityPtr& self, Store& store, double m) {
    Bullet& b = *self->bullet;
    const Vec2 v = normalize(*b.to - pos_of(*self)) * m;
    self->pos->x += v.x * store.tick_length;
    self->pos->y += v.y * store.tick_length;
    b.speed = v;
}

// True while more than one tick's step at `m` units per second is left. At 300 and 30 ticks a
// second the flight ends within 10 units, instead of hopping back and forth over the aim.
bool far_from_aim(const Entity& self, const Store& store, double m) {
    return distance(pos_of(self), *self.bullet->to) > m * store.tick_length;
}

struct Speeds {
    double min = 0;
    double max = 0;
    double factor = 0;
};

// A missing maximum falls back to the minimum: a bullet with just min_speed 60 yields {60, 60, 0}.
Speeds speeds_of(const Bullet& b) {
    const double min = b.min_speed.value_or(0);
    return {min, b.max_speed.value_or(min), b.acceleration_factor.value_or(0)};
}

}  // namespace

bool bolt_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    // A bolt without a target id skips this test and is accepted, which a stored bolt relies on.
    if (b.target_id) {
        const EntityPtr target = find_entity(store, b.target_id);
        if (!target || bans_ranged(*target)) return false;
    }
    const Vec2 to = aim_of(b, *self);
    // A unit vector for the direction from the launch point; the first step of the flight replaces
    // it with a real velocity.
    b.speed = normalize(to - b.from.value_or(pos_of(*self)));
    if (Ref<Sprite> s = first_sprite(*self)) {
        if (!b.ignore_rotation) s->r = angle(to - pos_of(*self));
        animation_start(self, Name("flying"), std::nullopt, store.tick_ts, s->loop, 1);
    }
    return true;
}

Task<> bolt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    aim_of(b, *self);
    const Speeds sp = speeds_of(b);
    if (!flies_or_leaves(store, self, sp.min)) co_return;
    const bool stored = b.extra.get("store").truthy();
    const Value sort_offset = b.extra.get("store_sort_y_offset");
    double m = sp.min;
    EntityPtr target;
    // Once set, the target is no longer looked up: one that jumped away is not picked up again if
    // it returns, and the bolt flies on to its last aim.
    bool invalid = false;
    bool new_target = false;
    const EntityPtr trail = create_trail(store, self);

    // Each pass is one flight. A plain bolt makes a single pass; a stored one without a target
    // flies to its resting point, waits there, then makes a second pass at the target it was
    // given.
    for (;;) {
        if (Ref<Sprite> s = first_sprite(*self); stored && !b.target_id) {
            play_sound_event(store, *self, "summon");
            if (s) {
                s->z = Z_OBJECTS;
                s->sort_y_offset =
                    sort_offset.is_number() ? std::optional<double>(sort_offset.as_number()) : std::nullopt;
                animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
            }
            set_trail_emission(trail, false, std::nullopt);
        } else {
            play_sound_event(store, *self, "travel");
            if (s) {
                s->z = Z_BULLETS;
                s->sort_y_offset.reset();
                animation_start(self, Name("flying"), std::nullopt, store.tick_ts, s->loop, 1);
            }
            set_trail_emission(trail, true, std::nullopt);
        }

        while (far_from_aim(*self, store, m)) {
            co_await next_tick();
            if (!invalid) target = find_entity(store, b.target_id);
            // `to` follows the target every tick, so this measures one tick's
            // movement: a jump or teleport drops the target.
            if (target && !new_target &&
                (track_gap(aim_point(*target, b.ignore_hit_offset), *b.to) > b.max_track_distance ||
                 bans_ranged(*target))) {
                invalid = true;
                target = {};
            }
            // A dead target leaves the aim where it was, but `target` stays set, so death is
            // tested again on arrival.
            if (target && target->health && !target->health->dead) {
                b.to = aim_point(*target, b.ignore_hit_offset);
                new_target = false;
            }
            m = accelerated_speed(m, sp.factor, sp.min, sp.max);
            step_toward_aim(self, store, m);
            if (Ref<Sprite> fs = first_sprite(*self)) {
                if (!b.ignore_rotation) fs->r = angle(*b.to - pos_of(*self));
                set_trail_emission(trail, std::nullopt, fs->r);
            }
        }

        // Without a target the stored bolt rests here, up to a step short of `to`, until
        // `target_id` is set. Its speed then restarts from the minimum.
        if (!stored || b.target_id) break;
        while (!b.target_id) co_await next_tick();
        // Whoever releases the bolt moves `to` as well; the aim catches up
        // with the new target before the jump test applies.
        m = sp.min;
        new_target = true;
    }

    // The flight stops up to a step away, so the bolt is put exactly on its aim; both payloads and
    // the effect then share one position.
    self->pos->x = b.to->x;
    self->pos->y = b.to->y;
    if (target && !is_dead(*target)) {
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) {
            const std::optional<double> chance = upgrade_chance(store, "mage_spell_of_penetration");
            if (chance && chance_roll(store, *chance)) d->damage->damage_type = DAMAGE_TRUE;
            queue_damage(store, d);
        }
        // A `mods` entry in `extra` replaces `mod`; the two are not combined.
        const Value& mods = b.extra.get("mods");
        ModOrders orders;
        orders.level = b.level;
        queue_mods(store, mods.is_nil() ? b.mod : mods, target->id, orders);
        (void)release_payload(store, b.hit_payload, pos_of(*self));
    }
    (void)release_payload(store, b.payload, *b.to);
    if (b.hit_fx) {
        if (EntityPtr fx = create_effect(store, *b.hit_fx, *b.to)) {
            Ref<Sprite> fs = first_sprite(*fx);
            if (target && target->unit && fs && fs->size_names) {
                // Sizes count from 1, the names from 0: size 2 picks index 1. A size outside the
                // list keeps the name the effect was created with.
                const auto size = static_cast<std::size_t>(target->unit->size);
                if (size >= 1 && size <= fs->size_names->size()) fs->name = (*fs->size_names)[size - 1];
            }
            queue_insert(store, fx);
        }
    }
    queue_remove(store, self);
}

bool bolt_enemy_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    const Vec2 to = aim_of(b, *self);
    b.speed = normalize(to - b.from.value_or(pos_of(*self)));
    if (first_sprite(*self)) animation_start(self, Name("flying"), std::nullopt, store.tick_ts, true, 1);
    return true;
}

Task<> bolt_enemy_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    aim_of(b, *self);
    const Speeds sp = speeds_of(b);
    if (!flies_or_leaves(store, self, sp.min)) co_return;
    // The schema keeps a tolerance on every bullet; 0 or less means none,
    // and the bolt then follows its target's hit point.
    const bool keeps_aim = b.max_track_distance > 0;
    double m = sp.min;
    const EntityPtr trail = create_trail(store, self);
    play_sound_event(store, *self, b.target_id ? "travel" : "summon");

    while (far_from_aim(*self, store, m)) {
        EntityPtr target = find_entity(store, b.target_id);
        if (target) {
            if (bans_ranged(*target) || is_dead(*target)) {
                // Clearing the id is final, since nothing in this routine sets it again: a target
                // that walks back near the aim is not struck.
                b.target_id.reset();
            } else if (keeps_aim) {
                if (track_gap(hit_point(*target), *b.to) > b.max_track_distance) b.target_id.reset();
            } else {
                b.to = hit_point(*target);
            }
        }
        m = accelerated_speed(m, sp.factor, sp.min, sp.max);
        step_toward_aim(self, store, m);
        if (Ref<Sprite> s = first_sprite(*self)) {
            if (b.align_with_trajectory) {
                s->r = angle(*b.to - pos_of(*self));
            } else {
                s->flip_x = b.to->x < self->pos->x;
            }
            set_trail_emission(trail, std::nullopt, s->r);
        }
        co_await next_tick();
    }

    // Looked up afresh, because the target may have died or left during the last wait.
    const EntityPtr target = find_entity(store, b.target_id);
    if (target && !is_dead(*target)) {
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
        queue_mods(store, b.mod, target->id);
        (void)release_payload(store, b.hit_payload, pos_of(*self));
    }
    // The air effect needs a name and a flying target; otherwise `hit_fx` is used, if set. The
    // matching flag moves the effect from the aim to the target's own position.
    const std::string* air = b.extra.get("hit_fx_air").if_string();
    const bool air_hit = air && !air->empty() && target && is_flying(*target);
    const std::optional<Name> fx = air_hit ? std::optional<Name>(Name(*air)) : b.hit_fx;
    const bool at_target = b.extra.get(air_hit ? "hit_fx_ignore_offset_air" : "hit_fx_ignore_offset").truthy();
    if (fx) {
        const Vec2 at = at_target && target ? pos_of(*target) : *b.to;
        if (EntityPtr e = create_effect(store, *fx, at)) queue_insert(store, e);
    }
    queue_remove(store, self);
}

bool bolt_blast_insert(const EntityPtr&, Store&, MainScript&) {
    return true;
}

Task<> bolt_blast_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Bullet& b = *self->bullet;
    const double level = b.level;
    const double radius = b.damage_radius + level * b.extra.get("damage_radius_inc").number_or(0);
    const double inc = level * b.extra.get("damage_inc").number_or(0);
    const double dmin = b.damage_min.number_or(0) + inc;
    const double dmax = b.damage_max.number_or(0) + inc;
    const Vec2 centre = pos_of(*self) - Vec2{0, 8};
    animation_start(self, Name("hit"), std::nullopt, store.tick_ts, false);

    // One draw for the whole blast: every victim takes the same value.
    const double value = std::ceil(frandom(store, dmin, dmax));
    // `value` is rounded up: a draw of 24.2 between 20 and 30 becomes 25 for each victim.
    const BlastArea area{centre, radius, b.damage_flags, b.damage_bans, true, false, false};
    for (const EntityPtr& e : blast_victims(store, area)) {
        EntityPtr d = bullet_damage_record(store, b, e->id, self->id, value, false);
        // A missing record also ends the strike for the victims left; the animation still plays
        // out.
        if (!d) break;
        d->damage->track_damage = true;
        queue_damage(store, d);
    }
    co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

void register_bolt_behaviours(EntityDb& db) {
    // Templates bind these hooks by name, so a name changed here must change there too.
    BehaviourTable& scripts = db.scripts();
    scripts["bolt"].insert = &bolt_insert;
    scripts["bolt"].update = &bolt_update;
    scripts["bolt_enemy"].insert = &bolt_enemy_insert;
    scripts["bolt_enemy"].update = &bolt_enemy_update;
    scripts["bolt_blast"].insert = &bolt_blast_insert;
    scripts["bolt_blast"].update = &bolt_blast_update;
}

}  // namespace zq
