// What the princess's skills leave on the stage: the ground shadow of each
// thrown object, the object that lands beside its target and bounces once,
// the blast waves that run up the road from her punch, and the ultimate's
// lock that hurls its enemy up until it explodes.
#include <algorithm>
#include <cmath>
#include <set>

#include "framework/behaviours/bombs.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/hero_princess.hpp"
#include "game/projectiles/game_arrows.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::name_of;
using herokit::text;

// A missing or non-numeric field reads as 0, so a template that leaves out a time or distance gets
// none.
double number(const Entity& e, std::string_view key) {
    return e.extra.get(key).number_or(0);
}

// Gives nullopt when the field holds no point, which lets callers tell "not set" from a point at
// the origin.
std::optional<Vec2> vec_field(const Entity& e, std::string_view key) {
    return modkit::vec_of(e.extra.get(key));
}

// Packs a point for an entity's extra fields; the shadow fields written this way are read back
// through vec_field in shadow_update.
Value point(Vec2 p) {
    return Value(Table::make_record({{"x", p.x}, {"y", p.y}}));
}

// ---- the shadow ----

Task<> shadow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The shadow knows its bullet by id only and looks it up again each tick, so it ends by itself
    // once the bullet has left the store.
    const auto id = static_cast<EntityId>(number(*self, "bullet_id"));
    const Ref<Sprite> s = first_sprite(*self);
    // Taken once before the loop, because the loop overwrites the sprite's scale and would
    // otherwise shrink an already shrunken value.
    const double full = s && s->scale ? s->scale->x : 1;
    while (true) {
        const EntityPtr b = find_entity(store, id);
        if (!b || !b->bullet) break;
        const Bullet& bb = *b->bullet;
        const double flight = bb.flight_time.value_or(0);
        // Share of the flight done, held between 0 and 1: with a flight of 0.8 and 0.2 elapsed it
        // is 0.25. A flight of 0 counts as finished, which also avoids the division.
        const double t = flight > 0 ? std::clamp((now(store) - bb.ts.value_or(now(store))) / flight, 0.0, 1.0) : 1;
        const Vec2 from = vec_field(*b, "_shadow_from").value_or(pos_of(*self));
        // The bullet aims above the ground by `_shadow_lift`, so the lift is taken off to get the
        // landing point. An explicit `_shadow_to` wins over that. These fields are read every tick
        // because miss_update rewrites them for the bounce.
        Vec2 land = bb.to.value_or(from) - vec_field(*b, "_shadow_lift").value_or(Vec2{});
        if (const std::optional<Vec2> to = vec_field(*b, "_shadow_to")) land = *to;
        place(self, from + (land - from) * t);
        // The shadow moves in a straight line on the ground while the bullet flies its arc, so the
        // difference in y is the height. At 50 the factor is 40 / 50 = 0.8; at 100 it would be 0.4
        // and is held at 0.6.
        const double height = b->pos->y - self->pos->y;
        // Full size up to 40 units of height, then smaller, down to 60%.
        const double scale = full * (height > 0 ? std::clamp(40 / height, 0.6, 1.0) : 1.0);
        if (s) {
            s->scale = Vec2{scale, scale};
            const Ref<Sprite> bs = first_sprite(*b);
            s->hidden = bs && bs->hidden;
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Links the two both ways: the shadow gets the bullet's id to follow it, and the bullet gets the
// shadow's id so that miss_update can remove it. Without a shadow template the bullet simply flies
// without one.
void make_shadow(Store& store, const EntityPtr& self, Vec2 at) {
    EntityPtr sh = make(store, text(self->extra.get("shadow")));
    if (!sh) return;
    place(sh, at);
    sh->extra.set("bullet_id", static_cast<double>(self->id));
    self->extra.set("_shadow_id", static_cast<double>(sh->id));
    queue_insert(store, sh);
}

// ---- the throw that lands beside its target ----

bool miss_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // `missed` has three cases. False refuses the insert, true sets up a fall that starts from the
    // source bullet, and a value that is not a bool skips the setup and goes straight to
    // bomb_insert with the fields as they are.
    Bullet& b = *self->bullet;
    const Value& missed = self->extra.get("missed");
    EntityPtr source;
    if (missed.is_bool()) {
        if (!missed.truthy()) return false;  // the payload of a throw that hit
        // The course is worked out from the source bullet, so the insert is refused if that bullet
        // is already gone.
        source = find_entity(store, static_cast<EntityId>(number(*self, "source_id")));
        if (!source || !source->bullet) return false;
        const Bullet& sb = *source->bullet;
        const double dir = sb.to.value_or(Vec2{}).x > sb.from.value_or(Vec2{}).x ? 1 : -1;
        // The source's aim without its lift is the ground under the target. The object comes down
        // beyond it in the direction of the throw: ground x 300, flying right with a
        // bounce_distance of 30, gives 330.
        const Vec2 ground = sb.to.value_or(pos_of(*source)) - vec_field(*source, "_shadow_lift").value_or(Vec2{});
        b.from = pos_of(*self);
        b.to = Vec2{ground.x + dir * number(*self, "bounce_distance"), ground.y};
        b.flight_time = number(*self, "drop_flight_time");
        // The falling object takes over the image of the one that was thrown, so both look like
        // the same object.
        if (const Ref<Sprite> s = first_sprite(*self), ss = first_sprite(*source); s && ss) s->name = ss->name;
        // The shadow starts on the ground below, while the object itself starts from its own
        // position higher up, so the shadow needs a start point of its own.
        self->extra.set("_shadow_from", point(ground));
        self->extra.set("_shadow_to", point(*b.to));
        make_shadow(store, self, ground);
    }
    if (!bomb_insert(self, store, script)) return false;
    // The angle is copied after bomb_insert, so the source's angle is the last one written and the
    // turn goes on without a jump.
    if (source)
        if (const Ref<Sprite> s = first_sprite(*self), ss = first_sprite(*source); s && ss) s->r = ss->r;
    return true;
}

// One arc from `from` to `to` over `flight_time`, turning as it flies.
Task<> y_arc(Store& store, EntityPtr self) {
    // The course is read once here, so callers must set from, to, flight_time and ts before each
    // call; changing them in mid-flight does not bend the arc.
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    const double flight = b.flight_time.value_or(0);
    const Vec2 speed = initial_parabola_speed(from, to, flight, b.g);
    const double start = b.ts.value_or(now(store));
    // Stops one tick early, since the last step is the exact placing on `to` below. With 30 ticks
    // a second and a flight of 0.5, the loop ends at 14 ticks and the object is then set on its
    // end point, free of rounding error.
    while (!time_reached(now(store) - start + store.tick_length, flight)) {
        co_await next_tick();
        place(self, position_in_parabola(now(store) - start, from, speed, b.g));
        if (const Ref<Sprite> s = first_sprite(*self)) s->r += b.rotation_speed.value_or(0) * store.tick_length;
    }
    place(self, to);
}

Task<> miss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const EntityPtr trail = create_trail(store, self);
    // Read before the first arc, while from and to still describe the fall; the bounce goes on in
    // the same direction.
    const double dir = b.to.value_or(Vec2{}).x > b.from.value_or(Vec2{}).x ? 1 : -1;
    co_await y_arc(store, self);
    // The trail stops at the first landing, so the bounce leaves none.
    if (trail && trail->particle_system) trail->particle_system->emit = false;
    // The bounce: the shadow follows it.
    const Vec2 landed = pos_of(*self);
    // The second arc reuses the same bullet fields. Resetting ts matters: y_arc counts from it,
    // and with the old value the bounce would already be partly or wholly over.
    b.from = landed;
    b.to = landed + Vec2{dir * number(*self, "bounce_distance"), 0};
    b.flight_time = number(*self, "bounce_flight_time");
    b.ts = now(store);
    self->extra.set("_shadow_from", point(*b.from));
    self->extra.set("_shadow_to", point(*b.to));
    co_await y_arc(store, self);
    // The object left lying takes the flying sprite's image, angle and flip on its second sprite;
    // the first keeps what the template gave it. A decal with fewer than two sprites is inserted
    // unchanged.
    if (EntityPtr rest = make(store, text(self->extra.get("rest_decal")))) {
        place(rest, pos_of(*self));
        const Ref<Sprite> mine = first_sprite(*self);
        if (rest->render && rest->render->sprites.size() >= 2 && mine) {
            Sprite& shown = *rest->render->sprites[1];
            shown.name = mine->name;
            shown.r = mine->r;
            shown.flip_x = mine->flip_x;
        }
        if (rest->tween) rest->tween->ts = now(store);
        queue_insert(store, rest);
    }
    // Hidden at once as well as queued for removal, so the shadow does not linger under the
    // resting object until shadow_update notices that its bullet is gone.
    if (const EntityPtr sh = find_entity(store, static_cast<EntityId>(number(*self, "_shadow_id")))) {
        sprites_hide(sh);
        queue_remove(store, sh);
    }
    queue_remove(store, self);
}

// ---- the blast waves ----

Task<> waves_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    // The controller needs a path and a start node from whoever creates it; without them, or
    // without an aura, it removes itself and strikes nothing.
    const Value& pi_v = self->extra.get("path_pi");
    const Value& ni_v = self->extra.get("path_ni");
    if (!paths || !pi_v.is_number() || !ni_v.is_number() || !self->aura) {
        queue_remove(store, self);
        co_return;
    }
    const int pi = static_cast<int>(pi_v.as_number());
    const int start = static_cast<int>(ni_v.as_number());
    const Aura& aura = *self->aura;
    const int count = static_cast<int>(number(*self, "wave_count"));
    const int between = static_cast<int>(number(*self, "nodes_between_waves"));
    const Vec2 jitter = vec_field(*self, "wave_pos_jitter").value_or(Vec2{});
    // Shared by all waves of this controller: neighbouring circles may overlap, but an enemy is
    // struck once at most.
    std::set<EntityId> struck;
    for (int i = 0; i < count; ++i) {
        // Waves step towards lower node numbers: start 60 with 4 nodes between gives 60, 56, 52.
        // The first node that is not valid ends the run, and later ones are not tried.
        const int n = start - i * between;
        if (!paths->is_node_valid(pi, n, NF_NO_BACKWARDS)) break;
        const std::optional<Vec2> p = paths->node_pos({pi, 1, n});
        const std::optional<Vec2> before = paths->node_pos({pi, 1, std::max(1, n - 1)});
        if (!p) break;
        // The flip follows the road: it is set where the previous node lies further left. At node
        // 1 both points are the same, so nothing is flipped.
        const bool mirrored = before && before->x < p->x;
        Random& random = store_random(store);
        // The first blast shows at the controller's own position, later ones at their node with a
        // random shift: jitter 10 and a roll of 0.75 give +5. Only the picture is shifted; the
        // search below uses the node itself.
        const Vec2 shown = i == 0 ? pos_of(*self)
                                  : *p + Vec2{(random.real() * 2 - 1) * jitter.x, (random.real() * 2 - 1) * jitter.y};
        for (const char* key : {"fx_blast", "decal"}) {
            if (EntityPtr e = make(store, text(self->extra.get(key)))) {
                place(e, shown);
                herokit::start_sprites(e, now(store));
                if (e->render)
                    for (const Ref<Sprite>& s : e->render->sprites) s->flip_x = mirrored;
                if (e->tween) e->tween->ts = now(store);
                queue_insert(store, e);
            }
        }
        // Damage is rolled in whole numbers, with fractions cut off. The std::max below keeps the
        // range valid when the maximum is under the minimum: 20 and 10 give 20.
        const auto lo = static_cast<std::int64_t>(aura.damage_min.value_or(0));
        const auto hi = static_cast<std::int64_t>(aura.damage_max.value_or(0));
        for (const EntityPtr& e :
             find_enemies_in_range(store, store.entities, *p, 0, aura.radius, aura.vis_flags, aura.vis_bans)) {
            if (!struck.insert(e->id).second) continue;
            herokit::deal(store, aura.source_id.value_or(self->id), e->id, aura.damage_type.value_or(DAMAGE_PHYSICAL),
                          static_cast<double>(random.integer(lo, std::max(lo, hi))));
            if (EntityPtr fx = make(store, text(self->extra.get("fx_hit")))) {
                place(fx, pos_of(*e) + hit_offset_of(*e));
                herokit::start_sprites(fx, now(store));
                queue_insert(store, fx);
            }
        }
        (void)co_await y_wait(store, number(*self, "wave_delay"));
    }
    queue_remove(store, self);
}

// ---- the ultimate's lock ----

bool released(const Store& store, const EntityPtr& target, const EntityPtr& source, EntityId target_id) {
    // Conditions that break the lock, asked on every tick until its duration has passed. A stun on
    // the source counts as much as its death; once the throw has begun this is no longer asked.
    return !target || target->id != target_id || is_dead(*target) || !source || is_dead(*source) ||
           is_stunned(*source) || !store.entities.contains(source->id);
}

// Runs in three stages: the lock, which can still be broken, then the throw, then the explosion
// with the kill. The target is held by id across waits and looked up again, since it may leave the
// store meanwhile.
Task<> lock_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    const EntityId target_id = m.target_id.value_or(0);
    EntityPtr target = find_entity(store, target_id);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    animation_start(self, Name("loop"), std::nullopt, now(store), true);
    const double start = m.ts;
    // These flags let the sound and the aura start once each. A delay longer than the lock's
    // duration means that one never starts, because the loop ends first.
    bool cast = false;
    bool aura = false;
    while (!time_reached(now(store) - start, m.duration.value_or(0))) {
        target = find_entity(store, target_id);
        const EntityPtr source = find_entity(store, m.source_id);
        if (released(store, target, source, target_id)) {
            queue_remove(store, self);
            co_return;
        }
        if (!cast && time_reached(now(store) - start, number(*self, "sound_cast_delay"))) {
            cast = true;
            queue_sounds(store, self->extra.get("sound_cast"));
        }
        if (!aura && time_reached(now(store) - start, number(*self, "aura_delay"))) {
            aura = true;
            if (EntityPtr a = make(store, text(self->extra.get("aura")))) {
                // `source` cannot be null here, as released has just returned false for it.
                place(a, pos_of(*source));
                if (a->aura) {
                    a->aura->source_id = source->id;
                    // The aura learns its victim through this extra field, next to the source that
                    // owns it.
                    a->aura->extra.set("target_id", static_cast<double>(target_id));
                }
                queue_insert(store, a);
            }
        }
        co_await next_tick();
    }
    // Last chance to call off the kill: a target that has gone, ignores damage or is being
    // teleported is let go untouched.
    target = find_entity(store, target_id);
    if (!target || (target->health && target->health->ignore_damage) ||
        has_modifier_types(store, target, {Name(MOD_TYPE_TELEPORT)})) {
        queue_remove(store, self);
        co_return;
    }
    const EntityPtr source = find_entity(store, m.source_id);
    // sound_hit_delay counts from the start of the lock, so the time already spent is taken off:
    // 2.0 with 1.5 elapsed leaves 0.5.
    queue_sound(store, name_of(self->extra.get("sound_hit")),
                Value(Table::make_record({{"delay", number(*self, "sound_hit_delay") - (now(store) - start)}})));
    sprites_hide(self);
    // Out of play from here: nothing stops the kill.
    if (target->vis) (void)push_bans(store, *target->vis, F_ALL);
    if (target->ui) {
        target->ui->can_click = false;
        target->ui->can_select = false;
    }
    if (target->health_bar) target->health_bar->hidden = true;
    // The body blows up in the air, so it must leave no blood pool and no corpse; its death sound
    // is cleared below for the same reason.
    if (target->unit) {
        target->unit->show_blood_pool = false;
        target->unit->hide_after_death = true;
    }
    if (target->sound_events) target->sound_events->death = Value();
    // Throws the target away from the source, and to the right if the source is gone or has the
    // same x.
    const double d = !source || target->pos->x >= source->pos->x ? 1 : -1;
    // Each sprite's own offset is kept as the base for the flight. Every tick is computed from it
    // afresh, so no error builds up.
    std::vector<Vec2> kept;
    if (target->render) {
        for (const Ref<Sprite>& s : target->render->sprites) {
            kept.push_back(s->offset);
            s->z = Z_BULLETS;
        }
    }
    // Height of the target's hit point, used as the centre of the spin and of the explosion.
    const double c = hit_offset_of(*target).y;
    EntityPtr trail = make(store, text(self->extra.get("trail")));
    if (trail && trail->particle_system) {
        place(trail, pos_of(*target));
        // The target's position never changes during the throw, only its sprite offsets do, so the
        // trail's offset has to be moved by hand to keep up.
        trail->particle_system->track_id = target->id;
        trail->particle_system->track_offset = Vec2{0, c};
        queue_insert(store, trail);
    }
    const double flight = number(*self, "throw_flight_time");
    const double thrown = now(store);
    double x = 0;
    double h = 0;
    // Only the rising half of the arc is flown. If the target leaves the store the loop ends
    // early, and the explosion plays at the last x and h reached.
    while (flight > 0 && !time_reached(now(store) - thrown, flight / 2) && find_entity(store, target_id)) {
        co_await next_tick();
        const double elapsed = now(store) - thrown;
        const double u = std::clamp(elapsed / flight, 0.0, 0.5);
        // A parabola with its top at u = 0.5: with throw_height 100 it gives 75 at u = 0.25 and
        // 100 at 0.5. By then x has covered half of throw_distance.
        h = 4 * number(*self, "throw_height") * u * (1 - u);
        x = d * number(*self, "throw_distance") * u;
        const double r = -d * number(*self, "spin_speed") * elapsed;
        if (target->render) {
            for (std::size_t i = 0; i < target->render->sprites.size() && i < kept.size(); ++i) {
                Sprite& s = *target->render->sprites[i];
                s.r = r;
                // Sprites turn about their origin, so the sine and cosine terms shift them back to
                // make the spin go round the hit point instead. After half a turn the shift is 2c
                // upwards.
                s.offset = kept[i] + Vec2{x + c * std::sin(r), h + c * (1 - std::cos(r))};
            }
        }
        if (trail && trail->particle_system) trail->particle_system->track_offset = Vec2{x, c + h};
    }
    if (EntityPtr fx = make(store, text(self->extra.get("explosion_fx")))) {
        place(fx, pos_of(*target) + Vec2{x, c + h});
        herokit::start_sprites(fx, now(store));
        queue_insert(store, fx);
    }
    queue_sounds(store, self->extra.get("sound_explosion"));
    if (trail && trail->particle_system) {
        trail->particle_system->emit = false;
        trail->particle_system->source_lifetime = 0;
    }
    // The target is hidden before the damage is dealt, so the explosion takes its place on screen.
    // The amount is 0 because DAMAGE_INSTAKILL does the killing.
    sprites_hide(target, std::nullopt, std::nullopt, true);
    herokit::deal(store, m.source_id.value_or(self->id), target_id,
                  DAMAGE_INSTAKILL | DAMAGE_FX_NOT_EXPLODE | DAMAGE_NO_SPAWNS | DAMAGE_IGNORE_SHIELD, 0);
    queue_remove(store, self);
}

}  // namespace

// A trial run of waves_update without effects or damage. Both must use the same node steps, stop
// rules and aura search, or the skill would be judged on other ground than it strikes. Enemies are
// counted where they stand now, though later waves arrive after a delay.
bool princess_waves_reach(const Store& store, const Entity& controller, int pi, int ni, double min_targets) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !controller.aura) return false;
    const Aura& aura = *controller.aura;
    const int count = static_cast<int>(controller.extra.get("wave_count").number_or(0));
    const int between = static_cast<int>(controller.extra.get("nodes_between_waves").number_or(0));
    // Counts distinct enemies over all waves: if the first finds A and B and the second B and C,
    // the total is 3, and min_targets 3 is met at the second.
    std::set<EntityId> seen;
    for (int i = 0; i < count; ++i) {
        const int n = ni - i * between;
        if (!paths->is_node_valid(pi, n, NF_NO_BACKWARDS)) break;
        const std::optional<Vec2> p = paths->node_pos({pi, 1, n});
        if (!p) break;
        for (const EntityPtr& e :
             find_enemies_in_range(store, store.entities, *p, 0, aura.radius, aura.vis_flags, aura.vis_bans))
            seen.insert(e->id);
        if (static_cast<double>(seen.size()) >= min_targets) return true;
    }
    return false;
}

void register_princess_skill_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    // The homing throw flies as the game's arrows do, which give their
    // payload (the miss throw) whether they hit.
    s["bullet_princess_skill_b"].update = &arrow_zq6_update;
    s["decal_princess_skill_b_shadow"].update = &shadow_update;
    // The miss throw is the one record here with an insert, because it takes its course from the
    // source bullet before it starts to fly.
    BehaviourRecord& miss = s["bullet_princess_skill_b_miss"];
    miss.insert = &miss_insert;
    miss.update = &miss_update;
    s["controller_princess_skill_c"].update = &waves_update;
    s["mod_princess_ulti_lock"].update = &lock_update;
}

}  // namespace zq::game
