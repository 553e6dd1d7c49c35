/*
 * Runs the tower as one endless coroutine that, on each pass, takes in bought upgrades and then
 * tries the basic shot, three skills and the ultimate in a fixed order. An action picks its
 * target, plays its animation up to the moment of the hit, spawns an entity that carries the
 * effect, and starts its cooldown. A ready action without a target is put off for a few frames
 * and, for the shot and the skills, also ends the tries of that pass. Spawned entities are
 * remembered by id on the tower, so that the removal routine can clear them even if a cast was cut
 * off. The blessing's decal and the ultimate's beam have coroutines of their own, and the beam
 * runs until the tower takes it away.
 */
#include "game/towers/light_priestess_tower.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

constexpr double k_retry = 5;  // frames before an action without a target is tried again

// Slots count from 1, so i must be at least 1. A tower with fewer timed attacks gets an empty
// reference, which callers have to test.
Ref<Attack> timed(const EntityPtr& t, std::size_t i) {
    if (!t->timed_attacks || t->timed_attacks->list.size() < i) return {};
    return t->timed_attacks->list[i - 1];
}

std::size_t priestess_sid(const EntityPtr& t) { return tk::sid(t, "sid_priestess", 3); }

bool face_left(const EntityPtr& t, Vec2 point) { return point.x < pos_of(*t).x; }

// Returns at the hit moment with the animation still running. The caller applies its effect then,
// and waits out the rest with end_of_cast.
Task<> cast_wait(Store& store, EntityPtr t, std::string name, Vec2 at, double hit_time, std::optional<Name> sound) {
    tk::play(store, t, priestess_sid(t), name, false, face_left(t, at));
    Task<> w = tk::wait_for(store, hit_time);
    co_await std::move(w);
    queue_sound(store, sound);
}

Task<> end_of_cast(Store& store, EntityPtr t) {
    Task<> w = y_animation_wait(store, t, priestess_sid(t));
    co_await std::move(w);
}

// The soldier to bless: the most surrounded wounded one, a fighting one first.
EntityPtr blessing_target(Store& store, const EntityPtr& t, const Attack& a) {
    const double range = a.extra.get("aura_range").number_or(0);
    // Without a threshold the value is 1, which lets in a soldier with any wound at all.
    const double threshold = a.extra.get("threshold").number_or(1);
    std::vector<EntityPtr> hurt;
    for (const EntityPtr& s :
         find_soldiers_in_range(store, store.entities, tpos(t), 0, range, a.vis_flags, a.vis_bans)) {
        // Missing hit points count as full, so such a soldier is not treated as wounded. With 40
        // of 100 and a threshold of 0.5, the share of 0.4 qualifies.
        const double hp = s->health->hp.value_or(s->health->hp_max);
        if (hp < s->health->hp_max && hp / s->health->hp_max <= threshold) hurt.push_back(s);
    }
    if (hurt.empty()) return {};
    std::vector<std::pair<double, EntityPtr>> order;
    for (const EntityPtr& s : hurt) {
        // The sum of distances to the other wounded measures crowding, and the smallest is best.
        // Soldiers at x 0, 10 and 50 score 60, 50 and 90, so the middle one leads. A lone wounded
        // soldier scores 0.
        double sum = 0;
        for (const EntityPtr& o : hurt)
            if (o != s && !is_dead(*o)) sum += distance(pos_of(*o), pos_of(*s));
        order.emplace_back(sum, s);
    }
    // Stable, so soldiers with equal sums keep the order of the search.
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [sum, s] : order) {
        // "Fighting" here means that an enemy stands within the aura's range of the soldier. If
        // that holds for none of them, the most crowded one is taken.
        if (!find_enemies_in_range(store, store.entities, pos_of(*s), 0, range, a.vis_flags, a.vis_bans).empty())
            return s;
    }
    return order.front().second;
}

// The tower to boost: nearest to the threat, a barrack only when it takes damage factors or none else is there.
EntityPtr boost_target(Store& store, const EntityPtr& t, const Attack& a) {
    const auto enemies = find_enemies_in_range(store, store.entities, tpos(t), 0,
                                               a.extra.get("detection_range").number_or(0), 0, 0);
    // No enemy in detection range means no boost, however many towers are near.
    if (enemies.empty()) return {};
    std::vector<EntityPtr> towers;
    for (const EntityPtr& o : find_towers(store, store.entities, tpos(t), 0, a.max_range.value_or(0))) {
        // Leaves out this tower itself, towers that cannot be modified or that the attack
        // excludes, and towers already on their way out.
        if (o == t || !o->tower->can_be_mod || buff_excludes(a, *o) || o->pending_removal) continue;
        towers.push_back(o);
    }
    if (towers.empty()) return {};
    // The first enemy found stands for the threat; towers are ranked by their distance to it, not
    // to this tower.
    const Vec2 threat = pos_of(*enemies.front());
    std::stable_sort(towers.begin(), towers.end(), [&](const EntityPtr& x, const EntityPtr& y) {
        return distance(tpos(x), threat) < distance(tpos(y), threat);
    });
    for (const EntityPtr& o : towers) {
        if (!o->barrack || o->tower->extra.get("barrack_uses_damage_factor").truthy()) return o;
    }
    // Reached only when each candidate is a barrack that does not use damage factors.
    return towers.front();
}

// Applies the visibility rules again to a target already held, so an enemy that becomes banned
// during the channel is dropped like a dead one.
bool ult_target_lost(const EntityPtr& e, const Attack& a) {
    return !e || is_dead(*e) || (e->vis && ((e->vis->bans & a.vis_flags) || (e->vis->flags & a.vis_bans)));
}

std::optional<ForemostEnemy> ult_search(Store& store, const EntityPtr& t, const Attack& a) {
    return find_foremost_enemy(store, store.entities, tpos(t), 0, a.max_range.value_or(0), 0.0, a.vis_flags,
                               a.vis_bans);
}

EntityPtr new_beam(Store& store, const EntityPtr& t, const Attack& ult, const EntityPtr& target) {
    const Vec2 from = tpos(t) + tk::vec_field(ult.extra.get("offset"));
    EntityPtr beam = tk::make_at(store, ult.bullet ? ult.bullet->view() : "", from);
    if (!beam || !beam->bullet) return {};
    beam->bullet->from = from;
    beam->bullet->to = pos_of(*target);
    beam->bullet->target_id = target->id;
    beam->bullet->source_id = t->id;
    // Taken when the beam is made, and nothing here refreshes it: a boost that arrives during the
    // channel counts only from the next beam.
    beam->bullet->damage_factor = t->tower->damage_factor;
    beam->bullet->max_track_distance = ult.max_range.value_or(0);
    queue_insert(store, beam);
    // There is one slot for the beam, so an earlier beam has to be dropped before a new one is
    // made, or its id would be lost.
    tk::persistent(t).set("ult_bullet", static_cast<double>(beam->id));
    return beam;
}

void drop_persistent(Store& store, const EntityPtr& t, std::string_view key) {
    Table& p = tk::persistent(t);
    // Refers into the table, so the id is read before the slot is cleared. The cleared slot makes
    // a second call harmless, as when the tower is removed after a finished ultimate.
    const Value& v = p.get(key);
    if (v.is_number())
        if (EntityPtr e = find_entity(store, static_cast<EntityId>(v.as_number()))) queue_remove(store, e);
    p.set(key, Value());
}

// The channelled beam; false when no target was found at all.
Task<bool> ultimate(Store& store, EntityPtr t, Ref<Attack> ult) {
    auto found = ult_search(store, t, *ult);
    if (!found) co_return false;
    const std::size_t ps = priestess_sid(t);
    queue_sound(store, ult->sound);
    bool left = face_left(t, pos_of(*found->enemy));
    Task<> in = tk::play_wait(store, t, ps, "ulti_in", left);
    co_await std::move(in);
    // Searches again because the enemy seen before the "ulti_in" animation may be dead or out of
    // range by now. If none is left, the tower plays its way out and reports false, with the
    // cooldown not started.
    found = ult_search(store, t, *ult);
    if (!found) {
        Task<> out = tk::play_wait(store, t, ps, "ulti_out", left);
        co_await std::move(out);
        co_return false;
    }
    EntityPtr target = found->enemy;
    left = face_left(t, pos_of(*target));
    tk::play(store, t, ps, "ulti_loop", true, left);
    const double start = now(store);
    if (EntityPtr aura = tk::make_at(store, tk::text_field(ult->extra.get("aura")), tpos(t))) {
        queue_insert(store, aura);
        tk::persistent(t).set("ult_aura", static_cast<double>(aura->id));
    }
    new_beam(store, t, *ult, target);
    while (!time_reached(now(store) - start, ult->duration.value_or(0))) {
        // A blocked tower stops channelling early, but still clears up, starts its cooldown and
        // reports the ultimate as used.
        if (t->tower->blocked) break;
        // Looked up by id, so an enemy that has left the store counts as lost even though the
        // local pointer still holds it.
        if (ult_target_lost(find_entity(store, target->id), *ult)) {
            found = ult_search(store, t, *ult);
            if (!found) break;
            drop_persistent(store, t, "ult_bullet");
            target = found->enemy;
            left = face_left(t, pos_of(*target));
            // Restarts the loop animation because the new target may be on the other side.
            tk::play(store, t, ps, "ulti_loop", true, left);
            new_beam(store, t, *ult, target);
        }
        co_await next_tick();
    }
    drop_persistent(store, t, "ult_bullet");
    drop_persistent(store, t, "ult_aura");
    Task<> out = tk::play_wait(store, t, ps, "ulti_out", left);
    co_await std::move(out);
    // The cooldown counts from the end of "ulti_out", not from the start of the channel.
    ult->ts = now(store);
    emit_signal(store, "tower-ultimate-used", t->id);
    co_return true;
}

}  // namespace

Task<> tower_light_priestess_update(EntityPtr t, Store& store, Ref<MainScript> script) {
    (void)script;
    const double range = t->attacks->range;
    Ref<Attack> basic = t->attacks->list.at(0);
    Ref<Attack> ult = timed(t, 4);
    SkillLoop loop = start_skill_loop(store, t, *basic, ult, false);
    // Backdates the last shot by a full cooldown so the first one is due at once: at time 100 with
    // a cooldown of 1.5, it is set to 98.5.
    basic->ts = now(store) - basic->cooldown.value_or(0);
    const std::size_t ps = priestess_sid(t);
    EntityPtr passive;
    if (const Value& name = t->extra.get("passive_aura"); name.is_string()) {
        passive = tk::make_at(store, name.as_string(), tpos(t));
        if (passive) {
            queue_insert(store, passive);
            tk::keep_id(*t, "passive_aura_instance", passive);
        }
    }
    double last_action = now(store);
    PowerWatch watch;
    for (;;) {
        skill_loop_first_wave(store, loop);
        // Rewritten on each pass so that changes to the tower's range, such as a boost, reach the
        // passive aura.
        if (passive && passive->aura) passive->aura->radius = t->attacks->range;
        // While blocked, the tower neither takes in purchases nor attacks, and looks again after
        // two ticks.
        if (t->tower->blocked) {
            co_await next_tick();
            co_await next_tick();
            continue;
        }
        answer_purchases(t, watch, [&](std::string_view key, double level, Table& power) {
            // The cast to int keeps decimals out of the template name: level 2.0 gives "2" and so
            // "aura_light_priestess_skill_a_lvl2".
            const std::string l = std::to_string(static_cast<int>(level));
            // Any key other than skill_a and skill_b falls through to slot 3.
            const std::size_t slot = key == "skill_a" ? 1 : key == "skill_b" ? 2 : 3;
            Ref<Attack> a = timed(t, slot);
            if (!a) return;
            enable_skill_attack(store, *a, level, power);
            if (key == "skill_a") {
                a->extra.set("threshold", power_value(power, "threshold", level, 1));
                a->extra.set("aura", "aura_light_priestess_skill_a_lvl" + l);
            } else if (key == "skill_b") {
                a->extra.set("aura", "aura_light_priestess_skill_b_lvl" + l);
            } else {
                a->extra.set("detection_range", power_value(power, "detection_range", level));
                a->mod = Name("mod_light_priestess_skill_c_lvl" + l);
            }
        });
        // Set when a ready action finds no target, which skips the later ones for this pass. They
        // get their turn on the next passes, while the failed action waits out its retry delay.
        bool stop = false;
        // Basic shot.
        if (attack_ready(store, *basic)) {
            auto found = find_foremost_enemy(store, store.entities, tpos(t), 0, range, 0.0, basic->vis_flags,
                                             basic->vis_bans);
            if (!found) {
                retry_attack(store, *basic, fts(k_retry));
                stop = true;
            } else {
                // The aim is fixed before the wait for the shot, so the bullet starts towards the
                // point seen here even if the enemy moves on; it also carries the enemy's id.
                const Vec2 aim = found->pos;
                t->attacks->extra.set("_last_target_pos", Value(Table::make_record({{"x", aim.x}, {"y", aim.y}})));
                tk::play(store, t, ps, "attack", false, face_left(t, aim));
                Task<> w = tk::wait_for(store, basic->shoot_time.value_or(0));
                co_await std::move(w);
                queue_sound(store, basic->sound);
                const Vec2 start = tpos(t) + (basic->bullet_start_offset.empty() ? Vec2{0, 0}
                                                                                   : basic->bullet_start_offset[0]);
                if (EntityPtr b = tk::make_at(store, basic->bullet ? basic->bullet->view() : "", start);
                    b && b->bullet) {
                    b->bullet->damage_factor = t->tower->damage_factor;
                    b->bullet->from = start;
                    b->bullet->to = aim;
                    b->bullet->source_id = t->id;
                    b->bullet->target_id = found->enemy->id;
                    queue_insert(store, b);
                }
                // The rest of the attack animation is not waited for, so a ready skill may start
                // in this same pass.
                basic->ts = now(store);
                last_action = now(store);
            }
        }
        // Skill a: a blessing on a wounded soldier.
        if (Ref<Attack> a = timed(t, 1); !stop && a && !a->disabled && attack_ready(store, *a)) {
            EntityPtr soldier = blessing_target(store, t, *a);
            if (!soldier) {
                retry_attack(store, *a, fts(k_retry));
                stop = true;
            } else {
                Task<> c = cast_wait(store, t, "skill_a", pos_of(*soldier), a->hit_time.value_or(0), a->sound);
                co_await std::move(c);
                if (EntityPtr d = tk::make_at(store, tk::text_field(a->extra.get("decal")), pos_of(*soldier))) {
                    // The decal only carries the aura's name; its own routine spawns the aura at
                    // its hit time.
                    d->extra.set("aura", a->extra.get("aura"));
                    if (soldier->pos) d->pos = soldier->pos;
                    queue_insert(store, d);
                }
                Task<> e = end_of_cast(store, t);
                co_await std::move(e);
                a->ts = now(store);
                last_action = now(store);
            }
        }
        // Skill b: the bell's slow and silence.
        if (Ref<Attack> a = timed(t, 2); !stop && a && !a->disabled && attack_ready(store, *a)) {
            const auto enemies = find_enemies_in_range(store, store.entities, tpos(t), 0, a->max_range.value_or(0),
                                                       a->vis_flags, a->vis_bans);
            // The test for an empty list is needed besides the minimum count: a min_count of 0
            // would otherwise let front() run on an empty list. Two enemies against a minimum of 3
            // lead to a retry.
            if (enemies.empty() || static_cast<double>(enemies.size()) < a->min_count.value_or(1)) {
                retry_attack(store, *a, fts(k_retry));
                stop = true;
            } else {
                Task<> c = cast_wait(store, t, "skill_b", pos_of(*enemies.front()), a->hit_time.value_or(0), a->sound);
                co_await std::move(c);
                if (EntityPtr aura = tk::make_at(store, tk::text_field(a->extra.get("aura")), tpos(t))) {
                    queue_insert(store, aura);
                    tk::keep_id(*t, "sb_aura", aura);
                }
                if (EntityPtr d = tk::make_at(store, tk::text_field(a->extra.get("decal")), tpos(t))) {
                    queue_insert(store, d);
                    tk::keep_id(*t, "sb_decal", d);
                }
                if (EntityPtr bell = tk::make_at(store, tk::text_field(a->extra.get("decal_bell")),
                                                 tpos(t) + tk::vec_field(a->extra.get("bell_offset")))) {
                    queue_insert(store, bell);
                    tk::keep_id(*t, "sb_bell", bell);
                }
                Task<> e = end_of_cast(store, t);
                co_await std::move(e);
                a->ts = now(store);
                last_action = now(store);
            }
        }
        // Skill c: a damage boost on the tower nearest to the threat.
        if (Ref<Attack> a = timed(t, 3); !stop && a && !a->disabled && attack_ready(store, *a)) {
            EntityPtr other = boost_target(store, t, *a);
            if (!other) {
                retry_attack(store, *a, fts(k_retry));
                stop = true;
            } else {
                Task<> c = cast_wait(store, t, "skill_c", pos_of(*other), a->hit_time.value_or(0), a->sound);
                co_await std::move(c);
                // If the modifier cannot be made, neither it nor the decal is spawned, yet the
                // cast is finished and the cooldown starts.
                if (EntityPtr m = tk::make_at(store, a->mod ? a->mod->view() : "", pos_of(*other)); m && m->modifier) {
                    m->modifier->source_id = t->id;
                    m->modifier->target_id = other->id;
                    queue_insert(store, m);
                    if (EntityPtr d = tk::make_at(store, tk::text_field(a->extra.get("decal")), pos_of(*t))) {
                        // Hands the modifier's duration to the decal, which is spawned at this
                        // tower and not at the boosted one.
                        d->extra.set("duration", m->modifier->duration.value_or(0));
                        queue_insert(store, d);
                        tk::keep_id(*t, "sc_decal", d);
                    }
                }
                Task<> e = end_of_cast(store, t);
                co_await std::move(e);
                a->ts = now(store);
                last_action = now(store);
            }
        }
        // The ultimate's beam.
        if (!stop && loop.ultimate && !loop.ultimate->disabled && attack_ready(store, *loop.ultimate)) {
            Task<bool> u = ultimate(store, t, loop.ultimate);
            // On success ultimate() has already set its own cooldown, so only a failed try needs
            // the retry delay.
            if (!co_await std::move(u)) retry_attack(store, *loop.ultimate, fts(k_retry));
            else last_action = now(store);
        }
        // The idle loop returns only after a quiet spell of long_idle_cooldown, and the name check
        // keeps it from being restarted on each tick.
        if (time_passed(now(store) - last_action, t->tower->long_idle_cooldown))
            if (tk::has_sprite(t, ps) && sprite_at(t, ps).name != Name("idle")) tk::play(store, t, ps, "idle", true);
        co_await next_tick();
    }
}

bool tower_light_priestess_remove(const EntityPtr& t, Store& store, MainScript&) {
    // The tower may be removed while ultimate() is still channelling, before that routine reaches
    // its own two drops.
    drop_persistent(store, t, "ult_bullet");
    drop_persistent(store, t, "ult_aura");
    // These keys must match the ones given to keep_id in the update routine; an entity kept under
    // a new key has to be added here to be cleared.
    for (const char* key : {"passive_aura_instance", "sb_aura", "sb_decal", "sb_bell", "sc_decal"})
        tk::drop_held(store, *t, key);
    return true;
}

// The blessing's decal rides on the soldier and leaves the aura where it stands at the hit.
Task<> decal_light_priestess_skill_a_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Task<> w = tk::wait_for(store, self->extra.get("hit_time").number_or(0));
    co_await std::move(w);
    // The position is read after the wait, so the hit effect and the aura appear where the decal
    // is at that moment.
    if (EntityPtr hit = tk::make_at(store, tk::text_field(self->extra.get("hit_decal")), pos_of(*self)))
        queue_insert(store, hit);
    if (EntityPtr aura = tk::make_at(store, tk::text_field(self->extra.get("aura")), pos_of(*self)))
        queue_insert(store, aura);
    Task<> a = y_animation_wait(store, self, 1);
    co_await std::move(a);
    queue_remove(store, self);
}

// The beam burns its target every cycle while it holds it.
Task<> bullet_light_priestess_ult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const double cycle = self->extra.get("cycle_time").number_or(0.25);
    // Backdated by one cycle so that the first tick with a living target already deals damage.
    double last = now(store) - cycle;
    // Has no exit of its own: the beam stays until the tower drops it through "ult_bullet". While
    // its target is dead or missing, it keeps its last end point and deals nothing.
    for (;;) {
        EntityPtr target = find_entity(store, b.target_id);
        if (target && !is_dead(*target)) {
            b.to = pos_of(*target);
            if (time_reached(now(store) - last, cycle)) {
                last = now(store);
                // A missing maximum falls back to the minimum, which makes the damage fixed.
                const double lo = b.damage_min.number_or(0), hi = b.damage_max.number_or(lo);
                // Rounded up after the factor: a roll of 15.5 with a factor of 1.2 gives 18.6 and
                // deals 19.
                const double v = std::ceil(b.damage_factor * frandom(store, lo, hi));
                tk::deal(store, b.source_id.value_or(self->id), target->id, v, b.damage_type);
            }
        }
        co_await next_tick();
    }
}

}  // namespace zq::game
