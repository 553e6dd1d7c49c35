/*
 * Summons a temporary soldier at a chosen ground point and runs its fight until it dies or its
 * time is up. The point check picks the enemy with the most health, and its id travels through the
 * launcher to the soldier, whose update looks the enemy up and strikes it on arrival. The
 * soldier's insert must run before its update, since the blow caps are worked out from damage
 * saved there. The soldier may also spawn an aura that damages and modifies units in its radius in
 * a single pass.
 */
#include "game/powers/sol_power.hpp"

#include <cmath>
#include <string>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

bool has_flag(const Entity& e, std::uint32_t flag) { return e.vis && (e.vis->flags & flag) != 0; }

// The point check runs on the launcher template: the mark it leaves there
// is inherited by the launcher made next.
bool sol_can_select_point(const EntityPtr& self, double x, double y, Store& store) {
    if (!power_ground_check(store, x, y)) return false;
    const double radius = self->extra.get("summon_target_radius").number_or(0);
    const auto bans = static_cast<std::uint32_t>(self->extra.get("vis_bans").number_or(0));
    // Ties keep the enemy found first, as the test is strictly greater: of 300, 500 and 500 the
    // first 500 is kept. Missing hp counts as 0.
    EntityPtr best;
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, {x, y}, 0, radius, 0, bans)) {
        if (!best || e->health->hp.value_or(0) > best->health->hp.value_or(0)) best = e;
    }
    // This is written even when no enemy is found, so a mark from an earlier check does not
    // linger. A spot without enemies is still a valid point.
    self->extra.set("id_enemy", best ? Value(static_cast<double>(best->id)) : Value());
    return true;
}

bool sol_launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    EntityPtr s = store.services.db->create_entity("soldier_aspect_of_sol");
    if (!s) return true;
    const Vec2 at = pos_of(*self);
    s->pos->x = at.x;
    s->pos->y = at.y;
    if (s->nav_rally) {
        s->nav_rally->center = at;
        s->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
    }
    s->extra.set("id_enemy", self->extra.get("id_enemy"));
    queue_insert(store, s);
    return true;
}

// Index 0 is the normal blow and 1 the special one. Null means the soldier has no such attack,
// which callers test for.
Attack* blow(const EntityPtr& self, std::size_t i) {
    return self->melee && self->melee->attacks.size() > i ? self->melee->attacks[i].get() : nullptr;
}

// cap_blows overwrites the damage in the attacks, so the starting values are saved first. Scaling
// the live values instead would compound: a cap of 0.5 would turn 40 into 20, then 10.
bool sol_insert(const EntityPtr& self, Store& store, MainScript&) {
    for (std::size_t i = 0; i < 2; ++i) {
        if (const Attack* a = blow(self, i)) {
            self->extra.set(i == 0 ? "original_attack_min" : "original_special_attack_min", a->damage_min.value_or(0));
            self->extra.set(i == 0 ? "original_attack_max" : "original_special_attack_max", a->damage_max.value_or(0));
        }
    }
    queue_sounds(store, self->extra.get(self->extra.get("spawn_with_beam").truthy() ? "sound_entrance_lvl3"
                                                                                     : "sound_entrance_lvl1"));
    compute_attack_orders(*self);
    return true;
}

void spawn_here(Store& store, const EntityPtr& self, std::string_view key) {
    (void)power_spawn_named(store, *self, key, pos_of(*self));
}

void strike_marked(Store& store, const EntityPtr& self, const EntityPtr& enemy) {
    const Table* hit = self->extra.get("on_select_enemy").if_table();
    if (!hit) return;
    EntityPtr d = store.services.db->create_entity("damage");
    if (!d) return;
    // For a boss or miniboss the max entry replaces the damage: with damage 500 and
    // max_boss_damage 200 a boss is dealt 200. A missing entry falls back to the plain damage, and
    // the boss flag wins when both are set.
    double value = hit->get("damage").number_or(0);
    if (has_flag(*enemy, F_BOSS)) {
        value = hit->get("max_boss_damage").number_or(value);
    } else if (has_flag(*enemy, F_MINIBOSS)) {
        value = hit->get("max_miniboss_damage").number_or(value);
    }
    d->damage->value = value;
    d->damage->damage_type = static_cast<std::uint32_t>(hit->get("damage_type").number_or(DAMAGE_TRUE));
    d->damage->source_id = self->id;
    d->damage->target_id = enemy->id;
    queue_damage(store, d);
}

// Gives an empty pointer when the name is not a string, nothing could be created or the entity has
// no modifier part. The returned modifier is already queued; summon_aura_update still sets its
// level and render after that.
EntityPtr put_mod(Store& store, const Value& name, const EntityPtr& target, EntityId source) {
    const std::string* n = name.if_string();
    EntityPtr m = n ? store.services.db->create_entity(*n) : EntityPtr();
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = source;
    queue_insert(store, m);
    return m;
}

// Puts two modifiers on each soldier found in range and, when mod_slow is set, one on each enemy
// found in the same range. The cooldown is left to the caller. It ends once the cry's animation
// has played, or at once when the attack is missing or disabled.
Task<> war_cry(Store& store, const EntityPtr& self) {
    Attack* cry = self->timed_attacks && !self->timed_attacks->list.empty() ? self->timed_attacks->list[0].get() : nullptr;
    if (!cry || cry->disabled) co_return;
    const double lo = cry->min_range.value_or(0);
    const double hi = cry->max_range.value_or(0);
    for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, pos_of(*self), lo, hi, cry->vis_flags, cry->vis_bans)) {
        put_mod(store, cry->extra.get("mod_dmg_inc"), s, self->id);
        put_mod(store, cry->extra.get("mod_armor_inc"), s, self->id);
    }
    if (!cry->extra.get("mod_slow").is_nil()) {
        for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), lo, hi, cry->vis_flags, cry->vis_bans)) {
            put_mod(store, cry->extra.get("mod_slow"), e, self->id);
        }
    }
    queue_sound(store, cry->sound);
    if (cry->animation) {
        Task<> play = y_animation_play(store, self, *cry->animation, std::nullopt, store.tick_ts, 1);
        co_await std::move(play);
    }
}

// Blows on bosses and minibosses are capped; on any other enemy they are
// the starting ones again.
void cap_blows(Store& store, const EntityPtr& self) {
    const std::optional<EntityId> tid = self->soldier ? self->soldier->target_id : std::nullopt;
    const EntityPtr target = tid ? find_entity(store, *tid) : EntityPtr();
    if (!target) return;
    for (std::size_t i = 0; i < 2; ++i) {
        Attack* a = blow(self, i);
        if (!a) continue;
        // A factor of 1 is what restores the blows after a boss: a saved 40 with a cap of 0.5
        // gives 20, and 40 again on an ordinary enemy.
        double factor = 1;
        if (has_flag(*target, F_BOSS)) {
            factor = a->extra.get("boss_damage_cap").number_or(1);
        } else if (has_flag(*target, F_MINIBOSS)) {
            factor = a->extra.get("miniboss_damage_cap").number_or(1);
        }
        a->damage_min = self->extra.get(i == 0 ? "original_attack_min" : "original_special_attack_min").number_or(0) * factor;
        a->damage_max = self->extra.get(i == 0 ? "original_attack_max" : "original_special_attack_max").number_or(0) * factor;
    }
}

// The target is unblocked first, so it need not wait for "leave" to play. Removal is queued last
// because the soldier is still needed for the animation.
Task<> sol_leave(Store& store, const EntityPtr& self) {
    unblock_target(store, *self);
    if (self->ui) self->ui->can_click = false;
    power_hide_info_if_selected(store, self->id);
    spawn_here(store, self, "decal_beam");
    spawn_here(store, self, "decal_crack");
    spawn_here(store, self, "decal_smoke");
    queue_sounds(store, self->extra.get("sound_out"));
    Task<> play = y_animation_play(store, self, Name("leave"), std::nullopt, store.tick_ts, 1);
    co_await std::move(play);
    remove_modifiers(store, self);
    queue_remove(store, self);
}

Task<> sol_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double started = store.tick_ts;
    self->reinforcement->extra.set("ts", started);
    EntityPtr marked;
    // The enemy may have gone since the point was chosen; marked is then empty, and both the
    // strike and the cry for its death are left out.
    if (const double* id = self->extra.get("id_enemy").if_number()) marked = find_entity(store, static_cast<EntityId>(*id));
    std::int64_t blows = 0;
    Attack* cry = self->timed_attacks && !self->timed_attacks->list.empty() ? self->timed_attacks->list[0].get() : nullptr;
    if (cry) cry->ts = store.tick_ts - cry->cooldown.value_or(0);
    Sprite& sprite = *self->render->sprites[0];

    // Summon: a beam first when the upgrade gives one, then the crack.
    if (self->extra.get("spawn_with_beam").truthy()) {
        spawn_here(store, self, "decal_beam");
        queue_sounds(store, self->extra.get("sound_entrance_lvl3"));
        co_await power_wait(store, self->extra.get("beam_delay").number_or(0));
    }
    animation_start(self, Name("summon"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
    sprite.hidden = false;
    sprite.z = Z_OBJECTS;
    // The delay runs from the start of "summon", so the crack, the strike and the aura are timed
    // against that animation.
    co_await power_wait(store, self->extra.get("crack_delay").number_or(0));
    spawn_here(store, self, "decal_crack");
    spawn_here(store, self, "decal_smoke");
    // Its health is tested here because the enemy may have died during the delays above.
    if (marked && marked->health && !marked->health->dead) strike_marked(store, self, marked);
    if (const std::string* aura = power_text(*self, "spawn_aura")) {
        if (EntityPtr a = store.services.db->create_entity(*aura)) {
            a->pos->x = pos_of(*self).x;
            a->pos->y = pos_of(*self).y;
            if (a->aura) a->aura->source_id = self->id;
            if (const Table* caps = self->extra.get("on_summon").if_table()) {
                a->extra.set("boss_damage_cap", caps->get("boss_damage_cap"));
                a->extra.set("miniboss_damage_cap", caps->get("miniboss_damage_cap"));
            }
            queue_insert(store, a);
        }
    }
    {
        Task<> w = y_animation_wait(store, self);
        co_await std::move(w);
    }
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
    const double duration = self->reinforcement->duration;

    for (;;) {
        // Time counts from before the summoning: with a duration of 20 and 2 seconds of arrival,
        // 18 remain for fighting. This test comes ahead of the stun check, so a stun does not
        // prolong the stay.
        if (is_dead(*self) || time_passed(store.tick_ts - started, duration)) {
            co_await sol_leave(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        // Clearing marked makes this cry happen once. It does not look at the cooldown or at
        // l5b_disabled, unlike the cry below.
        if (marked && is_dead(*marked)) {
            co_await war_cry(store, self);
            marked.reset();
        }
        if (cry && !self->extra.get("l5b_disabled").truthy() && power_attack_ready(store, *cry)) {
            co_await war_cry(store, self);
            cry->ts = store.tick_ts;
        }
        bool interrupted = false;
        while (rally_pending(*self)) {
            Task<std::optional<bool>> move = y_hero_new_rally(store, self);
            if ((co_await std::move(move)).value_or(false)) {
                interrupted = true;
                break;
            }
        }
        if (!interrupted) {
            cap_blows(store, self);
            StepResult r;
            if (auto melee = start_soldier_melee_attacks(store, self, r)) r = co_await std::move(*melee);
            if (r.status == A_DONE) {
                ++blows;
                Attack* normal = blow(self, 0);
                Attack* special = blow(self, 1);
                if (normal && special) {
                    // The finished blow sets up the next one: with the upgrade, the special is
                    // switched on after blows 3, 6 and 9, so blows 4, 7 and 10 are special.
                    // Specials are counted too, and exactly one of the two attacks is enabled
                    // afterwards.
                    const bool next_special = special->extra.get("has_upgrade").truthy() && blows % 3 == 0;
                    special->disabled = !next_special;
                    normal->disabled = next_special;
                }
            } else if (r.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
                soldier_idle(store, self);
            }
        }
        co_await next_tick();
    }
}

// One pass over every unit in its radius, then gone.
Task<> summon_aura_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Aura& a = *self->aura;
    const Value allowed = a.extra.get("allowed_templates");
    const Value excluded = a.extra.get("excluded_templates");
    const Value excluded_ids = a.extra.get("excluded_entities");
    // Anything but a table counts as an empty list, so missing exclusions exclude nobody. For the
    // allowed list the loop below tests for a table first, as a missing one lets every template
    // through.
    const auto listed = [](const Value& list, const Value& v) {
        const Table* t = list.if_table();
        if (!t) return false;
        for (const Value& x : t->array()) {
            if (x == v) return true;
        }
        return false;
    };
    const double boss_cap = self->extra.get("boss_damage_cap").number_or(1);
    const double miniboss_cap = self->extra.get("miniboss_damage_cap").number_or(1);
    // Targets are collected first so that store.entities is not being walked while damage,
    // modifiers and effects are created.
    std::vector<EntityPtr> targets;
    for (const auto& [id, e] : store.entities) {
        if (!e->unit || !e->vis || !e->health || e->health->dead) continue;
        // Either side can refuse: the aura bans one of the unit's flags, or the unit bans one of
        // the aura's.
        if ((e->vis->flags & a.vis_bans) != 0 || (e->vis->bans & a.vis_flags) != 0) continue;
        if (!is_inside_ellipse(pos_of(*e), pos_of(*self), a.radius)) continue;
        const Value name(std::string(e->template_name.view()));
        if (allowed.if_table() && !listed(allowed, name)) continue;
        if (listed(excluded, name) || listed(excluded_ids, Value(static_cast<double>(e->id)))) continue;
        targets.push_back(e);
    }
    for (const EntityPtr& e : targets) {
        // A missing damage_max falls back to the minimum. damage_inc raises both ends per level:
        // 10 to 20 with an increase of 5 at level 2 becomes 20 to 30.
        double lo = a.damage_min.value_or(0);
        double hi = a.damage_max.value_or(lo);
        if (a.damage_inc) {
            lo += *a.damage_inc * a.level;
            hi += *a.damage_inc * a.level;
        }
        const double cap = has_flag(*e, F_BOSS) ? boss_cap : has_flag(*e, F_MINIBOSS) ? miniboss_cap : 1;
        if (EntityPtr d = store.services.db->create_entity("damage")) {
            // The bounds are rounded inwards to whole numbers: 15 to 25 with a cap of 0.5 is 7.5
            // to 12.5, drawn from 8 to 12.
            d->damage->value = static_cast<double>(store_random(store).integer(static_cast<std::int64_t>(std::ceil(lo * cap)),
                                                                               static_cast<std::int64_t>(std::floor(hi * cap))));
            d->damage->damage_type = a.damage_type.value_or(DAMAGE_TRUE);
            d->damage->source_id = self->id;
            d->damage->target_id = e->id;
            d->damage->track_damage = a.extra.get("track_damage").truthy();
            d->damage->xp_dest_id = a.xp_dest_id;
            d->damage->xp_gain_factor = a.xp_gain_factor;
            queue_damage(store, d);
        }
        // When hide_source_fx is set, the modifier loses its render on the unit that is the aura's
        // own source.
        const auto mod = [&](const Value& name) {
            const EntityPtr m = put_mod(store, name, e, self->id);
            if (!m) return;
            m->modifier->level = a.level;
            if (a.extra.get("hide_source_fx").truthy() && a.source_id == e->id) m->render.reset();
        };
        // A mods table takes the place of the single mod; the two are not combined.
        if (const Table* mods = a.extra.get("mods").if_table()) {
            for (const Value& m : mods->array()) mod(m);
        } else if (a.mod) {
            mod(Value(std::string(a.mod->view())));
        }
        if (const std::string* fx = a.extra.get("hit_fx").if_string(); fx && !fx->empty())
            (void)insert_sprite(store, *fx, hit_point(*e));
    }
    queue_remove(store, self);
    // With no co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

}  // namespace

void register_aspect_of_sol(EntityDb& db) {
    db.scripts().add({
        {"power_aspect_of_sol_control",
         {.insert = &sol_launcher_insert, .update = &power_control_update, .can_select_point = &sol_can_select_point}},
        {"soldier_aspect_of_sol",
         {.insert = &sol_insert, .update = &sol_update, .get_info = &soldier_reinforcement_get_info}},
        {"aura_power_aspect_of_sol_summon", {.update = &summon_aura_update}},
    });
}

}  // namespace zq::game
