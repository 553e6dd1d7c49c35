/*
 * Runs two kinds of bullet as coroutines that advance tick by tick: one flies to a fixed point and
 * blasts an area, the other chases a live target and strikes it alone. Both keep their aim in the
 * bullet's `to`, filled before any distance is measured and read back by flight, effects and
 * strike. The fireball settles flight time and aim first, because its companion entity, its arc
 * and its blast all depend on them. The illusion looks its target up again on each step and ends
 * in a hit or a miss. New entities, damage and removals go through the store's queues.
 */
#include "framework/behaviours/fireballs.hpp"

#include <optional>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

/// Seconds of flight of a fireball without a target or a flight time of its own.
constexpr double k_default_flight_time = 0.5;

// The step is not clamped to the remaining distance, so callers loop only while more than one step
// is left; a longer step would carry the bullet past `to`.
void step_toward(const EntityPtr& e, Vec2 to, double length) {
    place(e, pos_of(*e) + normalize(to - pos_of(*e)) * length);
}

/// The aim of a fireball at a live target: its flight time, its aim point,
/// and whether the aim carries the target's hit offset (the blast then
/// drops to the ground under it).
struct Aim {
    double flight_time = k_default_flight_time;
    bool offset_mark = false;
};

// Besides returning the aim, this may overwrite the bullet's `to` with a predicted node. The
// bullet's own flight time wins, then distance over speed (100 away at 200 per second gives 0.5),
// then the default.
Aim aim_at(Store& store, const EntityPtr& self, const Entity& target) {
    Bullet& b = *self->bullet;
    const double m = b.min_speed.value_or(0);
    // The unit check belongs in the flag because `flying` later guards a read of the unit's hit
    // offset.
    const bool flying = is_flying(target) && target.unit;
    Aim aim;
    if (b.flight_time) {
        aim.flight_time = *b.flight_time;
    } else if (m > 0) {
        // Without a speed the time would be infinite; the default stands.
        const Vec2 point = flying ? hit_point(target) : pos_of(target);
        aim.flight_time = distance(pos_of(*self), point) / m;
    }
    // The value works only as a switch, with unset and 0 both meaning off. How far ahead to look
    // comes from the flight time instead.
    const bool predicts = b.node_prediction && *b.node_prediction != 0;
    const PathDb* paths = store.services.path_db;
    // Only a walker on a path can be predicted; any other target (a soldier)
    // keeps the shooter's aim instead of failing the routine.
    if (predicts && target.nav_path && target.motion && paths) {
        PathAddress a = path_address(*target.nav_path);
        // This needs the flight time settled above. A target on node 20 that will pass 5 nodes
        // during the flight gives node 25. Only the local address changes, so the target keeps its
        // own place on the path.
        a.ni += paths->predict_enemy_node_advance(target, aim.flight_time);
        if (const std::optional<Vec2> node = paths->node_pos(a)) {
            b.to = *node;
            if (flying) {
                // The aim is raised from the path to the flyer's body, and the mark tells the
                // blast to take the same offset off again. A node at height 300 with an offset of
                // 40 gives an aim at 340 and a blast centre at 300.
                b.to = *b.to + target.unit->hit_offset;
                aim.offset_mark = true;
            }
            // For a walker the mark stays false: the node is already at ground level, and lowering
            // the blast would put it below the path.
            return aim;
        }
    }
    // The shooter's aim stands, normally the target's hit point.
    aim.offset_mark = true;
    return aim;
}

// Reads `b.to` without a check, so it must run after the aim is final. The spawned entity receives
// the flight data in its typed bullet fields if it has a bullet, otherwise in free fields of the
// same names.
void emit_companion(Store& store, const EntityPtr& self, double flight_time) {
    const Bullet& b = *self->bullet;
    const std::optional<Name> name = name_field(b.extra, "emit_decal");
    if (!name || !store.services.db) return;
    EntityPtr decal = store.services.db->create_entity(name->view());
    if (!decal) return;
    if (decal->pos) place(decal, pos_of(*self));
    if (decal->bullet) {
        decal->bullet->source_id = b.source_id;
        decal->bullet->to = b.to;
        decal->bullet->flight_time = flight_time;
    } else {
        if (b.source_id) decal->extra.set("source_id", static_cast<double>(*b.source_id));
        // A fresh record is built here, so later changes to the bullet's `to` do not reach the
        // companion.
        TablePtr to = Table::make_record({{"x", b.to->x}, {"y", b.to->y}});
        decal->extra.set("to", Value(to));
        decal->extra.set("flight_time", flight_time);
    }
    queue_insert(store, decal);
}

void fireball_blast(Store& store, const EntityPtr& self, const EntityPtr& target, const Aim& aim, bool air_hit) {
    const Bullet& b = *self->bullet;
    // A copy is lowered rather than `b.to` itself, since the effect and the decal below still
    // appear at the aim point.
    Vec2 centre = *b.to;
    if (target && target->unit && aim.offset_mark) centre.y -= target->unit->hit_offset.y;
    const std::vector<EntityPtr> victims =
        find_enemies_in_range(store, store.entities, centre, 0, b.damage_radius, b.vis_flags, b.vis_bans);
    for (const EntityPtr& v : victims) {
        // DAMAGE_NONE only suppresses the damage record; the modifiers below are still queued for
        // each victim.
        if ((b.damage_type & DAMAGE_NONE) == 0) {
            if (EntityPtr d = create_bullet_damage(store, b, v->id, self->id)) {
                d->damage->xp_dest_id = b.source_id;  // the shooter earns the experience
                queue_damage(store, d);
            }
        }
        const std::optional<EntityId> xp_dest = b.source_id;
        ModOrders orders;
        // The id is captured by value, so the callback keeps no reference to this loop's locals.
        orders.prepare = [xp_dest](Entity& m) {
            if (xp_dest) m.extra.set("xp_dest_id", static_cast<double>(*xp_dest));
        };
        queue_mods(store, b.mod, v->id, orders);
    }

    // Sound and effects stand outside the victim loop: they come once per blast, even when nobody
    // was in range.
    play_sound_event(store, *self, "hit");
    const std::optional<Name> fx = air_hit ? name_field(b.extra, "hit_fx_air") : b.hit_fx;
    if (fx) {
        if (EntityPtr e = create_effect(store, *fx, *b.to)) queue_insert(store, e);
    }
    if (!air_hit && b.hit_decal) {
        if (EntityPtr decal = create_effect(store, *b.hit_decal, *b.to)) {
            if (decal->aura) decal->aura->level = b.level;
            if (decal->tween) decal->tween->ts = store.tick_ts;
            queue_insert(store, decal);
        }
    }
}

}  // namespace

Task<> fireball_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    // From here on `to` has a value, which the later dereferences rely on. A straight fireball
    // without an aim has no distance to cover and blasts where it stands.
    if (!b.to) b.to = pos_of(*self);
    const double m = b.min_speed.value_or(0);
    // The schema gives every bullet a gravity; 0 marks a straight flight.
    const bool arc = b.g != 0;
    // An arc is timed by its flight time and needs no speed, so only a straight flight is checked.
    // A refusal ends the routine before any trail, companion or blast.
    if (!arc && !flies_or_leaves(store, self, m)) co_return;
    Aim aim;
    if (b.flight_time) aim.flight_time = *b.flight_time;
    create_trail(store, self);

    // Held on purpose: the blast is decided by the target as it was at launch.
    const EntityPtr target = find_entity(store, b.target_id);
    if (target) aim = aim_at(store, self, *target);
    // An air hit needs both a flying target and an air effect in the data. Without that effect, a
    // flyer is hit with the ordinary effect and the ground decal.
    const bool air_hit = name_field(b.extra, "hit_fx_air") && target && is_flying(*target);

    const Vec2 from = b.from.value_or(pos_of(*self));
    if (arc) {
        // The launch speed is solved so that the arc meets `to` after the flight time. For 150
        // across in 1 second with gravity -900 it is 150 across and 450 up.
        b.speed = initial_parabola_speed(from, *b.to, aim.flight_time, b.g);
        b.ts = store.tick_ts;
    }
    emit_companion(store, self, aim.flight_time);

    if (arc) {
        Vec2 last = from;
        // The check looks one tick ahead, so the arc stops a tick early and the blast does not
        // come late. At 30 ticks per second and 1 second of flight, the last position is the one
        // for about 29/30 of a second.
        while (!time_reached(store.tick_ts - *b.ts + store.tick_length, aim.flight_time)) {
            co_await next_tick();
            // The position is computed from the launch each time, not added up, so rounding does
            // not build up. Waiting first lets time pass, which keeps `p - last` from being a zero
            // vector on the first round.
            const Vec2 p = position_in_parabola(store.tick_ts - *b.ts, from, b.speed, b.g);
            place(self, p);
            if (Ref<Sprite> s = first_sprite(*self)) s->r = angle(p - last);
            last = p;
        }
    } else {
        while (distance(pos_of(*self), *b.to) > m * store.tick_length) {
            step_toward(self, *b.to, m * store.tick_length);
            if (Ref<Sprite> s = first_sprite(*self)) s->r = angle(*b.to - pos_of(*self));
            co_await next_tick();
        }
    }

    fireball_blast(store, self, target, aim, air_hit);
    queue_remove(store, self);
}

// Any aim set by the shooter is replaced by the target's position; returning false keeps the
// illusion out of the world.
bool bullet_illusion_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->bullet->target_id);
    if (!target) return false;
    self->bullet->to = pos_of(*target);
    return true;
}

namespace {

/// The illusion's animation names, from its own `animations` record.
struct IllusionAnimations {
    std::optional<Name> start, loop, attack, miss, death;
};

// A missing, non-string or empty name becomes an unset optional, so callers test just one
// condition. Without an `animations` table all five stay unset, and the illusion still runs and
// strikes.
IllusionAnimations animations_of(const Entity& e) {
    IllusionAnimations a;
    const Value& v = e.extra.get("animations");
    const Table* t = v.if_table();
    if (!t) return a;
    const auto name = [t](std::string_view key) -> std::optional<Name> {
        const std::string* s = t->get(key).if_string();
        return s && !s->empty() ? std::optional<Name>(Name(*s)) : std::nullopt;
    };
    a.start = name("start");
    a.loop = name("loop");
    a.attack = name("attack");
    a.miss = name("miss");
    a.death = name("death");
    return a;
}

/// Starts `name` facing `to`: the name and mirror chosen by the direction.
void play_facing(Store& store, const EntityPtr& self, const std::optional<Name>& name, Vec2 to, bool loop) {
    if (!name || !first_sprite(*self)) return;
    const std::optional<AngleAnimation> facing = animation_name_facing_point(self, *name, to);
    animation_start(self, facing ? facing->name : *name, facing ? std::optional<bool>(facing->flip) : std::nullopt,
                    store.tick_ts, loop, 1, true);
}

enum class Phase { start, loop, attack };

}  // namespace

Task<> bullet_illusion_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    if (!b.to) b.to = target ? pos_of(*target) : pos_of(*self);
    const double min_speed = b.min_speed.value_or(0);
    // The speed is drawn once and kept for the whole run. Without a maximum both bounds equal the
    // minimum.
    const double m = frandom(store, min_speed, b.max_speed.value_or(min_speed));
    if (!flies_or_leaves(store, self, m)) co_return;
    const double lead_time = self->extra.get("lead_time").number_or(0);
    const IllusionAnimations anims = animations_of(*self);
    Phase phase = anims.start ? Phase::start : Phase::loop;
    play_facing(store, self, anims.start ? anims.start : anims.loop, *b.to, false);

    bool missed = false;
    while (distance(pos_of(*self), *b.to) > m * store.tick_length) {
        // Looking the target up by id on each step notices one that has left the world as well as
        // one that has died. The break leaves the illusion where it is, and the miss effect
        // appears there.
        target = find_entity(store, b.target_id);
        if (!target || is_dead(*target)) {
            missed = true;
            break;
        }
        b.to = pos_of(*target);
        step_toward(self, *b.to, m * store.tick_length);
        // `lead_time` is in seconds: at 100 per second and 0.5 the attack starts with less than 50
        // to go. A missing value gives 0, which no distance is below, so the attack animation is
        // never started.
        if (phase != Phase::attack && distance(pos_of(*self), *b.to) < m * lead_time) {
            phase = Phase::attack;
            play_facing(store, self, anims.attack, *b.to, false);
        } else if (phase == Phase::start && first_sprite(*self) && animation_finished(store, self)) {
            phase = Phase::loop;
            play_facing(store, self, anims.loop, *b.to, true);
        }
        co_await next_tick();
    }
    if (!missed) {
        // The target can die or vanish during the last wait, or the loop may not have run at all.
        // The strike dereferences `target`, so it is checked once more.
        target = find_entity(store, b.target_id);
        missed = !target || is_dead(*target);
    }

    if (!missed) {
        play_sound_event(store, *self, "hit");
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
        ModOrders orders;
        orders.source_id = b.source_id;
        queue_mods(store, b.mod, target->id, orders);
        if (b.hit_fx) {
            if (EntityPtr fx = create_effect(store, *b.hit_fx, hit_point(*target))) {
                const Ref<Sprite> own = first_sprite(*self);
                if (Ref<Sprite> fs = first_sprite(*fx)) {
                    if (own) fs->flip_x = own->flip_x;
                    // The colour name replaces the sprite's animation name, but only if the effect
                    // asks for it and the target has a blood colour.
                    if (fx->extra.get("use_blood_color").truthy() && target->unit &&
                        target->unit->blood_color != BLOOD_NONE)
                        fs->name = target->unit->blood_color;
                }
                queue_insert(store, fx);
            }
        }
        // Lets the running animation finish before the death animation replaces it or the removal
        // cuts it off.
        if (first_sprite(*self)) co_await y_animation_wait(store, self);
    } else {
        play_sound_event(store, *self, "miss");
        if (const std::optional<Name> miss_fx = name_field(b.extra, "miss_fx")) {
            if (EntityPtr fx = create_effect(store, *miss_fx, pos_of(*self))) queue_insert(store, fx);
        }
        if (anims.miss && first_sprite(*self)) {
            animation_start(self, *anims.miss, std::nullopt, store.tick_ts, false, 1, true);
            co_await y_animation_wait(store, self);
        }
    }
    // Reached after a hit as well as a miss, since the illusion is used up either way.
    if (anims.death) {
        play_sound_event(store, *self, "death");
        if (first_sprite(*self)) {
            animation_start(self, *anims.death, std::nullopt, store.tick_ts, false, 1, true);
            co_await y_animation_wait(store, self);
        }
    }
    queue_remove(store, self);
}

void register_fireball_behaviours(EntityDb& db) {
    BehaviourTable& scripts = db.scripts();
    scripts["fireball"].update = &fireball_update;
    scripts["bullet_illusion"].insert = &bullet_illusion_insert;
    scripts["bullet_illusion"].update = &bullet_illusion_update;
}

}  // namespace zq
