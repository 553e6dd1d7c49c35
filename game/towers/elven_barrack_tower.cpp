/*
 * Runs the barrack tower and its soldiers as coroutines that do a little work and then yield until
 * the next tick. The tower adjusts its squad size and then resumes the framework's barrack routine
 * by hand. A soldier's loop tries its actions in a fixed order (bought powers, death, stun, dodge,
 * rally, ultimate, melee, shooting, walking back, idling), and an action that takes up the elf
 * ends the pass. The steps share one ElfState that lives in the soldier's coroutine. The dodge
 * test is called from outside that loop and talks to it only through values in the entity's extra
 * tables.
 */
#include "game/towers/elven_barrack_tower.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Old enough that now minus this value exceeds any real cooldown, so the first dodge of each kind
// is never held back by its clock.
constexpr double k_far_past = -1e99;
constexpr double k_dodge_anim_window = 0.1;
constexpr double k_calm_test_every = 0.25;

// Counts from 1, as the power and animation lists do, so i must be at least 1. A missing attack
// gives an empty Ref, which callers test before use.
Ref<Attack> elf_melee(const EntityPtr& e, std::size_t i) {
    if (!e->melee || e->melee->attacks.size() < i) return {};
    return e->melee->attacks[i - 1];
}
Ref<Attack> elf_ranged(const EntityPtr& e) {
    if (!e->ranged || e->ranged->attacks.empty()) return {};
    return e->ranged->attacks.front();
}
Ref<Attack> elf_ultimate(const EntityPtr& e) {
    if (!e->timed_attacks || e->timed_attacks->list.empty()) return {};
    return e->timed_attacks->list.front();
}

// A field may hold one name for all levels or a list with one name per level. The level is clamped
// to the list: with three names, level 5 picks the third and level 0 the first.
std::string elf_power_name(const Table& power, std::string_view field, double level) {
    const Table* list = power.get(field).if_table();
    if (!list || list->length() == 0) return std::string(power.get(field).string_or(""));
    const auto i = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(list->length())));
    return std::string(list->at(i).string_or(""));
}

void elf_fx(Store& store, const std::optional<Name>& name, Vec2 at) {
    if (!name || !store.services.db) return;
    EntityPtr fx = store.services.db->create_entity(name->view());
    if (!fx) return;
    if (fx->pos) {
        fx->pos->x = at.x;
        fx->pos->y = at.y;
    }
    // The sprites are timed from this moment, not from whatever time the template carried.
    if (fx->render)
        for (const Ref<Sprite>& s : fx->render->sprites) s->ts = now(store);
    queue_insert(store, fx);
}

// What the elf keeps from one pass to the next.
struct ElfState {
    // The tower factor already multiplied into the unit's damage factor; 1 means none has been
    // applied yet.
    double last_factor = 1;
    double combat_ts = 0;
    double last_calm_test = 0;
    // The moment from which the ultimate may fire, or empty while no target has been noticed.
    std::optional<double> hesitation;
    bool waits_first_wave = false;
    // Stays empty when the elf has no basic blow, and the combo then ends after one hit.
    Ref<Attack> follow_up;
};

// Called after every kind of fight action, so the stance is timed from the latest one and not from
// the start of the fight.
void enter_combat(Store& store, const EntityPtr& self, ElfState& st) {
    if (!self->idle_flip) return;
    self->idle_flip->last_animation = Name(self->idle_flip->extra.get("combat_animation").string_or("idle"));
    st.combat_ts = now(store);
}

void follow_elf_tower_factor(Store& store, const EntityPtr& self, ElfState& st) {
    const EntityPtr tower = find_entity(store, self->soldier->tower_id.value_or(0));
    if (!tower || !tower->tower || !self->unit) return;
    const double f = tower->tower->damage_factor;
    if (f == st.last_factor) return;
    // Dividing by the old tower factor first keeps whatever else was multiplied into the unit's
    // factor. With a unit factor of 2.4, an old tower factor of 1.2 and a new one of 1.5, the
    // result is 2.4 / 1.2 * 1.5 = 3.0.
    self->unit->damage_factor = self->unit->damage_factor / st.last_factor * f;
    st.last_factor = f;
}

// Adds up the predictions of all marks of this kind on the enemy. At 100 hit points, marks of 60
// and 45 make it enough (105), while 60 alone does not. Without a mark name no enemy is ever
// passed over.
bool is_marked_enough(const Store& store, const EntityPtr& enemy, const std::optional<Name>& mark) {
    if (!mark || !enemy->health) return false;
    double predicted = 0;
    for (const EntityPtr& m : get_modifiers(store, enemy, std::vector<Name>{*mark}))
        predicted += m->extra.get("pred_damage").number_or(0);
    return predicted >= enemy->health->hp.value_or(enemy->health->hp_max);
}

// The glaive: no damage taken while it spins; its cooldown counts from its
// end however it ends. True when interrupted.
Task<bool> elf_glaive(Store& store, EntityPtr self, Ref<Attack> glaive, ElfState& st) {
    Health& health = *self->health;
    // Kept so that an immunity the elf already had before the glaive is still there after it.
    const bool ignored_before = health.ignore_damage;
    health.ignore_damage = true;
    queue_sound(store, glaive->sound);
    const Table* names = glaive->extra.get("animations").if_table();
    const auto anim = [&](std::size_t i) {
        return names && names->length() >= i ? std::optional<Name>(Name(names->at(i).string_or("idle")))
                                              : std::optional<Name>();
    };
    animation_start(self, anim(1), std::nullopt, now(store), false);
    bool cut = co_await y_soldier_animation_wait(store, self);
    if (!cut) {
        animation_start(self, anim(2), std::nullopt, now(store), true);
        const double start = now(store);
        // Empty at first, so the first hit falls on the first tick of the spin. With a duration of
        // 1 and damage_every at 0.25, hits fall near 0, 0.25, 0.5 and 0.75, and the loop ends at 1
        // before a fifth.
        std::optional<double> last_hit;
        const double every = glaive->extra.get("damage_every").number_or(0.25);
        const double radius = glaive->damage_radius.value_or(0);
        while (!time_reached(now(store) - start, glaive->duration.value_or(0))) {
            // Tested before the damage, so an interrupted elf deals no further hit in that tick.
            if (soldier_interrupted(*self)) {
                cut = true;
                break;
            }
            if (!last_hit || time_reached(now(store) - *last_hit, every)) {
                last_hit = now(store);
                const auto lo = static_cast<std::int64_t>(glaive->damage_min.value_or(0));
                const auto hi = static_cast<std::int64_t>(glaive->damage_max.value_or(0));
                for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), 0, radius,
                                                                glaive->vis_flags, glaive->vis_bans)) {
                    EntityPtr d = store.services.db->create_entity("damage");
                    d->damage->source_id = self->id;
                    d->damage->target_id = e->id;
                    d->damage->damage_type = glaive->damage_type.value_or(DAMAGE_PHYSICAL);
                    // Each enemy gets its own roll, scaled by the unit's factor and rounded up: a
                    // roll of 7 at factor 1.5 gives 10.5, so 11. Raising the upper bound to at
                    // least the lower one keeps the range valid when only the minimum is set.
                    d->damage->value = std::ceil(self->unit->damage_factor *
                                                 static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
                    queue_damage(store, d);
                    elf_fx(store, glaive->hit_fx, pos_of(*e) + hit_offset_of(*e));
                }
            }
            co_await next_tick();
        }
        if (!cut) {
            // The immunity covers the opening animation and the spin but not the closing
            // animation, during which the elf can be hurt again.
            health.ignore_damage = ignored_before;
            animation_start(self, anim(3), std::nullopt, now(store), false);
            cut = co_await y_soldier_animation_wait(store, self);
        }
    }
    // Every way out passes here, including a cut during the opening animation, so neither the
    // immunity nor the old cooldown time can outlast the glaive.
    self->health->ignore_damage = ignored_before;
    glaive->ts = now(store);
    enter_combat(store, self, st);
    co_return cut;
}

// The combo: a plain blow, then the follow-up on the same target, or the
// stop animation when the first blow killed it.
Task<StepResult> elf_melee_combo(Store& store, EntityPtr self, ElfState& st) {
    const EntityPtr target = soldier_pick_melee_target(store, self);
    if (!target) co_return StepResult::no_target();
    // While the elf is still walking to its place beside the target, the pass counts as busy and
    // no blow is chosen.
    if (soldier_move_to_slot_step(store, self, target)) co_return StepResult::busy_now();
    const Ref<Attack> attack = soldier_pick_melee_attack(store, self, target);
    // The caller goes on to shooting only when there is no target, so an elf with an enemy at hand
    // waits out its cooldown here and does not shoot.
    if (!attack) co_return StepResult::in_cooldown();
    // The glaive is known only by being second in the melee list, so changing the order of that
    // list would break this test.
    if (attack == elf_melee(self, 2)) {
        const bool cut = co_await elf_glaive(store, self, attack, st);
        co_return cut ? StepResult::busy_now() : StepResult::done();
    }
    const bool hit = co_await y_soldier_do_single_melee_attack(store, self, target, attack);
    if (!hit) co_return StepResult::busy_now();
    // The first blow takes several ticks and the enemy may have left the world meanwhile, so it is
    // looked up again by id.
    const EntityPtr still = find_entity(store, target->id);
    if (!still || is_dead(*still)) {
        const Value& stop = self->melee->extra.get("combo").if_table()
                                ? self->melee->extra.get("combo").as_table()->get("stop_animation")
                                : Value();
        if (stop.is_string()) {
            animation_start(self, Name(stop.as_string()), std::nullopt, now(store), false);
            const bool cut = co_await y_soldier_animation_wait(store, self);
            if (cut) co_return StepResult::busy_now();
        }
    } else if (st.follow_up) {
        const bool second = co_await y_soldier_do_single_melee_attack(store, self, target, st.follow_up);
        if (!second) co_return StepResult::busy_now();
    }
    enter_combat(store, self, st);
    co_return StepResult::done();
}

// Leaves the combat stance once no enemy is near the rally centre; true
// when its animation was interrupted.
Task<bool> elf_leave_combat(Store& store, EntityPtr self, ElfState& st) {
    if (!self->idle_flip) co_return false;
    IdleFlip& idle = *self->idle_flip;
    const Name combat(idle.extra.get("combat_animation").string_or("idle"));
    if (idle.last_animation != combat) co_return false;
    if (!time_reached(now(store) - st.combat_ts, idle.extra.get("combat_time").number_or(0))) co_return false;
    // The range search is the costly part, so it comes after the cheap tests and runs at most once
    // per interval for each elf.
    if (!time_reached(now(store) - st.last_calm_test, k_calm_test_every)) co_return false;
    st.last_calm_test = now(store);
    const Vec2 centre = self->nav_rally->center.value_or(pos_of(*self));
    if (!find_enemies_in_range(store, store.entities, centre, 0, idle.extra.get("combat_range").number_or(0), 0, 0)
             .empty())
        co_return false;
    // Set before the closing animation, so an interrupted one is not played again: the next pass
    // already sees the elf out of its stance.
    idle.last_animation = Name("idle");
    const Value& out = idle.extra.get("combat_out_animation");
    if (!out.is_string()) co_return false;
    animation_start(self, Name(out.as_string()), std::nullopt, now(store), false);
    const bool cut = co_await y_soldier_animation_wait(store, self);
    co_return cut;
}

// The ultimate shot; true when the pass ends here.
Task<bool> elf_ultimate_step(Store& store, EntityPtr self, Ref<Attack> u, ElfState& st) {
    if (!u || u->disabled || st.waits_first_wave || !attack_ready(store, *u)) co_return false;
    // While the delay runs the elf is free to fight on, because returning false lets the pass
    // continue with melee and shooting.
    if (st.hesitation && !time_reached(now(store) - *st.hesitation, 0)) co_return false;
    const std::optional<Name> mark = u->extra.get("mark_mod").is_string()
                                         ? std::optional<Name>(Name(u->extra.get("mark_mod").as_string()))
                                         : std::nullopt;
    const auto found = find_foremost_enemy(
        store, store.entities, pos_of(*self), u->min_range.value_or(0), u->max_range.value_or(0), u->node_prediction,
        u->vis_flags, u->vis_bans, [&](const EntityPtr& e, Vec2) { return !is_marked_enough(store, e, mark); });
    if (!found) {
        st.hesitation.reset();
        // With nobody to shoot at, the next search waits a few frames instead of running on every
        // tick.
        delay_attack(store, *u, fts(SKILL_RETRY_FRAMES));
        co_return false;
    }
    // The first sighting only draws a delay; the target is searched for afresh once it is over. At
    // time 10, with a random_delay of 2 and a roll of 0.5, the elf may fire from 11. Differing
    // delays spread the elves out, so a later one can see the mark of an earlier one.
    if (!st.hesitation) {
        st.hesitation = now(store) + store_random(store).real() * u->extra.get("random_delay").number_or(0);
        co_return false;
    }
    st.hesitation.reset();
    // Taken before the shot, so the ultimate's cooldown counts from the start of the shot, whereas
    // the glaive's counts from its end.
    const double start = now(store);
    EntityPtr m = mark && store.services.db ? store.services.db->create_entity(mark->view()) : EntityPtr();
    const EntityPtr shot_t =
        u->bullet && store.services.db ? store.services.db->find_template(u->bullet->view()) : EntityPtr();
    if (m && m->modifier) {
        m->modifier->target_id = found->enemy->id;
        m->modifier->source_id = self->id;
        m->modifier->ts = now(store);
        // This record is never queued as damage; it only feeds the prediction. It uses the
        // bullet's minimum, so the mark leans towards promising too little: a minimum of 25 at
        // factor 1.5 gives 37.5, rounded up to 38.
        EntityPtr record = store.services.db->create_entity("damage");
        double lo = 0;
        if (shot_t && shot_t->bullet) {
            lo = shot_t->bullet->damage_min.number_or(0);
            record->damage->damage_type = shot_t->bullet->damage_type;
        }
        record->damage->value = std::ceil(lo * self->unit->damage_factor);
        m->extra.set("pred_damage", predict_damage(found->enemy, record));
        // Queued before the shot is awaited, so other elves can count it while this one is still
        // shooting.
        queue_insert(store, m);
    }
    // Read by the dodge test, which may run while this coroutine is suspended; it must be cleared
    // on both outcomes, or the elf would open no more dodge windows against shots.
    self->extra.set("_shooting", true);
    const bool shot = co_await y_soldier_do_ranged_attack(store, self, found->enemy, u, found->pos);
    self->extra.set("_shooting", false);
    if (shot) {
        u->ts = start;
        emit_signal(store, "tower-ultimate-used", self->id);
    }
    // Ends the mark once the attack routine is over, even after an interrupted shot, so that it
    // does not keep the others off a living enemy.
    if (m && m->modifier) m->modifier->duration = 0;
    enter_combat(store, self, st);
    co_return true;
}

}  // namespace

Task<> tower_elven_barrack_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // Held as a separate routine and resumed by hand, so the squad size is already right when the
    // barrack code runs in the same tick.
    const std::shared_ptr<Routine> barrack = Routine::start(tower_barrack_update(self, store, script));
    for (;;) {
        if (const Table* c = tower_power(*self, "skill_c"); c && c->get("level").number_or(0) > 0) {
            const double wanted = c->get("max_soldiers").number_or(0);
            // Only ever raises the size. Going from 3 to 4 makes the test false on the next tick,
            // so the rally flag is set once and not on every tick.
            if (self->barrack->max_soldiers < wanted) {
                self->barrack->max_soldiers = wanted;
                self->barrack->rally_new = true;
                // Sprite numbers count from 1, so a missing roof_sid reads as 0 and shows nothing.
                const auto roof = static_cast<std::size_t>(c->get("roof_sid").number_or(0));
                if (self->render && roof >= 1 && roof <= self->render->sprites.size())
                    sprite_at(self, roof).hidden = false;
            }
        }
        // A failure inside the nested routine comes back only as a state, so it is thrown again
        // here to reach whoever runs the tower.
        if (barrack->resume() == RoutineState::failed) throw std::runtime_error(barrack->error());
        co_await next_tick();
    }
}

bool soldier_elven_barrack_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!soldier_barrack_insert(self, store, script)) return false;
    if (self->dodge) {
        self->dodge->can_dodge = &soldier_elven_barrack_can_dodge;
        for (const char* k : {"_melee_ts", "_ranged_ts", "_until"}) self->dodge->extra.set(k, k_far_past);
    }
    // An elf that joins after a purchase gets the power here, as its own loop reacts only to
    // changes.
    if (self->powers) soldier_elven_barrack_apply_powers(self);
    return true;
}

bool soldier_elven_barrack_can_dodge(Store& store, const EntityPtr& self, bool ranged, const Ref<Attack>&,
                                     const EntityPtr&) {
    Dodge& d = *self->dodge;
    const double t = now(store);
    // One window covers both kinds of attack, and it is tested before _shooting. A melee dodge at
    // time 10 with a duration of 0.5 also avoids a shot at 10.3.
    if (t < d.extra.get("_until").number_or(k_far_past)) return true;
    const char* clock = ranged ? "_ranged_ts" : "_melee_ts";
    if (ranged && self->extra.get("_shooting").truthy()) return false;
    const double cooldown = d.extra.get(ranged ? "ranged_cooldown" : "melee_cooldown").number_or(0);
    const double chance = d.extra.get(ranged ? "ranged_chance" : "melee_chance").number_or(0);
    if (t - d.extra.get(clock).number_or(k_far_past) < cooldown) return false;
    // A missed roll leaves the clock alone, so the next attack may roll again at once; only a
    // successful dodge starts the cooldown.
    if (store_random(store).real() > chance) return false;
    d.extra.set(clock, t);
    d.extra.set("_until", t + d.extra.get("duration").number_or(0));
    return true;
}

// Runs at insertion and again after each change. It assigns values and never adds to them, so
// repeating it does no harm. At level 0 the glaive and the shot are left as they are.
void soldier_elven_barrack_apply_powers(const EntityPtr& self) {
    if (const Table* a = tower_power(*self, "skill_a")) {
        const double level = a->get("level").number_or(0);
        if (Ref<Attack> glaive = elf_melee(self, 2); glaive && level > 0) {
            glaive->disabled = false;
            glaive->chance = power_value(*a, "chance", level);
            glaive->duration = power_value(*a, "duration", level);
            glaive->damage_min = power_value(*a, "damage_min", level);
            glaive->damage_max = power_value(*a, "damage_max", level);
        }
    }
    if (const Table* b = tower_power(*self, "skill_b")) {
        const double level = b->get("level").number_or(0);
        if (Ref<Attack> shot = elf_ranged(self); shot && level > 0) {
            shot->disabled = false;
            shot->bullet = Name(elf_power_name(*b, "bullets", level));
        }
    }
    if (Ref<Attack> u = elf_ultimate(self)) {
        const Table* p = tower_power(*self, "ultimate");
        // Written on every call, so unlike the glaive and the shot the ultimate can also be
        // switched off again.
        u->disabled = !(p && p->get("active").truthy());
    }
}

Task<> soldier_elven_barrack_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    ElfState st;
    const Ref<Attack> ultimate = elf_ultimate(self);
    if (ultimate) {
        // A new elf starts with its cooldown running, so it cannot fire the moment it appears.
        ultimate->ts = now(store);
        st.waits_first_wave = store.wave_group_number == 0;
    }
    if (Ref<Attack> basic = elf_melee(self, 1)) {
        // A deep copy, so the combo's own animation and hit time do not alter the basic blow. It
        // is taken once, which is enough because the powers never change that blow.
        st.follow_up = basic.deep_copy();
        st.follow_up->shared_cooldown = false;
        if (const Table* combo = self->melee->extra.get("combo").if_table()) {
            if (combo->get("animation").is_string()) st.follow_up->animation = Name(combo->get("animation").as_string());
            st.follow_up->hit_time = combo->get("hit_time").number_or(st.follow_up->hit_time.value_or(0));
        }
    }
    if (self->vis && !self->vis->extra.get("_bans").is_nil()) {
        // The nil written to _bans afterwards records that the ban row is gone, so it is not
        // popped a second time.
        BanStack(*self->vis).pop(BanRow{BanOp::set, F_ALL});
        self->vis->extra.set("_bans", Value());
    }

    for (;;) {
        // Before the first wave the ultimate is held back, and its cooldown starts afresh when the
        // wave comes. The pointer is set here, because the flag is raised only when the elf has an
        // ultimate.
        if (st.waits_first_wave && store.wave_group_number > 0) {
            st.waits_first_wave = false;
            ultimate->ts = now(store);
        }
        bool changed = false;
        // All flags are cleared before the powers are applied once, however many changed. This
        // comes ahead of the stun test, so a stunned elf gets its purchase too.
        for (const char* key : {"skill_a", "skill_b", "skill_c", "ultimate"}) {
            Table* p = tower_power(*self, key);
            if (p && p->get("changed").truthy()) {
                p->set("changed", false);
                changed = true;
            }
        }
        if (changed) soldier_elven_barrack_apply_powers(self);
        if (is_dead(*self)) {
            // Switched off before the death routine, which takes several ticks during which the
            // elf could otherwise still be clicked.
            if (self->ui) self->ui->can_click = false;
            co_await y_soldier_death(store, self);
            co_return;
        }
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        if (self->dodge) {
            Dodge& d = *self->dodge;
            if (d.active) {
                d.active = false;
                emit_signal(store, "soldier-dodge", self->id);
            }
            const Value& last = d.extra.get("last_doge_ts");
            // A dodge is animated only while fresh. One noted at 10.00 and seen at 10.05 is shown,
            // but one first seen at 10.20, after a long attack, is skipped.
            if (last.is_number() && !time_reached(now(store) - last.as_number(), k_dodge_anim_window)) {
                enter_combat(store, self, st);
                animation_start(self, d.animation, std::nullopt, now(store), false);
                const bool cut = co_await y_soldier_animation_wait(store, self);
                if (cut) {
                    co_await next_tick();
                    continue;
                }
            }
        }
        if (self->nav_rally->new_) {
            const bool cut = co_await y_soldier_new_rally(store, self);
            if (cut) {
                co_await next_tick();
                continue;
            }
        }
        // Placed before every attack of the pass, so their damage uses the tower's current factor.
        follow_elf_tower_factor(store, self, st);
        const bool ended = co_await elf_ultimate_step(store, self, ultimate, st);
        if (ended) {
            co_await next_tick();
            continue;
        }
        const StepResult melee = co_await elf_melee_combo(store, self, st);
        // A finished, interrupted or cooling melee ends the pass; only the lack of a target leads
        // on to shooting.
        if (melee.busy || melee.status != A_NO_TARGET) {
            co_await next_tick();
            continue;
        }
        bool skip_walk = false;
        if (self->ranged) {
            self->extra.set("_shooting", true);
            // Picked first: a tick with nothing to shoot makes no routine.
            StepResult r;
            if (auto step = start_soldier_ranged_attacks(store, self, r)) r = co_await std::move(*step);
            self->extra.set("_shooting", false);
            if (r.busy) {
                co_await next_tick();
                continue;
            }
            if (r.status == A_DONE) {
                enter_combat(store, self, st);
                co_await next_tick();
                continue;
            }
            // An elf waiting for its next shot holds its ground unless the attack set lets it walk
            // back during the cooldown.
            skip_walk = r.status == A_IN_COOLDOWN && !self->ranged->go_back_during_cooldown;
        }
        if (!skip_walk && soldier_go_back_step(store, self)) {
            co_await next_tick();
            continue;
        }
        const bool cut = co_await elf_leave_combat(store, self, st);
        // After an interrupted closing animation, idling and healing wait, so the next pass can
        // deal with the cause first.
        if (!cut) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

void register_elven_barrack_behaviours(EntityDb& db) {
    // The tower replaces only the framework's update, while the soldier replaces insertion and
    // update. The soldier's removal has nothing to undo and just agrees.
    db.scripts().add({
        {"tower_elven_barrack",
         {.insert = &tower_barrack_insert,
          .update = &tower_elven_barrack_update,
          .remove = &tower_barrack_remove,
          .get_info = &tower_barrack_get_info}},
        {"soldier_elven_barrack",
         {.insert = &soldier_elven_barrack_insert,
          .update = &soldier_elven_barrack_update,
          .remove = [](const EntityPtr&, Store&, MainScript&) { return true; },
          .get_info = &soldier_barrack_get_info}},
    });
}

}  // namespace zq::game
