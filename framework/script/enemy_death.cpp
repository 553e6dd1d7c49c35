/*
 * Plays the death of an enemy from its last damage, the terrain below it and its death fields, and
 * offers a check that runs a death or a stun when one is due. The death picks a single course
 * (explosion, disintegration, being eaten, a cliff fall, water or the plain animation) and then
 * runs a common ending of late spawns, hiding and fading. The courses speak to that ending through
 * flags on the unit, so they must be set before it is reached.
 */
#include "framework/script/enemy_death.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/death_spawns.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_terrain.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

// One of these bits is enough for an explosion, but a single bit of the second mask forbids it:
// DAMAGE_INSTAKILL together with DAMAGE_DISINTEGRATE does not explode and goes on to the
// disintegration test.
constexpr std::uint32_t k_explosive = DAMAGE_EXPLOSION | DAMAGE_INSTAKILL | DAMAGE_FX_EXPLODE;
constexpr std::uint32_t k_not_explosive = DAMAGE_FX_NOT_EXPLODE | DAMAGE_DISINTEGRATE;

Sprite* first_sprite(const Entity& e) {
    return e.render && !e.render->sprites.empty() ? e.render->sprites.front().get() : nullptr;
}

// An effect of `name` at the enemy's position, sprite 1 stamped now and
// named by its size when it has size names; not queued yet.
EntityPtr make_fx(Store& store, const Entity& enemy, Name name) {
    if (!store.services.db) return {};
    EntityPtr fx = store.services.db->create_entity(name.view());
    if (!fx) return {};
    // A deep copy gives the effect its own position record, so later movement of either one does
    // not drag the other along.
    fx->pos = Ref<Pos>::make(deep_copy_record(*enemy.pos));
    if (Sprite* s = first_sprite(*fx)) {
        s->ts = store.tick_ts;
        const auto size = static_cast<std::size_t>(enemy.unit->size);
        // Sizes count from 1, names from 0: size 2 takes the second name. A size of 0 or beyond
        // the list keeps the name the effect came with.
        if (s->size_names && size >= 1 && size <= s->size_names->size()) s->name = (*s->size_names)[size - 1];
    }
    return fx;
}

void show_blood_pool(Store& store, const Entity& enemy, std::uint32_t terrain) {
    const Unit& u = *enemy.unit;
    if (!u.show_blood_pool || u.blood_color == Name(BLOOD_NONE) || (terrain & TERRAIN_WATER) != 0) return;
    if (!store.services.db) return;
    EntityPtr pool = store.services.db->create_entity("decal_blood_pool");
    if (!pool) return;
    pool->pos = Ref<Pos>::make(deep_copy_record(*enemy.pos));
    if (Sprite* s = first_sprite(*pool)) {
        s->ts = store.tick_ts;
        s->name = u.blood_color;
        if (const Sprite* own = first_sprite(enemy)) s->z = own->z;
        s->sort_y_offset = 1;
    }
    queue_insert(store, pool);
}

bool spawns_allowed(const Entity& e) {
    if (!e.death_spawns) return false;
    // A single matching bit of the last damage refuses the spawns. An absent list of the enemy's
    // own counts as 0 and adds nothing.
    const std::uint32_t none = DAMAGE_EAT | DAMAGE_NO_SPAWNS | e.death_spawns->no_spawn_damage_types.value_or(0);
    return (e.health->last_damage_types & none) == 0;
}

bool flying(const Entity& e) {
    return e.vis && (e.vis->flags & F_FLYING) != 0;
}

void queue_event_sound(Store& store, const Entity& e, std::string_view field, std::string_view args_field = {}) {
    if (!e.sound_events) return;
    const SoundEvents& se = *e.sound_events;
    Value sounds;
    Value args;
    if (field == "death") {
        sounds = se.death;
        args = se.death_args;
    } else if (field == "death_by_explosion") {
        sounds = se.death_by_explosion;
    } else {
        // Other names are looked up among the free fields, with arguments only when a field for
        // them is given.
        sounds = se.extra.get(field);
        if (!args_field.empty()) args = se.extra.get(args_field);
    }
    queue_sounds(store, sounds, args);
}

Task<> fall_down(Store& store, EntityPtr e, Vec2 to, double accel) {
    animation_start(e, Name("fall"), std::nullopt, store.tick_ts, true);
    set_destination(e, to);
    while (!walk(e, store.tick_length, accel)) co_await next_tick();
}

}  // namespace

Task<> y_enemy_death(Store& store, EntityPtr enemy) {
    Entity& e = *enemy;
    Unit& u = *e.unit;
    const std::uint32_t types = e.health->last_damage_types;
    // Stays true until the spawns are made, so they come once at most: before the animation, after
    // a delay within it, or after it has ended.
    bool spawns_due = spawns_allowed(e);

    if (spawns_due && e.death_spawns->concurrent_with_death) {
        do_death_spawns(store, enemy);
        spawns_due = false;
        co_await next_tick();
    }

    // Read once, where the enemy died. After a cliff fall the blood pool is still judged by this
    // terrain, not by that of the landing place.
    const std::uint32_t terrain = enemy_terrain_type(store, Vec2{e.pos->x, e.pos->y});
    const bool in_water = (terrain & TERRAIN_WATER) != 0;
    const std::optional<Vec2> fall_to = e.cliff ? e.cliff->fall_to_pos : std::nullopt;

    if ((types & k_explosive) != 0 && (types & k_not_explosive) == 0 && u.can_explode && !u.explode_fx.empty() &&
        !in_water) {
        queue_event_sound(store, e, "death_by_explosion");
        if (EntityPtr fx = make_fx(store, e, u.explode_fx)) queue_insert(store, fx);
        show_blood_pool(store, e, terrain);
        // Read by the common ending, which then hides the enemy's sprites.
        u.hide_during_death = true;
    } else if ((types & DAMAGE_DISINTEGRATE) != 0 && u.can_disintegrate && !u.disintegrate_fx.empty()) {
        if (EntityPtr fx = make_fx(store, e, u.disintegrate_fx)) {
            if (Sprite* s = first_sprite(*fx); s && flying(e)) s->offset.y = u.hit_offset.y;
            queue_insert(store, fx);
        }
        u.hide_during_death = true;
        u.show_blood_pool = false;
    } else if ((types & DAMAGE_EAT) != 0) {
        u.hide_during_death = true;
        u.show_blood_pool = false;
    } else if ((terrain & TERRAIN_CLIFF) != 0 && !flying(e) && fall_to && e.motion) {
        // Reached only by a ground enemy with a place to fall to and a motion record; other deaths
        // on a cliff are left to the courses below.
        queue_event_sound(store, e, "death");
        const double accel = e.cliff->fall_accel;
        co_await fall_down(store, enemy, *fall_to, accel);
        show_blood_pool(store, e, terrain);
        const double ts = store.tick_ts;
        co_await y_animation_play(store, enemy, Name("death"), std::nullopt, ts, 1);
    } else if (in_water && !flying(e)) {
        queue_event_sound(store, e, "death_water", "death_water_args");
        const double ts = store.tick_ts;
        co_await y_animation_play(store, enemy, u.death_animation, std::nullopt, ts, 1);
    } else if (!u.death_animation.empty()) {
        queue_event_sound(store, e, "death");
        show_blood_pool(store, e, terrain);
        Name name = u.death_animation;
        std::optional<bool> flip;
        if (e.heading) {
            if (const auto by_angle = animation_name_for_angle(enemy, u.death_animation, e.heading->angle)) {
                name = by_angle->name;
                flip = by_angle->flip;
            }
        }
        // A heading may replace the name and flip by its angle; without one, or without a match,
        // the plain death animation is used with no flip given.
        animation_start(enemy, name, flip, store.tick_ts, false);
        if (spawns_due && e.death_spawns->delay) {
            const double delay = *e.death_spawns->delay;
            // Counted from the start of the animation, which keeps playing meanwhile. The spawns
            // are made even when the wait was broken off.
            const bool broken = co_await y_wait(store, delay);
            (void)broken;
            do_death_spawns(store, enemy);
            spawns_due = false;
        }
        co_await y_animation_wait(store, enemy, 1);
    }

    e.health->extra.set("death_finished_ts", store.tick_ts);

    if (spawns_due) {
        do_death_spawns(store, enemy);
        co_await next_tick();
    }
    const bool hidden = u.hide_during_death || u.hide_after_death;
    if (hidden) sprites_hide(enemy, std::nullopt, std::nullopt, true);
    if (e.ui) {
        e.ui->can_click = !hidden;
        e.ui->z = -1;
    }
    if (u.fade_time_after_death) {
        // Without a fade time the body is not faded here; a missing duration falls back to
        // FADE_OUT_DURATION.
        fade_out_entity(store, enemy, *u.fade_time_after_death, u.fade_duration_after_death.value_or(FADE_OUT_DURATION),
                        true);
    }
}

Task<EnemyHold> y_enemy_death_or_stun(Store& store, EntityPtr enemy) {
    // Death is tested first, so an enemy that is both dead and stunned dies. The result comes
    // after the death or stun has been played out; a free enemy gets its answer without waiting a
    // tick.
    if (is_dead(*enemy)) {
        co_await y_enemy_death(store, enemy);
        co_return EnemyHold::dead;
    }
    if (is_stunned(*enemy)) {
        co_await y_enemy_stun(store, enemy);
        co_return EnemyHold::stunned;
    }
    co_return EnemyHold::free;
}

}  // namespace zq
