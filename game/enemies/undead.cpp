/*
 * Gives several undead enemies their behaviour: a skeleton that may rise before it walks, a
 * necromancer that summons skeletons and drains soldiers, a death rider that strengthens itself
 * when soldiers stand ahead, and a swamp husk that comes in with bubbles. Insert hooks run once
 * and prepare the entity; update hooks are coroutines that wait between ticks and keep their state
 * in locals, in the attack records' `ts` clocks and in free fields. The skeleton's two hooks
 * depend on each other, since its update lifts the protection its insert puts on. The
 * necromancer's walk and its summon talk through one shared record. Registration at the end ties
 * each hook to its template name.
 */
#include "game/enemies/undead.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Both the animation to play and the mark of a skeleton that has yet to rise: insert and update
// each look for it on the front sprite.
const Name k_raise("raise");

// Asked once at insertion and again when the update starts. The front sprite must keep this name
// in between, or the update skips the rise and the bans set at insertion stay on.
bool rising(const Entity& e) {
    return e.render && !e.render->sprites.empty() && e.render->sprites.front()->name == k_raise;
}

// Looks the hook up when it runs, so `enemy_mixed` may be registered before or after the skeleton.
// Without such a hook the coroutine simply ends, and the skeleton does nothing more.
Task<> y_enemy_mixed(EntityPtr self, Store& store, Ref<MainScript> script) {
    const UpdateHook mixed = store.services.db->scripts().get("enemy_mixed").update;
    if (!mixed) co_return;
    Task<> rest = mixed(self, store, script);
    co_await std::move(rest);
}

// ---------------------------------------------------------------------------
// Skeleton

bool enemy_skeleton_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!enemy_basic_insert(self, store, script)) return false;
    // The old bans and damage flag are saved before they are overwritten, because the update puts
    // back exactly these values. A 32-bit mask fits a double without loss. A skeleton that does
    // not rise gets neither field.
    if (rising(*self)) {
        self->extra.set("_raise_vis_bans", static_cast<double>(self->vis->bans));
        self->extra.set("_raise_ignore_damage", self->health->ignore_damage);
        set_bans(*self->vis, F_ALL);
        self->health->ignore_damage = true;
        if (self->health_bar) self->health_bar->hidden = true;
    }
    return true;
}

// Plays the rise if insertion left one pending, lifts the protection, then hands the rest of the
// skeleton's life to the mixed enemy routine.
Task<> enemy_skeleton_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (rising(*self)) {
        if (self->sound_events)
            queue_sounds(store, self->sound_events->extra.get("raise"), free_field(*self, "raise_args"));
        // Faces the next point of its motion; without a motion component it falls back on its own
        // position.
        Vec2 facing = where(*self);
        if (self->motion) facing = self->motion->dest;
        const std::optional<AngleAnimation> raise = animation_name_facing_point(self, k_raise, facing);
        co_await y_animation_play(store, self, k_raise, raise ? std::optional<bool>(raise->flip) : std::nullopt,
                                  store.tick_ts, 1);
        // The bar stays hidden on a skeleton that died meanwhile, while the bans and the damage
        // flag are restored either way.
        if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
        set_bans(*self->vis, static_cast<std::uint32_t>(num(free_field(*self, "_raise_vis_bans"))));
        self->health->ignore_damage = free_field(*self, "_raise_ignore_damage").truthy();
        const std::optional<AngleAnimation> idle = animation_name_facing_point(self, Name("idle"), facing);
        // Replaces the raise animation, so `rising` no longer holds from here on.
        animation_start(self, idle ? idle->name : Name("idle"), idle ? std::optional<bool>(idle->flip) : std::nullopt,
                        store.tick_ts, true);
    }
    co_await y_enemy_mixed(self, store, script);
}

// ---------------------------------------------------------------------------
// Necromancer

struct Summon {
    Ref<Attack> rec;
    int count = 1;
    double spacing = 1;
    // Set by the walk's break check and cleared by `y_summon`; it carries the request from one to
    // the other.
    bool due = false;
};

// Tells whether the summoned group is full. With a maximum of 8, a count of 7 leaves room and 8
// does not. A record without group names, or a group that has no count yet, is never full.
bool skeleton_cap(const Store& store, const Attack& a) {
    const std::string* type = a.extra.get("count_group_type").if_string();
    const std::string* name = a.extra.get("count_group_name").if_string();
    if (!type || !name) return false;
    const auto kind = store.count_groups.find(*type);
    if (kind == store.count_groups.end()) return false;
    const auto n = kind->second.find(*name);
    return n != kind->second.end() && n->second >= a.extra.get("count_group_max").number_or(0);
}

// Places the `i`-th skeleton, counted from 1, on the necromancer's own path. Its offset entry
// reads lane, least and most nodes to add; a missing `i`-th entry falls back on the first, and no
// entry at all means lane 1 and no shift. For a necromancer at node 40, the entry {2, 4} has no
// third number, so most equals least and the skeleton stands on lane 2 at node 44.
void summon_one(Store& store, const EntityPtr& self, const Attack& a, int i) {
    const PathDb* paths = store.services.path_db;
    const Table* names = a.extra.get("entity_names").if_table();
    const Table* offsets = a.extra.get("summon_offsets").if_table();
    if (!paths || !names || !names->at(1).is_string()) return;
    const Value& offset =
        offsets && offsets->at(static_cast<std::size_t>(i)).is_table() ? offsets->at(static_cast<std::size_t>(i)) : (offsets ? offsets->at(1) : Value());
    const Table* o = offset.if_table();
    const int lane = o ? static_cast<int>(o->at(1).number_or(1)) : 1;
    const int least = o ? static_cast<int>(o->at(2).number_or(0)) : 0;
    const int most = o ? static_cast<int>(o->at(3).number_or(least)) : least;
    const int pi = static_cast<int>(self->nav_path->pi);
    // Raising the upper bound to at least `least` keeps the random range from being reversed by an
    // entry whose most is the smaller.
    const int ni = static_cast<int>(self->nav_path->ni) + static_cast<int>(store_random(store).integer(least, std::max(least, most)));
    EntityPtr skeleton = store.services.db->create_entity(names->at(1).as_string());
    if (!skeleton || !skeleton->nav_path) return;
    skeleton->nav_path->pi = pi;
    skeleton->nav_path->spi = lane;
    skeleton->nav_path->ni = ni;
    if (const std::optional<Vec2> at = paths->node_pos({pi, lane, ni}); at && skeleton->pos) {
        skeleton->pos->x = at->x;
        skeleton->pos->y = at->y;
    }
    // Summoned skeletons carry no gold, so repeated summons add none to the level.
    if (skeleton->enemy) skeleton->enemy->gold = 0;
    store.services.db->add_comps(skeleton, {"count_group"});
    // The name and type come from the same fields `skeleton_cap` reads, which is what makes these
    // skeletons count towards the cap.
    if (const std::string* n = a.extra.get("count_group_name").if_string()) skeleton->count_group->name = Name(*n);
    if (const std::string* t = a.extra.get("count_group_type").if_string()) skeleton->count_group->type = Name(*t);
    // A skeleton whose node is not valid is neither inserted nor counted.
    if (paths->is_node_valid(pi, ni)) queue_insert(store, skeleton);
}

Task<> y_summon(Store& store, EntityPtr self, std::shared_ptr<Summon> s) {
    Attack& a = *s->rec;
    // Cleared before any early return, otherwise the update loop would come straight back here
    // without ever walking. The cap and the silence are tested again because a death or stun check
    // lies between the request and this point.
    s->due = false;
    if (skeleton_cap(store, a) || !can_do_magic(*self)) co_return;
    animation_start(self, a.animation, std::nullopt, store.tick_ts, false, std::nullopt, true);
    queue_sound(store, a.sound);
    for (int i = 1; i <= s->count; ++i) {
        const bool broken = co_await y_enemy_wait(store, self, s->spacing);
        // An interruption during the first wait still yields one skeleton, which the test after
        // `summon_one` then ends; a later one stops the series at once. Both restart the cooldown,
        // so a broken summon is not retried immediately.
        if (broken && i > 1) {
            a.ts = store.tick_ts;
            co_return;
        }
        // The group may fill up during the series. Leaving the loop, not the coroutine, lets the
        // animation finish and the cooldown restart.
        if (i > 1 && skeleton_cap(store, a)) break;
        summon_one(store, self, a, i);
        if (broken) {
            a.ts = store.tick_ts;
            co_return;
        }
        co_await next_tick();
    }
    co_await y_enemy_animation_wait(store, self);
    a.ts = store.tick_ts;
}

// The drain: damage drawn once per life, a soul flying back, a share healed.
Task<> y_drain(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> drain, double damage) {
    Attack& a = *drain;
    if (!cooldown_reached(store, a)) co_return;
    // The cooldown is spent when the drain starts, so dying or being stunned before the shot costs
    // it without any damage. The caller also compares this clock to learn whether a drain took
    // place.
    a.ts = store.tick_ts;
    const bool left = target->pos->x < self->pos->x;
    animation_start(self, attack_animation(a, 1), left, store.tick_ts, false, std::nullopt, true);
    while (!time_reached(store.tick_ts - a.ts, a.shoot_time.value_or(0))) {
        co_await next_tick();
        if (is_dead(*self) || (is_stunned(*self) && !a.ignore_stun)) co_return;
    }
    const Vec2 hit = hit_point(*target);
    EntityPtr soul;
    if (a.bullet) soul = make_at(store, a.bullet->view(), hit);
    const double flight = a.duration.value_or(1);
    if (soul && soul->bullet) {
        soul->bullet->from = hit;
        soul->bullet->to = where(*self) + Vec2{-7, 35};
        soul->bullet->target_id = target->id;
        soul->bullet->source_id = self->id;
        // Speed is chosen so that the flight takes about the set duration: 120 units in 2 s gives
        // 60 per second. A duration of zero or less gives speed 0 and avoids the division.
        const double speed = flight > 0 ? distance(where(*self), hit) / flight : 0;
        soul->bullet->min_speed = speed;
        soul->bullet->max_speed = speed;
        queue_insert(store, soul);
    }
    // Damage is queued as the soul sets out, so interrupting the flight does not take it back.
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->value = damage;
    if (a.damage_type) d->damage->damage_type = *a.damage_type;
    d->damage->source_id = self->id;
    d->damage->target_id = target->id;
    queue_damage(store, d);
    if (soul) {
        if (EntityPtr trail = make_at(store, "ps_bullet_soul_trail_necromancer", hit); trail && trail->particle_system) {
            trail->particle_system->track_id = soul->id;
            queue_insert(store, trail);
        }
    }
    animation_start(self, attack_animation(a, 2), left, store.tick_ts, true);
    const bool broken = co_await y_enemy_wait(store, self, flight + fts(3));
    if (broken && soul) queue_remove(store, soul);
    // Cut short or not, the hit heals.
    Health& h = *self->health;
    // The share is taken from the drawn damage, not from what the target really lost, and capped
    // at full health: 20 damage with a lifesteal of 0.5 adds 10, but 95 of 100 only rises to 100.
    h.hp = std::clamp(h.hp.value_or(h.hp_max) + damage * a.extra.get("lifesteal").number_or(0), 0.0, h.hp_max);
    co_await y_animation_play(store, self, attack_animation(a, 3), left, store.tick_ts, 1);
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, false);
}

Task<> enemy_necromancer_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> drain = first_timed_attack(*self);
    // Drawn here once and rounded up, so a draw of 13.2 makes every drain of this necromancer deal
    // 14.
    const double damage =
        drain ? std::ceil(frandom(store, drain->damage_min.value_or(0), drain->damage_max.value_or(0))) : 0;
    // Shared ownership lets the break check and this coroutine see the same `due` flag and attack
    // record.
    auto summon = std::make_shared<Summon>();
    if (self->timed_actions && !self->timed_actions->list.empty()) summon->rec = self->timed_actions->list.front();
    if (summon->rec) {
        Attack& a = *summon->rec;
        // Putting the clock ahead of now makes the first summon wait longer than the later ones.
        a.ts = store.tick_ts + a.extra.get("first_cooldown").number_or(0);
        // At least one, since the count divides the spacing below: 3 skeletons wait fts(10) each,
        // 5 wait fts(6).
        summon->count = std::max(1, static_cast<int>(get_difficulty_field_value(store, a.extra.get("max_count"))));
        summon->spacing = fts(30.0 / summon->count);
    }
    // The summon runs to its end before the walk goes on; a break test
    // cannot wait, so the check stops the walk and the pass summons.
    EnemyBreakFn check = [summon](Store& s, const EntityPtr& e) {
        if (!summon->rec) return false;
        Attack& a = *summon->rec;
        // Being blocked restarts the cooldown, so a necromancer fresh from a fight has to walk for
        // a full cooldown before it summons.
        if (!e->enemy->blockers.empty()) {
            a.ts = s.tick_ts;
            return false;
        }
        // A silenced necromancer walks on with its clock kept: stopping the
        // walk for a summon that makes nothing would stop it every tick.
        const std::optional<int> left = nodes_left(s, *e);
        // The node limit is exclusive: with a limit of 20, 21 nodes left allow a summon and 20 do
        // not. An unknown distance counts as 0.
        if (cooldown_reached(s, a) && !skeleton_cap(s, a) && can_do_magic(*e) &&
            left.value_or(0) > a.extra.get("summon_skeleton_node_limit").number_or(0)) {
            summon->due = true;
            return true;
        }
        return false;
    };
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        // Handled before walking, on the pass after the check stopped the walk. The `continue`
        // afterwards repeats the death and stun checks, as time has passed during the summon.
        if (summon->due) {
            Task<> summoning = y_summon(store, self, summon);
            co_await std::move(summoning);
            continue;
        }
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false, check);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (!walked.stopped) continue;
        if (walked.blocker) {
            co_await y_enemy_melee_attacks(store, self, walked.blocker);
        } else if (walked.ranged_target && drain) {
            // An unchanged clock means the drain was still cooling down and nothing happened; only
            // after a real drain does the necromancer try to step past its target.
            const double drained = drain->ts;
            Task<> draining = y_drain(store, self, walked.ranged_target, drain, damage);
            co_await std::move(draining);
            // A soldier that never comes to fight it does not hold it for ever.
            if (drain->ts != drained) {
                Task<bool> walk = y_enemy_step_past(store, self, walked.ranged_target);
                if (co_await std::move(walk)) continue;
            }
        }
        // Gives up the tick when no branch above has moved on, for example with a target in reach
        // and the drain still cooling down.
        co_await next_tick();
    }
}

TablePtr enemy_necromancer_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = enemy_basic_get_info(self, store);
    if (!info) return info;
    // Cleared first, so whatever the basic info holds as damage does not show for a necromancer
    // without a timed attack. The bounds are rounded up like the drawn damage.
    info->set("damage_min", Value());
    info->set("damage_max", Value());
    info->set("damage_type", Value());
    if (self->timed_attacks && !self->timed_attacks->list.empty()) {
        const Attack& a = *self->timed_attacks->list.front();
        info->set("damage_min", std::ceil(a.damage_min.value_or(0)));
        info->set("damage_max", std::ceil(a.damage_max.value_or(0)));
        if (a.damage_type) info->set("damage_type", static_cast<double>(*a.damage_type));
    }
    return info;
}

// ---------------------------------------------------------------------------
// Death rider

bool ahead_on_path(const Store& store, const Entity& self, const EntityPtr& other) {
    // Projects the other entity onto the rider's own path and compares node numbers. For a rider
    // at node 40, a soldier nearest to node 41 is ahead, one nearest to node 40 is not.
    const PathDb* paths = store.services.path_db;
    if (!paths || !other->pos) return false;
    NearestQuery query;
    query.paths = std::vector<int>{static_cast<int>(self.nav_path->pi)};
    const std::vector<NearestNode> found = paths->nearest_nodes(other->pos->x, other->pos->y, query);
    return !found.empty() && found.front().ni > self.nav_path->ni;
}

Task<> enemy_death_rider_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> charge = first_timed_attack(*self);
    // Sets the clock back by a full cooldown, so the charge is ready from the start.
    if (charge) charge->ts = store.tick_ts - charge->cooldown.value_or(0);
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        if (charge && !charge->disabled && cooldown_passed(store, *charge)) {
            const Entity& me = *self;
            TargetFilter ahead = [&store, &me](const EntityPtr& s, Vec2) { return ahead_on_path(store, me, s); };
            const std::vector<EntityPtr> soldiers =
                find_soldiers_in_range(store, store.entities, where(*self), 0, charge->extra.get("range").number_or(0),
                                       charge->vis_flags, charge->vis_bans, ahead);
            // The clock restarts only when a soldier is found; until then the charge stays ready
            // and the search repeats on each pass.
            if (!soldiers.empty()) {
                charge->ts = store.tick_ts;
                if (const std::optional<Name> mod = charge->mod) {
                    if (EntityPtr m = make_at(store, mod->view(), where(*self)); m && m->modifier) {
                        // The rider is both source and target: the charge puts the modifier on
                        // itself, and the soldiers only trigger it.
                        m->modifier->target_id = self->id;
                        m->modifier->source_id = self->id;
                        queue_insert(store, m);
                    }
                }
                queue_sound(store, charge->sound);
            }
        }
        co_await y_enemy_walk_step(store, self);
    }
}

// ---------------------------------------------------------------------------
// Swamp husk

bool enemy_swamp_husk_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The bubbles go in even when the husk is refused.
    if (const std::optional<Name> bubbles = name_of(free_field(*self, "bubbles_t"))) {
        if (EntityPtr fx = make_at(store, bubbles->view(), where(*self))) {
            if (fx->render)
                for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    return enemy_basic_insert(self, store, script);
}

}  // namespace

void register_undead_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    // Insert and update belong together: with the insert alone, a rising skeleton would keep its
    // bans and ignore damage for good.
    s["enemy_skeleton"].insert = &enemy_skeleton_insert;
    s["enemy_skeleton"].update = &enemy_skeleton_update;
    s["enemy_necromancer"].update = &enemy_necromancer_update;
    s["enemy_necromancer"].get_info = &enemy_necromancer_get_info;
    s["enemy_death_rider"].update = &enemy_death_rider_update;
    s["enemy_swamp_husk"].insert = &enemy_swamp_husk_insert;
}

}  // namespace zq::game
