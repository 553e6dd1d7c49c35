/*
 * Runs a melee hero: her update loop tries an ultimate whirl, then three timed skills, then basic
 * blows, and the modifiers and auras those skills and talents create have their own routines here.
 * The parts talk through the entities' `extra` fields. The shield leaves its id on the hero so
 * that the damage hook can find it, and the damage upgrade keeps an `active` flag that the
 * level-up reads. A skill routine that returns true has used up the tick; otherwise the loop goes
 * on to the next choice. Whatever is scaled, banned or hooked for a time must be undone by the
 * same amount or handle, so each change is paired with its reverse.
 */
#include "game/heroes/hero_roziz.hpp"

#include <cmath>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/log.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/shield_hooks.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::mod_on;
using herokit::text;

const Name k_idle("idle");
const Name k_levelup("level_up");
constexpr std::string_view k_upgrade_b = "mod_roziz_upgrade_b";

// An empty text becomes no name at all, so that callers can test for it and pass it on as an
// absent animation or sound.
std::optional<Name> name_of(const Value& v) {
    const std::string_view s = text(v);
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}

// Searches the store by template name. roziz_insert makes the entity from the hero's
// `upgrade_b_mod_t` field, so that field has to name the same template as `k_upgrade_b` or nothing
// is found.
EntityPtr upgrade_b_of(const Store& store) {
    for (const auto& [id, e] : store.entities) {
        if (e->template_name == Name(k_upgrade_b)) return e;
    }
    return {};
}

// While the upgrade is active its factor goes into the level-up form, so that the new level's
// melee damage carries it too. upgrade_b_update will later multiply by 1 / factor, which comes out
// right only if the factor was in the damage before.
void roziz_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    if (const EntityPtr up = upgrade_b_of(store); up && up->extra.get("active").truthy() && up->modifier) {
        form.melee_factor = modkit::mod_number(*up, "dmg_factor").value_or(1);
    }
    hero_level_up_common(self, store, initial, form);
}

bool roziz_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Set before hero_insert_common, so that the hero's own level-up is already in place for
    // whatever that call does with it.
    self->hero->fn_level_up = &roziz_level_up;
    const bool ok = hero_insert_common(self, store, k_ultimate,
                                       {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
    if (self->extra.get("damage_based_on_health_upgrade_active").truthy()) {
        if (EntityPtr up = make(store, text(self->extra.get("upgrade_b_mod_t"))); up && up->modifier) {
            // upgrade_b_update finds its hero through this id on each tick, so it is filled in
            // before the modifier is queued.
            up->modifier->target_id = self->id;
            queue_insert(store, up);
        }
    }
    return ok;
}

// The centre is separate from the hero because the slam strikes at an offset point; the filters
// are the attack's own.
std::vector<EntityPtr> around(const Store& store, Vec2 at, const Attack& a, double radius) {
    return find_enemies_in_range(store, store.entities, at, 0, radius, a.vis_flags, a.vis_bans);
}

// The whirl. True when the tick ends here.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    const auto needed = static_cast<std::size_t>(u->extra.get("min_targets").number_or(1));
    if (around(store, pos_of(*self), *u, u->damage_radius.value_or(0)).size() < needed) {
        // Too few enemies near: the attack is put off for a moment rather than searched for on
        // each tick, and false lets the loop try the other skills in this same tick.
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    const std::optional<Name> loop_sound = name_of(u->extra.get("sound_loop"));
    queue_sounds(store, u->extra.get("sound_cast"));
    if (loop_sound) queue_sound(store, loop_sound, Value(Table::make_record({{"delay", fts(24)}})));
    queue_sounds(store, u->extra.get("sound_taunt"));
    unblock_target(store, *self);
    animation_start(self, name_of(u->extra.get("animation_start")), std::nullopt, now(store), false, 1);
    // When the wind-up is interrupted nothing but the delayed loop sound needs undoing, since the
    // bans and helper entities come later. `ts` is untouched, so the cooldown is not spent.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0))) {
        stop_sound(store, loop_sound);
        co_return true;
    }
    const double start = now(store);
    // Untouchable on top of whatever else bans the hero; the others' rows stay beneath.
    const std::optional<BanHandle> untouchable = push_bans(store, *self->vis, F_ALL, "set");
    // Kept for the end of the whirl. From the ban above to the lines that restore both there is no
    // early return, and one added in between would leave the hero untouchable.
    const std::uint32_t immune = self->health->immune_to;
    self->health->immune_to = self->nav_rally->immune_to;
    EntityPtr speed = mod_on(store, text(u->extra.get("speed_mod")), self, self);
    EntityPtr aura = make(store, text(u->extra.get("aura_t")));
    if (aura && aura->aura) {
        // A deep copy gives the aura a position of its own instead of a share in the hero's.
        aura->pos = self->pos.deep_copy();
        aura->aura->source_id = self->id;
        queue_insert(store, aura);
    }
    EntityPtr ps = make(store, text(u->extra.get("ps_t")));
    if (ps) {
        place(ps, pos_of(*self));
        if (ps->particle_system) ps->particle_system->track_id = self->id;
        queue_insert(store, ps);
    }
    const std::optional<Name> loop = name_of(u->extra.get("animation_loop"));
    animation_start(self, loop, std::nullopt, now(store), true, 1);
    // The time is checked between walks, not during them, so a walk can outlast the whirl: with a
    // duration of 4 s, an order at 3.5 s and a walk of 2 s, it ends at 5.5 s.
    while (!time_reached(now(store) - start, u->duration.value_or(0))) {
        if (self->nav_rally->new_) {
            // Cleared before the walk starts, so that an order given later raises it anew and is
            // not wiped out.
            self->nav_rally->new_ = false;
            unblock_target(store, *self);
            queue_sounds(store, self->sound_events ? self->sound_events->change_rally_point : Value());
            (void)co_await y_hero_walk_waypoints(store, self, loop.value_or(Name("walk")));
            animation_start(self, loop, std::nullopt, now(store), true, 1);
        }
        co_await next_tick();
    }
    // Each of the three may be null when its template was not made, hence the test.
    for (const EntityPtr& e : {ps, aura, speed}) {
        if (e) queue_remove(store, e);
    }
    stop_sound(store, loop_sound);
    queue_sounds(store, u->extra.get("sound_end"));
    hero_skill_xp(store, self, "ultimate");
    co_await y_animation_play(store, self, name_of(u->extra.get("animation_end")), std::nullopt, now(store), 1);
    // The protection lasts through the closing animation and is lifted by its own handle, which
    // leaves bans added by others in place.
    if (untouchable) pop_bans(store, *self->vis, *untouchable);
    self->health->immune_to = immune;
    // The cooldown counts from the end of the whirl, unlike the other skills, which count from the
    // start of their cast.
    u->ts = now(store);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    co_return true;
}

// Wants an enemy with a small maximum but enough health left. With `hp_threshold` 500 and
// `current_hp_threshold` 100, one with 150 of 400 fits, one with 90 of 400 does not, and neither
// does one with 600 at most. Health not yet set counts as full, and a missing `hp_threshold`
// counts as 0, which shuts out any enemy with a positive maximum.
bool fits_skill_c(const Entity& e, const Attack& c) {
    if (!e.health || e.health->dead) return false;
    if (e.health->hp_max > c.extra.get("hp_threshold").number_or(0)) return false;
    if (e.health->hp.value_or(e.health->hp_max) < c.extra.get("current_hp_threshold").number_or(0)) return false;
    return !e.vis || ((e.vis->flags & c.vis_bans) == 0 && (e.vis->bans & c.vis_flags) == 0);
}

// The knock-away kill. Some(true): the tick ends; Some(false): the block
// was lost, go on; none: not tried.
Task<std::optional<bool>> y_skill_c(Store& store, EntityPtr self, Ref<Attack> c) {
    const EntityPtr held = find_entity(store, self->soldier->target_id);
    if (!held || !fits_skill_c(*held, *c)) co_return std::nullopt;
    const double start = now(store);
    if (!co_await y_hero_cast(store, self, c)) co_return true;
    // The block can be lost during the cast, so it is checked again before the kill. Leaving here
    // does not touch `ts`, and the skill stays ready for the next enemy.
    if (!is_blocked_valid(store, *self)) {
        self->soldier->target_id.reset();
        co_return false;
    }
    // The cooldown runs from the start of the cast: begun at 10.0 and finished at 10.5, it is
    // stamped 10.0. An interrupted cast has already returned and costs nothing.
    c->ts = start;
    hero_skill_xp(store, self, "skill_c");
    mod_on(store, c->mod ? c->mod->view() : "", held, self);
    co_await y_hero_cast_end(store, self);
    // The enemy is being thrown away and is no longer there to fight, so the hero lets go of it.
    self->soldier->target_id.reset();
    co_return true;
}

// The shield. False when the held id named no one (go on).
Task<bool> y_skill_a(Store& store, EntityPtr self, Ref<Attack> a) {
    // Looked up before the cast and kept, so its maximum health can still be read afterwards even
    // if it died meanwhile.
    const EntityPtr held = find_entity(store, self->soldier->target_id);
    const double start = now(store);
    if (!co_await y_hero_cast(store, self, a)) co_return true;
    if (!held) {
        self->soldier->target_id.reset();
        co_return false;
    }
    a->ts = start;
    hero_skill_xp(store, self, "skill_a");
    if (EntityPtr m = make(store, a->mod); m && m->modifier) {
        m->modifier->duration = a->duration;
        m->modifier->target_id = self->id;
        m->modifier->source_id = self->id;
        const double hp = held->health ? held->health->hp_max : 0;
        // The cap grows with the held enemy: a base of 50 and a share of 0.1 against 400 maximum
        // health give 90. It has to be set before the insert is queued, because shield_insert
        // reads it as the shield's health.
        m->extra.set("shield_max_damage", a->extra.get("shield_base").number_or(0) +
                                              hp * a->extra.get("hp_increase_ptg").number_or(0));
        queue_insert(store, m);
    }
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// The slam. True when the tick ends here.
Task<bool> y_skill_b(Store& store, EntityPtr self, Ref<Attack> b) {
    const double radius = b->damage_radius.value_or(0);
    const auto needed = static_cast<std::size_t>(b->extra.get("min_targets").number_or(1));
    // The count is taken around the hero, while the blow further down searches around the offset
    // point, so the two groups need not be the same.
    if (around(store, pos_of(*self), *b, radius).size() < needed) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    if (b->animation) animation_start(self, b->animation, std::nullopt, now(store), false, 1);
    queue_sound(store, b->sound, Value(Table::make_record({{"delay", fts(11)}})));
    queue_sounds(store, b->extra.get("sound_taunt"));
    // Stamped before the wait, so a slam that is interrupted still spends its cooldown.
    b->ts = now(store);
    if (co_await y_hero_wait(store, self, b->cast_time.value_or(0))) co_return true;
    queue_sound(store, b->sound_hit);
    hero_skill_xp(store, self, "skill_b");
    Vec2 at = pos_of(*self);
    // The offset is mirrored with the hero: an x of 20 becomes -20 when flipped.
    if (b->hit_offset) at += Vec2{herokit::flipped(*self) ? -b->hit_offset->x : b->hit_offset->x, b->hit_offset->y};
    const auto lo = static_cast<std::int64_t>(b->damage_min.value_or(0));
    const auto hi = static_cast<std::int64_t>(b->damage_max.value_or(0));
    for (const EntityPtr& e : around(store, at, *b, radius)) {
        // Rolled anew for each enemy. The bounds are cut to whole numbers, and std::max keeps the
        // range valid if the upper one is the lower. A roll of 15 at a factor of 1.1 is 16.5 and
        // deals 17.
        const double roll = static_cast<double>(store_random(store).integer(lo, std::max(lo, hi)));
        herokit::deal(store, self->id, e->id, b->damage_type.value_or(DAMAGE_PHYSICAL),
                      std::ceil(self->unit->damage_factor * roll));
        mod_on(store, text(b->extra.get("mod_stun")), e, self);
    }
    if (EntityPtr d = make(store, b->hit_decal)) {
        place(d, at);
        if (d->render && self->render) {
            for (std::size_t i = 0; i < d->render->sprites.size(); ++i) {
                // Starts the decal's animation now and turns it the hero's way, sprite by sprite;
                // sprites beyond the hero's count keep their own direction.
                d->render->sprites[i]->ts = now(store);
                if (i < self->render->sprites.size()) d->render->sprites[i]->flip_x = self->render->sprites[i]->flip_x;
            }
        }
        queue_insert(store, d);
    }
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// Called once, before the update loop. The aura carries the hero's id, from which talent_2_update
// works out where to look.
void make_talent_2_aura(Store& store, const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_2")) return;
    EntityPtr a = make(store, text(hero_skill(*self, "talent_2")->get("aura")));
    if (!a || !a->aura) return;
    a->aura->source_id = self->id;
    queue_insert(store, a);
}

// Changes the first melee attack in place into an area blow. The area flag is added to whatever
// damage flags are there, so those stay in force.
void area_basic_blow(const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_1") || self->melee->attacks.empty()) return;
    Attack& m = *self->melee->attacks[0];
    m.type = Name("area");
    if (const std::string_view d = text(hero_skill(*self, "talent_1")->get("decal")); !d.empty()) m.hit_decal = Name(d);
    m.damage_flags = m.damage_flags.value_or(0) | F_AREA;
}

Task<> roziz_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_b, k_skill_c, k_ultimate});
    area_basic_blow(self);
    make_talent_2_aura(store, self);
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) {
            // Rolled once for each death. On success the hero stands up at once with the given
            // share of health; with no chance set, the normal death and wait for return follow.
            const double chance = self->extra.get("chance_to_revive").number_or(0);
            if (chance > 0 && store_random(store).real() < chance) {
                hero_stand_up(store, self, self->extra.get("hp_ptg_on_revive").number_or(1));
                co_await y_animation_play(store, self, k_levelup, std::nullopt, now(store), 1);
            } else {
                co_await y_hero_frame_death(store, self, st);
            }
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            // Each `continue` in this loop comes after a next_tick. Without it the loop would spin
            // inside one tick and the game would not move on.
            co_await next_tick();
            continue;
        }
        if (co_await herokit::y_rally_moves(store, self)) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, k_levelup);

        // Read once after the moves and the level-up. The timed skills below all need the hero to
        // have arrived, while the basic attacks are offered either way.
        const bool standing = self->motion->arrived;
        if (Ref<Attack> u = hero_timed(*self, k_ultimate); u && standing && hero_attack_ready(store, *u)) {
            if (co_await y_ultimate(store, self, u)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> c = hero_timed(*self, k_skill_c);
            c && standing && self->soldier->target_id && hero_attack_ready(store, *c)) {
            const std::optional<bool> done = co_await y_skill_c(store, self, c);
            // Both an empty result and false fall through to the next skill; true alone ends the
            // tick.
            if (done && *done) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> a = hero_timed(*self, k_skill_a);
            a && standing && self->soldier->target_id && hero_attack_ready(store, *a)) {
            if (co_await y_skill_a(store, self, a)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> b = hero_timed(*self, k_skill_b);
            b && standing && self->soldier->target_id && hero_attack_ready(store, *b)) {
            if (co_await y_skill_b(store, self, b)) {
                co_await next_tick();
                continue;
            }
        }
        StepResult basic;
        // A basic attack that takes time comes back as a task to be awaited; with no task there is
        // nothing to wait for.
        if (auto step = start_hero_basic_attacks(store, self, false, basic)) basic = co_await std::move(*step);
        co_await next_tick();
    }
}

// ---- the shield ----

EntityPtr shield_of(const Store& store, const Entity& hero) {
    // The hero holds the shield's id, not a pointer, so a shield no longer in the store is found
    // as null.
    const Value& id = hero.extra.get("_shield_mod");
    return id.is_number() ? find_entity(store, static_cast<EntityId>(id.number_or(0))) : EntityPtr{};
}

void shield_break(Store& store, const EntityPtr& shield) {
    // The removal is only queued, so the shield may still be there when the next hit comes. The
    // flag makes the hook let that hit through.
    shield->extra.set("shield_broken", true);
    queue_remove(store, shield);
}

// Returns true when the damage should go on to the hero, with whatever is left in `value`, and
// false when the shield has swallowed it.
bool shield_on_damage(const EntityPtr& hero, Store& store, const EntityPtr& damage) {
    const EntityPtr shield = shield_of(store, *hero);
    if (!shield) {
        modkit::log_of(store).error("mod_roziz_skill_a.on_damage for enemy %s has no mod pointer",
                                    std::to_string(hero->id));
        return true;
    }
    if (shield->extra.get("shield_broken").truthy()) return true;
    Damage& d = *damage->damage;
    // Damage of these kinds breaks the shield and goes on in full; nothing is taken off it.
    if (d.damage_type & (DAMAGE_INSTAKILL | DAMAGE_DISINTEGRATE | DAMAGE_EAT | DAMAGE_IGNORE_SHIELD)) {
        shield_break(store, shield);
        return true;
    }
    const double cap = shield->extra.get("shield_max_damage").number_or(0);
    // With a cap of 90 and 70 already taken, a hit of 30 makes 100: the shield breaks and 10 goes
    // on to the hero. A hit of 20 reaches 90 exactly, which breaks the shield but lets nothing
    // through.
    const double taken = shield->extra.get("damage_taken").number_or(0) + d.value;
    shield->extra.set("damage_taken", taken);
    // The shield's health mirrors the count; what decides the break is `damage_taken`.
    if (shield->health) shield->health->hp = cap - taken;
    if (taken >= cap) {
        shield_break(store, shield);
        if (taken > cap) {
            d.value = taken - cap;
            return true;
        }
    }
    return false;
}

bool shield_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    // The refusals come before anything on the target is changed, so a shield turned down here
    // leaves nothing to undo.
    if (modkit::gone_or_dead(target) || !target->health) return false;
    if (modkit::vis_filter_fails(store, *self, *target)) return false;
    self->modifier->ts = now(store);
    // The shield itself is never a target, so its own hook slot keeps the
    // hero's former hook until the shield goes.
    if (self->health) shield_hook_install(self, target, &shield_on_damage);
    if (target->unit) {
        // The former blood colour is kept on the shield, from where shield_remove gives it back.
        self->extra.set("_blood_color", Value(std::string(target->unit->blood_color.view())));
        target->unit->blood_color = Name(BLOOD_NONE);
    }
    // Overwrites the id of an earlier shield, so from here on the hook charges damage to this one.
    target->extra.set("_shield_mod", static_cast<double>(self->id));
    const double cap = self->extra.get("shield_max_damage").number_or(0);
    if (self->health) {
        self->health->hp = cap;
        self->health->hp_max = cap;
    }
    return true;
}

bool shield_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    if (!target) return true;
    shield_hook_restore(store, self, target, &shield_on_damage);
    // Cleared just when the hero still points to this shield. If a newer one has taken the place,
    // its id must stay or the hook would lose it.
    if (shield_of(store, *target) == self) target->extra.set("_shield_mod", Value());
    if (target->unit) {
        const std::string_view blood = text(self->extra.get("_blood_color"));
        if (!blood.empty()) target->unit->blood_color = Name(blood);
    }
    return true;
}

// The tween's length is the time in the second key of its first property: `keys[1]` counts from 0
// in C++, while entry 1 inside the key is its first. Keys at 0 and 0.25 give 0.25. Too few keys
// give 0, which means no fade to wait for.
double fade_length(const Entity& e) {
    if (!e.tween || e.tween->props.empty() || e.tween->props[0]->keys.size() < 2) return 0;
    const Table* key = e.tween->props[0]->keys[1].if_table();
    return key ? key->get(Key(1.0)).number_or(0) : 0;
}

// Redone on each tick since the target may turn. A health bar offset is preferred to the unit's
// `mod_offset`. With the bar at (0, 40) and an offset of (5, 3), a flipped target gets (-5, 43):
// the bar's own part is not mirrored.
void place_on_bar(const EntityPtr& self, const Entity& target) {
    const Ref<Sprite> s = first_sprite(*self);
    if (!s) return;
    const double sx = herokit::flipped(target) ? -1 : 1;
    const std::optional<Vec2> bar_off = modkit::vec_of(self->modifier->extra.get("health_bar_offset"));
    if (bar_off && target.health_bar) {
        s->offset = target.health_bar->offset + Vec2{bar_off->x * sx, bar_off->y};
    } else if (self->modifier->extra.get("use_mod_offset").truthy() && target.unit) {
        s->offset = Vec2{target.unit->mod_offset.x * sx, target.unit->mod_offset.y};
    }
}

Task<> shield_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->modifier->ts = now(store);
    EntityPtr target = modkit::target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    // The opening animation plays to its end before the loop first checks whether the shield
    // should go.
    co_await y_animation_play(store, self, name_of(self->extra.get("animation_start")), std::nullopt, now(store), 1, 1);
    animation_start(self, name_of(self->extra.get("animation_loop")), std::nullopt, now(store), true, 1);
    while (true) {
        target = modkit::target_of(store, self);
        const std::optional<double> duration = self->modifier->duration;
        // A missing or negative duration means no time limit; the shield then lasts until it is
        // broken, the target is gone or dead, or the node limit is passed.
        const bool expired = duration && *duration >= 0 && time_passed(now(store) - self->modifier->ts, *duration);
        const std::optional<double> last = self->modifier->last_node;
        const bool passed = last && target && target->nav_path && target->nav_path->ni > *last;
        if (modkit::gone_or_dead(target) || expired || passed || self->extra.get("shield_broken").truthy()) break;
        place_on_bar(self, *target);
        co_await next_tick();
    }
    if (self->tween) {
        // The tween stays off until the end and serves as the fade-out, so the removal waits for
        // its length.
        self->tween->disabled = false;
        self->tween->ts = now(store);
        (void)co_await y_wait(store, fade_length(*self));
    }
    queue_remove(store, self);
}

// ---- the knock-away kill ----

bool instakill_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    if (!target) return false;
    if (target->vis && ((target->vis->flags & self->modifier->vis_bans) || (target->vis->bans & self->modifier->vis_flags)))
        return false;
    // The frames on show are noted before the stun is added, so the flying copy keeps the pose of
    // the moment the blow landed. Animated sprites give their current frame, others their plain
    // name.
    Table frames;
    if (target->render) {
        for (const Ref<Sprite>& s : target->render->sprites) {
            const Name shown = s->animated && s->frame_name ? *s->frame_name : s->name;
            frames.push(Value(std::string(shown.view())));
        }
    }
    self->extra.set("_frames", Value(std::make_shared<Table>(std::move(frames))));
    stun_inc(target);
    // The handle is dropped on purpose: the target is about to be killed, so these bans are not
    // lifted again.
    if (target->vis) (void)push_bans(store, *target->vis, F_ALL);
    if (target->ui) {
        target->ui->can_click = false;
        target->ui->can_select = false;
    }
    if (target->health_bar) target->health_bar->hidden = true;
    if (target->unit) target->unit->show_blood_pool = false;
    return true;
}

Task<> instakill_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr target = modkit::target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    const EntityPtr source = find_entity(store, self->modifier->source_id);
    // The target is thrown away from its attacker: an attacker at a smaller x sends it to the
    // right. Without a source it goes left.
    const bool right = source && source->pos && source->pos->x < target->pos->x;
    bool skeletal = false;
    if (target->render) {
        for (const Ref<Sprite>& s : target->render->sprites) skeletal = skeletal || s->exo;
    }
    const double duration = self->modifier->duration.value_or(0);
    EntityPtr copy;
    // A target with an `exo` sprite gets no copy. It stays visible where it is until the kill at
    // the end.
    if (!skeletal && target->render) copy = make(store, text(self->extra.get("clone_decal")));
    if (copy) {
        if (copy->tween) {
            copy->tween->ts = now(store);
            // Fits the tween to this modifier's duration: the third key falls at the end and the
            // second fts(6) before it. Properties with fewer than three keys are left as they are.
            for (const Ref<TweenProp>& p : copy->tween->props) {
                if (p->keys.size() >= 3) {
                    if (Table* k = p->keys[1].if_table()) k->set(Key(1.0), Value(duration - fts(6)));
                    if (Table* k = p->keys[2].if_table()) k->set(Key(1.0), Value(duration));
                }
            }
        }
        copy->pos = target->pos.deep_copy();
        const Value shader = self->extra.get("shader");
        copy->render = target->render.deep_copy();
        const Table* frames = self->extra.get("_frames").if_table();
        // Counts from 1 because the frames were pushed into a table, whose first entry is 1.
        std::size_t i = 1;
        for (const Ref<Sprite>& s : copy->render->sprites) {
            s->animated = false;
            s->prefix.reset();
            if (frames) {
                if (const std::string_view f = text(frames->get(Key(static_cast<double>(i)))); !f.empty()) s->name = Name(f);
            }
            if (!shader.is_nil()) s->extra.set("shader", shader);
            ++i;
        }
        queue_insert(store, copy);
        // The copy is only queued for insertion. Hiding the target a tick later avoids a moment
        // with neither of them on screen.
        co_await next_tick();
        sprites_hide(target, std::nullopt, std::nullopt, true);
    }
    const Vec2 fly = modkit::vec_of(self->extra.get("fly_speed")).value_or(Vec2{});
    const double spin = self->extra.get("rotation_speed").number_or(0);
    while (!time_reached(now(store) - self->modifier->ts, duration)) {
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        if (copy) {
            // Flight and spin change sign together, so a throw to the left is the mirror image of
            // one to the right.
            copy->pos->x += right ? fly.x : -fly.x;
            copy->pos->y += fly.y;
            if (const Ref<Sprite> s = first_sprite(*copy)) s->r += right ? -spin : spin;
        }
        co_await next_tick();
    }
    // Looked up again because the loop may have ended with the target gone, in which case there is
    // no one left to kill.
    target = modkit::target_of(store, self);
    if (target) {
        if (target->sound_events) target->sound_events->extra.set("death", Value());
        // The amount is 0 because the damage type does the killing. It includes the flag that
        // shield_on_damage answers by breaking the shield and letting the blow pass.
        herokit::deal(store, self->id, target->id,
                      DAMAGE_INSTAKILL | DAMAGE_FX_NOT_EXPLODE | DAMAGE_NO_SPAWNS | DAMAGE_IGNORE_SHIELD, 0);
    }
    if (copy) queue_remove(store, copy);
    queue_remove(store, self);
}

// ---- the buffs ----

void scale_melee(Entity& hero, double factor, bool with_levels) {
    // Undone by a second call with 1 / factor, so the factor must not be 0. `with_levels` scales
    // the per-level lists as well, so that a level gained meanwhile brings numbers already scaled:
    // 10 and 14 at a factor of 1.5 become 15 and 21. The upgrade passes false, as roziz_level_up
    // hands its factor over separately.
    if (!hero.melee->attacks.empty()) scale_damage(*hero.melee->attacks[0], factor);
    if (!with_levels) return;
    if (Table* stats = hero.hero->level_stats.if_table()) {
        for (const char* key : {"melee_damage_min", "melee_damage_max"}) {
            if (Table* list = stats->get(key).if_table()) {
                for (std::size_t i = 1; i <= list->size(); ++i) {
                    const Key k(static_cast<double>(i));
                    list->set(k, Value(list->get(k).number_or(0) * factor));
                }
            }
        }
    }
}

Task<> upgrade_b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double factor = modkit::mod_number(*self, "dmg_factor").value_or(1);
    const double threshold = self->extra.get("hp_threshold").number_or(0);
    while (true) {
        const EntityPtr hero = find_entity(store, self->modifier->target_id);
        if (hero && hero->health && hero->melee) {
            const double hp = hero->health->hp.value_or(hero->health->hp_max);
            const bool active = self->extra.get("active").truthy();
            // Scales on the change of state, not on each tick, or the damage would keep growing.
            // With 200 maximum health and a threshold of 0.5 the bonus is on above 100 and off at
            // 100 or less. The state lives in `extra`, where roziz_level_up can read it.
            if (!active && hp > hero->health->hp_max * threshold) {
                scale_melee(*hero, factor, false);
                self->extra.set("active", true);
            } else if (active && hp <= hero->health->hp_max * threshold) {
                scale_melee(*hero, 1 / factor, false);
                self->extra.set("active", false);
            }
        }
        co_await next_tick();
    }
}

Task<> talent_2_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double factor = self->extra.get("dmg_factor").number_or(1);
    bool on = false;
    while (true) {
        const EntityPtr hero = find_entity(store, self->aura->source_id);
        if (hero && hero->pos && hero->melee) {
            // The search is centred on the hero, so the hero has to be left out or would count as
            // company.
            const TargetFilter others = [&](const EntityPtr& e, Vec2) { return e != hero; };
            const bool alone = find_targets_in_range(store, store.entities, pos_of(*hero), 0, self->aura->radius,
                                                     self->aura->vis_flags, self->aura->vis_bans, others)
                                   .empty();
            // Switches the bonus when company comes or goes. `on` remembers that it is applied, so
            // each scaling up is followed by one scaling down before the next.
            if (alone && !on) {
                scale_melee(*hero, factor, true);
                on = true;
            } else if (!alone && on) {
                scale_melee(*hero, 1 / factor, true);
                on = false;
            }
        }
        co_await next_tick();
    }
}

bool fx_hit_insert(const EntityPtr& self, Store& store, MainScript&) {
    // The animation's name comes from the template's field and is played once, without looping.
    animation_start(self, name_of(self->extra.get("insert_anim_name")), std::nullopt, now(store), false);
    return true;
}

}  // namespace

// The keys are the template names the behaviours belong to. The upgrade's key has to stay equal to
// `k_upgrade_b`, by which the level-up finds that entity.
void register_roziz_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_roziz"];
    hero.insert = &roziz_insert;
    hero.update = &roziz_update;
    BehaviourRecord& shield = s["mod_roziz_skill_a"];
    shield.insert = &shield_insert;
    shield.update = &shield_update;
    shield.remove = &shield_remove;
    BehaviourRecord& kill = s["mod_roziz_skill_c_instakill"];
    kill.insert = &instakill_insert;
    kill.update = &instakill_update;
    s["mod_roziz_upgrade_b"].update = &upgrade_b_update;
    s["aura_roziz_talent_2_buff"].update = &talent_2_update;
    s["fx_roziz_hit"].insert = &fx_hit_insert;
}

// Hands out the function roziz_insert puts on the hero. It also works with no upgrade entity in
// the store; the melee factor then keeps the form's default.
HeroLevelUpFn roziz_level_up_fn() {
    return &roziz_level_up;
}

}  // namespace zq::game
