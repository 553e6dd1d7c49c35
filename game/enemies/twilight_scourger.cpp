/*
 * Runs an enemy that lashes the other enemies around it, the modifier those lashes leave, a spirit
 * that flies into a tower, and the modifier that holds that tower. The enemy casts only when
 * unblocked and with enough targets near; each lash wounds without killing and may add the
 * modifier, which scales speed and damage until it is removed. The spirit reserves a tower with a
 * flag on the tower entity, flies there, queues its own modifier and dies; that modifier clears
 * the flag and blocks the tower for its duration.
 */
#include "game/enemies/twilight_scourger.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// How long a cast is put off when too few targets are near.
constexpr double k_lash_retry = 10.0 / 30;

// The range is a parameter because the two callers differ: the decision to cast uses
// max_cast_range, the blow itself max_range. Entries of the exclusion list that are not strings
// are ignored.
std::vector<EntityPtr> lash_targets(const Store& store, const Entity& self, const Attack& a, double range) {
    const Table* excluded = a.extra.get("excluded_templates").if_table();
    return find_enemies_in_range(store, store.entities, where(self), 0, range, a.vis_flags, a.vis_bans,
                                 [&](const EntityPtr& e, Vec2) {
                                     if (!excluded) return true;
                                     for (const Value& v : excluded->array()) {
                                         if (v.if_string() && Name(*v.if_string()) == e->template_name) return false;
                                     }
                                     return true;
                                 });
}

// Serves both as the test in the main loop and as the reason to break off a walk; a single blocker
// is enough to hold the cast back.
bool lash_ready(const Store& store, const Entity& self, const Attack& a) {
    return cooldown_passed(store, a) && can_do_magic(self) && self.enemy->blockers.empty();
}

// Targets are searched anew at each blow, so units that came into range during the cast are struck
// and those that left are not.
void lash(Store& store, const EntityPtr& self, const Attack& a) {
    for (const EntityPtr& t : lash_targets(store, *self, a, a.max_range.value_or(0))) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = a.damage_type.value_or(DAMAGE_PHYSICAL);
        d->damage->value = std::ceil(frandom(store, a.damage_min.value_or(0), a.damage_max.value_or(0)));
        d->damage->source_id = self->id;
        d->damage->target_id = t->id;
        // Never a killing blow.
        const double hp_left = t->health->hp.value_or(t->health->hp_max) - 1;
        // With 8 hit points left and a predicted 13, 7 is queued. A target on its last hit point
        // gets 0, though the modifier below is still applied to it.
        d->damage->value = std::max(0.0, std::min(predict_damage(*t, *d->damage), hp_left));
        queue_damage(store, d);
        if (a.mod) {
            if (EntityPtr m = make_at(store, a.mod->view(), where(*t)); m && m->modifier) {
                m->modifier->source_id = self->id;
                m->modifier->target_id = t->id;
                queue_insert(store, m);
            }
        }
    }
}

// A value that holds no name places nothing, so the effects are optional in the record.
void place(Store& store, const Value& name, Vec2 at) {
    const std::optional<Name> n = name_of(name);
    if (!n) return;
    if (EntityPtr e = make_at(store, n->view(), at)) {
        // Starts the sprite's animation at the moment of placing.
        if (Sprite* s = find_sprite(*e, 1)) s->ts = store.tick_ts;
        queue_insert(store, e);
    }
}

// The cast: `loops` lash animations, each with its events; false when a
// death or stun cut it (the cooldown is left as it was).
Task<bool> y_lashes(Store& store, EntityPtr self, Ref<Attack> a) {
    const int loops = static_cast<int>(a->loops.value_or(1));
    const Table* events = a->extra.get("event_times").if_table();
    const double sound_time = num(a->extra.get("sound_time"));
    for (int loop = 0; loop < loops; ++loop) {
        animation_start(self, a->animation, std::nullopt, store.tick_ts, false, 1, true);
        const double start = store.tick_ts;
        bool sounded = false;
        std::size_t i = 0;
        for (const Value& v : events ? events->array() : std::vector<Value>{}) {
            ++i;
            const double at = v.number_or(0);
            // The sound plays at most once in a loop, and only if some event comes later than it.
            if (!sounded && at > sound_time) {
                Task<bool> to_sound = y_enemy_wait(store, self, start + sound_time - store.tick_ts);
                if (co_await std::move(to_sound)) co_return false;
                queue_sound(store, a->sound);
                sounded = true;
            }
            Task<bool> to_event = y_enemy_wait(store, self, start + at - store.tick_ts);
            if (co_await std::move(to_event)) co_return false;
            if (i == 1) place(store, a->extra.get("cast_fx"), where(*self));
            if (i == 2) place(store, a->extra.get("cast_decal"), where(*self));
            if (i >= 2) lash(store, self, *a);
        }
        Task<bool> ending = y_enemy_animation_wait(store, self);
        if (co_await std::move(ending)) co_return false;
    }
    // Reached only when all loops ran to their end; the cut paths above return without touching
    // the cooldown.
    a->ts = store.tick_ts;
    co_return true;
}

// Has to run before y_enemy_death, as it changes the fields that death is to use. An instant kill
// or a death that forbids spawns drops the spawns and switches the animation; a unit barred from
// magic loses only the spawns. Otherwise the spirit's sound is queued, unless the unit was eaten:
// it keeps its spawns here but makes no sound.
void before_scourger_death(Store& store, const EntityPtr& self) {
    const std::uint32_t types = self->health->last_damage_types;
    if (types & (DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS)) {
        self->death_spawns.reset();
        self->unit->death_animation = Name("insta_death");
        self->unit->can_explode = false;
    } else if (!can_do_magic(*self)) {
        self->death_spawns.reset();
    } else if (!(types & DAMAGE_EAT) && self->sound_events) {
        queue_sounds(store, self->sound_events->extra.get("death_spirit"), self->sound_events->extra.get("death_spirit_args"));
    }
}

Task<> enemy_twilight_scourger_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> a = first_timed_attack(*self);
    // Back-dates the cooldown: starting at 0 with a cooldown of 10 and a first one of 3, ts is -7,
    // so the first cast is due at 3.
    if (a) a->ts = store.tick_ts - a->cooldown.value_or(0) + num(a->extra.get("first_cooldown"));
    EnemyBreakFn ready = [a](Store& s, const EntityPtr& e) { return a && lash_ready(s, *e, *a); };
    for (;;) {
        if (is_dead(*self)) {
            before_scourger_death(store, self);
            Task<> death = y_enemy_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (is_stunned(*self)) {
            Task<> stun = y_enemy_stun(store, self);
            co_await std::move(stun);
            continue;
        }
        if (a && lash_ready(store, *self, *a)) {
            const auto around = lash_targets(store, *self, *a, num(a->extra.get("max_cast_range")));
            // Without a min_count the cast goes ahead even with nobody around.
            if (static_cast<double>(around.size()) < a->min_count.value_or(0)) {
                // Falls through to the walk below, so the enemy keeps moving while the cast is put
                // off.
                delay_attack(store, *a, k_lash_retry);
            } else {
                Task<bool> casting = y_lashes(store, self, a);
                // The result is not needed: after a finished or a cut cast alike, the next pass
                // tests death and stun first.
                co_await std::move(casting);
                continue;
            }
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, ready, {}, {});
        // False starts the next pass at once, with no tick in between, so that whatever broke the
        // step is handled immediately.
        if (co_await std::move(step)) co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Lash modifier

EntityPtr mod_target(const Store& store, const Entity& mod) {
    // Null when there is no modifier part, no target id, or no entity with that id any more.
    return mod.modifier && mod.modifier->target_id ? find_entity(store, *mod.modifier->target_id) : nullptr;
}

// Returns false for a target that is gone or dead, before anything on it is changed. The factors
// multiply, so they combine with other changes in any order, and a missing one counts as 1.
bool lash_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr t = mod_target(store, *self);
    if (!t || !t->health || is_dead(*t)) return false;
    self->modifier->ts = store.tick_ts;
    if (t->motion) t->motion->max_speed *= num(free_field(*self, "speed_factor"), 1);
    if (t->unit) t->unit->damage_factor *= num(free_field(*self, "damage_factor"), 1);
    if (Sprite* s = find_sprite(*self, 1)) {
        s->ts = store.tick_ts;
        // Moves the sprite to the spot on the target meant for modifiers.
        if (t->unit) s->offset = s->offset + t->unit->mod_offset;
    }
    return true;
}

bool lash_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (const EntityPtr t = mod_target(store, *self)) {
        if (t->motion) t->motion->max_speed /= num(free_field(*self, "speed_factor"), 1);
        if (t->unit) t->unit->damage_factor /= num(free_field(*self, "damage_factor"), 1);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Spirit and possession

bool free_tower(const Entity& t) {
    return t.tower && !t.tower_holder && !t.tower->blocked && t.tower->can_be_mod &&
           !free_field(t, "_is_banshee_target").truthy();
}

// Rises, then looks for a tower at intervals as it walks its path. Once it has one it flies there
// and looks no further; if it gets too near the defend point first, it fades and stops looking.
// The two outcomes exclude each other.
Task<> banshee_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Its one tween is the fade on its way into a tower: its corpse cannot
    // take the generic fade on top of it.
    if (self->unit) self->unit->fade_time_after_death.reset();
    Task<> rising = y_animation_play(store, self, Name("spawn_in"), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(rising);
    Attack& attack = *self->mod_attack;
    attack.ts = store.tick_ts;
    EntityPtr particles;
    if (const std::optional<Name> ps = name_of(free_field(*self, "particles_name"))) {
        particles = make_at(store, ps->view(), where(*self));
        // Ties the particles to the spirit, so they follow it.
        if (particles && particles->particle_system) particles->particle_system->track_id = self->id;
        if (particles) queue_insert(store, particles);
    }
    EntityPtr tower;
    bool fading = false;
    for (;;) {
        if (!fading && !tower && time_passed(store.tick_ts - attack.ts, attack.cooldown.value_or(0))) {
            attack.ts = store.tick_ts;
            for (const auto& [id, e] : store.entities) {
                // Takes the first free tower in range in the store's order, which need not be the
                // nearest.
                if (!free_tower(*e) || !e->pos || !is_inside_ellipse(where(*e), where(*self), attack.max_range.value_or(0)))
                    continue;
                tower = e;
                tower->extra.set("_is_banshee_target", Value(true));
                self->motion->max_speed = attack.extra.get("max_speed").number_or(self->motion->max_speed);
                // Sends it off its path, straight to the tower, at the attack's own speed if it
                // has one.
                self->motion->forced_waypoint = where(*tower);
                break;
            }
        }
        if (!fading && !tower && store.services.path_db) {
            const NavPath& np = *self->nav_path;
            const std::optional<int> left = store.services.path_db->nodes_to_defend_point(
                {static_cast<int>(np.pi), static_cast<int>(np.spi), static_cast<int>(np.ni)});
            // With a threshold of 20 and 19 nodes left, the fade starts. Nothing resets the flag,
            // so it runs once.
            if (left && *left < num(free_field(*self, "fade_nodes_to_defend_point"))) {
                fading = true;
                if (self->tween) {
                    self->tween->disabled = false;
                    self->tween->ts = store.tick_ts;
                }
            }
        }
        // The particles take the body's alpha on each tick, so both fade together.
        if (fading && particles && particles->particle_system) {
            if (const Sprite* body = find_sprite(*self, 1)) {
                for (double& alpha : particles->particle_system->alphas) alpha = body->alpha;
            }
        }
        Task<bool> walking = y_enemy_walk_step(store, self);
        const bool moved = co_await std::move(walking);
        // With a tower chosen, a step that did not move means it has arrived.
        if (!moved && tower) {
            // The tower may have been replaced by another entity during the flight. The successor
            // is known by the same holder id at the same place. If there is none, the old id is
            // kept, and the modifier, finding no target, removes itself.
            if (!find_entity(store, tower->id)) {
                const auto holder = tower->tower->holder_id;
                for (const auto& [id, e] : store.entities) {
                    if (e->tower && !e->tower_holder && e->tower->holder_id == holder && e->pos &&
                        distance(where(*e), where(*tower)) < 1e-6) {
                        tower = e;
                        break;
                    }
                }
            }
            if (attack.mod) {
                if (EntityPtr m = make_at(store, attack.mod->view(), where(*tower)); m && m->modifier) {
                    m->modifier->source_id = self->id;
                    m->modifier->target_id = tower->id;
                    queue_insert(store, m);
                }
            }
            // The spirit is used up by the possession: it goes through the ordinary death before
            // it is removed.
            self->health->hp = 0;
            Task<> death = y_enemy_death(store, self);
            co_await std::move(death);
            queue_remove(store, self);
            co_return;
        }
        co_await next_tick();
    }
}

// Every block it takes is given back by id at the end, so the same tower is counted up once and
// down once.
Task<> possession_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EntityPtr tower = mod_target(store, *self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    // The reservation ends and the block begins with no wait in between.
    tower->extra.set("_is_banshee_target", Value());
    // The duration counts from here, so the opening animation is part of it.
    self->modifier->ts = store.tick_ts;
    tower_block_inc(tower);
    // Drawn or not, the tower is held for the whole duration.
    const bool drawn = find_sprite(*self, 1) != nullptr;
    if (drawn) {
        Task<> in = y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(in);
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
    }
    double out_length = 0;
    if (const Sprite* s = find_sprite(*self, 1); s && s->prefix && store.services.animations) {
        out_length = store.services.animations->duration(std::string(s->prefix->view()) + "_out").value_or(0);
    }
    // Leaves room for the closing animation, so the whole ends on time: a duration of 6 with a
    // closing of 0.5 holds until 5.5. With no known length the hold lasts the full duration.
    const double hold = self->modifier->duration.value_or(0) - out_length;
    while (!time_reached(store.tick_ts - self->modifier->ts, hold)) co_await next_tick();
    if (drawn) {
        Task<> out = y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(out);
    }
    // Looked up again, because the tower may have gone during the waits; then there is no block to
    // give back.
    if ((tower = mod_target(store, *self))) tower_block_dec(tower);
    queue_remove(store, self);
}

}  // namespace

// The table is keyed by record name, so these strings must match the records that use them.
void register_twilight_scourger_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_twilight_scourger"].update = &enemy_twilight_scourger_update;
    s["mod_twilight_scourger_lash"].insert = &lash_insert;
    s["mod_twilight_scourger_lash"].remove = &lash_remove;
    s["enemy_twilight_scourger_banshee"].update = &banshee_update;
    s["mod_twilight_scourger_banshee"].update = &possession_update;
}

}  // namespace zq::game
