/*
 * Runs the hero's fight and the entities his skills spawn. oni_update handles death, stun and
 * rally first, then a melee step, then the ultimate, the heal and the strike; a skill that takes
 * the pass restarts the loop. Completed skills go through used_skill, which raises a flag of that
 * name on the hero, and can_talent_1 spends it on one blow. The strike spans two coroutines:
 * y_strike inserts a decal and waits on end_skill_c, which strike_update sets. blocking_time keeps
 * the start of the current hold, and lifesteal_insert reads it before it heals.
 */
#include "game/heroes/hero_oni.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::num;
using herokit::text;

// Zero-based, unlike the entries of melee.order, which count from one: this blow is attacks[1]
// here and 2 in the order.
constexpr std::size_t k_talent_blow = 1;  // index into melee.attacks
constexpr std::size_t k_skill_blow = 2;
const Name k_idle("idle");

// The talent blow takes the level damage times talent 1's factor (a number
// even while the talent is off); with talent 2 the normal blow's modifier
// is the level's life steal.
void oni_level_up(const EntityPtr& self, Store& store, bool initial) {
    hero_level_up_common(self, store, initial, HeroLevelUpForm{});
    // With fewer than three attacks the blow's indices would run past the list, so the level-up
    // ends with the common part.
    if (!self->melee || self->melee->attacks.size() <= k_skill_blow) return;
    const double level = self->hero->level;
    const Table* t1 = hero_skill(*self, "talent_1");
    // Without a talent 1 table or a damage_factor the factor is 1. With a factor of 2, a level
    // minimum of 15 gives this blow 30.
    const double factor = t1 ? t1->get("damage_factor").number_or(1) : 1;
    Attack& blow = *self->melee->attacks[k_talent_blow];
    if (auto v = herokit::level_stat(*self, "melee_damage_min")) blow.damage_min = *v * factor;
    if (auto v = herokit::level_stat(*self, "melee_damage_max")) blow.damage_max = *v * factor;
    if (hero_skill_on(*self, "talent_2")) {
        // The modifier's name is the prefix followed by the level, so level 7 ends in "7". The
        // cast to int matters: std::to_string of a double would append decimals and match no such
        // name.
        const std::string pre(hero_skill(*self, "talent_2")->get("lifesteal_mod_pre").string_or(""));
        self->melee->attacks[0]->mod = Name(pre + std::to_string(static_cast<int>(level)));
    }
}

// Readiness comes from the timed record of skill A, not from the melee attack passed in.
// oni_update restarts that record once the blow is done, which is what closes this gate again.
bool can_skill_a(const EntityPtr& self, Store& store, const Ref<Attack>&, const EntityPtr&) {
    const Ref<Attack> a = hero_timed(*self, k_skill_a);
    return a && hero_attack_ready(store, *a);
}

// Asking has a side effect: a true answer clears used_skill at once, before the blow has landed. A
// second call returns false until another skill raises the flag, so don't call this just to look.
bool can_talent_1(const EntityPtr& self, Store&, const Ref<Attack>&, const EntityPtr&) {
    if (!hero_skill_on(*self, "talent_1")) return false;
    if (!self->extra.get("used_skill").truthy()) return false;
    self->extra.set("used_skill", false);
    return true;
}

bool oni_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &oni_level_up;
    hero_insert_common(self, store, k_ultimate,
                       {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
    // The skill blow first, then the talent blow, then the normal one.
    self->melee->order = {3, 2, 1};
    // These two gates decide per attempt, while the disabled flags set at the start of oni_update
    // switch the same blows off for good when the skill or talent is not active.
    self->melee->attacks[k_talent_blow]->fn_can = &can_talent_1;
    self->melee->attacks[k_skill_blow]->fn_can = &can_skill_a;
    return true;
}

// Shared ending of the four skills. Where a skill's own cooldown restarts, its ts is written
// before this call; a heal cut short early comes here without that write, so it still delays the
// other skills and arms the talent blow.
void used_skill(Store& store, const EntityPtr& self) {
    apply_delayed_cooldowns(store, self->hero->extra.get("throttled_cooldown").number_or(0), self->timed_attacks->list);
    self->extra.set("used_skill", true);
}

// Anything but a number, a missing field included, means no prediction rather than a prediction of
// zero.
std::optional<double> prediction_of(const Attack& a) {
    const Value& v = a.extra.get("prediction");
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// ---- the ultimate, the heal and the strike ----

Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    // True means the ultimate took the pass, even if it was interrupted, and oni_update starts
    // over on the next tick. False lets the same pass go on to the heal and the strike.
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, u->max_range.value_or(0),
                                           prediction_of(*u), static_cast<std::uint32_t>(num(*u, "flags")),
                                           static_cast<std::uint32_t>(num(*u, "bans")));
    if (!found || found->sorted.size() < static_cast<std::size_t>(num(*u, "min_targets", 1))) {
        // A failed search pushes the next try back, so the search is not repeated on each tick
        // while too few enemies are near.
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    const bool left = herokit::flipped(*self);
    queue_sound(store, u->sound, u->sound_args);
    queue_sounds(store, u->extra.get("taunt"));
    const auto anim = [&](std::string_view key) { return Name(u->extra.get(key).string_or("idle")); };
    animation_start(self, anim("animation_in"), left, now(store), false, 1);
    // Interrupted during the cast: ts stays as it was and used_skill is not called, so neither the
    // cooldown nor the talent blow is affected.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0))) {
        stop_sound(store, u->sound);
        co_return true;
    }
    // From here on the results of the waits are dropped, so this function no longer ends the cast
    // early.
    animation_start(self, anim("animation_loop"), left, now(store), true, 1);
    // The centre of the swords lies offset in front of him: with an offset of 45 at x 300 it is
    // 345, or 255 when he faces left. The aura below uses his own position instead.
    const Vec2 field = pos_of(*self) + Vec2{left ? -num(*u, "offset") : num(*u, "offset"), 0};
    for (const char* key : {"decal_ground", "decal_aura"}) {
        if (EntityPtr d = herokit::made_at(store, text(u->extra.get(key)), field)) queue_insert(store, d);
    }
    (void)co_await y_wait(store, fts(2));
    if (EntityPtr aura = herokit::made_at(store, text(u->extra.get("aura")), pos_of(*self))) {
        // The source has to be known before the aura is queued, since the aura carries no other
        // link to him from here.
        aura->aura->source_id = self->id;
        queue_insert(store, aura);
    }
    const Table* swords = u->extra.get("decal_swords").if_table();
    const Table* rings = u->extra.get("torment_swords").if_table();
    Random& r = store_random(store);
    if (swords && rings && !swords->array().empty()) {
        for (const Value& ring : rings->array()) {
            const Table* t = ring.if_table();
            // A ring needs three entries, of which the second is its radius and the third its
            // number of swords. Shorter ones are skipped without the one-frame pause.
            if (!t || t->array().size() < 3) continue;
            const double radius = t->array()[1].number_or(0);
            const auto count = static_cast<int>(t->array()[2].number_or(0));
            // One sword template is drawn for the whole ring. The clamp on the next line keeps a
            // list with a single name in bounds when the second is drawn.
            const std::size_t pick = static_cast<std::size_t>(r.integer(1, 2)) - 1;
            const std::string_view name = swords->array()[std::min(pick, swords->array().size() - 1)].string_or("");
            // The start is a multiple of pi. A half turn shifts a ring with an odd count, such as
            // 5 swords 72 degrees apart, while a full turn leaves it unchanged.
            const double start = std::numbers::pi * static_cast<double>(r.integer(0, 2));
            for (int i = 1; i <= count; ++i) {
                const double angle = start + i * 2 * std::numbers::pi / count;
                // Each sword is pulled inwards by its own random amount of up to 5, so the ring
                // looks uneven but never exceeds its radius.
                const double rr = radius - static_cast<double>(r.integer(0, 5));
                // Scaling y by RANGE_ASPECT turns the circle into the ellipse that fits the
                // ground's perspective.
                const Vec2 p = field + Vec2{std::cos(angle) * rr, std::sin(angle) * rr * RANGE_ASPECT};
                if (EntityPtr d = herokit::made_at(store, name, p)) queue_insert(store, d);
            }
            (void)co_await y_wait(store, fts(1));
        }
    }
    (void)co_await y_wait(store, u->duration.value_or(0));
    hero_skill_xp(store, self, "ultimate");
    co_await y_animation_play(store, self, anim("animation_out"), left, now(store), 1, 1);
    // Written after the closing animation, so the cooldown counts from the end of the ultimate and
    // not from its cast.
    u->ts = now(store);
    used_skill(store, self);
    co_return true;
}

// The heal; the pass ends after it whatever happened.
Task<> y_heal(Store& store, EntityPtr self, Ref<Attack> b) {
    queue_sound(store, b->sound, b->sound_args);
    if (b->animation) animation_start(self, b->animation, herokit::flipped(*self), now(store), false, 1);
    queue_sound(store, b->sound);
    const double cast_start = now(store);
    // An interruption before the modifier exists costs nothing: no heal, no experience, no
    // cooldown.
    if (co_await y_hero_wait(store, self, b->cast_time.value_or(0))) co_return;
    EntityPtr heal = make(store, b->mod);
    if (heal && heal->hps) {
        // Equal bounds make each heal a fixed share of maximum health: 180 health at a share of
        // 0.0208 gives 3.744 a time.
        heal->hps->heal_min = heal->hps->heal_max = self->health->hp_max * num(*b, "heal_ptg");
        heal->modifier->target_id = self->id;
        heal->modifier->source_id = self->id;
        queue_insert(store, heal);
    }
    hero_skill_xp(store, self, "skill_b");
    const double heal_start = now(store);
    while (!time_passed(now(store) - cast_start, b->duration.value_or(0) - b->cast_time.value_or(0))) {
        if (hero_interrupted(*self)) {
            // The modifier may have left the world by itself before the interruption, hence the
            // check before removal. It may also be null if none was made, and the channel runs all
            // the same.
            if (heal && store.entities.contains(heal->id)) queue_remove(store, heal);
            // Cut short soon after the heal began: the cooldown does not restart.
            if (time_passed(now(store) - heal_start, num(*b, "cancel_time_refund"))) b->ts = now(store);
            used_skill(store, self);
            co_return;
        }
        co_await next_tick();
    }
    animation_start(self, k_idle, herokit::flipped(*self), now(store), true, 1);
    b->ts = now(store);
    used_skill(store, self);
}

// Returns as y_ultimate does: false only when no enemy was found, true once the strike has begun,
// whether or not it was completed.
Task<bool> y_strike(Store& store, EntityPtr self, Ref<Attack> c) {
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), num(*c, "min_detection_range"),
                                           num(*c, "detection_range"), prediction_of(*c),
                                           static_cast<std::uint32_t>(num(*c, "flags")),
                                           static_cast<std::uint32_t>(num(*c, "bans")));
    if (!found) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    const EntityPtr target = found->enemy;
    const auto anim = [&](std::string_view key) { return Name(c->extra.get(key).string_or("idle")); };
    animation_start(self, anim("animation_in"), self->pos->x > target->pos->x, now(store), false, 1);
    if (self->health_bar) self->health_bar->hidden = true;
    queue_sound(store, c->sound, c->sound_args);
    // At this point only the health bar has been changed, so it is all that needs restoring. The
    // bans and ignore_damage are touched further down, after the last early exit.
    if (co_await y_hero_wait(store, self, num(*c, "decal_cast_time")) || is_dead(*self)) {
        if (self->health_bar) self->health_bar->hidden = false;
        co_return true;
    }
    // The enemy he is blocking is stunned while he is away, so it is held in place without him.
    // This need not be the enemy he strikes.
    EntityPtr hold;
    if (const EntityPtr held = find_entity(store, self->soldier->target_id)) {
        hold = herokit::mod_on(store, text(c->extra.get("mod_stun")), held, self);
    }
    // Saved before F_ALL overwrites them, because the bans he had must come back as they were when
    // he reappears.
    const std::uint32_t bans = self->vis->bans;
    set_bans(*self->vis, F_ALL);
    self->health->ignore_damage = true;
    if (EntityPtr d = herokit::made_at(store, text(c->extra.get("decal_cast")), pos_of(*self))) queue_insert(store, d);
    (void)co_await y_wait(store, num(*c, "disappear_time"));
    // Cleared before the decal exists, otherwise a value left true would end the wait below at
    // once.
    self->extra.set("end_skill_c", false);
    // The decal stands on his side of the target, 50 beyond its hit offset. From x 300 against a
    // target at 480, f is -1 and the decal lands at 430 less the hit offset.
    const double f = target->pos->x < self->pos->x ? 1 : -1;
    const Vec2 p = pos_of(*target) + Vec2{f * (hit_offset_of(*target).x + 50), 0};
    if (EntityPtr strike = herokit::made_at(store, text(c->extra.get("decal")), p)) {
        // Ids travel as numbers in the free fields, and strike_update looks both entities up again
        // from them.
        strike->extra.set("oni", Value(static_cast<double>(self->id)));
        strike->extra.set("target_id", Value(static_cast<double>(target->id)));
        // The loop below ends only through end_skill_c, so every way out of strike_update has to
        // set it. If no decal was made, the wait is skipped and he reappears directly.
        queue_insert(store, strike);
        while (!self->extra.get("end_skill_c").truthy()) co_await next_tick();
    }
    hero_skill_xp(store, self, "skill_c");
    self->extra.set("end_skill_c", false);
    if (self->health_bar) self->health_bar->hidden = false;
    set_bans(*self->vis, bans);
    self->health->ignore_damage = false;
    animation_start(self, anim("animation_out"), std::nullopt, now(store), false, 1);
    (void)co_await y_wait(store, num(*c, "invincible_time"));
    // The blocked enemy is released only after the invincible time, by ending its stun now. The
    // stun may already be gone, so its presence is checked first.
    if (hold && store.entities.contains(hold->id)) hold->modifier->duration = 0;
    co_await y_animation_wait(store, self);
    c->ts = now(store);
    used_skill(store, self);
    co_return true;
}

// The time he has held the same enemy, for talent 2.
struct Blocking {
    // The enemy seen on the last pass that got as far as blocking_time. The start of the hold
    // itself is blocking_time_ts on the hero, where the life steal can reach it.
    std::optional<EntityId> held;
};

// With nobody held the start keeps moving to now, so a first enemy needs no reset: the last empty
// pass already set it. A direct change from one enemy to another does reset it. Passes cut short
// by a stun, a rally or a skill don't get here.
void blocking_time(Store& store, const EntityPtr& self, Blocking& b) {
    const std::optional<EntityId> now_held = self->soldier->target_id;
    if (!now_held) {
        b.held.reset();
        self->extra.set("blocking_time_ts", now(store));
    } else if (!b.held) {
        b.held = now_held;
    } else if (*b.held != *now_held) {
        b.held = now_held;
        self->extra.set("blocking_time_ts", now(store));
    }
}

Task<> oni_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The skills enabled when the coroutine starts. The list is not rebuilt later, so switching a
    // timed attack on afterwards does not make it ready here.
    std::vector<std::size_t> bound;
    for (std::size_t i : {k_skill_a, k_skill_b, k_skill_c, k_ultimate}) {
        if (Ref<Attack> a = hero_timed(*self, i); a && !a->disabled) bound.push_back(i);
    }
    const auto is_bound = [&](std::size_t i) { return std::find(bound.begin(), bound.end(), i) != bound.end(); };
    HeroFrameState st = hero_frame_start(store, self, is_bound(k_ultimate) ? std::optional<std::size_t>(k_ultimate)
                                                                           : std::nullopt,
                                         bound);
    self->extra.set("blocking_time_ts", now(store));
    Blocking blocking;
    // The skill blow is a melee attack governed by a timed record, so it has to be switched off
    // here when that record is not bound.
    self->melee->attacks[k_skill_blow]->disabled = !is_bound(k_skill_a);
    self->melee->attacks[k_talent_blow]->disabled = !hero_skill_on(*self, "talent_1");
    // An unbound skill yields an empty Ref, which lets the checks below treat it like one that is
    // still cooling down.
    const auto ready = [&](std::size_t i) { return is_bound(i) ? hero_ready_timed(store, *self, i) : Ref<Attack>(); };
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) [[unlikely]] {
            // If he was eaten, no mark of his return is left.
            if (!(self->health->last_damage_types & DAMAGE_EAT)) {
                if (EntityPtr d = herokit::made_at(store, text(self->extra.get("decal_respawn")), pos_of(*self))) {
                    // Queued before the death is awaited, so the delay runs from the moment he
                    // fell: a dead_lifetime of 30 puts the decals at 30 plus fts(25).
                    d->extra.set("delay", self->health->dead_lifetime + fts(25));
                    queue_insert(store, d);
                }
            }
            co_await y_hero_frame_death(store, self, st);
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        if (rally_pending(*self) && co_await herokit::y_rally_moves(store, self)) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("lvlup"));
        StepResult melee;
        // An empty step means the call settled the matter at once and left its result in melee;
        // otherwise the attack is awaited here.
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        if (!melee.busy && melee.status == A_DONE) {
            const Ref<MeleeLastAttack>& last = self->melee->last_attack;
            // Compared by identity, so only the skill blow restarts skill A and raises the flag.
            // If the talent blow did so too, it would arm itself again.
            if (last && last->attack == self->melee->attacks[k_skill_blow]) {
                if (Ref<Attack> a = hero_timed(*self, k_skill_a)) a->ts = now(store);
                used_skill(store, self);
            }
            soldier_idle(store, self);
        }
        if (Ref<Attack> u = ready(k_ultimate)) {
            if (co_await y_ultimate(store, self, u)) {
                co_await next_tick();
                continue;
            }
        }
        // Missing health counts as zero and so passes the test. With a maximum of 180 and a
        // threshold of one half, he heals at 90 or below.
        if (Ref<Attack> b = ready(k_skill_b);
            b && self->health->hp.value_or(0) <= self->health->hp_max * num(*b, "threshold")) {
            co_await y_heal(store, self, b);
            co_await next_tick();
            continue;
        }
        if (Ref<Attack> c = ready(k_skill_c)) {
            if (co_await y_strike(store, self, c)) {
                co_await next_tick();
                continue;
            }
        }
        blocking_time(store, self, blocking);
        // Without a target he first walks back; idling and regeneration start only when
        // soldier_go_back_step returns false.
        if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- talent 2, the decals and the strike ----

// Acts as it is made and never enters the world.
bool lifesteal_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr source = find_entity(store, self->modifier->source_id);
    if (!source || !source->health || !source->hero) return false;
    // Without a recorded start the elapsed time comes out as zero. With a block time of 4, a blow
    // 3 seconds into a hold heals nothing.
    if (!time_reached(now(store) - source->extra.get("blocking_time_ts").number_or(now(store)),
                      self->extra.get("block_time").number_or(0)))
        return false;
    // The share of his damage at the level this template stands for.
    const Table* stats = source->hero->level_stats.if_table();
    // The heal is a share of the table's maximum damage, not of what the blow really dealt: a
    // share of 0.5 and a maximum of 20 would give 10.
    const Table* list = stats ? stats->get("melee_damage_max").if_table() : nullptr;
    const double level = self->extra.get("level").number_or(source->hero->level);
    const double heal = self->extra.get("lifesteal").number_or(0) * (list ? list->get(Key(level)).number_or(0) : 0);
    Health& h = *source->health;
    // Clamped so that the heal can't lift him above his maximum; missing health is read as full.
    h.hp = std::clamp(h.hp.value_or(h.hp_max) + heal, 0.0, h.hp_max);
    return false;
}

Task<> decals_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr oni;
    // Takes the first hero found. Without one the decals still appear, merely with their own
    // facing.
    for (const auto& [id, e] : store.entities) {
        if (e->template_name == Name("hero_oni")) {
            oni = e;
            break;
        }
    }
    if (const Value& delay = self->extra.get("delay"); delay.is_number()) (void)co_await y_wait(store, delay.as_number());
    if (const Table* names = self->extra.get("decals").if_table()) {
        for (const Value& n : names->array()) {
            if (EntityPtr d = herokit::made_at(store, n.string_or(""), pos_of(*self))) {
                // Read after the delay, so the decals follow the way he faces when they appear,
                // not when he died.
                if (oni) sprite_at(d, 1).flip_x = herokit::flipped(*oni);
                queue_insert(store, d);
            }
        }
    }
    queue_remove(store, self);
}

Task<> strike_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto id_of = [&](std::string_view key) -> std::optional<EntityId> {
        const Value& v = self->extra.get(key);
        return v.is_number() ? std::optional<EntityId>(static_cast<EntityId>(v.as_number())) : std::nullopt;
    };
    const EntityPtr oni = find_entity(store, id_of("oni"));
    const EntityPtr target = find_entity(store, id_of("target_id"));
    // The single way out. It frees the waiting y_strike and removes the decal, so a new early
    // return has to call it too.
    const auto finish = [&] {
        if (oni) oni->extra.set("end_skill_c", true);
        queue_remove(store, self);
    };
    if (!target || !store.entities.contains(target->id)) {
        finish();
        co_return;
    }
    Sprite& s = sprite_at(self, 1);
    animation_start(self, s.name, self->pos->x > target->pos->x, now(store), false, 1);
    const Table* times = self->extra.get("hit_times").if_table();
    const Table* lows = self->extra.get("damage_min").if_table();
    const Table* highs = self->extra.get("damage_max").if_table();
    // His damage factor is read once, before the first hit, and falls back to 1 if he is gone.
    const double factor = oni && oni->unit ? oni->unit->damage_factor : 1;
    const auto type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL));
    const Vec2 off = modkit::vec_of(self->extra.get("hit_offset")).value_or(Vec2{});
    const std::size_t hits = times ? times->array().size() : 0;
    // The times are gaps, not moments: 0.2 and 0.3 would put the hits at 0.2 and 0.5 seconds.
    for (std::size_t i = 0; i < hits; ++i) {
        (void)co_await y_wait(store, times->array()[i].number_or(0));
        // A target that left the world ends the hits, but the closing sound, the animation and
        // finish still follow.
        if (!store.entities.contains(target->id)) break;
        if (i == 0) {
            if (EntityPtr stun = herokit::mod_on(store, text(self->extra.get("mod_stun")), target, self)) {
                stun->modifier->duration = fts(26);
            }
            queue_sounds(store, self->extra.get("sound_hit"));
        }
        const double lo = lows && i < lows->array().size() ? lows->array()[i].number_or(0) : 0;
        // A missing maximum falls back to the minimum, making the damage fixed; a missing minimum
        // counts as zero.
        const double hi = highs && i < highs->array().size() ? highs->array()[i].number_or(0) : lo;
        herokit::deal(store, oni ? oni->id : self->id, target->id, type, frandom(store, lo * factor, hi * factor));
        if (oni) herokit::mod_on(store, text(self->extra.get("mod_armor_sunder")), target, oni);
        const bool flip = herokit::flipped(*self);
        if (EntityPtr fx = herokit::made_at(store, text(self->extra.get("hit_fx")), pos_of(*self) + Vec2{flip ? -off.x : off.x, off.y})) {
            sprite_at(fx, 1).flip_x = flip;
            queue_insert(store, fx);
        }
    }
    queue_sounds(store, self->extra.get("sound_out"));
    co_await y_animation_wait(store, self);
    finish();
}

// Refusing the insert for a dead or missing target leaves its armour untouched, so there is
// nothing to give back.
bool armor_break_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target)) return false;
    armor_dec(target, self->extra.get("armor_red").number_or(0));
    self->modifier->ts = now(store);
    modkit::mod_applied(store, self, target);
    return true;
}

bool armor_break_remove(const EntityPtr& self, Store& store, MainScript&) {
    // Adds back the amount taken on insert, so armor_red must not change while the modifier is
    // alive. If the target has gone, there is nothing to restore.
    if (const EntityPtr target = modkit::target_of(store, self)) armor_inc(target, self->extra.get("armor_red").number_or(0));
    return true;
}

}  // namespace

void register_oni_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_oni"];
    hero.insert = &oni_insert;
    hero.update = &oni_update;
    s["mod_oni_lifesteal_talent_2"].insert = &lifesteal_insert;
    s["decals_oni"].update = &decals_update;
    s["decal_oni_skill_c"].update = &strike_update;
    BehaviourRecord& armor = s["mod_oni_skill_c_armor"];
    armor.insert = &armor_break_insert;
    armor.remove = &armor_break_remove;
}

// oni_level_up has internal linkage, so other files can reach it only through this pointer.
HeroLevelUpFn oni_level_up_fn() {
    return &oni_level_up;
}

}  // namespace zq::game
