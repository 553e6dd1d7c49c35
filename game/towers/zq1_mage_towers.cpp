/*
 * Drives two mage towers as coroutines, together with the hooks of what they send out. While
 * unblocked, a tower update polls its bought powers, both at the top of its loop and inside its
 * waits, and writes new cooldowns into the same Attack objects the loop tests. It then tries its
 * attacks in a fixed order, behind each attack's own stamp and a minimum gap shared by all of
 * them. A started attack waits out its shoot time, checks its target again and queues a bullet or
 * an aura that knows its target by id. The modifier hooks look that id up and refuse, strike or
 * replace the target; a polymorphed enemy ends up as a sheep with an update of its own.
 */
#include "game/towers/zq1_mage_towers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/math.hpp"
#include "framework/script/aim.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/paths.hpp"
#include "game/towers/tower_frame.hpp"

namespace zq::game {

namespace {

const Name k_idle("idle");
// Sprite indices count from 1, as `sprite_at` does, so index 4 exists only when a tower has at
// least four sprites.
constexpr std::size_t k_body = 2;
constexpr std::size_t k_shooter = 3;
constexpr std::size_t k_polymorph_fx = 4;

// Looks up attack `i`, counting from 1; 0 is not a valid index. It returns the shared Ref, so a
// cooldown the polls write through it is the one the update loops test. An absent attack throws
// rather than letting the tower run half set up.
Ref<Attack> mage_attack(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i || !t->attacks->list[i - 1]) {
        throw std::runtime_error("zq1 mage tower lacks an attack");
    }
    return t->attacks->list[i - 1];
}

// Turns the shooter towards its resting position and loops the idle animation, once
// `long_idle_cooldown` has passed since `since`. Both updates pass the stamp of their basic attack
// here.
void long_idle(Store& store, const EntityPtr& t, double since) {
    if (!time_passed(now(store) - since, t->tower->long_idle_cooldown)) return;
    const AngleAnimation idle = facing(t, k_idle, t->tower->long_idle_pos, k_shooter, sprite_at(t, k_shooter).offset);
    animation_start(t, idle.name, idle.flip, now(store), true, k_shooter);
}

// How often "mod_teleport" is counted on the enemy. An absent count gives -1, which the cap test
// lets through whatever the cap; a count that is present but not a number reads as 0.
double teleport_count(const Entity& e) {
    const Table* counts = e.enemy ? e.enemy->counts.if_table() : nullptr;
    const Value& n = counts ? counts->get("mod_teleport") : Value();
    return n.is_nil() ? -1 : n.number_or(0);
}

// The enemy found along with the position the search reported for it, which the teleport uses as
// the place for its aura.
struct ArcaneTarget {
    EntityPtr enemy;
    Vec2 pos;
};

// Finds the foremost enemy in tower range for one attack; run once to start the attack and again
// when the shot is due. Only the teleport adds a filter, so the ray and the disintegration rely on
// the attack's flags and bans alone.
std::optional<ArcaneTarget> arcane_search(const Store& store, const EntityPtr& t, const Attack& a, bool teleport,
                                          double teleport_cap) {
    TargetFilter filter;
    if (teleport) {
        const PathDb* paths = store.services.path_db;
        const double min_nodes = a.extra.get("min_nodes").number_or(0);
        filter = [paths, min_nodes, teleport_cap](const EntityPtr& e, Vec2) {
            // An enemy off any path or short of `min_nodes` is refused; one exactly on that node
            // passes.
            if (!e->nav_path || e->nav_path->ni < min_nodes) return false;
            const double done = teleport_count(*e);
            // With a cap of 3, an enemy counted 2 times is still taken and one counted 3 times is
            // not.
            if (done >= 0 && done >= teleport_cap) return false;
            // Path nodes can forbid teleports themselves. Without a path database this last test
            // is skipped and the enemy accepted.
            return !paths || paths->is_node_valid(static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->ni),
                                                  NF_NO_TELEPORT);
        };
    }
    auto f = find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, a.node_prediction, a.vis_flags,
                                 a.vis_bans, filter);
    if (!f) return std::nullopt;
    return ArcaneTarget{f->enemy, f->pos};
}

// Applies purchases to the attacks. The loop passes this to its waits as well, so a power bought
// in the middle of an attack is taken up without waiting for the animation to end.
void arcane_poll(Store& store, const EntityPtr& t) {
    poll_named_powers(t, [&](std::string_view name, double level, Table& power) {
        if (name == "disintegrate") {
            Attack& d = *mage_attack(t, 2);
            // The cooldown is computed afresh from the level instead of being adjusted, so
            // repeating it does no harm: a base of 20 with an increment of -2 gives 14 at level 3.
            d.cooldown = power.get("cooldown_base").number_or(0) + power.get("cooldown_inc").number_or(0) * level;
            make_ready(store, d);
        } else if (name == "teleport" && level == 1) {
            // Only the first rank readies the teleport. Later ranks leave a running cooldown
            // alone, and their larger `max_count` is worked out when the aura is made.
            make_ready(store, *mage_attack(t, 3));
        }
    });
}

}  // namespace

TablePtr arcane_wizard_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    if (!info) info = Table::make();
    info->set("type", STATS_TYPE_TOWER_MAGE);
    // The damage shown comes from the ray's modifier template, not from the tower. Without a
    // database or that template, the record keeps whatever the common information put there.
    const EntityPtr ray = store.services.db ? store.services.db->find_template("mod_ray_arcane") : EntityPtr();
    if (ray && ray->dps) {
        info->set("damage_min", ray->dps->damage_min);
        info->set("damage_max", ray->dps->damage_max);
    }
    return info;
}

// Each pass polls, then walks the three turns in order and stops after the first one that gets its
// shot away. A turn that is not bought, not ready or without a target gives way to the next in the
// same tick.
Task<> arcane_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> ray = mage_attack(self, 1);
    Ref<Attack> disintegrate = mage_attack(self, 2);
    Ref<Attack> teleport = mage_attack(self, 3);
    // Practically no limit, kept unless the chain from aura name to aura template to its modifier
    // template ends in a numeric `max_times_applied`. It is resolved once, before the loop, since
    // it depends on templates and not on the level.
    double teleport_cap = 1e99;
    if (const std::string* aura = teleport->extra.get("aura").if_string(); aura && store.services.db) {
        const EntityPtr a = store.services.db->find_template(*aura);
        const EntityPtr m = a && a->aura && a->aura->mod ? store.services.db->find_template(a->aura->mod->view()) : EntityPtr();
        if (m && m->extra.get("max_times_applied").is_number()) teleport_cap = m->extra.get("max_times_applied").as_number();
    }
    const auto poll = [&store, self] { arcane_poll(store, self); };
    // Stamping the ray here makes it wait a full cooldown after the tower starts, while a newly
    // bought power is made ready by the poll.
    ray->ts = now(store);
    double last_attack = now(store);
    for (;;) {
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        poll();
        // One candidate attack of this pass. `ready` means the power is owned, not that the
        // cooldown has passed; `is_teleport` selects both the search filter and the kind of shot.
        struct Turn {
            Ref<Attack> a;
            bool ready;
            bool is_teleport;
        };
        // The order is the priority: the ray is always allowed and comes last, so it fires only
        // when neither power can.
        const Turn turns[] = {{disintegrate, named_power_level(*self, "disintegrate") > 0, false},
                              {teleport, named_power_level(*self, "teleport") > 0, true},
                              {ray, true, false}};
        for (const Turn& turn : turns) {
            Attack& a = *turn.a;
            if (!turn.ready || !stamp_passed(store, a) || !time_passed(now(store) - last_attack, self->attacks->extra.get("min_cooldown").number_or(0))) {
                continue;
            }
            const auto found = arcane_search(store, self, a, turn.is_teleport, teleport_cap);
            if (!found) continue;
            // Taken before the wait, so the shared gap runs from the start of the animation and
            // not from the shot.
            last_attack = now(store);
            const Name group = a.animation.value_or(Name("shoot"));
            const AngleAnimation aim = facing(self, group, pos_of(*found->enemy), k_shooter, sprite_at(self, k_shooter).offset);
            animation_start(self, aim.name, aim.flip, now(store), false, k_shooter);
            animation_start(self, group, std::nullopt, now(store), false, k_body);
            Task<> wait = polling_wait(store, now(store), a.shoot_time.value_or(0), poll);
            co_await std::move(wait);
            // The enemy may have died or walked out of range during the wait, so the shot goes to
            // whichever enemy is foremost now, possibly a different one.
            const auto again = arcane_search(store, self, a, turn.is_teleport, teleport_cap);
            // With nobody left the attack's own stamp stays as it was, so its cooldown is not
            // spent. The shared gap has already restarted, though, and holds back the turns that
            // follow.
            if (!again) continue;
            // Backdated to the start of the attack, so the shoot time counts as part of the
            // cooldown: an attack begun at 10 with a cooldown of 5 is due at 15 even if its shot
            // left at 10.5.
            a.ts = last_attack;
            EntityPtr start_fx;
            EntityPtr shot;
            const Vec2 at = pos_of(*self) + offset_at(a.bullet_start_offset, 1);
            if (turn.is_teleport) {
                // The aura is laid at the position the search reported, while the rays below start
                // at the tower and aim at the enemy's present position.
                shot = tower_entity(store, a.extra.get("aura").string_or(""), again->pos);
                if (shot && shot->aura) {
                    const Table* p = named_power(*self, "teleport");
                    const double level = named_power_level(*self, "teleport");
                    shot->aura->extra.set("target_id", static_cast<double>(again->enemy->id));
                    shot->aura->source_id = self->id;
                    shot->aura->level = level;
                    // The level is read after the wait, so a rank bought during it counts already.
                    // A base of 3 and an increment of 1 give 5 at level 2.
                    shot->aura->extra.set("max_count", (p ? p->get("max_count_base").number_or(0) : 0) +
                                                           (p ? p->get("max_count_inc").number_or(0) : 0) * level);
                }
            } else {
                // Optional glow at the muzzle. Its sprite is stamped now so that its animation
                // starts with the shot, and the handle is kept because this update has to remove
                // it once the body animation is over.
                if (const std::string* fx = a.extra.get("ray_start").if_string()) {
                    start_fx = tower_entity(store, *fx, at);
                    if (start_fx) {
                        if (start_fx->render && !start_fx->render->sprites.empty()) sprite_at(start_fx, 1).ts = now(store);
                        queue_insert(store, start_fx);
                    }
                }
                shot = tower_bullet(store, a.bullet ? a.bullet->view() : "", at);
                if (shot) {
                    shot->bullet->to = pos_of(*again->enemy);
                    shot->bullet->target_id = again->enemy->id;
                    shot->bullet->source_id = self->id;
                }
            }
            if (shot) queue_insert(store, shot);
            Task<> anim = polling_animation_wait(store, self, k_body, poll);
            co_await std::move(anim);
            if (start_fx) queue_remove(store, start_fx);
            // Leaves the turns so that the next tick starts again from the disintegration.
            break;
        }
        long_idle(store, self, ray->ts);
        co_await next_tick();
    }
}

// Waits on its target by id and looks it up again every tick, because the target can leave the
// world while the modifier is still waiting. Every way out removes the modifier; the blow is
// queued on only one of them.
Task<> arcane_disintegrate_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Modifier& m = *self->modifier;
    EntityPtr target = m.target_id ? find_entity(store, *m.target_id) : EntityPtr();
    if (!target || is_dead(*target)) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    // The duration counts from the first run of this update.
    m.ts = now(store);
    for (;;) {
        target = find_entity(store, *m.target_id);
        // A target that dies before the time is up ends the modifier without any damage.
        if (!target || is_dead(*target)) break;
        if (time_reached(now(store) - m.ts, m.duration.value_or(0))) {
            if (EntityPtr d = store.services.db->create_entity("damage"); d && d->damage) {
                d->damage->source_id = self->id;
                d->damage->target_id = target->id;
                d->damage->value = self->extra.get("blow_damage").number_or(0);
                // Without a `damage_type` of its own the blow is true damage.
                d->damage->damage_type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_TRUE));
                if (const Table* pops = self->extra.get("pop").if_table()) {
                    // Script lists count from 1, hence the inclusive bound.
                    for (std::size_t i = 1; i <= pops->length(); ++i) d->damage->pop.push_back(Name(pops->at(i).string_or("")));
                }
                if (self->extra.get("pop_chance").is_number()) d->damage->pop_chance = self->extra.get("pop_chance").as_number();
                if (self->extra.get("pop_conds").is_number()) {
                    d->damage->pop_conds = static_cast<std::uint32_t>(self->extra.get("pop_conds").as_number());
                }
                queue_damage(store, d);
            }
            break;
        }
        // Reapplied each tick so that the sprite follows the target's hit offset if that changes.
        if (self->render && !self->render->sprites.empty() && m.use_mod_offset && target->unit) {
            sprite_at(self, 1).offset = target->unit->hit_offset;
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

namespace {

// Makes a separate Pos, so that the elemental does not share the barrack's object and a later edit
// of the tower's rally point cannot move it unannounced. A null source gives a default Pos, never
// null.
Ref<Pos> pos_copy(const Ref<Pos>& p) {
    Ref<Pos> out = Ref<Pos>::make();
    if (p) {
        out->x = p->x;
        out->y = p->y;
    }
    return out;
}

// Adds `steps` ranks of growth on top of the present values, so callers pass the difference and
// not the level: a new elemental at level 3 takes 3 steps, a living one that gains a rank takes 1.
// It raises `hp_max` but not `hp`, which each caller then fills up.
void raise_elemental(Entity& e, double steps) {
    if (e.health) {
        e.health->armor += e.health->extra.get("armor_inc").number_or(0) * steps;
        e.health->hp_max += e.health->extra.get("hp_inc").number_or(0) * steps;
    }
    if (e.melee && !e.melee->attacks.empty()) {
        Attack& blow = *e.melee->attacks.front();
        const double inc = blow.damage_inc.value_or(0) * steps;
        blow.damage_min = blow.damage_min.value_or(0) + inc;
        blow.damage_max = blow.damage_max.value_or(0) + inc;
    }
}

// Brings the polymorph attack and the elemental in line with the bought powers. It also replaces a
// lost elemental, since any poll that no longer finds the stored id makes a new one.
void sorcerer_poll(Store& store, const EntityPtr& t) {
    if (Table* p = named_power(*t, "polymorph"); p && p->get("level").number_or(0) > 0 && p->get("changed").truthy()) {
        p->set("changed", false);
        Attack& shot = *mage_attack(t, 2);
        const double level = p->get("level").number_or(0);
        shot.cooldown = p->get("cooldown_base").number_or(0) + p->get("cooldown_inc").number_or(0) * level;
        make_ready(store, shot);
    }
    Table* p = named_power(*t, "elemental");
    const double level = p ? p->get("level").number_or(0) : 0;
    // Returning here leaves `rally_new` set, so a rally point moved before the power is bought is
    // announced on the first poll after the purchase.
    if (!p || level <= 0) return;
    Barrack& b = *t->barrack;
    // Both an empty list and a stored id of 0 mean there is no elemental yet.
    EntityPtr elemental = b.soldiers.empty() || b.soldiers.front() == 0 ? EntityPtr() : find_entity(store, b.soldiers.front());
    if (p->get("changed").truthy()) {
        // Cleared even when there is no elemental to raise: the one created below takes its whole
        // level at once, and a flag left standing would raise it a second time on the next poll.
        p->set("changed", false);
        if (elemental) {
            elemental->unit->level = level;
            raise_elemental(*elemental, 1);
            // A new rank also heals it fully, as the maximum has just grown.
            if (elemental->health) elemental->health->hp = elemental->health->hp_max;
        }
    }
    if (!elemental) {
        // It appears at the rally point if there is one, otherwise at the tower.
        EntityPtr e = tower_entity(store, b.soldier_type.view(), b.rally_pos ? Vec2{b.rally_pos->x, b.rally_pos->y} : pos_of(*t));
        if (e) {
            if (e->soldier) e->soldier->tower_id = t->id;
            if (e->nav_rally) {
                e->nav_rally->pos = pos_copy(b.rally_pos);
                e->nav_rally->center = b.rally_pos ? std::optional<Vec2>(Vec2{b.rally_pos->x, b.rally_pos->y}) : std::nullopt;
                e->nav_rally->new_ = true;
            }
            if (e->unit) e->unit->level = level;
            raise_elemental(*e, level);
            if (e->health) e->health->hp = e->health->hp_max;
            queue_insert(store, e);
            // The first slot is reused for a replacement, so the list does not grow each time an
            // elemental is lost.
            if (b.soldiers.empty()) b.soldiers.push_back(e->id);
            else b.soldiers.front() = e->id;
            elemental = e;
        }
    }
    // Handled after the creation above, so a new elemental receives the pending rally point in the
    // same poll. The signal goes out even if no elemental could be made; the sound needs a living
    // one.
    if (b.rally_new) {
        b.rally_new = false;
        emit_signal(store, "rally-point-changed", t->id);
        if (elemental && elemental->nav_rally) {
            elemental->nav_rally->pos = pos_copy(b.rally_pos);
            elemental->nav_rally->center = b.rally_pos ? std::optional<Vec2>(Vec2{b.rally_pos->x, b.rally_pos->y}) : std::nullopt;
            elemental->nav_rally->new_ = true;
            if (!is_dead(*elemental) && t->sound_events) queue_sounds(store, t->sound_events->change_rally_point);
        }
    }
}

}  // namespace

// Differs from the arcane wizard in how it commits: the cooldown is spent when the animation
// starts, and the chosen target is kept through the wait unless it is lost.
Task<> sorcerer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> bolt = mage_attack(self, 1);
    Ref<Attack> polymorph = mage_attack(self, 2);
    // The modifier named by the bolt's template. If it stays unset, an enemy carrying any modifier
    // at all counts as cursed already.
    std::optional<Name> bolt_mod;
    if (const EntityPtr tmpl = bolt->bullet && store.services.db ? store.services.db->find_template(bolt->bullet->view()) : EntityPtr()) {
        if (const std::string* m = tmpl->extra.get("mod").if_string()) bolt_mod = Name(*m);
    }
    const auto poll = [&store, self] { sorcerer_poll(store, self); };
    bolt->ts = now(store);
    double last_attack = now(store);
    for (;;) {
        // While blocked the powers are not polled either, so the `changed` flags simply stay set
        // until the tower is free again.
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        poll();
        for (const Ref<Attack>& ref : {polymorph, bolt}) {
            Attack& a = *ref;
            const bool is_poly = ref == polymorph;
            if (is_poly && named_power_level(*self, "polymorph") <= 0) continue;
            if (!stamp_passed(store, a) || !time_passed(now(store) - last_attack, self->attacks->extra.get("min_cooldown").number_or(0))) {
                continue;
            }
            const auto found = find_foremost_enemy(store, store.entities, tpos(self), 0, self->attacks->range, std::nullopt,
                                                   a.vis_flags, a.vis_bans);
            if (!found) continue;
            EntityPtr target = found->enemy;
            if (!is_poly) {
                // Takes the first enemy in the search's order that lacks the modifier. If all of
                // them carry it, the foremost enemy is kept, so the tower goes on shooting.
                for (const EntityPtr& c : found->sorted) {
                    const bool carries = bolt_mod ? bool(has_modifiers(store, c, *bolt_mod)) : bool(has_modifiers(store, c));
                    if (!carries) {
                        target = c;
                        break;
                    }
                }
            }
            // Both stamps are set before the wait, so a shot that is given up later still costs
            // the full cooldown.
            last_attack = a.ts = now(store);
            const Name group = a.animation.value_or(Name("shoot"));
            const AngleAnimation aim = facing(self, group, pos_of(*target), k_shooter, sprite_at(self, k_shooter).offset);
            animation_start(self, aim.name, std::nullopt, now(store), false, k_shooter);
            animation_start(self, group, std::nullopt, now(store), false, k_body);
            // The effect sprite is shown only if the tower has it, and its stamp is reset so that
            // it plays from its beginning.
            if (is_poly && self->render->sprites.size() >= k_polymorph_fx) {
                sprite_at(self, k_polymorph_fx).hidden = false;
                sprite_at(self, k_polymorph_fx).ts = now(store);
            }
            Task<> wait = polling_wait(store, now(store), a.shoot_time.value_or(0), poll);
            co_await std::move(wait);
            bool shoot = true;
            // A polymorph target must also still be in the world; a bolt only asks that its target
            // is not dead. The replacement is the foremost enemy, this time without looking at
            // modifiers.
            if (is_dead(*target) || (is_poly && !find_entity(store, target->id))) {
                const auto again = find_foremost_enemy(store, store.entities, tpos(self), 0, self->attacks->range,
                                                       std::nullopt, a.vis_flags, a.vis_bans);
                shoot = again && !is_dead(*again->enemy);
                if (shoot) target = again->enemy;
            }
            // The kept target may have walked on during the wait, so its distance is measured
            // again and the shot dropped if it is out of range.
            if (shoot && distance(tpos(self), pos_of(*target)) <= self->attacks->range) {
                // The muzzle offset depends on the direction the shooter was turned to when the
                // attack began.
                const Vec2 at = pos_of(*self) + offset_at(a.bullet_start_offset, aim.index);
                if (EntityPtr b = tower_bullet(store, a.bullet ? a.bullet->view() : "", at)) {
                    b->bullet->to = pos_of(*target);
                    b->bullet->target_id = target->id;
                    b->bullet->source_id = self->id;
                    queue_insert(store, b);
                }
            }
            Task<> anim = polling_animation_wait(store, self, k_shooter, poll);
            co_await std::move(anim);
            break;
        }
        long_idle(store, self, bolt->ts);
        co_await next_tick();
    }
}

// Runs the ordinary barrack insertion first and passes its refusal on. Clearing `new_` afterwards
// drops the rally order given at creation, as the elemental already stands there.
bool elemental_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const BehaviourRecord& barrack = store.services.db->scripts().get("soldier_barrack");
    if (barrack.insert && !barrack.insert(self, store, script)) return false;
    if (self->nav_rally) self->nav_rally->new_ = false;
    return true;
}

bool slow_curse_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const EntityPtr target = self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : EntityPtr();
    if (!target) return false;
    // The test goes by modifier type, so slows from other sources block the curse as well.
    if (has_modifier_types(store, target, {Name(MOD_TYPE_SLOW), Name(MOD_TYPE_RAGE)})) return false;
    const BehaviourRecord& slow = store.services.db->scripts().get("mod_slow");
    return slow.insert ? slow.insert(self, store, script) : true;
}

// Accepts or refuses before touching anything, so a refused target keeps its gold and bans. After
// that the order matters: gold is taken, the eating queued, and the sheep filled from the target's
// remaining values.
bool sheep_polymorph_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const EntityPtr target = self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : EntityPtr();
    if (!target || !self->polymorph) return false;
    if (target->health && target->health->ignore_damage) return false;
    if (target->vis && (target->vis->bans & F_POLYMORPH)) return false;
    const Polymorph& poly = *self->polymorph;
    double gold = 0;
    if (poly.transfer_gold_factor && target->enemy) {
        // Taken off the enemy before it is eaten, so that the same gold is not held by both the
        // enemy and its sheep.
        gold = target->enemy->gold;
        target->enemy->gold = 0;
    }
    if (EntityPtr d = store.services.db->create_entity("damage"); d && d->damage) {
        d->damage->damage_type = DAMAGE_EAT | DAMAGE_NO_LIFESTEAL;
        d->damage->source_id = self->id;
        d->damage->target_id = target->id;
        if (const std::string* pop = poly.extra.get("pop").if_string()) d->damage->pop = {Name(*pop)};
        queue_damage(store, d);
    }
    // The damage is only queued, so the enemy stays in the world for a moment; banning every flag
    // keeps flag-based searches from choosing it meanwhile.
    if (target->vis) BanStack(*target->vis).push(BanRow{BanOp::bor, F_ALL});
    const double size = target->unit ? target->unit->size : UNIT_SIZE_SMALL;
    if (const Table* fx = poly.hit_fx_sizes.if_table()) {
        // The list of hit effects is indexed by the unit's size, with small standing in for a
        // target without a unit. A size that has no name gets no effect.
        if (const std::string* name = fx->at(static_cast<std::size_t>(size)).if_string()) {
            Vec2 at = pos_of(*target);
            if (self->modifier->use_mod_offset && target->unit) at = at + target->unit->mod_offset;
            if (EntityPtr e = tower_entity(store, *name, at)) {
                if (e->render && !e->render->sprites.empty()) {
                    sprite_at(e, 1).ts = now(store);
                    sprite_at(e, 1).draw_order = 2;
                }
                queue_insert(store, e);
            }
        }
    }
    const bool flying = target->vis && (target->vis->flags & F_FLYING);
    const std::string form(poly.extra.get(flying ? "flying_entity" : "ground_entity").string_or(""));
    EntityPtr sheep = tower_entity(store, form, pos_of(*target));
    if (sheep) {
        // Copies the contents, so the sheep continues from the enemy's own node instead of from
        // the start of the path.
        if (target->nav_path && sheep->nav_path) *sheep->nav_path = *target->nav_path;
        if (sheep->enemy && target->enemy) {
            if (poly.transfer_lives_cost_factor) {
                sheep->enemy->lives_cost = std::floor(target->enemy->lives_cost * *poly.transfer_lives_cost_factor);
            }
            if (poly.transfer_gold_factor) sheep->enemy->gold = std::floor(gold * *poly.transfer_gold_factor);
        }
        if (poly.transfer_health_factor && sheep->health && target->health) {
            sheep->health->hp_max = std::floor(target->health->hp_max * *poly.transfer_health_factor);
            // Current and maximum health are scaled alike, which keeps the wound: 100 of 160 at a
            // factor of 0.5 becomes 50 of 80. Unset health counts as full.
            sheep->health->hp = std::floor(target->health->hp.value_or(target->health->hp_max) * *poly.transfer_health_factor);
        }
        if (poly.transfer_speed_factor && sheep->motion && target->motion) {
            double speed = target->motion->max_speed * *poly.transfer_speed_factor;
            // The enemy's speed already contains its haste and slow modifiers, which do not move
            // over to the sheep, so each factor is divided out again: 20 under a slow of 0.5 gives
            // 40. A factor of 0 is skipped, since it cannot be divided out.
            for (const EntityPtr& m : modifiers_on(store, target->id)) {
                if (m->fast && m->fast->factor != 0) speed /= m->fast->factor;
                if (m->slow && m->slow->factor != 0) speed /= m->slow->factor;
            }
            sheep->motion->max_speed = speed;
        }
        queue_insert(store, sheep);
    }
    emit_signal(store, "mod-applied", self->id, target->id);
    // The modifier's work is finished on insertion, so it removes itself although it reports
    // success.
    queue_remove(store, self);
    return true;
}

// Counts taps between stretches of walking. The walk ends early on a tap, so that control comes
// back here to count it.
Task<> sheep_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    double clicks = 0;
    const double needed = self->extra.get("clicks_to_destroy").number_or(1);
    // Clears the flag with each counted tap; left set, one tap would be counted again on every
    // pass and would keep interrupting the walk.
    const auto take_click = [&] {
        if (!self->ui || !self->ui->clicked) return false;
        self->ui->clicked = false;
        clicks += 1;
        return true;
    };
    for (;;) {
        if (is_dead(*self)) {
            Task<> death = y_enemy_death(store, self);
            co_await std::move(death);
            co_return;
        }
        take_click();
        if (clicks >= needed) {
            // Death itself is left to the branch at the top. The count stays at its limit, so this
            // branch repeats each tick until `is_dead` holds.
            self->health->hp = 0;
            co_await next_tick();
            continue;
        }
        // A stunned sheep idles in place but still passes through `take_click`, so taps count
        // during a stun.
        if (is_stunned(*self)) {
            animation_start(self, k_idle, std::nullopt, now(store), true, 1);
            co_await next_tick();
            continue;
        }
        Task<EnemyWalkResult> walk = y_enemy_walk_until_blocked(
            store, self, true, [&](Store&, const EntityPtr& e) { return e->ui && e->ui->clicked; });
        (void)co_await std::move(walk);
    }
}

void register_zq1_mage_behaviours(EntityDb& db) {
    // The keys are the names under which the records are looked up. "soldier_barrack" and
    // "mod_slow", which two of these hooks call on, are fetched only at insertion, so they need
    // not be registered before this runs.
    db.scripts().add({
        {"tower_arcane_wizard", {.update = &arcane_wizard_update, .get_info = &arcane_wizard_get_info}},
        {"mod_ray_arcane_disintegrate", {.update = &arcane_disintegrate_update}},
        {"tower_sorcerer", {.update = &sorcerer_update}},
        {"soldier_elemental", {.insert = &elemental_insert}},
        {"mod_slow_curse", {.insert = &slow_curse_insert}},
        {"mod_polymorph_zq1mode_zq6", {.insert = &sheep_polymorph_insert}},
        {"enemy_sheep", {.update = &sheep_update}},
    });
}

}  // namespace zq::game
