/*
 * Moves two kinds of thrown bomb along an arc and turns their landing into damage, mods and
 * effects. Each insert function fills in the end points and sets up the arc; the matching update
 * coroutine awaits y_fly, which moves the bomb tick by tick, and then runs its own blast function
 * in the tick of the last move. Insert and update share their state through the Bullet component,
 * so insert has to come first. A blast queues its results and finally the bomb's own removal.
 * Random choices draw from the store's generator, so the order of the draws affects the outcome.
 */
#include "framework/behaviours/bombs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/list.hpp"
#include "framework/core/log.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {
namespace {


// A bound given as a list is read at the bullet's level, like the bullet damage records.
double bound_at_level(const Value& bound, double level) {
    if (const Table* list = bound.if_table()) {
        // The clamp keeps a negative level from reaching the cast to an unsigned index; it reads
        // entry 0 instead. A fractional level is cut down, so 1.9 reads entry 1. An entry that is
        // not a number counts as 0.
        return safe_index(*list, static_cast<std::size_t>(std::max(level, 0.0))).number_or(0);
    }
    return bound.number_or(0);
}

// Sets up the arc; the sprite starts at a random angle in [-pi/2, pi/2).
void launch(const EntityPtr& self, Store& store, double flight_time, bool random_angle) {
    Bullet& b = *self->bullet;
    // Without a start the bomb leaves from where it stands, and without a target it comes down
    // where it started. Both points must be set before launch_bullet, and the insert functions
    // dereference them afterwards.
    if (!b.from) b.from = pos_of(*self);
    if (!b.to) b.to = *b.from;
    launch_bullet(store, b, flight_time);
    const Ref<Sprite> sprite = first_sprite(*self);
    if (random_angle) {
        // The number is drawn before the sprite is checked, so a bomb without a sprite uses up the
        // same draw and later rolls do not shift.
        const double u = store_random(store).real();
        if (sprite) sprite->r = (u - 0.5) * std::numbers::pi;
    }
    if (b.hide_radius && sprite) sprite->hidden = true;
}

// Flies to the last tick strictly before the flight time; the arc's clock
// runs `warp` times faster than the simulation's.
Task<> y_fly(EntityPtr self, Store& store, double warp) {
    // These references are held for the whole flight, as are the launch time and end points copied
    // below; changing `from`, `to` or `flight_time` in mid-air does not bend the path.
    const Ref<Bullet> bullet = self->bullet;
    const Ref<Sprite> sprite = first_sprite(*self);
    (void)create_trail(store, self);
    const double flight_time = bullet->flight_time.value_or(0);
    const double ts = bullet->ts.value_or(store.tick_ts);
    const Vec2 from = bullet->from.value_or(pos_of(*self));
    const Vec2 to = bullet->to.value_or(from);
    // Looks one tick ahead. With ticks of 1/30 s and a flight time of 1, the last step is at
    // 29/30, since the next would reach 1; with `warp` 2 it is after 14 ticks, as (14 + 1) / 30 *
    // 2 is 1. A flight time of 0 skips the loop, and the blast follows at once.
    while (!time_reached((store.tick_ts - ts + store.tick_length) * warp, flight_time)) {
        co_await next_tick();
        const Vec2 last = pos_of(*self);
        // The position is worked out from the whole elapsed time rather than added to the last
        // one, so rounding does not build up over the flight.
        const Vec2 p = position_in_parabola((store.tick_ts - ts) * warp, from, bullet->speed, bullet->g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (!sprite) continue;
        // Alignment wins over spin. It turns the sprite along the step just made, whereas the spin
        // uses the plain tick length and is not sped up by `warp`.
        if (bullet->align_with_trajectory) {
            sprite->r = angle(p - last);
        } else if (bullet->rotation_speed) {
            sprite->r += *bullet->rotation_speed * store.tick_length;
        }
        if (bullet->hide_radius) {
            // Hides the sprite close to both ends of the arc and shows it in between; launch has
            // already hidden it for the time before the first step.
            sprite->hidden = distance(p, from) < *bullet->hide_radius || distance(p, to) < *bullet->hide_radius;
        }
    }
}

void show_pop(Store& store, const EntityPtr& self) {
    if (const EntityPtr pop = create_bullet_pop(store, self)) queue_insert(store, pop);
}

// The bomb's mods come from the bomb and are queued whatever their template.
ModOrders mod_orders(const Entity& self) {
    ModOrders orders;
    orders.source_id = self.id;
    orders.modifiers_only = false;
    return orders;
}

// The bomb's depth-sort offset replaces the effect's own, also when the bomb has none.
void show_effect(Store& store, std::string_view name, Vec2 at, std::optional<double> sort_y_offset) {
    const EntityPtr fx = insert_sprite(store, name, at);
    if (!fx) return;
    if (const Ref<Sprite> s = first_sprite(*fx)) s->sort_y_offset = sort_y_offset;
}

// A name is created; a prepared entity is inserted itself.
void release_hit_payload(Store& store, const Bullet& b, Vec2 to) {
    PayloadOrders orders;
    orders.aura_level = b.level;
    (void)release_payload(store, b.hit_payload, to, orders);
}

// Damage bounds and radius of one `bomb`, fixed at the start of its update and carried past the
// flight to bomb_blast.
struct Blast {
    double damage_min = 0;
    double damage_max = 0;
    double radius = 0;
};

// The blast values with the per-level increases, as the routine starts.
Blast bomb_blast_values(const Bullet& b) {
    Blast out{bound_at_level(b.damage_min, b.level), bound_at_level(b.damage_max, b.level), b.damage_radius};
    if (b.level > 0) {
        // Increases come on top of the bound already read for the level: a most damage of 15 with
        // an increase of 5 gives 15 + 2 * 5 = 25 at level 2. At level 0 they have no effect.
        if (b.damage_min_inc) out.damage_min += b.level * *b.damage_min_inc;
        if (const auto inc = number_field(b.extra, "damage_max_inc")) out.damage_max += b.level * *inc;
        if (const auto inc = number_field(b.extra, "damage_radius_inc")) out.radius += b.level * *inc;
    }
    return out;
}

// Expects the flight to be over. Factor, flags, mods and upgrade chances are read here, at
// landing, so unlike the values in `blast` they may still be set while the bomb flies.
void bomb_blast(Store& store, const EntityPtr& self, const Blast& blast) {
    const Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(pos_of(*self));
    const bool decay_random = b.extra.get("damage_decay_random").truthy();
    const std::optional<double> powder_chance = number_field(self->extra, "up_alchemical_powder_chance");
    const std::optional<double> shock_chance = number_field(self->extra, "up_shock_and_awe_chance");
    const bool efficiency = store.services.upgrades && store.services.upgrades->get_upgrade("engineer_efficiency");
    const Logger log = behaviour_log(store);

    // The first of the three switches limits the victims to enemies; enemy_bomb_blast passes false
    // there.
    const BlastArea area{to, blast.radius, b.damage_flags, b.damage_bans, true, false, false};
    for (const EntityPtr& victim : blast_victims(store, area)) {
        const Vec2 at = pos_of(*victim);
        double v = 0;
        // Random decay comes before the upgrades, so with it set neither upgrade changes the
        // damage. Otherwise the powder is rolled anew for each victim, and the draw is made even
        // if the efficiency upgrade would settle the matter.
        if (decay_random) {
            v = frandom(store, blast.damage_min, blast.damage_max);
        } else if ((powder_chance && store_random(store).real() < *powder_chance) || efficiency) {
            v = blast.damage_max;
        } else {
            v = falloff_damage(blast.damage_min, blast.damage_max, at, to, blast.radius);
        }
        // The factor is applied before rounding up: 1.5 * 15 = 22.5 becomes 23. The final `true`
        // makes the record carry the bullet's armour reductions.
        const EntityPtr d = bullet_damage_record(store, b, victim->id, self->id, std::ceil(b.damage_factor * v), true);
        if (d) {
            queue_damage(store, d);
            log.paranoid("bomb id:%s, radius:%s, enemy id:%s, dist:%s, damage:%s damage_type:%x", self->id,
                         blast.radius, victim->id, distance(at, to), d->damage->value, b.damage_type);
        }
        // The stun roll and the mods do not depend on a damage record having been made.
        if (shock_chance) roll_shock_and_awe(store, *victim, *shock_chance);
        (void)queue_mods(store, b.mod, victim->id, mod_orders(*self));
    }

    show_pop(store, self);
    const bool water = over_water(store, to);
    const std::optional<double> sort_y_offset = number_field(b.extra, "hit_fx_sort_y_offset");
    const std::string_view water_fx = b.extra.get("hit_fx_water").string_or("");
    // Over water without a water effect the ordinary hit effect and sound are used, but the crater
    // below is still left out.
    if (!water_fx.empty() && water) {
        play_sound_event(store, *self, "hit_water");
        show_effect(store, water_fx, to, sort_y_offset);
    } else if (b.hit_fx) {
        play_sound_event(store, *self, "hit");
        show_effect(store, b.hit_fx->view(), to, sort_y_offset);
    }
    if (b.hit_decal && !water) (void)insert_sprite(store, b.hit_decal->view(), to);
    // The payload goes to `to`, not to the bomb's own position, which is one step short of it.
    release_hit_payload(store, b, to);
    queue_remove(store, self);
}

// Takes its damage bounds as plain numbers, without level, increases or damage factor, and leaves
// craters without asking about water.
void enemy_bomb_blast(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(pos_of(*self));
    const Vec2 last = pos_of(*self);
    const double dmin = b.damage_min.number_or(0);
    const double dmax = b.damage_max.number_or(0);
    const double radius = b.damage_radius;

    std::vector<EntityPtr> victims;
    const EntityPtr target = find_entity(store, b.target_id);
    // A flying target is taken directly, without an area query, so units beneath it are spared. If
    // the target is gone or on the ground, the blast covers the area around `to`.
    if (target && is_flying(*target)) {
        victims.push_back(target);
    } else {
        victims = blast_victims(store, BlastArea{to, radius, b.damage_flags, b.damage_bans, false, false, false});
    }
    for (const EntityPtr& victim : victims) {
        double value = 0;
        if (b.extra.get("damage_decay_random").truthy()) {
            value = std::ceil(frandom(store, dmin, dmax));
        } else {
            // Measured from where the bomb ended, one step short of `to`.
            value = victim->pos ? falloff_damage(dmin, dmax, pos_of(*victim), last, radius) : std::floor(dmin);
        }
        if (const EntityPtr d = bullet_damage_record(store, b, victim->id, self->id, value, false)) queue_damage(store, d);
        (void)queue_mods(store, b.mod, victim->id, mod_orders(*self));
    }

    show_pop(store, self);
    play_sound_event(store, *self, "hit");
    if (b.hit_fx) (void)insert_sprite(store, b.hit_fx->view(), to);
    if (b.hit_decal) (void)insert_sprite(store, b.hit_decal->view(), to);
    release_hit_payload(store, b, to);
    queue_remove(store, self);
}

}  // namespace

bool bomb_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    // The start angle is random only for a bomb that spins; others keep their sprite's angle.
    // launch must run before the next line, which reads the end points it fills in.
    launch(self, store, b.flight_time.value_or(0), b.rotation_speed.has_value());
    // Turns the spin round for shots to the right; shots to the left or straight up and down keep
    // the sign given.
    if (b.rotation_speed && b.to->x > b.from->x) b.rotation_speed = -*b.rotation_speed;
    return true;
}

Task<> bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Read before the flight, so later changes to the damage bounds, level or radius do not alter
    // this blast.
    const Blast blast = bomb_blast_values(*self->bullet);
    Task<> flight = y_fly(self, store, 1);
    co_await std::move(flight);
    bomb_blast(store, self, blast);
}

bool enemy_bomb_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    // Filled here as well as in launch, because the distance below needs both points first.
    if (!b.from) b.from = pos_of(*self);
    if (!b.to) b.to = *b.from;
    if (b.flight_time_base && b.flight_time_factor) {
        // A base of 0.2 and a factor of 0.004 over 200 units give 0.2 + 0.8 = 1 second. The result
        // is stored in the bullet because y_fly reads it from there; with only one of the two set,
        // the given flight time stands.
        b.flight_time = *b.flight_time_base + distance(*b.from, *b.to) * *b.flight_time_factor;
    }
    launch(self, store, b.flight_time.value_or(0), true);
    return true;
}

Task<> enemy_bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // A clock that does not run forward would never land.
    const std::optional<double> warp_time = number_field(self->bullet->extra, "warp_time");
    // The test also turns away a value that is not a number, as that compares false with 0.
    const double warp = warp_time && *warp_time > 0 ? *warp_time : 1;
    Task<> flight = y_fly(self, store, warp);
    co_await std::move(flight);
    enemy_bomb_blast(store, self);
}

void register_bomb_behaviours(EntityDb& db) {
    // The keys are the names under which the behaviours are looked up. Just the insert and update
    // slots are set here.
    BehaviourRecord& bomb = db.scripts()["bomb"];
    bomb.insert = &bomb_insert;
    bomb.update = &bomb_update;
    BehaviourRecord& enemy_bomb = db.scripts()["enemy_bomb"];
    enemy_bomb.insert = &enemy_bomb_insert;
    enemy_bomb.update = &enemy_bomb_update;
}

}  // namespace zq
