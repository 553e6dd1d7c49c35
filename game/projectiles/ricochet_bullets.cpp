/*
 * Flies two kinds of bullet as coroutines that move their entity once a tick. The ricochet flies
 * straight at its target, queues the hit, then looks for the nearest enemy it has not struck and
 * starts the next leg, until its bounces or its targets run out. The flareon shot follows an arc
 * of fixed duration, bent towards the target as it moves. Both look their target up by id after
 * each wait, because it may have died or left in the meantime, and both remove themselves at the
 * end.
 */
#include "game/projectiles/ricochet_bullets.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/damage.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Picks the entry for a level counted from 1. The level is held within the list and its fraction
// dropped: in a list of two, level 5 reads entry 2, level 0 reads entry 1 and 1.7 reads entry 1.
// Gives none for an empty list, a value that is not a list or an entry that is not a number.
std::optional<double> list_entry(const Value& list, double level) {
    const Table* t = list.if_table();
    if (!t || t->length() == 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(t->length())));
    const Value& v = t->array()[at - 1];
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// The skill level of the source tower's gold power; none when the tower is gone.
std::optional<double> skill_level(const Store& store, const Bullet& b) {
    const EntityPtr tower = find_entity(store, b.source_id);
    if (!tower || !tower->powers) return std::nullopt;
    const Table* power = tower->powers->extra.get("skill_gold").if_table();
    // A power without a `level` counts as level 1.
    return power ? std::optional<double>(power->get("level").number_or(1)) : std::nullopt;
}

void point_sprite(const EntityPtr& self, Vec2 towards) {
    if (const Ref<Sprite> s = first_sprite(*self)) s->r = angle(towards - pos_of(*self));
}

}  // namespace

bool ricochet_gold_roll(Store& store, double chance) {
    // Needed because a draw of 0 would pass the comparison below even at chance 0. At chance 1 the
    // highest draw, 100, still passes.
    if (chance <= 0) return false;
    return static_cast<double>(store_random(store).integer(0, 100)) <= chance * 100;
}

Task<> bullet_ricochet_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Bullet> b = self->bullet;
    const FreeFields& f = self->extra;
    const EntityPtr trail = create_trail(store, self);
    double level = 1;
    // The lists replace the shot's own damage only while the source tower can be found; otherwise
    // both the damage and level 1 stand.
    if (!b->extra.get("damage_min_config").is_nil()) {
        if (const std::optional<double> skill = skill_level(store, *b)) {
            level = *skill;
            if (const auto lo = list_entry(b->extra.get("damage_min_config"), level)) b->damage_min = *lo;
            if (const auto hi = list_entry(b->extra.get("damage_max_config"), level)) b->damage_max = *hi;
        }
    }
    double speed = b->extra.get("fixed_speed").number_or(0);
    const double max_bounces = f.get("max_bounces").number_or(0);
    const double range = f.get("bounce_range").number_or(0);
    // The presence of either field switches remembering on, whatever its value. Only a number on
    // the entity also scales the damage at a bounce.
    const bool remember = !b->extra.get("bounce_damage_mult").is_nil() || !f.get("bounce_damage_mult").is_nil();
    std::optional<double> remembered;
    std::vector<EntityId> hit;
    double bounces = 0;
    Vec2 to = b->to.value_or(pos_of(*self));

    // Checked before the first leg: without speed the loop below would not get any closer to its
    // aim.
    if (!flies_or_leaves(store, self, speed)) co_return;
    while (true) {
        // A leg ends once the rest is no longer than one step, so the shot does not overshoot. At
        // speed 600 and 30 ticks a second that is within 20 units. If the target dies on the way,
        // the shot flies on to the last aim.
        while (distance(pos_of(*self), to) > speed * store.tick_length) {
            const EntityPtr target = find_entity(store, b->target_id);
            if (target && target->health && !target->health->dead) to = hit_point(*target);
            const Vec2 step = normalize(to - pos_of(*self)) * speed;
            b->speed = step;
            self->pos->x += step.x * store.tick_length;
            self->pos->y += step.y * store.tick_length;
            point_sprite(self, to);
            b->to = to;
            co_await next_tick();
        }
        const EntityPtr target = find_entity(store, b->target_id);
        // With the target gone the damage is skipped, but the impact effect, the sound and the
        // bounce still follow.
        if (target && target->health && !target->health->dead) {
            if (const EntityPtr d = create_bullet_damage(store, *b, target->id, self->id)) {
                if (remember) {
                    // The first hit's value is kept and written over what later records drew, so
                    // the damage is rolled once per shot.
                    if (remembered) d->damage->value = *remembered;
                    else remembered = d->damage->value;
                }
                queue_damage(store, d);
                // The record is only queued and the hit points are not yet reduced, so the kill
                // has to be predicted.
                const bool kill = predicted_kill(predict_damage(target, d), target->health->hp.value_or(0));
                const Value& chance = f.get("gold_chance");
                if (kill && chance.is_number() && ricochet_gold_roll(store, chance.as_number())) {
                    if (const auto coins = name_field(b->extra, "hit_fx_coins")) {
                        if (const EntityPtr fx = create_effect(store, *coins, to)) queue_insert(store, fx);
                    }
                    // `gold_extra` has to be a list by level; a plain number there pays 0.
                    emit_signal(store, "got-gold", Codec<Vec2>::get(to),
                                list_entry(f.get("gold_extra"), level).value_or(0));
                }
            }
            hit.push_back(target->id);
            ModOrders orders;
            orders.level = b->level;
            orders.source_id = self->id;
            const Value& mods = b->extra.get("mods");
            (void)queue_mods(store, mods.is_nil() ? b->mod : mods, target->id, orders);
            queue_sound(store, name_field(f, "sound_hit"));
        }
        if (b->hit_fx) (void)insert_sprite(store, b->hit_fx->view(), to);
        queue_sound(store, name_field(f, "sound"));
        // Tested after the hit, so a limit of 3 allows four hits and a limit of 0 still allows
        // one.
        if (bounces >= max_bounces) break;

        // Holds `hit` by reference, so the second search below sees the list after it has been
        // cleared.
        const auto fresh = [&hit](const EntityPtr& e, Vec2) {
            return std::find(hit.begin(), hit.end(), e->id) == hit.end();
        };
        std::vector<EntityPtr> next =
            find_enemies_in_range(store, store.entities, pos_of(*self), 0, range, b->vis_flags, b->vis_bans, fresh);
        if (next.empty() && f.get("repeat_targets").truthy()) {
            hit.clear();
            // Keeps the enemy just struck out of the new round. With a single enemy in range the
            // search stays empty and the shot ends.
            if (target && target->health && !target->health->dead) hit.push_back(target->id);
            next = find_enemies_in_range(store, store.entities, pos_of(*self), 0, range, b->vis_flags, b->vis_bans,
                                         fresh);
        }
        if (next.empty()) break;
        const Vec2 here = pos_of(*self);
        const EntityPtr chosen = *std::min_element(next.begin(), next.end(), [here](const auto& a, const auto& c) {
            return distance_sq(here, pos_of(*a)) < distance_sq(here, pos_of(*c));
        });
        ++bounces;
        to = hit_point(*chosen);
        b->target_id = chosen->id;
        // Adds up over the bounces: a factor of 0.5 takes 600 to 300 and then to 150. The arrival
        // distance shrinks with it.
        if (const double* m = f.get("bounce_speed_mult").if_number()) speed *= *m;
        // Nothing is scaled until a hit has set the remembered value, so a first target lost in
        // flight does not weaken the shot.
        if (const double* m = f.get("bounce_damage_mult").if_number(); m && remembered) {
            remembered = *remembered * *m;
            b->damage_min = *remembered;
            b->damage_max = *remembered;
        }
        queue_sound(store, name_field(f, "sound_bounce"));
    }
    set_trail_emission(trail, false);
    queue_remove(store, self);
}

Task<> bullet_flareon_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Bullet> b = self->bullet;
    const EntityPtr trail = create_trail(store, self);
    const double flight_time = b->flight_time.value_or(0);
    const double ts = b->ts.value_or(store.tick_ts);
    const Vec2 from = b->from.value_or(pos_of(*self));
    // Without a flight there is no arc: the shot resolves where it stands.
    if (flight_time <= 0) b->to = pos_of(*self);
    // Looks one tick ahead, so the shot resolves on the last tick before its time is up instead of
    // one tick late.
    while (!time_passed(store.tick_ts - ts + store.tick_length, flight_time)) {
        co_await next_tick();
        const EntityPtr target = find_entity(store, b->target_id);
        if (target && !is_dead(*target)) {
            b->to = hit_point(*target);
            // Solved anew from the launch point for the whole flight time, and the position is
            // then taken from the elapsed time. The arc therefore still ends at the target on time
            // after it has moved. Without a live target the last speed stays and the shot
            // completes its arc.
            b->speed = initial_parabola_speed(from, *b->to, flight_time, b->g);
        }
        const Vec2 last = pos_of(*self);
        b->extra.set("last_pos", Codec<Vec2>::get(last));
        const Vec2 p = position_in_parabola(store.tick_ts - ts, from, b->speed, b->g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (const Ref<Sprite> s = first_sprite(*self)) {
            s->r = angle(p - last);
            set_trail_emission(trail, std::nullopt, s->r);
        }
    }
    const EntityPtr target = find_entity(store, b->target_id);
    if (target && !is_dead(*target)) {
        if (const EntityPtr d = create_bullet_damage(store, *b, target->id, self->id)) queue_damage(store, d);
        ModOrders orders;
        // The shooter is named as the source of the modifiers, whereas the damage record above is
        // given the shot's own id.
        orders.source_id = b->source_id;
        if (!b->mod.is_nil()) (void)queue_mods(store, b->mod, target->id, orders);
    }
    if (b->hit_fx) (void)insert_sprite(store, b->hit_fx->view(), b->to.value_or(pos_of(*self)));
    play_sound_event(store, *self, "hit");
    queue_remove(store, self);
}

// The names have to match the part before the dot in the templates' script entries, such as
// `bullet_ricochet.update`.
void register_ricochet_behaviours(EntityDb& db) {
    db.scripts().add({
        {"bullet_ricochet", {.update = &bullet_ricochet_update}},
        {"bullet_demon_flareon", {.update = &bullet_flareon_update}},
    });
}

}  // namespace zq::game
