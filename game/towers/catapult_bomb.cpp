/*
 * Runs a lobbed bomb from launch to impact, and separately a timed shake of another entity's
 * sprites. The insert step fills in missing end points and launches the arc; the update step then
 * fixes the blast's strength, adds an optional shadow, waits for the flight coroutine and applies
 * the landing. These steps share state through the bullet component: the flight relies on the
 * speed and start time set at insert, and the landing works from the bullet's target point, not
 * from where the sprite last stood. Both behaviours end by queueing their own entity for removal.
 */
#include "game/towers/catapult_bomb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/list.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/easing_helpers.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "game/towers/tower_frame.hpp"

namespace zq::game {
namespace {

// The shadow is drawn this far below the start, and scales by the height
// over it.
constexpr double k_shadow_drop = 70;
constexpr double k_shadow_height = 40;

// A bound is either one number for all levels or a table indexed by level. A negative level is
// read as 0 before the cast to an unsigned index, and a bound that is not a number counts as 0.
double level_bound(const Value& bound, double level) {
    if (const Table* list = bound.if_table()) {
        return safe_index(*list, static_cast<std::size_t>(std::max(level, 0.0))).number_or(0);
    }
    return bound.number_or(0);
}

struct BombBlast {
    double min = 0;
    double max = 0;
    double radius = 0;
};

// Works out the damage range and radius for the bullet's level, in rising priority: base bounds,
// per-level increments, then explicit tables.
BombBlast blast_of(const Bullet& b) {
    BombBlast out{level_bound(b.damage_min, b.level), level_bound(b.damage_max, b.level), b.damage_radius};
    if (b.level > 0) {
        // Increments are multiplied by the level: at level 2 a minimum of 10 with an increment of
        // 5 becomes 20.
        if (b.damage_min_inc) out.min += b.level * *b.damage_min_inc;
        if (const auto inc = number_field(b.extra, "damage_max_inc")) out.max += b.level * *inc;
        if (const auto inc = number_field(b.extra, "damage_radius_inc")) out.radius += b.level * *inc;
        const Table* mins = b.extra.get("damages_min").if_table();
        const Table* maxs = b.extra.get("damages_max").if_table();
        // The tables count only as a pair and replace the sums above. An entry that is not a
        // number leaves its sum in place, and the radius is never taken from a table.
        if (mins && maxs) {
            const auto i = static_cast<std::size_t>(b.level);
            out.min = safe_index(*mins, i).number_or(out.min);
            out.max = safe_index(*maxs, i).number_or(out.max);
        }
    }
    return out;
}

void start_sprites(const EntityPtr& e, double ts) {
    if (!e || !e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) {
        s->ts = ts;
        s->runs = 0;
    }
}

// The rising or falling animation, started only when another one shows.
void show_phase(const EntityPtr& self, const Bullet& b, bool rising) {
    const std::string_view key = rising ? "anim_rising" : "anim_falling";
    const std::optional<Name> name = name_field(b.extra, key);
    const Ref<Sprite> s = first_sprite(*self);
    if (!name || !s || s->name == *name) return;
    const bool loops = b.extra.get(rising ? "anim_rising_loops" : "anim_falling_loops").truthy();
    animation_start(self, *name, std::nullopt, s->ts, LoopMode(loops), 1, true);
}

// Moves the bomb one step per tick and returns when it is due to land, without applying any
// damage. The entity pointers are taken by value, so the coroutine keeps both entities alive while
// it is suspended.
Task<> y_bomb_flight(Store& store, EntityPtr self, EntityPtr shadow) {
    const Ref<Bullet> bullet = self->bullet;
    const Ref<Sprite> sprite = first_sprite(*self);
    const double flight_time = bullet->flight_time.value_or(0);
    const double ts = bullet->ts.value_or(now(store));
    const Vec2 from = bullet->from.value_or(pos_of(*self));
    const Vec2 to = bullet->to.value_or(from);
    const Vec2 shadow_from{from.x, from.y - k_shadow_drop};
    const std::optional<double> switch_z = number_field(bullet->extra, "switch_z_time");
    const double scale_min = number_field(bullet->extra, "shadow_scale_min").value_or(0.6);
    const double scale_max = number_field(bullet->extra, "shadow_scale_max").value_or(1);
    static const Key last_pos{"last_pos"};
    // Looks one tick ahead: with a flight time of 0.5 at 1/30 s, the step at 14/30 is the last,
    // because 15/30 would reach the end. The bomb therefore stops just short of its target. A
    // flight time of 0 takes no step at all.
    while (!time_reached(now(store) - ts + store.tick_length, flight_time)) {
        co_await next_tick();
        const Vec2 last = pos_of(*self);
        // Stored before the move, so the note is one step behind the bomb.
        set_point(bullet->extra.ensure(), last_pos, last);
        const double elapsed = now(store) - ts;
        // The position comes from the total elapsed time rather than from the previous position,
        // so rounding errors do not build up.
        const Vec2 p = position_in_parabola(elapsed, from, bullet->speed, bullet->g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (sprite) {
            if (bullet->align_with_trajectory) {
                sprite->r = angle(p - last);
            } else if (bullet->rotation_speed) {
                sprite->r += *bullet->rotation_speed * store.tick_length;
            }
            if (bullet->hide_radius) {
                // Hides the sprite near both ends of the arc, not just at the launch.
                sprite->hidden = distance(p, from) < *bullet->hide_radius || distance(p, to) < *bullet->hide_radius;
            }
            // Y grows upwards here, so a step that does not lose height counts as rising.
            show_phase(self, *bullet, p.y - last.y >= 0);
            if (switch_z && elapsed > *switch_z) sprite->z = Z_BULLETS;
        }
        if (shadow && shadow->pos) {
            // The shadow slides in a straight line at even speed. Starting at y 380 for a target
            // at y 300, it stands at 340 halfway through.
            const double f = flight_time > 0 ? std::clamp(elapsed / flight_time, 0.0, 1.0) : 1;
            shadow->pos->x = shadow_from.x + (to.x - shadow_from.x) * f;
            shadow->pos->y = shadow_from.y + (to.y - shadow_from.y) * f;
            const double gap = p.y - shadow->pos->y;
            // The shadow shrinks as the bomb gets higher above it: with the default limits a gap
            // of 50 gives 40 / 50 = 0.8, and a gap of 80 gives 0.5, raised to 0.6. A bomb level
            // with or below its shadow gets the largest scale. std::clamp needs the minimum to be
            // no greater than the maximum.
            const double scale = std::clamp(gap > 0 ? k_shadow_height / gap : scale_max, scale_min, scale_max);
            if (const Ref<Sprite> ss = first_sprite(*shadow)) ss->scale = Vec2{scale, scale};
        }
    }
}

void place_fx(Store& store, std::string_view name, Vec2 at, std::optional<double> sort_y_offset, bool flip) {
    const EntityPtr fx = insert_sprite(store, name, at, flip);
    if (!fx || !fx->render) return;
    for (const Ref<Sprite>& s : fx->render->sprites) {
        s->ts = now(store);
        if (sort_y_offset) s->sort_y_offset = sort_y_offset;
    }
}

// Applies everything that happens on impact. Damage and modifiers need victims; the pop, effects,
// decal, payload and screen shake do not.
void bomb_landing(Store& store, const EntityPtr& self, const BombBlast& blast) {
    const Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(pos_of(*self));
    const std::vector<EntityPtr> victims =
        blast_victims(store, BlastArea{to, blast.radius, b.damage_flags, b.damage_bans, true, false, false});
    // Modifiers are handed out inside this branch too, so a blast whose maximum is 0 applies none.
    if (!victims.empty() && blast.max > 0) {
        const EntityPtr source = find_entity(store, b.source_id.value_or(0));
        bool full = store.services.upgrades && store.services.upgrades->get_upgrade("engineer_efficiency") && source &&
                    source->tower;
        if (const auto chance = number_field(b.extra, "chance_ignore_dist_factor")) {
            // One roll covers the whole blast, and it is skipped when the upgrade already grants
            // full damage, so the upgrade also changes how many random numbers are drawn.
            full = full || store_random(store).real() <= *chance;
        }
        const bool decay_random = b.extra.get("damage_decay_random").truthy();
        const std::optional<double> explosive = number_field(b.extra, "explosive_factor");
        const Value& mods = b.extra.get("mods").if_table() ? b.extra.get("mods") : b.mod;
        const Logger log = behaviour_log(store);
        for (const EntityPtr& victim : victims) {
            const Vec2 at = pos_of(*victim);
            // Random decay wins over full damage and draws anew for each victim. Otherwise
            // distance decides: with a range of 10 to 110 and radius 60, a victim 54 to the side
            // takes 10 + 100 * 0.1 = 20.
            const double v = decay_random ? frandom(store, blast.min, blast.max)
                             : full       ? blast.max
                                          : falloff_damage(blast.min, blast.max, at, to, blast.radius);
            // The factor is applied before rounding up, so 12.5 becomes 13.
            const EntityPtr d =
                bullet_damage_record(store, b, victim->id, self->id, std::ceil(b.damage_factor * v), true);
            if (d) {
                if (explosive && (b.damage_type == DAMAGE_EXPLOSION || b.damage_type == DAMAGE_ELECTRICAL)) {
                    d->damage->extra.set("explosive_factor", *explosive);
                }
                queue_damage(store, d);
                log.paranoid("bomb id:%s, radius:%s, enemy id:%s, dist:%s, damage:%s damage_type:%x", self->id,
                             blast.radius, victim->id, distance(at, to), d->damage->value, b.damage_type);
            }
            // Queued even when no damage record was made. The source is the shooter, not the bomb,
            // and level 0 is passed on as 1.
            ModOrders orders;
            orders.source_id = b.source_id;
            orders.level = b.level > 0 ? b.level : 1;
            (void)queue_mods(store, mods, victim->id, orders);
        }
    }
    if (const EntityPtr pop = create_bullet_pop(store, self)) queue_insert(store, pop);
    const bool water = over_water(store, to);
    const std::optional<double> sort_y = number_field(b.extra, "hit_fx_sort_y_offset");
    const std::optional<Name> water_fx = name_field(b.extra, "hit_fx_water");
    const bool mirrored = b.extra.get("flip_with_direction").truthy() && to.x < from.x;
    // Over water without a water effect there is neither effect nor sound, and the land effect is
    // not used instead. On land the hit sound likewise depends on an effect being set.
    if (water && water_fx) {
        play_sound_event(store, *self, "hit_water");
        place_fx(store, water_fx->view(), to, sort_y, false);
    } else if (!water && b.hit_fx) {
        play_sound_event(store, *self, "hit");
        place_fx(store, b.hit_fx->view(), to, sort_y, false);
    }
    if (!water && b.hit_decal) place_fx(store, b.hit_decal->view(), to, std::nullopt, mirrored);
    PayloadOrders payload;
    payload.aura_level = b.level;
    const std::optional<EntityId> source = b.source_id;
    // Credits the shooter on whichever of these components the payload has. The id is captured by
    // value, so the callback does not depend on the bullet.
    payload.prepare = [source](Entity& e) {
        if (e.aura) e.aura->source_id = source;
        if (e.bullet) e.bullet->source_id = source;
        if (e.modifier) e.modifier->source_id = source;
    };
    (void)release_payload(store, b.hit_payload, to, payload);
    // The shake settings are read from the entity's own free fields, not from the bullet's.
    if (const auto amplitude = number_field(self->extra, "screenshake_amplitude")) {
        if (EntityPtr shake = store.services.db ? store.services.db->create_entity("aura_screen_shake") : EntityPtr()) {
            shake->aura->extra.set("amplitude", *amplitude);
            shake->aura->duration = number_field(self->extra, "screenshake_duration").value_or(0);
            shake->aura->extra.set("freq_factor", number_field(self->extra, "screenshake_freq_factor").value_or(1));
            queue_insert(store, shake);
        }
    }
}

}  // namespace

bool bomb_zq6_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    // Both end points must be filled in before the launch below, which works on this bullet.
    // Without a target the bomb comes down where it started.
    if (!b.from) b.from = pos_of(*self);
    if (!b.to) b.to = *b.from;
    launch_bullet(store, b, b.flight_time.value_or(0));
    const Ref<Sprite> sprite = first_sprite(*self);
    if (b.rotation_speed) {
        if (sprite) {
            const std::optional<double> start = number_field(b.extra, "starting_rotation");
            // A random start angle lies within a quarter turn either side of zero: a roll of 0.75
            // gives a quarter of pi.
            sprite->r = start ? *start : (store_random(store).real() - 0.5) * std::numbers::pi;
        }
        // Reverses the spin for shots to the right, so the configured sign applies to shots going
        // left or straight up and down.
        if (b.to->x > b.from->x) b.rotation_speed = -*b.rotation_speed;
    }
    if (sprite && b.extra.get("flip_with_direction").truthy()) sprite->flip_x = b.to->x < b.from->x;
    // The flight first checks the distance a tick later, so the sprite has to start hidden or it
    // would show at the launch point.
    if (sprite && b.hide_radius) sprite->hidden = true;
    if (self->tween) {
        for (const Ref<TweenProp>& prop : self->tween->props) prop->ts = now(store);
    }
    return true;
}

Task<> bomb_zq6_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Taken before the flight, so a later change to the bullet's level or damage bounds does not
    // alter this blast. The damage factor and modifiers are still read at landing.
    const BombBlast blast = blast_of(*self->bullet);
    (void)create_trail(store, self);
    EntityPtr shadow;
    if (const std::optional<Name> name = name_field(self->extra, "decal_shadow")) {
        const Vec2 from = self->bullet->from.value_or(pos_of(*self));
        shadow = store.services.db ? store.services.db->create_entity(name->view()) : EntityPtr();
        if (shadow) {
            // Must match the start point the flight interpolates from, or the shadow would jump on
            // its first step.
            place(shadow, {from.x, from.y - k_shadow_drop});
            start_sprites(shadow, now(store));
            queue_insert(store, shadow);
        }
    }
    Task<> flight = y_bomb_flight(store, self, shadow);
    co_await std::move(flight);
    // Nothing suspends between the end of the flight and the removals, so impact and clean-up fall
    // in the same tick.
    bomb_landing(store, self, blast);
    if (shadow) queue_remove(store, shadow);
    queue_remove(store, self);
}

Task<> aura_shake_entity_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Aura& a = *self->aura;
    // Looked up once. If there is no such target, the aura still runs out its time and moves
    // nothing.
    const EntityPtr target = find_entity(store, static_cast<EntityId>(number_field(a.extra, "target_id").value_or(0)));
    const double phase = static_cast<double>(store_random(store).integer(0, 6));
    const double amplitude = number_field(a.extra, "amplitude").value_or(1);
    const double freq = number_field(a.extra, "freq_factor").value_or(1);
    std::vector<std::size_t> sids;
    if (const Table* list = a.extra.get("sprites_to_shake").if_table()) {
        for (const Value& v : list->array()) sids.push_back(static_cast<std::size_t>(v.number_or(0)));
    }
    const double start = now(store);
    while (!time_reached(now(store) - start, a.duration)) {
        // All listed sprites get the same offset, which replaces the one they had. It is not reset
        // afterwards, so the last offset stays.
        const Vec2 o = screen_shake_step(now(store) - start, amplitude, freq, phase, a.duration);
        if (target && target->render) {
            for (std::size_t i : sids) {
                // Sprite numbers count from 1: a list of 2 and 3 moves sprites[1] and sprites[2].
                // Numbers out of range are skipped, checked on each step against the current
                // sprite count.
                if (i >= 1 && i <= target->render->sprites.size()) target->render->sprites[i - 1]->offset = o;
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

void register_catapult_bomb_behaviours(EntityDb& db) {
    db.scripts().add({
        {"bomb_ZQ6", {.insert = &bomb_zq6_insert, .update = &bomb_zq6_update}},
        {"aura_shake_entity", {.update = &aura_shake_entity_update}},
    });
}

}  // namespace zq::game
