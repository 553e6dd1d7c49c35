/*
 * Runs a soldier's or hero's melee from choosing an enemy to the end of the blow. A step picks a
 * target, blocks it and walks to the slot beside it; once the unit stands there, an attack is
 * picked and handed to the looped, area or single executor. The outcome goes back as a StepResult:
 * no target, busy, in cooldown or done. Timing hangs on the store's tick clock and on the `ts`
 * fields of the attacks, which the hits restart and the pick reads. Damage records, modifiers and
 * effects are created here, filled in and then queued, so they must be complete before the queue
 * call.
 */
#include "framework/script/soldier_melee.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "script_utils";
// Made once: a name made from text takes the pool's lock and a lookup.
const Name k_damage("damage");
const Name k_area("area");
const Name k_walk("walk");
const Name k_idle("idle");

void log_debug(Store& store, std::string_view text) {
    if (store.services.logs) Logger(*store.services.logs, std::string(k_logger)).debug("%s", text);
}

// --- sounds -------------------------------------------------------------------

std::optional<Name> extra_name(const FreeFields& extra, std::string_view key) {
    // A value that is not text and an empty text both count as unset, so callers treat the missing
    // sound, effect or power in one way.
    const std::string* s = extra.get(key).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

// --- unit state -----------------------------------------------------------------

// --- facing and the hit point -------------------------------------------------------

AngleAnimation face(const EntityPtr& unit, Name group, Vec2 point) {
    // When no facing animation is found, the group's own name is used unflipped, so the unit still
    // gets an animation to start.
    if (std::optional<AngleAnimation> a = animation_name_facing_point(unit, group, point)) return *a;
    return AngleAnimation{group, false, 1};
}

// Starts `group` facing the point on every sprite, not looping; the flip it chose.
bool face_and_start(Store& store, const EntityPtr& unit, const std::optional<Name>& group, Vec2 point,
                    LoopMode loop = false) {
    // Without a group the sprites are left alone. The false returned then also means "not
    // flipped", so a hit offset is applied as written.
    if (!group || group->empty()) return false;
    const AngleAnimation a = face(unit, *group, point);
    animation_start(unit, a.name, a.flip, store.tick_ts, loop);
    return a.flip;
}

// The offset is mirrored on x alone. A unit at (200, 50) with offset (15, 3) hits at (215, 53), or
// at (185, 53) when flipped. Without an offset the point is the unit's own position.
Vec2 hit_point(const Entity& unit, const Attack& attack, bool flip) {
    Vec2 p = pos_of(unit);
    if (attack.hit_offset) {
        p.x += flip ? -attack.hit_offset->x : attack.hit_offset->x;
        p.y += attack.hit_offset->y;
    }
    return p;
}

// --- created entities -------------------------------------------------------------

EntityPtr create(Store& store, const std::optional<Name>& name) {
    // An unset name, an empty one and a store without a database all give null, so callers can
    // pass an attack's optional fields straight in and test the result.
    if (!name || name->empty() || !store.services.db) return {};
    return store.services.db->create_entity(name->view());
}

void place(const EntityPtr& e, Vec2 p) {
    if (!e->pos) return;
    e->pos->x = p.x;
    e->pos->y = p.y;
}

void stamp_sprites(Store& store, const EntityPtr& e) {
    if (!e->render) return;
    for (Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
}

// An effect or decal at the hit point, started now; the entity for callers to mark.
EntityPtr insert_at(Store& store, const std::optional<Name>& name, Vec2 p) {
    EntityPtr e = create(store, name);
    if (!e) return {};
    place(e, p);
    stamp_sprites(store, e);
    queue_insert(store, e);
    return e;
}

// Returned unqueued, so that callers can still set the level or the target's index. The two units
// are recorded by id and not by handle. An attack without `mod` gives null.
EntityPtr modifier_for(Store& store, const Attack& attack, const Entity& unit, const Entity& victim) {
    EntityPtr m = create(store, attack.mod);
    if (!m) return {};
    if (m->modifier) {
        m->modifier->ts = store.tick_ts;
        m->modifier->target_id = victim.id;
        m->modifier->source_id = unit.id;
    }
    return m;
}

// Unlike insert_at, this leaves the sprites' start times alone; it ties the aura to the struck
// target and the striking unit by id before queueing it.
void insert_hit_aura(Store& store, const Attack& attack, const Entity& unit, const Entity& target, Vec2 p) {
    EntityPtr a = create(store, attack.hit_aura);
    if (!a) return;
    place(a, p);
    if (a->aura) {
        a->aura->extra.set("target_id", static_cast<double>(target.id));
        a->aura->source_id = unit.id;
    }
    queue_insert(store, a);
}

// --- damage -------------------------------------------------------------------------

double whole_draw(Store& store, double lo, double hi) {
    // The bounds are rounded first, halves away from zero, and then put in order, so reversed
    // bounds still make a valid range. Bounds 2.5 and 4.4 draw from 3 to 4; bounds 8 and 5 draw
    // from 5 to 8.
    const std::int64_t a = std::llround(lo);
    const std::int64_t b = std::llround(hi);
    return static_cast<double>(store_random(store).integer(std::min(a, b), std::max(a, b)));
}

double damage_factor_of(const Entity& unit) {
    return unit.unit ? unit.unit->damage_factor : 1;
}

// The record of a blow on one target: instakill, fn_damage, or the unit's
// factor times a whole number drawn between the bounds. None for DAMAGE_NONE.
EntityPtr blow_damage(Store& store, const EntityPtr& unit, const Ref<Attack>& attack, const EntityPtr& target) {
    const Attack& a = *attack;
    // Tested before anything is created or drawn, so a harmless attack uses up no random number
    // here. Its callers still go on to the modifier and the effects.
    if (a.damage_type && (*a.damage_type & DAMAGE_NONE)) return {};
    EntityPtr d = create(store, k_damage);
    if (!d || !d->damage) return {};
    Damage& dm = *d->damage;
    // The cases exclude one another in this order: instakill ignores both the damage function and
    // the bounds, and a damage function ignores the bounds and the unit's factor. With none of the
    // three the record keeps the value its template gave it.
    if (a.instakill) {
        dm.damage_type = DAMAGE_INSTAKILL;
    } else if (a.fn_damage) {
        if (a.damage_type) dm.damage_type = *a.damage_type;
        dm.value = a.fn_damage(unit, store, attack, target);
    } else if (a.damage_min) {
        if (a.damage_type) dm.damage_type = *a.damage_type;
        // Rounding up comes after the factor: a draw of 7 with factor 1.5 gives 10.5 and so 11.
        // Without a maximum the minimum serves as both bounds.
        dm.value =
            std::ceil(damage_factor_of(*unit) * whole_draw(store, *a.damage_min, a.damage_max.value_or(*a.damage_min)));
    }
    dm.source_id = unit->id;
    dm.target_id = target->id;
    dm.xp_gain_factor = a.xp_gain_factor;
    dm.xp_dest_id = a.xp_dest_id;
    dm.pop = a.pop;
    dm.pop_chance = a.pop_chance;
    dm.pop_conds = a.pop_conds;
    return d;
}

// The record of an area hit on one victim: a whole number between the bounds, no factor.
EntityPtr area_damage(Store& store, const Entity& unit, const Attack& a, const Entity& victim, bool armor_reductions) {
    EntityPtr d = create(store, k_damage);
    if (!d || !d->damage) return {};
    Damage& dm = *d->damage;
    if (a.damage_type) dm.damage_type = *a.damage_type;
    // A missing minimum counts as 0 and a missing maximum as the minimum, so an area attack
    // without bounds still makes a record, with value 0. A single blow without a minimum skips its
    // draw instead.
    const double lo = a.damage_min.value_or(0);
    dm.value = whole_draw(store, lo, a.damage_max.value_or(lo));
    dm.source_id = unit.id;
    dm.target_id = victim.id;
    dm.track_kills = static_cast<bool>(unit.track_kills);
    dm.track_damage = a.track_damage;
    dm.xp_gain_factor = a.xp_gain_factor;
    dm.xp_dest_id = a.xp_dest_id;
    dm.pop = a.pop;
    dm.pop_chance = a.pop_chance;
    dm.pop_conds = a.pop_conds;
    // The caller decides whether armour is reduced, since the looped and the area executor do not
    // turn it on for the same games.
    if (armor_reductions) {
        dm.reduce_armor = a.reduce_armor.value_or(0);
        dm.reduce_magic_armor = a.reduce_magic_armor.value_or(0);
    }
    return d;
}

// Living enemies inside the damage ellipse around the point that pass the
// area's vis test, in id order.
std::vector<EntityPtr> area_victims(const Store& store, const Attack& a, Vec2 p) {
    const double radius = a.damage_radius.value_or(0);
    const std::uint32_t bans = a.damage_bans.value_or(0);
    const std::uint32_t flags = a.damage_flags.value_or(0);
    // The range query supplies the candidates and the predicate narrows them to the ellipse.
    // `enemy` is tested first because the health and vis fields are read without a check. Bans
    // work both ways: a victim drops out if the area bans one of its flags or if it bans one of
    // the area's.
    return entities_in_range(store, p, radius, [&](const EntityPtr& e) {
        return e->enemy && !e->health->dead && (e->vis->flags & bans) == 0 && (e->vis->bans & flags) == 0 &&
               is_inside_ellipse(pos_of(*e), p, radius);
    });
}

// --- signals ------------------------------------------------------------------------

// The attack travels as its place (from 1) in the unit's melee list; nil when not there.
Value attack_index(const Entity& unit, const Attack& attack) {
    // The match is by address, so a copy of an attack, or a counter attack kept outside the list,
    // travels as nil. The first attack in the list is 1.
    if (!unit.melee) return {};
    const auto& list = unit.melee->attacks;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == &attack) return static_cast<double>(i + 1);
    }
    return {};
}

void emit_attack_signal(Store& store, const Entity& unit, const Attack& attack) {
    if (attack.signal.is_nil()) return;
    emit_signal(store, "soldier-attack", static_cast<double>(unit.id), attack_index(unit, attack), attack.signal);
}

// --- gold theft ---------------------------------------------------------------------

bool power_allows(const Entity& unit, const std::optional<Name>& power_name) {
    // An unnamed power puts no condition on the theft. A named one must be found among the unit's
    // powers with a level above 0; anything missing on the way refuses.
    if (!power_name) return true;
    if (!unit.powers) return false;
    const Table* powers = unit.powers->extra.table();
    if (!powers) return false;
    const Table* power = powers->get(power_name->view()).if_table();
    return power && power->get("level").number_or(0) > 0;
}

void steal_gold(Store& store, const Entity& unit, const Entity& target) {
    if (!unit.pickpocket) return;
    const Pickpocket& pp = *unit.pickpocket;
    if (!power_allows(unit, extra_name(pp.extra, "power_name"))) return;
    // The roll is taken before the bag is looked at, so a target without gold still uses up a
    // random number. Moving the test above it would shift all later draws from the same generator.
    if (!(store_random(store).real() < pp.chance)) return;
    if (!target.enemy || !(target.enemy->gold_bag > 0)) return;
    // Adding 0.5 and flooring rounds to a whole number: 3.6 becomes 4. The clamp then keeps the
    // theft within the bag, so with 3 gold left the unit takes 3 and the bag ends at 0, not below.
    // The same amount leaves the bag and reaches the player.
    const double drawn = std::floor(0.5 + frandom(store, pp.steal_min, pp.steal_max));
    const double amount = std::clamp(drawn, 0.0, target.enemy->gold_bag);
    if (amount > 0) {
        queue_sound(store, extra_name(pp.extra, "sound"));
        emit_signal(store, "soldier-pickpocket", static_cast<double>(unit.id), amount);
    }
    target.enemy->gold_bag -= amount;
    store.player_gold += amount;
    // The effect does not depend on the amount: a draw that rounds to 0 skips the sound and the
    // signal but still shows it.
    if (EntityPtr fx = create(store, extra_name(pp.extra, "fx"))) {
        place(fx, pos_of(target));
        if (fx->render && !fx->render->sprites.empty()) fx->render->sprites[0]->ts = store.tick_ts;
        queue_insert(store, fx);
    }
}

// The result is never empty: without a list it holds the single hit time, or 0 when that is unset
// too. Each loop therefore has at least one hit to wait for.
std::vector<double> loop_hit_times(const Attack& a) {
    if (!a.hit_times.empty()) return a.hit_times;
    return {a.hit_time.value_or(0)};
}

Value extra_value(const Attack& a, std::string_view key) {
    return a.extra.get(key);
}

// One hit of a looped attack: `hit_idx` is the hit's place in the hit list.
void loop_hit(Store& store, const EntityPtr& unit, const EntityPtr& target, const Ref<Attack>& attack, double start,
              bool flip, std::size_t hit_idx) {
    Attack& a = *attack;
    queue_sound(store, a.sound_hit, extra_value(a, "sound_hit_args"));
    // `start` is when the whole attack began, so each hit of each loop writes the same time and a
    // long attack does not push its cooldown back.
    melee_attack_hit_cooldowns(*unit, a, start);
    const Vec2 p = hit_point(*unit, a, flip);

    auto mark_fx = [&](const EntityPtr& fx) {
        // No effect means nothing to mark. The marks are set after insert_at has queued the
        // effect, on the same entity the queue was given.
        if (!fx) return;
        fx->extra.set("hit_idx", static_cast<double>(hit_idx));
        fx->extra.set("source_id", static_cast<double>(unit->id));
    };

    if (a.type == k_area) {
        std::vector<EntityPtr> victims = area_victims(store, a, p);
        // With include_blocked the enemy being blocked is hit even when it stands outside the
        // ellipse or fails the flag test. The search through the victims keeps it from being
        // struck twice.
        if (a.include_blocked && unit->soldier && unit->soldier->target_id == target->id &&
            std::find(victims.begin(), victims.end(), target) == victims.end()) {
            victims.push_back(target);
        }
        for (const EntityPtr& v : victims) {
            if (EntityPtr d = area_damage(store, *unit, a, *v, IS_ZQ5)) queue_damage(store, d);
            if (EntityPtr m = modifier_for(store, a, *unit, *v)) {
                if (m->modifier && a.level) m->modifier->level = *a.level;
                queue_insert(store, m);
            }
        }
        mark_fx(insert_at(store, a.hit_fx, p));
        insert_at(store, a.hit_decal, p);
        return;
    }
    // A blow on an enemy the unit no longer blocks lands nowhere but still counts.
    if (!unit->soldier || unit->soldier->target_id != target->id) return;
    if (EntityPtr d = blow_damage(store, unit, attack, target)) queue_damage(store, d);
    if (EntityPtr m = modifier_for(store, a, *unit, *target)) queue_insert(store, m);
    mark_fx(insert_at(store, a.hit_fx, p));
    insert_at(store, a.hit_decal, p);
}

// The fields of a unit's skill record named by an attack; nil without one.
Value skill_of(const Entity& unit, const std::optional<Name>& skill) {
    // Gives nil for an attack that names no skill, for a unit that is no hero and for skills not
    // held as a table; the caller then grants no experience.
    if (!skill || !unit.hero) return {};
    const Table* skills = unit.hero->skills.if_table();
    return skills ? skills->get(skill->view()) : Value();
}

// Without a terrain grid each position passes, so the pick does not depend on the grid being
// there.
bool not_on_nowalk(const Store& store, const Entity& e) {
    return !store.services.grid || (store.services.grid->cell_type(e.pos->x, e.pos->y).value & TERRAIN_NOWALK) == 0;
}

}  // namespace

// A function passed by the caller replaces the hero's own gain, it does not add to it. Without
// one, a unit that is no hero earns nothing.
void earn_skill_xp(Store& store, const EntityPtr& hero, const Value& skill, const SkillXpFn& xp) {
    if (xp) {
        xp(hero, skill);
    } else if (hero->hero) {
        hero_gain_xp_from_skill(store, hero, skill);
    }
}

// `start` is the time the swing began, not the time it hit. A swing begun at 10.0 that hits at
// 10.3 with cooldown 1 is ready about 11.0, not 11.3. The attack always restarts itself; three
// optional rules spread the restart to all shared-cooldown attacks, to the unit's forced cooldown
// and to attacks of the same group. An attack may fall under several of them at once.
void melee_attack_hit_cooldowns(Entity& unit, Attack& attack, double start) {
    attack.ts = start;
    if (!unit.melee) return;
    Melee& melee = *unit.melee;
    if (attack.shared_cooldown) {
        for (Ref<Attack>& other : melee.attacks) {
            if (other.get() != &attack && other->shared_cooldown) other->ts = start;
        }
    }
    if (attack.forced_cooldown) melee.forced_ts = start;
    if (attack.cooldown_group) {
        for (Ref<Attack>& other : melee.attacks) {
            // Both sides may be unset, but this loop runs only when the attack has a group, so
            // attacks without one do not match.
            if (other.get() != &attack && other->cooldown_group == attack.cooldown_group) other->ts = start;
        }
    }
}

namespace {

// The wind-up of a blow: the unit faces `at`, swings and waits for the hit
// time unless `broken` cuts it short. A blow that reaches its hit plays the
// hit sound, restarts the cooldowns and is announced. The facing's flip, or
// none when the blow was cut short.
Task<std::optional<bool>> y_blow_windup(Store& store, EntityPtr unit, Ref<Attack> attack, Vec2 at,
                                        std::function<bool()> broken) {
    Attack& a = *attack;
    const double start = store.tick_ts;
    const bool flip = face_and_start(store, unit, a.animation, at);
    queue_sound(store, a.sound, a.sound_args);
    // The time is tested before `broken`, so on a tick where both hold the blow still lands. A cut
    // before that leaves without touching the cooldowns, and the attack may be picked again at
    // once.
    while (!time_reached(store.tick_ts - start, a.hit_time.value_or(0))) {
        if (broken()) co_return std::nullopt;
        co_await next_tick();
    }
    queue_sound(store, a.sound_hit, extra_value(a, "sound_hit_args"));
    melee_attack_hit_cooldowns(*unit, a, start);
    emit_attack_signal(store, *unit, a);
    co_return flip;
}

}  // namespace

// True when the swing reached its hit time, even if the target dodged or was no longer blocked.
// `broken` refers to this routine's own copies of the handles, which stay alive while the wind-up
// is awaited, and it is used again for the rest of the animation. After the hit an interruption
// ends the wait but takes nothing back.
Task<bool> y_soldier_do_single_melee_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack) {
    Attack& a = *attack;
    const std::function<bool()> broken = [&] {
        return is_dead(*unit) || is_stunned(*unit) || loud_dodge(*unit) ||
               (!a.ignore_rally_change && rally_pending(*unit));
    };
    // Read once, so the swing faces where the target stood when the blow began, however far it
    // walks meanwhile.
    const Vec2 at = pos_of(*target);
    Task<std::optional<bool>> windup = y_blow_windup(store, unit, attack, at, broken);
    const std::optional<bool> swung = co_await std::move(windup);
    bool result = false;
    if (swung) {
        const bool flip = *swung;
        // The roll comes first, so a target that is no longer blocked still rolls.
        const bool dodged = unit_dodges(store, target, false, attack, unit);
        // The enemy's own list of blockers decides here, not the unit's target_id as in a looped
        // hit.
        const bool blocked_by_unit =
            target->enemy && std::ranges::find(target->enemy->blockers, unit->id) != target->enemy->blockers.end();
        // A dodge holds back the damage, the modifier, the aura and the effects together. The
        // dodge pop and the gold theft below stand outside this test.
        if (!dodged && blocked_by_unit) {
            if (EntityPtr d = blow_damage(store, unit, attack, target)) {
                d->damage->track_damage = a.track_damage;
                d->damage->track_kills = static_cast<bool>(unit->track_kills);
                if (IS_ZQ5) {
                    d->damage->reduce_armor = a.reduce_armor.value_or(0);
                    d->damage->reduce_magic_armor = a.reduce_magic_armor.value_or(0);
                }
                queue_damage(store, d);
            }
            if (EntityPtr m = modifier_for(store, a, *unit, *target)) {
                if (m->modifier && a.level) m->modifier->level = *a.level;
                queue_insert(store, m);
            }
            const Vec2 p = hit_point(*unit, a, flip);
            insert_hit_aura(store, a, *unit, *target, p);
            insert_at(store, a.hit_fx, p);
            insert_at(store, a.hit_decal, p);
        }
        if (target->dodge && target->dodge->active && target->dodge->show_pop) show_dodge_pop(store, target);
        steal_gold(store, *unit, *target);
        result = true;

        while (!animation_finished(store, unit, 1) && !broken()) co_await next_tick();
    }
    stop_sound(store, a.sound);
    co_return result;
}

// Plays up to three parts: an opening, a middle repeated `loops` times with its hits, and an
// ending. `start` is taken before the opening, so the cooldown covers the whole attack. The result
// is true once a single hit time was reached, even if a later interruption cuts the rest.
Task<bool> y_soldier_do_loopable_melee_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack) {
    Attack& a = *attack;
    const double start = store.tick_ts;
    queue_sound(store, a.sound, a.sound_args);
    if (std::optional<Name> first = attack_animation(a, 1)) {
        const AngleAnimation f = face(unit, *first, pos_of(*target));
        const std::optional<Name> name = f.name;
        const std::optional<bool> flip = f.flip;
        co_await y_animation_play(store, unit, name, flip, store.tick_ts);
    }

    // `end_part` stops the loops but still plays the ending, which is what a stun leads to.
    // `finish` skips the ending too, for death, a rally order or a dead target. `none` means the
    // loops ran through, and just then the attack is announced.
    enum class Exit { none, end_part, finish };
    Exit exit = Exit::none;
    bool result = false;
    auto leaves = [&] { return is_dead(*unit) || (!a.ignore_rally_change && rally_pending(*unit)); };
    const std::vector<double> hit_times = loop_hit_times(a);
    // An unset count gives 0 loops and a fraction is cut off, so 2.9 loops twice.
    const int loops = static_cast<int>(a.loops.value_or(0));

    for (int i = 0; i < loops && exit == Exit::none; ++i) {
        if (a.interrupt_loop_on_dead_target && is_dead(*target)) {
            log_debug(store, "interrupt_loop_on_dead_target");
            exit = Exit::finish;
            break;
        }
        // Hit times count from the start of each loop. With hits at 0.2 and 0.5, a loop begun at
        // 12.0 strikes on the first ticks that reach 12.2 and 12.5, and the next loop counts
        // afresh.
        const double loop_start = store.tick_ts;
        queue_sound(store, extra_name(a.extra, "sound_loop"), extra_value(a, "sound_loop_args"));
        const bool flip = face_and_start(store, unit, attack_animation(a, 2), pos_of(*target));

        for (std::size_t h = 0; h < hit_times.size() && exit == Exit::none; ++h) {
            while (!time_reached(store.tick_ts - loop_start, hit_times[h])) {
                // The order ranks the reasons: a stunned unit takes the ending part even when the
                // target is dead or a rally waits on the same tick.
                if (is_stunned(*unit)) {
                    exit = Exit::end_part;
                } else if (a.interrupt_on_dead_target && is_dead(*target)) {
                    log_debug(store, "interrupt_on_dead_target");
                    exit = Exit::finish;
                } else if (leaves()) {
                    exit = Exit::finish;
                }
                if (exit != Exit::none) break;
                co_await next_tick();
            }
            if (exit != Exit::none) break;
            loop_hit(store, unit, target, attack, start, flip, h + 1);
            result = true;
        }
        // After the last hit the loop's animation runs out before the next begins. The target's
        // death is not asked here; interrupt_loop_on_dead_target catches it at the top of the next
        // loop.
        while (exit == Exit::none && !animation_finished(store, unit, 1)) {
            if (is_stunned(*unit)) {
                exit = Exit::end_part;
            } else if (leaves()) {
                exit = Exit::finish;
            } else {
                co_await next_tick();
            }
        }
    }
    if (exit == Exit::none) emit_attack_signal(store, *unit, a);
    if (exit != Exit::finish) {
        queue_sound(store, extra_name(a.extra, "sound_end"));
        if (std::optional<Name> last = attack_animation(a, 3)) {
            face_and_start(store, unit, last, pos_of(*target));
            while (!animation_finished(store, unit, 1) && !leaves()) co_await next_tick();
        }
    }
    stop_sound(store, a.sound);
    co_return result;
}

// Shares the wind-up of a single blow but rolls no dodge for the victims and does not ask whether
// the target is still blocked. Reaching the hit time gives true even when the ellipse holds
// nobody, and the aura and effects are placed all the same.
Task<bool> y_soldier_do_single_area_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack) {
    Attack& a = *attack;
    // Unlike a single blow, an area blow gives way to every rally order.
    const std::function<bool()> broken = [&] {
        return is_dead(*unit) || is_stunned(*unit) || loud_dodge(*unit) || rally_pending(*unit);
    };
    const Vec2 at = pos_of(*target);
    Task<std::optional<bool>> windup = y_blow_windup(store, unit, attack, at, broken);
    const std::optional<bool> swung = co_await std::move(windup);
    bool result = false;
    if (swung) {
        const bool flip = *swung;
        const Vec2 p = hit_point(*unit, a, flip);
        std::vector<EntityPtr> victims = area_victims(store, a, p);
        // With a count, the victims nearest the hit point are kept. The stable sort leaves equal
        // distances in id order, so ties resolve alike on each run. A count of 2.9 keeps 2, and a
        // negative one keeps none.
        if (a.count) {
            std::ranges::stable_sort(victims, {}, [&](const EntityPtr& v) { return distance_sq(pos_of(*v), p); });
            const auto keep = static_cast<std::size_t>(std::max(0.0, *a.count));
            if (victims.size() > keep) victims.resize(keep);
        }
        for (std::size_t i = 0; i < victims.size(); ++i) {
            const Entity& v = *victims[i];
            if (EntityPtr d = area_damage(store, *unit, a, v, IS_ZQ5 || IS_ZQ6)) queue_damage(store, d);
            if (EntityPtr m = modifier_for(store, a, *unit, v)) {
                if (m->modifier) {
                    if (a.level) m->modifier->level = *a.level;
                    // Counted from 1 in the order of the list, so with a count set the nearest
                    // victim has index 1.
                    m->modifier->extra.set("target_idx", static_cast<double>(i + 1));
                }
                queue_insert(store, m);
            }
        }
        insert_hit_aura(store, a, *unit, *target, p);
        insert_at(store, a.hit_fx, p);
        insert_at(store, a.hit_decal, p);
        result = true;

        while (!animation_finished(store, unit, 1) && !broken()) co_await next_tick();
    }
    stop_sound(store, a.sound);
    co_return result;
}

namespace {

// Inlined into the melee step's start, which every soldier calls every tick.
// `asked`: the caller asked the foremost search's quick answer, which found
// no proof of none; `blocked_at`, the caller's hint of the blocked enemy.
// `rank_out` learns the unit's rank when the target is the enemy it already
// blocks, so the slot step need not block it again nor search its blockers.
[[gnu::always_inline]] inline EntityPtr pick_melee_target(Store& store, const EntityPtr& unit, bool asked = false,
                                                          EntityHint* blocked_at = nullptr,
                                                          std::optional<int>* rank_out = nullptr) {
    // A unit first keeps the enemy it already blocks, as long as that enemy still lists it and can
    // be blocked. Otherwise it searches: a hero takes the nearest enemy, other units the foremost.
    // May change the world, since a blocked enemy that no longer qualifies is released before the
    // search.
    Entity& u = *unit;
    EntityPtr target;
    // Only a unit already blocking as a second blocker looks for a free enemy:
    // a fresh pick stands, so a hero keeps the nearest and fn_can_pick holds.
    bool second_blocker = false;
    // Most units block no one: a blocker with no id takes no lookup and no handle.
    if (u.soldier->target_id) {
        // One lookup serves the rank, the test and the pick: nothing between them changes the world.
        if (EntityPtr blocked =
                blocked_at ? blocked_at->find(store.entities, u.soldier->target_id) : get_blocked(store, u)) {
            if (const std::optional<int> rank = blocker_rank_in(*blocked, u)) {
                if (!is_blockable(*blocked)) {
                    unblock_target(store, u);
                } else {
                    target = std::move(blocked);
                    second_blocker = *rank != 1;
                    if (rank_out) *rank_out = rank;
                }
            }
        }
    }
    const Melee& melee = *u.melee;
    const Vec2 centre = melee_guard_centre(u);
    const double range = melee.range.value_or(0);

    if (!target) {
        const auto can_pick = [&](const EntityPtr& e, Vec2) {
            // An enemy with max_blockers is taken only while nobody blocks it. The unit's own hook
            // is asked last, after the cheaper tests have passed.
            return (!e->enemy->max_blockers || e->enemy->blockers.empty()) && not_on_nowalk(store, *e) &&
                   (!unit->melee->fn_can_pick || unit->melee->fn_can_pick(unit, store, e));
        };
        if (u.hero) {
            if (auto nearest = find_nearest_enemy(store, store.entities, centre, 0, range, F_BLOCK, F_CLIFF, can_pick))
                target = std::move(nearest->target);
        } else {
            // Only the hook may change something: without it no enemy out of range need be asked.
            const TargetFilterRef filter =
                u.melee->fn_can_pick ? TargetFilterRef(can_pick) : TargetFilterRef::without_effects(can_pick);
            if (auto foremost = find_foremost_head(store, store.entities, centre, 0, range, std::nullopt, F_BLOCK,
                                                   F_CLIFF, filter, 0, NF_ALL, asked)) {
                target = std::move(foremost->enemy);
            }
        }
    }
    if (second_blocker) {
        const auto free = [&](const EntityPtr& e, Vec2) {
            return e->enemy->blockers.empty() && not_on_nowalk(store, *e);
        };
        // The old enemy stays the target unless a free one turns up. This search also bans flying
        // enemies, which the first one does not.
        if (auto other = find_foremost_head(store, store.entities, centre, 0, range, std::nullopt, F_BLOCK,
                                            F_FLYING | F_CLIFF, TargetFilterRef::without_effects(free))) {
            target = std::move(other->enemy);
            // The rank belonged to the enemy just given up. Left in place, it would tell the slot
            // step that the unit already blocks the new one, and block_enemy would be skipped.
            if (rank_out) rank_out->reset();
        }
    }
    return target;
}

}  // namespace

EntityPtr soldier_pick_melee_target(Store& store, const EntityPtr& unit) {
    return pick_melee_target(store, unit);
}

namespace {

// soldier_move_to_slot_step; a known `rank` says the unit already blocks the
// target there, so blocking again would change nothing and the slot needs
// no search of the blockers.
[[gnu::always_inline]] inline bool move_to_slot_step(Store& store, const EntityPtr& unit, const EntityPtr& target,
                                                     std::optional<int> rank) {
    // Blocking comes before the slot is asked for, as the slot is found from the unit's place
    // among the target's blockers. It happens on the first step of the approach, not on arrival.
    if (!rank) block_enemy(store, *unit, *target);
    const std::optional<MeleeSlot> slot = melee_slot_position(*unit, *target, rank);
    if (!slot) return true;
    // The comparison is exact, so any remaining distance takes another walking step. False means
    // the unit stood in its slot before this step; the tick on which it arrives still counts as
    // busy, and the blow waits for the next call.
    if (unit->pos->x == slot->pos.x && unit->pos->y == slot->pos.y) {
        unit->motion->arrived = true;
        return false;
    }
    set_destination(unit, slot->pos);
    face_and_start(store, unit, k_walk, slot->pos, true);
    // On arrival the unit turns from its walking direction towards the enemy and loops its
    // standing animation.
    if (walk(unit, store.tick_length)) {
        const Name arrived =
            unit->melee->arrived_slot_animation.empty() ? k_idle : unit->melee->arrived_slot_animation;
        face_and_start(store, unit, arrived, pos_of(*target), true);
    }
    return true;
}

}  // namespace

bool soldier_move_to_slot_step(Store& store, const EntityPtr& unit, const EntityPtr& target) {
    return move_to_slot_step(store, unit, target, std::nullopt);
}

// Goes through the attacks in the order given by `melee.order` and returns the first that passes,
// or an empty reference. The cheap tests come first and the area search last. An attack refused by
// flags or hooks keeps its `ts` and is asked again next time.
Ref<Attack> soldier_pick_melee_attack(Store& store, const EntityPtr& unit, const EntityPtr& target) {
    Melee& melee = *unit->melee;
    auto remember = [&](const Ref<Attack>& attack) {
        if (!melee.last_attack) melee.last_attack = Ref<MeleeLastAttack>::make();
        melee.last_attack->target_id = target->id;
        melee.last_attack->attack = attack;
    };
    // A pending counter attack goes ahead of the whole list, without cooldown, flag or chance
    // tests. The mark is cleared at once so that it is used a single time.
    if (unit->dodge && unit->dodge->counter_attack_pending) {
        unit->dodge->counter_attack_pending = false;
        remember(unit->dodge->counter_attack);
        return unit->dodge->counter_attack;
    }
    const double now = store.tick_ts;
    for (const std::int64_t index : melee.order) {
        // Order entries count from 1; an entry outside the list is passed over instead of read.
        if (index < 1 || static_cast<std::size_t>(index) > melee.attacks.size()) continue;
        const Ref<Attack>& attack = melee.attacks[static_cast<std::size_t>(index - 1)];
        Attack& a = *attack;
        // The unit's common cooldown, when set, replaces the attack's own for attacks that share
        // it. With a common 1.5 and an own 3, a shared attack waits 1.5.
        const double cooldown = melee.cooldown && a.shared_cooldown ? *melee.cooldown : a.cooldown.value_or(0);
        // Nearly every call finds each blow cooling down: the target is read only past that.
        if (a.disabled || !time_passed(now - a.ts, cooldown)) continue;
        const bool forced_ok =
            !(melee.forced_cooldown && a.forced_cooldown) || time_passed(now - melee.forced_ts, *melee.forced_cooldown);
        const bool vis_ok = !target->vis || flags_pass(*target->vis, a);
        if (!forced_ok || !vis_ok) continue;
        if (a.fn_can && !a.fn_can(unit, store, attack, target)) continue;
        // A not_first attack needs an earlier pick remembered against this same target, so it
        // cannot open a fight, and changing targets bars it again.
        if (a.not_first && !(melee.last_attack && melee.last_attack->target_id == target->id)) continue;

        const bool lucky =
            a.fn_chance ? a.fn_chance(unit, store, attack, target) : store_random(store).real() < a.chance.value_or(1);
        if (!lucky) {
            // A lost roll costs a full cooldown. Without this the attack would roll again each
            // tick, and even a small chance would soon come up.
            a.ts = now;
            continue;
        }
        if (a.min_count && a.type == k_area && a.damage_radius) {
            const auto near = find_enemies_in_range(store, store.entities, pos_of(*unit), 0, *a.damage_radius,
                                                    a.vis_flags, a.vis_bans);
            // Too few enemies nearby leaves `ts` alone, unlike a lost roll, so the attack can be
            // tried again on the next call, with a new roll.
            if (static_cast<double>(near.size()) < *a.min_count) continue;
        }
        remember(attack);
        return attack;
    }
    return {};
}

namespace {

[[gnu::always_inline]] inline Ref<Attack> blow_now(Store& store, const EntityPtr& unit, const EntityPtr& target,
                                                   StepResult& ready, std::optional<int> rank) {
    // An empty result has two meanings, and `ready` tells them apart: busy while the unit is
    // walking, in cooldown when it stands in its slot but no attack passed. When an attack is
    // returned, `ready` is left as it was.
    if (move_to_slot_step(store, unit, target, rank)) {
        ready = StepResult::busy_now();
        return {};
    }
    Ref<Attack> attack = soldier_pick_melee_attack(store, unit, target);
    if (!attack) ready = StepResult::in_cooldown();
    return attack;
}

}  // namespace

Ref<Attack> soldier_melee_blow_now(Store& store, const EntityPtr& unit, const EntityPtr& target, StepResult& ready) {
    return blow_now(store, unit, target, ready, std::nullopt);
}

namespace {

// The blow the step picked: the skill experience, then the executor of its kind.
Task<StepResult> y_play_melee_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack,
                                     SkillXpFn skill_xp) {
    // Granted before the swing, so a blow cut short afterwards has already earned its experience.
    if (attack->xp_from_skill) {
        const Value skill = skill_of(*unit, attack->xp_from_skill);
        if (!skill.is_nil()) earn_skill_xp(store, unit, skill, skill_xp);
    }
    bool hit = false;
    // `loops` is asked before the type, so a looped area attack goes to the loop executor, which
    // handles area hits itself.
    if (attack->loops) {
        hit = co_await y_soldier_do_loopable_melee_attack(store, unit, target, attack);
    } else if (attack->type == k_area) {
        hit = co_await y_soldier_do_single_area_attack(store, unit, target, attack);
    } else {
        hit = co_await y_soldier_do_single_melee_attack(store, unit, target, attack);
    }
    co_return hit ? StepResult::done() : StepResult::busy_now();
}

// The melee step in place up to its blow: the walk to the slot and the
// attack's pick take no routine, so a unit blocking while its attacks cool
// down makes none.
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_melee_on(Store& store, const EntityPtr& unit,
                                                                             EntityPtr target, StepResult& ready,
                                                                             SkillXpFn* skill_xp,
                                                                             std::optional<int> rank = {}) {
    if (!target) {
        ready = StepResult::no_target();
        return std::nullopt;
    }
    Ref<Attack> attack = blow_now(store, unit, target, ready, rank);
    if (!attack) return std::nullopt;
    // The routine takes over the target and the attack. A caller without an experience function
    // passes null, and an empty one goes on, which leaves the hero's own gain in force.
    return y_play_melee_attack(store, unit, std::move(target), std::move(attack),
                               skill_xp ? std::move(*skill_xp) : SkillXpFn());
}

}  // namespace

std::optional<Task<StepResult>> soldier_melee_detail::start_picked(Store& store, const EntityPtr& unit,
                                                                   StepResult& ready, bool asked,
                                                                   EntityHint* blocked_at) {
    // Carries the rank from the pick to the slot step, which saves blocking the same enemy again
    // on each tick of a long fight.
    std::optional<int> rank;
    EntityPtr target = pick_melee_target(store, unit, asked, blocked_at, &rank);
    return start_melee_on(store, unit, std::move(target), ready, nullptr, rank);
}

Task<StepResult> y_soldier_melee_block_and_attacks(Store& store, EntityPtr unit, SkillXpFn skill_xp) {
    StepResult ready;
    // No rank is passed here, so the slot step calls block_enemy even for an enemy already
    // blocked. When no blow starts, the routine ends at once with the reason left in `ready`.
    if (auto step = start_melee_on(store, unit, pick_melee_target(store, unit), ready, &skill_xp)) {
        co_return co_await std::move(*step);
    }
    co_return ready;
}

// The caller names the target, so neither the search nor the release of an earlier enemy in
// pick_melee_target takes place. A null target comes back as no target.
Task<StepResult> y_soldier_melee_attacks_on(Store& store, EntityPtr unit, EntityPtr target, SkillXpFn skill_xp) {
    StepResult ready;
    if (auto step = start_melee_on(store, unit, std::move(target), ready, &skill_xp)) co_return co_await std::move(*step);
    co_return ready;
}

}  // namespace zq
