/*
 * Runs enemy attacks as coroutine steps: a pass picks one ready attack from the enemy's trial
 * order, plays its animation, and at the timed moments queues bullets, damage, modifiers and
 * effects into the store. The combined step walks first, then repeats melee passes against a
 * blocker or ranged passes against a distant target. Passes and attack steps share each attack's
 * ts, which serves both as the cooldown stamp and, for attacks without loops, as the zero point
 * for shot and hit times, so a pass must stamp it before starting the attack. Enemy and target
 * state is checked again after waits because both can change between ticks.
 */
#include "framework/script/enemy_attacks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "script_utils";

// Single-target melee hits ask this at the moment of impact, so a target that has left the blocker
// list during the swing takes nothing. An entity without an enemy part has no blockers and gives
// false.
bool lists_blocker(const Entity& enemy, EntityId id) {
    return enemy.enemy && std::ranges::find(enemy.enemy->blockers, id) != enemy.enemy->blockers.end();
}
// A target without a vis part passes; otherwise its flags are tested against the attack's.
bool sees(const Entity& target, const Attack& a) {
    return !target.vis || flags_pass(*target.vis, a);
}

// Dereferences services.logs, so callers test that pointer first.
Logger logger(Store& store) {
    return Logger(*store.services.logs, std::string(k_logger));
}

// --- free fields of an attack -------------------------------------------------------

std::optional<Name> extra_name(const Attack& a, std::string_view key) {
    // A missing key, a value that is not a string and an empty string all give nullopt, so callers
    // can chain value_or or hand the result straight to insert_at.
    const std::string* s = a.extra.get(key).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}
bool extra_flag(const Attack& a, std::string_view key) {
    return a.extra.get(key).truthy();
}

// --- sounds ---------------------------------------------------------------------------

// --- facing and points ------------------------------------------------------------------

AngleAnimation face(const EntityPtr& e, Name group, Vec2 point) {
    if (std::optional<AngleAnimation> a = animation_name_facing_point(e, group, point)) return *a;
    // With no facing variant found, the bare group name is used unflipped with index 1, which
    // makes fire_bullet take the first start offset.
    return AngleAnimation{group, false, 1};
}

// Starts the group facing the point on every sprite; what was chosen.
AngleAnimation start_facing(Store& store, const EntityPtr& e, const std::optional<Name>& group, Vec2 point,
                            LoopMode loop = false) {
    // An empty name marks that nothing was started. Loops test it through facing_started, since
    // waiting for the end of an animation that never began would watch whatever sprite 1 was
    // already playing.
    if (!group) return AngleAnimation{Name(""), false, 1};
    const AngleAnimation a = face(e, *group, point);
    animation_start(e, a.name, a.flip, store.tick_ts, loop);
    return a;
}

bool facing_started(const AngleAnimation& a) {
    return !a.name.empty();
}

// Mirrors only x. From (100, 50) with offset (12, -8) the result is (112, 42), or (88, 42) when
// flipped.
Vec2 offset_point(Vec2 p, const std::optional<Vec2>& offset, bool flip) {
    if (!offset) return p;
    return {p.x + (flip ? -offset->x : offset->x), p.y + offset->y};
}

bool sprite1_finished(Store& store, const EntityPtr& e) {
    return animation_finished(store, e, 1);
}

// Looped ranged shots measure their shoot times from this stamp.
double sprite1_ts(const EntityPtr& e) {
    return sprite_at(e, 1).ts;
}

// --- created entities ----------------------------------------------------------------

EntityPtr create(Store& store, const std::optional<Name>& name) {
    // Gives null for an absent or empty name or when there is no entity database, so optional
    // names need no test at the call, but the result does.
    if (!name || name->empty() || !store.services.db) return {};
    return store.services.db->create_entity(name->view());
}

// Restarts the sprites' clocks at the current tick. Without a flip value, flip_x keeps what the
// entity was created with.
void stamp_sprites(Store& store, const EntityPtr& e, std::optional<bool> flip = std::nullopt) {
    if (!e->render) return;
    for (Ref<Sprite>& s : e->render->sprites) {
        s->ts = store.tick_ts;
        if (flip) s->flip_x = *flip;
    }
}

EntityPtr insert_at(Store& store, const std::optional<Name>& name, Vec2 p, std::optional<bool> flip = std::nullopt) {
    EntityPtr e = create(store, name);
    // Attacks that name no effect or decal end here, which lets callers pass those fields
    // unchecked.
    if (!e) return {};
    if (e->pos) {
        e->pos->x = p.x;
        e->pos->y = p.y;
    }
    stamp_sprites(store, e, flip);
    queue_insert(store, e);
    return e;
}

// What a modifier of a hit is given besides its target and source: a looped
// hit stamps its time, and a looped area hit also gives the attack's level.
enum class ModStamp { none, time, time_and_level };

void insert_modifier(Store& store, const Attack& a, const Entity& enemy, const Entity& victim, ModStamp stamp) {
    // An attack without a mod creates nothing, so this can be called for each hit.
    EntityPtr m = create(store, a.mod);
    if (!m) return;
    if (m->modifier) {
        m->modifier->target_id = victim.id;
        m->modifier->source_id = enemy.id;
        if (stamp != ModStamp::none) m->modifier->ts = store.tick_ts;
        // The modifier keeps its own level unless the stamp asks for one and the attack has it.
        if (stamp == ModStamp::time_and_level && a.level) m->modifier->level = *a.level;
    }
    queue_insert(store, m);
}

// A bullet from the facing's start offset toward the aim point, queued.
void fire_bullet(Store& store, const EntityPtr& enemy, const EntityPtr& target, const Attack& a,
                 const AngleAnimation& facing, bool ignore_hit_offset) {
    EntityPtr b = create(store, a.bullet);
    if (!b) return;
    // A list shorter than the facings gives the shot no offset rather than a fault.
    std::optional<Vec2> offset;
    // The facing index counts from 1 while the vector counts from 0: index 2 reads element 1. The
    // lower bound also keeps index 0 from wrapping around in the subtraction.
    if (facing.index >= 1 && facing.index <= a.bullet_start_offset.size()) {
        offset = a.bullet_start_offset[facing.index - 1];
    }
    const Vec2 from = offset_point(pos_of(*enemy), offset, facing.flip);
    if (b->pos) {
        b->pos->x = from.x;
        b->pos->y = from.y;
    }
    if (b->bullet) {
        Bullet& bl = *b->bullet;
        bl.from = from;
        // The aim point is taken when the shot leaves, not when the attack began, so movement
        // during the wind-up is accounted for.
        bl.to = aim_point(*target, ignore_hit_offset);
        bl.target_id = target->id;
        bl.source_id = enemy->id;
        if (a.damage_factor) bl.damage_factor = *a.damage_factor;
    }
    queue_insert(store, b);
}

// --- damage -------------------------------------------------------------------------

double whole_draw(Store& store, const Attack& a) {
    // Bounds are rounded to whole numbers, halves away from zero, and put in order before the
    // draw: 2.5 and 7 draw between 3 and 7. With no maximum the minimum serves as both bounds, and
    // with neither the value is 0.
    const std::int64_t lo = std::llround(a.damage_min.value_or(0));
    const std::int64_t hi = std::llround(a.damage_max.value_or(a.damage_min.value_or(0)));
    return static_cast<double>(store_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
}

double unit_factor(const Entity& e) {
    return e.unit ? e.unit->damage_factor : 1;
}

// Source and target are filled in here; type, value and tracking are left to the caller. Null
// comes back when the template is unavailable or lacks a damage part, and the hit then queues no
// damage.
EntityPtr new_damage(Store& store, const Entity& enemy, const Entity& victim) {
    EntityPtr d = create(store, Name("damage"));
    if (!d || !d->damage) return {};
    d->damage->source_id = enemy.id;
    d->damage->target_id = victim.id;
    return d;
}

void copy_pops(Damage& dm, const Attack& a) {
    dm.pop = a.pop;
    dm.pop_chance = a.pop_chance;
    dm.pop_conds = a.pop_conds;
}

void copy_tracking(Damage& dm, const Attack& a, const Entity& enemy) {
    // Only the presence of the enemy's track_kills part is recorded, not its contents.
    dm.track_kills = static_cast<bool>(enemy.track_kills);
    dm.track_damage = a.track_damage;
    copy_pops(dm, a);
}

void set_type(Damage& dm, const Attack& a) {
    // An attack without a type leaves the one from the damage template in place.
    if (a.damage_type) dm.damage_type = *a.damage_type;
}

// --- cooldowns and choice -------------------------------------------------------------

double cooldown_of(const std::optional<double>& holder_cooldown, const Attack& a) {
    // A shared attack waits on the holder's cooldown when there is one. Otherwise its own applies,
    // and a missing value counts as 0.
    if (a.shared_cooldown && holder_cooldown) return *holder_cooldown;
    return a.cooldown.value_or(0);
}

bool passes_roll(Store& store, const Attack& a) {
    // The draw is made even when no chance is set, so each call advances the random generator;
    // skipping it for a chance of 1 would shift later draws.
    return store_random(store).real() < a.chance.value_or(1);
}

// Stamps the other shared attacks whether or not the chosen one is shared itself. The chosen
// attack is left out because its caller stamps it.
void share_ts(std::vector<Ref<Attack>>& list, const Attack& a, double ts) {
    for (Ref<Attack>& other : list) {
        if (other.get() != &a && other->shared_cooldown) other->ts = ts;
    }
}

Ref<Attack> attack_at(const std::vector<Ref<Attack>>& list, std::int64_t index) {
    // Order lists hold indices counted from 1. In a list of three, 3 gives the last attack, while
    // 0, 4 or a negative index gives null, which callers skip.
    if (index < 1 || static_cast<std::size_t>(index) > list.size()) return {};
    return list[static_cast<std::size_t>(index - 1)];
}

// Needs a non-null attack and an enemy with a melee part. The attack's own fn_can runs last, once
// the disabled flag, cooldown and visibility tests have passed.
bool melee_ready(Store& store, const EntityPtr& enemy, const Ref<Attack>& a, const EntityPtr& target) {
    const double cooldown = cooldown_of(enemy->melee->cooldown, *a);
    if (a->disabled || !time_reached(store.tick_ts - a->ts, cooldown) || !sees(*target, *a)) return false;
    return !a->fn_can || a->fn_can(enemy, store, a, target);
}

std::vector<double> hit_times_of(const Attack& a, const std::vector<double>& many, const std::optional<double>& one) {
    static_cast<void>(a);
    // A list of times wins over the single time. The result is never empty: with neither set it is
    // one hit at 0, so an attack still lands once.
    if (!many.empty()) return many;
    return {one.value_or(0)};
}

// Soldiers alive around the point, in id order; the whole store is scanned.
std::vector<EntityPtr> soldiers_around(const Store& store, Vec2 p, double radius, std::uint32_t flags,
                                       std::uint32_t bans) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities) {
        // Corpses stay out of area hits, as do entities lacking a soldier, vis or health part. The
        // attack's own target gets no special treatment here and is found like the others.
        if (!e->soldier || !e->vis || !e->health || e->health->dead) continue;
        if (!flags_pass(*e->vis, flags, bans)) continue;
        if (!is_inside_ellipse(pos_of(*e), p, radius)) continue;
        out.push_back(e);
    }
    return out;
}

// Keeps the trial order of an enemy's melee list, restoring it when the
// step ends or its routine is dropped.
class OrderRestore {
public:
    // m_order must read through m_melee, since the parameter has already been moved from. This
    // relies on m_melee being declared before m_order, because members are initialised in
    // declaration order.
    explicit OrderRestore(Ref<Melee> melee) : m_melee(std::move(melee)), m_order(m_melee->order) {}
    ~OrderRestore() { m_melee->order = m_order; }
    // A copy would write the saved order back a second time, at whatever moment it happened to
    // die.
    OrderRestore(const OrderRestore&) = delete;
    OrderRestore& operator=(const OrderRestore&) = delete;

private:
    Ref<Melee> m_melee;
    std::vector<std::int64_t> m_order;
};

}  // namespace

// --- ranged -----------------------------------------------------------------------------

Task<bool> y_enemy_range_attacks(Store& store, EntityPtr enemy, EntityPtr target) {
    // Performs at most one attack per call. The result is true when nothing was ready; otherwise
    // it comes from the attack: for a plain one whether it ran unbroken, for a looped one whether
    // a bullet was fired.
    Ranged& ranged = *enemy->ranged;
    const std::vector<std::int64_t> order = ranged.order;
    for (std::int64_t index : order) {
        Ref<Attack> a = attack_at(ranged.attacks, index);
        if (!a) continue;
        const double cooldown = cooldown_of(ranged.cooldown, *a);
        if (a->disabled || !time_reached(store.tick_ts - a->ts, cooldown) || !sees(*target, *a)) continue;
        // Tested before the stamp below, so waiting for the sprite's sync flag does not use up the
        // cooldown.
        if (a->sync_animation && !sprite_at(enemy, 1).sync_flag.value_or(false)) continue;
        // Stamped before the roll, so a failed roll costs the full cooldown: with chance 0.3 and
        // cooldown 2, a draw of 0.5 rules this attack out until 2 more have passed. The other
        // shared attacks are stamped only after a successful roll, so they stay available in this
        // same pass.
        a->ts = store.tick_ts;
        if (!passes_roll(store, *a)) continue;
        share_ts(ranged.attacks, *a, a->ts);
        if (a->loops) {
            const bool fired = co_await y_enemy_do_loopable_ranged_attack(store, enemy, target, a);
            co_return fired;
        }
        const bool ended = co_await y_enemy_do_ranged_attack(store, enemy, target, a);
        co_return ended;
    }
    co_return true;
}

// Expects the caller to have set the attack's ts to the current tick, since shoot_time is measured
// from it.
Task<bool> y_enemy_do_ranged_attack(Store& store, EntityPtr enemy, EntityPtr target, Ref<Attack> attack) {
    const Attack& a = *attack;
    const AngleAnimation facing = start_facing(store, enemy, a.animation, pos_of(*target));
    // Asked after each wait: death breaks the attack, and so does a stun unless the attack ignores
    // it. On a break the step returns at once, leaving the animation as it is.
    auto broken = [&] { return is_dead(*enemy) || (is_stunned(*enemy) && !a.ignore_stun); };
    while (!time_reached(store.tick_ts - a.ts, a.shoot_time.value_or(0))) {
        co_await next_tick();
        if (broken()) co_return false;
    }
    // Visibility is tested again because the target can change during the wind-up. If it fails, no
    // bullet is made, yet the animation plays out and the step still counts as completed.
    if (sees(*target, a)) fire_bullet(store, enemy, target, a, facing, a.ignore_hit_offset);
    while (!sprite1_finished(store, enemy)) {
        co_await next_tick();
        if (broken()) co_return false;
    }
    const Name idle = extra_name(a, "idle_attack_anim").value_or(Name("idle"));
    animation_start(enemy, idle, std::nullopt, store.tick_ts, true);
    co_return true;
}

// Plays three stages: animation 1 to lead in, animation 2 once per loop with the shots, animation
// 3 to close. The result says whether at least one bullet was fired, not whether the attack ran to
// its end.
Task<bool> y_enemy_do_loopable_ranged_attack(Store& store, EntityPtr enemy, EntityPtr target, Ref<Attack> attack) {
    const Attack& a = *attack;
    queue_sound(store, a.sound, a.sound_args);
    start_facing(store, enemy, attack_animation(a, 1), pos_of(*target));
    co_await y_animation_wait(store, enemy);

    const std::vector<double> times = hit_times_of(a, a.shoot_times, a.shoot_time);
    // Three loops with shoot times 0.2 and 0.5 give six bullets when nothing interrupts. A count
    // of 0 or less skips straight to the closing stage and returns false.
    const auto loops = std::llround(a.loops.value_or(1));
    bool fired = false;
    bool to_end = false;
    for (std::int64_t loop = 0; loop < loops && !to_end; ++loop) {
        // Facing is chosen anew for each loop, so the enemy turns with a moving target between
        // volleys. Starting the animation also resets the sprite stamp that the shoot times count
        // from.
        const AngleAnimation facing = start_facing(store, enemy, attack_animation(a, 2), pos_of(*target));
        for (double t : times) {
            while (!time_reached(store.tick_ts - sprite1_ts(enemy), t)) {
                co_await next_tick();
                // A stun leaves the loops but still goes through the closing stage, whereas death
                // returns immediately with what has been fired so far.
                if (is_stunned(*enemy) && !a.ignore_stun) {
                    to_end = true;
                    break;
                }
                if (is_dead(*enemy)) co_return fired;
            }
            if (to_end) break;
            // Checked before each shot, so a target that becomes banned for ranged attacks halfway
            // through ends the remaining volleys.
            if (target->vis && (target->vis->bans & F_RANGED)) {
                to_end = true;
                break;
            }
            fire_bullet(store, enemy, target, a, facing, false);
            fired = true;
        }
        while (facing_started(facing) && !to_end && !sprite1_finished(store, enemy)) {
            co_await next_tick();
            if (is_stunned(*enemy) && !a.ignore_stun) to_end = true;
            if (is_dead(*enemy)) co_return fired;
        }
    }
    start_facing(store, enemy, attack_animation(a, 3), pos_of(*target));
    while (!sprite1_finished(store, enemy) && !is_dead(*enemy)) co_await next_tick();
    co_return fired;
}

// --- melee ------------------------------------------------------------------------------

Task<bool> y_enemy_melee_attacks(Store& store, EntityPtr enemy, EntityPtr target) {
    // Tries the attacks in order and performs at most one. False means the swing was cut short;
    // true means it finished or no attack was ready, so callers cannot read true as a hit.
    Melee& melee = *enemy->melee;
    const std::vector<std::int64_t> order = melee.order;
    for (std::int64_t index : order) {
        Ref<Attack> attack = attack_at(melee.attacks, index);
        if (!attack || !melee_ready(store, enemy, attack, target)) continue;
        Attack& a = *attack;
        a.ts = store.tick_ts;
        if (!passes_roll(store, a)) continue;

        if (store.services.logs) {
            logger(store).paranoid("attack %i selected for entity %s", static_cast<double>(index),
                                   std::string(enemy->template_name.view()));
        }
        share_ts(melee.attacks, a, a.ts);
        queue_sound(store, a.sound, a.sound_args);
        const AngleAnimation facing = start_facing(store, enemy, a.animation, pos_of(*target));
        const Vec2 hit = offset_point(pos_of(*enemy), a.hit_offset, facing.flip);
        // Besides death and stun, a loud dodge by the enemy itself cuts the swing.
        auto broken = [&] { return is_dead(*enemy) || (is_stunned(*enemy) && !a.ignore_stun) || loud_dodge(*enemy); };

        const std::vector<double> times = hit_times_of(a, a.hit_times, a.hit_time);
        for (std::size_t k = 0; k < times.size(); ++k) {
            const double t = times[k];
            bool dodged = false;
            if (a.dodge_time && target->dodge) {
                // The dodge is decided ahead of the impact so the target has time to react. A
                // target with time_before_hit 0.2 facing a hit at 0.6 is asked at 0.4; without
                // that field the attack's dodge_time is used, the same for each hit.
                const double moment =
                    target->dodge->time_before_hit ? t - *target->dodge->time_before_hit : *a.dodge_time;
                while (!time_reached(store.tick_ts - a.ts, moment)) {
                    co_await next_tick();
                    if (broken()) co_return false;
                }
                // The outcome is kept in dodged until the impact below and is decided afresh for
                // each hit time.
                dodged = unit_dodges(store, target, false, attack, enemy);
            }
            while (!time_reached(store.tick_ts - a.ts, t)) {
                co_await next_tick();
                if (broken()) co_return false;
            }
            queue_sound(store, a.sound_hit, a.extra.get("sound_hit_args"));
            // The dodge can be gone by the hit: a smoke screen lends one only while it lasts.
            if (dodged && target->dodge && target->dodge->active && target->dodge->show_pop) show_dodge_pop(store, target);

            if (a.type == Name("area")) {
                // The area is centred on the hit point, not on the target, so it can catch
                // soldiers who are not blocking this enemy.
                std::vector<EntityPtr> victims =
                    soldiers_around(store, hit, a.damage_radius.value_or(0), a.vis_flags, a.vis_bans);
                // Filtering comes before the cut to count, so rejected soldiers do not use up
                // places.
                if (a.fn_filter) {
                    std::erase_if(victims, [&](const EntityPtr& s) { return !a.fn_filter(enemy, store, attack, s); });
                }
                if (a.count)
                    victims.resize(std::min(victims.size(), static_cast<std::size_t>(std::max(0.0, *a.count))));
                for (const EntityPtr& v : victims) {
                    // A dodge spares only the target, from both damage and modifier; the others in
                    // the area are still hit.
                    if (dodged && v == target) continue;
                    if (EntityPtr d = new_damage(store, *enemy, *v)) {
                        set_type(*d->damage, a);
                        // Each victim gets its own draw, and the product is rounded up: a draw of
                        // 5 with factor 1.5 gives 8.
                        d->damage->value = std::ceil(unit_factor(*enemy) * whole_draw(store, a));
                        copy_pops(*d->damage, a);
                        queue_damage(store, d);
                    }
                    insert_modifier(store, a, *enemy, *v, ModStamp::none);
                }
            } else if (!dodged && lists_blocker(*enemy, target->id)) {
                // An attack with neither instakill nor a minimum damage queues no damage but still
                // gives its modifier below.
                if (a.instakill || a.damage_min) {
                    if (EntityPtr d = new_damage(store, *enemy, *target)) {
                        if (a.instakill) {
                            d->damage->damage_type = DAMAGE_INSTAKILL;
                        } else {
                            set_type(*d->damage, a);
                            // Factors match hits by position, and hits beyond the list use 1. With
                            // the list {0.5}, a unit factor of 1 and draws of 9, the first hit
                            // deals 5 and the second 9.
                            const double f = k < a.hit_damage_factor.size() ? a.hit_damage_factor[k] : 1;
                            d->damage->value = std::ceil(unit_factor(*enemy) * f * whole_draw(store, a));
                        }
                        copy_tracking(*d->damage, a, *enemy);
                        queue_damage(store, d);
                    }
                }
                insert_modifier(store, a, *enemy, *target, ModStamp::none);
            }
            // Effects appear even when the hit was dodged. With hit_fx_once set, only the first
            // hit time shows hit_fx, while the decal below is placed for each.
            if (k == 0 || !extra_flag(a, "hit_fx_once")) {
                const std::optional<bool> flip =
                    extra_flag(a, "hit_fx_flip") ? std::optional<bool>(facing.flip) : std::nullopt;
                insert_at(store, a.hit_fx, offset_point(hit, a.hit_fx_offset, facing.flip), flip);
            }
            insert_at(store, a.hit_decal, hit);
        }
        while (!sprite1_finished(store, enemy)) {
            co_await next_tick();
            if (broken()) co_return false;
        }
        animation_start(enemy, Name("idle"), std::nullopt, store.tick_ts, true);
        co_return true;
    }
    co_return true;
}

// Uses the same three stages as the looped ranged attack, with a hit at each time in each loop.
// The result is true once a hit moment has been reached, even if nobody was struck.
Task<bool> y_enemy_do_loopable_melee_attack(Store& store, EntityPtr enemy, EntityPtr target, Ref<Attack> attack) {
    Attack& a = *attack;
    // Taken before the lead-in so that cooldowns count from the start of the attack: begun at 10
    // with its first hit at 11.5, a cooldown of 4 runs out at 14, not 15.5.
    const double start = store.tick_ts;
    queue_sound(store, a.sound, a.sound_args);
    if (std::optional<Name> first = attack_animation(a, 1)) {
        start_facing(store, enemy, first, pos_of(*target));
        co_await y_animation_wait(store, enemy);
    }
    const std::vector<double> times = hit_times_of(a, a.hit_times, a.hit_time);
    const auto loops = std::llround(a.loops.value_or(1));
    bool done = false;
    bool to_end = false;
    bool to_exit = false;
    for (std::int64_t loop = 0; loop < loops && !to_end && !to_exit; ++loop) {
        // This flag is looked at only between loops, so the current loop finishes on a dead
        // target; interrupt_on_dead_target below reacts while waiting for a hit.
        if (a.interrupt_loop_on_dead_target && is_dead(*target)) {
            if (store.services.logs) logger(store).debug("interrupt_loop_on_dead_target");
            to_exit = true;
            break;
        }
        const double loop_start = store.tick_ts;
        queue_sound(store, extra_name(a, "sound_loop"), a.extra.get("sound_loop_args"));
        const AngleAnimation facing = start_facing(store, enemy, attack_animation(a, 2), pos_of(*target));
        const Vec2 hit = offset_point(pos_of(*enemy), a.hit_offset, facing.flip);
        for (double t : times) {
            while (!time_reached(store.tick_ts - loop_start, t)) {
                co_await next_tick();
                // to_end stops the loops but still plays the closing stage; to_exit skips that
                // stage too. Stun is tested first, so it decides when several conditions hold on
                // the same tick.
                if (is_stunned(*enemy)) {
                    to_end = true;
                } else if (a.interrupt_on_dead_target && is_dead(*target)) {
                    if (store.services.logs) logger(store).debug("interrupt_on_dead_target");
                    to_exit = true;
                } else if (is_dead(*enemy)) {
                    to_exit = true;
                }
                if (to_end || to_exit) break;
            }
            if (to_end || to_exit) break;

            queue_sound(store, a.sound_hit, a.extra.get("sound_hit_args"));
            // Related attacks are put on cooldown only when a hit moment arrives, so an attack
            // interrupted during its lead-in leaves them ready.
            a.ts = start;
            for (Ref<Attack>& other : enemy->melee->attacks) {
                if (other.get() == &a) continue;
                // The group is compared only when this attack has one; otherwise two attacks
                // without a group would count as related.
                if (other->shared_cooldown || (a.cooldown_group && other->cooldown_group == a.cooldown_group)) {
                    other->ts = start;
                }
            }
            if (a.type == Name("area")) {
                const std::vector<EntityPtr> victims = soldiers_around(
                    store, hit, a.damage_radius.value_or(0), a.damage_flags.value_or(0), a.damage_bans.value_or(0));
                for (const EntityPtr& v : victims) {
                    if (EntityPtr d = new_damage(store, *enemy, *v)) {
                        set_type(*d->damage, a);
                        d->damage->value = whole_draw(store, a);
                        copy_tracking(*d->damage, a, *enemy);
                        queue_damage(store, d);
                    }
                    insert_at(store, extra_name(a, "hit_fx_area_target"), pos_of(*v));
                    insert_modifier(store, a, *enemy, *v, ModStamp::time_and_level);
                }
                insert_at(store, a.hit_fx, hit);
                insert_at(store, a.hit_decal, hit);
            } else if (lists_blocker(*enemy, target->id)) {
                if (EntityPtr d = new_damage(store, *enemy, *target)) {
                    if (a.instakill) {
                        d->damage->damage_type = DAMAGE_INSTAKILL;
                    } else {
                        set_type(*d->damage, a);
                        // A custom fn_damage replaces the whole calculation, so neither the random
                        // draw nor the unit factor is applied to its result.
                        d->damage->value = a.fn_damage ? a.fn_damage(enemy, store, attack, target)
                                                       : std::ceil(unit_factor(*enemy) * whole_draw(store, a));
                    }
                    copy_tracking(*d->damage, a, *enemy);
                    queue_damage(store, d);
                }
                insert_modifier(store, a, *enemy, *target, ModStamp::time);
                insert_at(store, a.hit_fx, hit);
                insert_at(store, a.hit_decal, hit);
            }
            done = true;
        }
        // Without a loop animation there is no end to wait for.
        while (facing_started(facing) && !to_end && !to_exit && !sprite1_finished(store, enemy)) {
            co_await next_tick();
            if (is_stunned(*enemy)) {
                to_end = true;
            } else if (is_dead(*enemy)) {
                to_exit = true;
            }
        }
    }
    if (!to_exit) {
        queue_sound(store, extra_name(a, "sound_end"));
        if (std::optional<Name> last = attack_animation(a, 3)) {
            start_facing(store, enemy, last, pos_of(*target));
            while (!sprite1_finished(store, enemy) && !is_dead(*enemy)) co_await next_tick();
        }
    }
    // Both the closing and the early exit paths reach this, so the attack's starting sound does
    // not play on after an interruption.
    stop_sound(store, a.sound);
    co_return done;
}

// Gives loopable attacks the first chance, then hands the rest to the ordinary melee pass.
Task<bool> y_enemy_melee_block_and_attacks(Store& store, EntityPtr enemy, EntityPtr target) {
    Melee& melee = *enemy->melee;
    const OrderRestore restore(enemy->melee);
    // The loop walks this copy because it erases from melee.order as it goes.
    const std::vector<std::int64_t> order = melee.order;
    for (std::int64_t index : order) {
        Ref<Attack> a = attack_at(melee.attacks, index);
        if (!a || !extra_flag(*a, "loopable")) continue;
        // Removed before the readiness test, so a loopable attack that is on cooldown or fails its
        // roll is not tried as a plain swing by the ordinary pass. With order {2, 1, 3} and only 2
        // loopable, that pass sees {1, 3}.
        if (auto it = std::ranges::find(melee.order, index); it != melee.order.end()) melee.order.erase(it);
        if (!melee_ready(store, enemy, a, target)) continue;
        a->ts = store.tick_ts;
        if (!passes_roll(store, *a)) continue;
        const bool hit = co_await y_enemy_do_loopable_melee_attack(store, enemy, target, a);
        // The result is dropped on purpose: an interrupted looped attack still counts as a
        // completed step.
        static_cast<void>(hit);
        co_return true;
    }
    const bool result = co_await y_enemy_melee_attacks(store, enemy, target);
    co_return result;
}

// --- the combined pass -----------------------------------------------------------------

Task<bool> y_enemy_mixed_walk_melee_ranged(Store& store, EntityPtr enemy, bool ignore_soldiers, EnemyBreakFn walk_break,
                                           EnemyBreakFn melee_break, EnemyBreakFn ranged_break) {
    // With no ranged break given, the melee one guards both loops; if both are empty, neither loop
    // has a break test.
    if (!ranged_break) ranged_break = melee_break;
    // Tasks are built before their await: g++ 12 destroys temporaries of a co_await expression twice.
    Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, enemy, ignore_soldiers, walk_break);
    const EnemyWalkResult walked = co_await std::move(walking);
    // False tells the caller that the walk did not stop for a fight, or further down that an
    // attack or the wait for the blocker failed. True means the pass ended in the normal way.
    if (!walked.stopped) co_return false;

    if (EntityPtr blocker = walked.blocker) {
        const bool ready = co_await y_wait_for_blocker(store, enemy, blocker);
        if (!ready) co_return false;
        while (can_melee_blocker(store, *enemy, blocker) && !(melee_break && melee_break(store, enemy))) {
            const bool ok = co_await y_enemy_melee_attacks(store, enemy, blocker);
            if (!ok) co_return false;
            // This wait is needed for progress: when no attack is ready the melee step returns
            // true without suspending, and the loop would otherwise spin forever within one tick.
            co_await next_tick();
        }
    } else if (EntityPtr target = walked.ranged_target) {
        // Shooting stops as soon as a soldier blocks the enemy, which returns control to the
        // caller instead of firing on while in melee.
        while (can_range_soldier(store, *enemy, target) && enemy->enemy->blockers.empty() &&
               !(ranged_break && ranged_break(store, enemy))) {
            const bool ok = co_await y_enemy_range_attacks(store, enemy, target);
            if (!ok) co_return false;
            co_await next_tick();
        }
    }
    co_return true;
}

}  // namespace zq
