/*
 * Runs the lives of several enemies and their helper entities as coroutines, one update per
 * entity. An enemy's loop looks at death and stun first, then walks until something stops it, then
 * fights, shoots or uses its special; an interrupted step goes back to the checks at once. Timed
 * specials keep their clock in the attack's `ts`, the start of the cooldown. The storm works as a
 * chain: the tideshifter queues it, and it lays out auras and decorations before removing itself.
 */
#include "game/enemies/twilight.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/death_spawns.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

Task<> y_mixed(EntityPtr self, Store& store, Ref<MainScript> script) {
    const UpdateHook mixed = store.services.db->scripts().get("enemy_mixed").update;
    if (!mixed) co_return;
    Task<> rest = mixed(self, store, script);
    co_await std::move(rest);
}

// Fights the blocker while `hold` allows; false when an attack was cut short.
Task<bool> y_fight(Store& store, EntityPtr self, EntityPtr blocker, EnemyBreakFn hold) {
    const bool ready = co_await y_wait_for_blocker(store, self, blocker);
    if (!ready) co_return false;
    // `hold` may be empty, and then it never ends the fight. It is asked between rounds, not in
    // the middle of an attack, and a fight it ends returns true, so the caller waits a tick before
    // its next pass.
    while (can_melee_blocker(store, *self, blocker) && !(hold && hold(store, self))) {
        const bool ok = co_await y_enemy_melee_attacks(store, self, blocker);
        if (!ok) co_return false;
        co_await next_tick();
    }
    co_return true;
}

// ---------------------------------------------------------------------------
// Dasher

bool dash_ready(const Store& store, const Entity& self, const Attack& dash) {
    // A dash needs enough path ahead: with a `nodes_limit` of 20, a dasher with 19 nodes left
    // keeps fighting. An unknown number of nodes left counts as 0, and so does a missing limit.
    return cooldown_passed(store, dash) && nodes_left(store, self).value_or(0) >= dash.extra.get("nodes_limit").number_or(0);
}

// Frees the dasher, speeds it up and walks it on, striking soldiers around it at intervals. The
// loop is left only by a break or its condition, never by a return, so the bans and speed changed
// before it are restored even after death.
Task<> y_dash(Store& store, EntityPtr self, Ref<Attack> dash) {
    Attack& d = *dash;
    // This one stamp starts the cooldown and also measures the dash's duration, so a dash cut
    // short has still spent its cooldown.
    d.ts = store.tick_ts;
    unblock_all(store, *self);
    queue_sound(store, d.sound);
    // Blockers are let go first, then F_BLOCK keeps soldiers from taking hold again during the
    // dash.
    const std::optional<BanHandle> row = push_bans(store, *self->vis, F_BLOCK);
    const double factor = d.extra.get("speed_factor").number_or(1);
    self->motion->max_speed *= factor;
    const double every = d.extra.get("damage_every").number_or(1);
    // Far in the past, so the first pass strikes at once and later ones wait `damage_every`
    // seconds.
    double last_hit = -1e300;
    while (!time_passed(store.tick_ts - d.ts, d.duration.value_or(0)) && !enemy_interrupted(*self)) {
        if (time_reached(store.tick_ts - last_hit, every)) {
            last_hit = store.tick_ts;
            const std::vector<EntityPtr> hit = find_soldiers_in_range(store, store.entities, where(*self), 0,
                                                                      d.extra.get("radius").number_or(0), d.vis_flags, d.vis_bans);
            for (const EntityPtr& s : hit) {
                EntityPtr dm = store.services.db->create_entity("damage");
                dm->damage->damage_type = d.damage_type.value_or(DAMAGE_PHYSICAL);
                // The upper bound is raised to at least the lower one: a minimum of 10 with no
                // maximum gives the range 10 to 10, not 10 to 0.
                const auto lo = static_cast<std::int64_t>(d.damage_min.value_or(0));
                dm->damage->value = static_cast<double>(
                    store_random(store).integer(lo, std::max(lo, static_cast<std::int64_t>(d.damage_max.value_or(0)))));
                dm->damage->source_id = self->id;
                dm->damage->target_id = s->id;
                queue_damage(store, dm);
                if (d.hit_fx) insert_sprite(store, d.hit_fx->view(), hit_point(*s));
            }
        }
        const bool moved = co_await y_enemy_walk_step(store, self, d.animation);
        if (!moved) break;
    }
    if (row) pop_bans(store, *self->vis, *row);
    // Divided back rather than reset to a saved value, so a speed change made during the dash
    // survives: 40 doubled to 80 and halved to 40 by a slow ends at 20.
    self->motion->max_speed /= factor;
    if (is_dead(*self)) {
        // One spawn, at the start of the death, and no body.
        self->unit->hide_during_death = true;
        self->unit->death_animation = Name("");
        if (self->death_spawns) {
            self->death_spawns->concurrent_with_death = true;
            self->death_spawns->quantity = 1;
        }
    } else {
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
    }
}

Task<> enemy_twilight_dasher_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> dash = first_timed_attack(*self);
    if (!dash) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // Back-dates the stamp so that the first dash waits `first_cooldown` instead of the full
    // cooldown: at time 100, with a cooldown of 10 and a first one of 3, `ts` is 93 and the dash
    // is ready at 103.
    dash->ts = store.tick_ts - dash->cooldown.value_or(0) + dash->extra.get("first_cooldown").number_or(0);
    EnemyBreakFn ready = [dash](Store& s, const EntityPtr& e) { return dash_ready(s, *e, *dash); };
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (!walked.stopped) continue;
        if (walked.blocker) {
            // A dash starts only from a block. If it becomes ready during the fight, `ready` ends
            // `y_fight`, and the next pass that finds a blocker dashes.
            if (dash_ready(store, *self, *dash)) {
                Task<> dashing = y_dash(store, self, dash);
                co_await std::move(dashing);
                continue;
            }
            Task<bool> fight = y_fight(store, self, walked.blocker, ready);
            if (!co_await std::move(fight)) continue;
        }
        co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Darkwing

bool enemy_twilight_darkwing_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!enemy_basic_insert(self, store, script)) return false;
    if (const std::optional<Name> dust_name = name_of(free_field(*self, "dust_t"))) {
        if (EntityPtr dust = store.services.db->create_entity(dust_name->view())) {
            dust->extra.set("owner_id", static_cast<double>(self->id));
            dust->pos = self->pos;  // it moves with the darkwing
            queue_insert(store, dust);
        }
    }
    return true;
}

Task<> enemy_twilight_darkwing_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    for (;;) {
        if (is_dead(*self)) {
            // The death is prepared before `y_enemy_death` runs: the second sprite is hidden, a
            // separate shadow entity is left on the spot, and an instant kill may swap the death
            // animation.
            if (self->render && self->render->sprites.size() >= 2) self->render->sprites[1]->hidden = true;
            if (const std::optional<Name> shadow = name_of(free_field(*self, "death_shadow_t"))) {
                if (EntityPtr e = make_at(store, shadow->view(), where(*self))) {
                    if (e->tween) e->tween->ts = store.tick_ts;
                    queue_insert(store, e);
                }
            }
            if (flag_has(self->health->last_damage_types, DAMAGE_INSTAKILL)) {
                if (const std::optional<Name> anim = name_of(free_field(*self, "death_animation_instakill")))
                    self->unit->death_animation = *anim;
            }
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (!walked.stopped) continue;
        bool cut = false;
        if (EntityPtr target = walked.ranged_target) {
            // A blocker starts no fight here; it only ends the shooting, as the loop asks for an
            // empty blocker list.
            while (can_range_soldier(store, *self, target) && self->enemy->blockers.empty()) {
                const bool ok = co_await y_enemy_range_attacks(store, self, target);
                if (!ok) {
                    cut = true;
                    break;
                }
                if (animation_finished(store, self, 1)) animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
                // A shot that outlasts its cooldown, at a soldier who never
                // comes to fight, would hold it here for ever: a step first.
                if (can_range_soldier(store, *self, target)) {
                    Task<bool> past = y_enemy_step_past(store, self, target);
                    if (co_await std::move(past)) {
                        cut = true;
                        break;
                    }
                }
                co_await next_tick();
            }
        }
        // After a cut the tick is skipped, so death and stun are examined at once.
        if (!cut) co_await next_tick();
    }
}

Task<> fx_twilight_darkwing_dust_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Value& id = free_field(*self, "owner_id");
    const std::optional<EntityId> owner_id = id.is_number() ? std::optional<EntityId>(static_cast<EntityId>(id.as_number())) : std::nullopt;
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true);
    for (;;) {
        EntityPtr owner = find_entity(store, owner_id);
        if (!owner || is_dead(*owner)) break;
        if (is_stunned(*owner)) {
            if (drawn) {
                co_await y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1);
                sprites_hide(self);
            }
            // Waits hidden while the stun lasts. If the owner dies or vanishes meanwhile, the dust
            // goes at once, because its `out` animation has already played.
            for (;;) {
                owner = find_entity(store, owner_id);
                if (!owner || is_dead(*owner) || !is_stunned(*owner)) break;
                co_await next_tick();
            }
            if (!owner || is_dead(*owner)) {
                queue_remove(store, self);
                co_return;
            }
            if (drawn) {
                sprites_show(self);
                animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true);
            }
        }
        co_await next_tick();
    }
    if (drawn) co_await y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Elite and its fury

Task<> enemy_twilight_elite_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    for (;;) {
        if (is_dead(*self)) {
            // The spawned form must be there before the body goes: spawns are queued, one tick
            // passes, and only then are the sprites hidden. The death sound and spawn list are
            // cleared so that neither is left for `y_enemy_death`.
            if (!flag_has(self->health->last_damage_types, DAMAGE_EAT | DAMAGE_NO_SPAWNS) && self->death_spawns) {
                do_death_spawns(store, self);
                co_await next_tick();
                sprites_hide(self, std::nullopt, std::nullopt, true);
                if (self->sound_events) self->sound_events->death = Value();
                self->death_spawns = {};
            }
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (!walked.stopped) continue;
        if (walked.blocker) {
            Task<bool> fight = y_fight(store, self, walked.blocker, {});
            if (!co_await std::move(fight)) continue;
        } else if (walked.ranged_target) {
            co_await y_enemy_range_attacks(store, self, walked.ranged_target);
        }
        co_await next_tick();
    }
}

// The seen tracker marks every enemy as it is inserted, so the first-seen
// test is made here, before that mark, rather than in the routine.
bool enemy_twilight_elite_fury_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!enemy_basic_insert(self, store, script)) return false;
    const std::string name(self->template_name.view());
    if (!is_seen(store, name)) {
        emit_signal(store, "wave-notification", Value("icon"), Value(name));
        mark_seen(store, name);
    }
    return true;
}

Task<> enemy_twilight_elite_fury_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // The rise is played only when the first sprite was set to `spawn`; a fury inserted with
    // another animation goes straight to its normal life.
    if (self->render && !self->render->sprites.empty() && self->render->sprites.front()->name == Name("spawn")) {
        // The whole mask is kept and written back after the animation, so the bans it came with
        // remain. Until then every ban is set and damage is ignored.
        const std::uint32_t bans = self->vis->bans;
        set_bans(*self->vis, F_ALL);
        self->health->ignore_damage = true;
        if (self->health_bar) self->health_bar->hidden = true;
        if (self->sound_events)
            queue_sounds(store, self->sound_events->extra.get("transformation"), free_field(*self, "transformation_args"));
        co_await y_animation_play(store, self, Name("spawn"), std::nullopt, store.tick_ts, 1);
        set_bans(*self->vis, bans);
        self->health->ignore_damage = false;
        if (self->health_bar) self->health_bar->hidden = false;
    }
    co_await y_mixed(self, store, script);
}

// ---------------------------------------------------------------------------
// Tideshifter and its storm

bool storm_ready(const Store& store, const Entity& self, const Attack& storm) {
    const PathDb* paths = store.services.path_db;
    // The storm is never ready while anyone blocks the tideshifter. Without a path database the
    // node test passes, and `y_conjure` then returns without casting.
    return cooldown_passed(store, storm) && can_do_magic(self) && self.enemy->blockers.empty() &&
           (!paths || paths->is_node_valid(static_cast<int>(self.nav_path->pi), static_cast<int>(self.nav_path->ni)));
}

// Returns true when no cast was begun, and false once one was, whether it was cut or ran to its
// end. The node is drawn before the cooldown is spent.
Task<bool> y_conjure(Store& store, EntityPtr self, Ref<Attack> storm) {
    Attack& a = *storm;
    const PathDb* paths = store.services.path_db;
    if (!paths) co_return true;
    const int pi = static_cast<int>(self->nav_path->pi);
    const auto lo = static_cast<std::int64_t>(a.extra.get("node_random_min").number_or(0));
    const auto hi = std::max(lo, static_cast<std::int64_t>(a.extra.get("node_random_max").number_or(0)));
    const int ni = static_cast<int>(self->nav_path->ni) + static_cast<int>(store_random(store).integer(lo, hi));
    const int end = paths->get_end_node(pi).value_or(0);
    // The storm must stay more than `nodes_limit` short of the path's end. From node 40 a draw of
    // 15 gives 55; with the end at 70 and a limit of 15 that is refused, while 54 would pass. A
    // refusal only delays the attack by 0.5, and the next try draws anew.
    if (!paths->is_node_valid(pi, ni) || ni + a.extra.get("nodes_limit").number_or(0) >= end) {
        delay_attack(store, a, 0.5);
        co_return true;
    }
    // Stamped before the cast, so a cast that is interrupted still costs the full cooldown.
    a.ts = store.tick_ts;
    const Value sound = a.sound ? Value(a.sound->view()) : Value();
    Task<bool> casting = y_enemy_cast(store, self, a.animation, sound, a.cast_time.value_or(0));
    if (!co_await std::move(casting)) co_return false;
    const double dx = a.extra.get("pos_offset_x").number_or(0);
    const double dy = a.extra.get("pos_offset_y").number_or(0);
    // The scatter reaches equally far to both sides of the node and is zero when the offsets are
    // absent. Should the node have no position, the caster's own is used.
    const Vec2 at = paths->node_pos({pi, 1, ni}).value_or(where(*self)) + Vec2{frandom(store, -dx, dx), frandom(store, -dy, dy)};
    if (const std::optional<Name> name = name_of(a.extra.get("storm"))) {
        if (EntityPtr s = make_at(store, name->view(), at); s && s->aura) {
            s->aura->source_id = self->id;
            queue_insert(store, s);
        }
    }
    co_await y_enemy_animation_wait(store, self);
    co_return false;
}

Task<> enemy_twilight_tideshifter_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> storm = first_timed_attack(*self);
    if (!storm) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    storm->ts = store.tick_ts - storm->cooldown.value_or(0) + storm->extra.get("first_cooldown").number_or(0);
    EnemyLoop loop;
    EnemyBreakFn ready = [storm](Store& s, const EntityPtr& e) { return storm_ready(s, *e, *storm); };
    // One test serves as the special's condition and as a break for walking, melee and shooting,
    // so a storm that is due comes first. As `storm_ready` needs an empty blocker list, it cannot
    // break off melee while a blocker remains.
    loop.specials.push_back({ready, [storm](Store& s, EntityPtr e) { return y_conjure(s, e, storm); }});
    loop.walk_break = ready;
    loop.melee_break = ready;
    // A silenced tideshifter does not shoot.
    loop.ranged_break = [ready](Store& s, const EntityPtr& e) { return ready(s, e) || !can_do_magic(*e); };
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

Task<> aura_twilight_tideshifter_storm_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Vec2 centre = where(*self);
    std::vector<Vec2> points{centre};
    const int count = static_cast<int>(get_difficulty_field_value(store, free_field(*self, "clouds_count")));
    double a = frandom(store, std::numbers::pi / 3, 2 * std::numbers::pi / 3);
    double d = frandom(store, num(free_field(*self, "clouds_min_radius")), num(free_field(*self, "clouds_max_radius")));
    // The centre is already the first cloud and is part of `clouds_count`, hence the start at 2: a
    // count of 5 adds four around it, and 0 or 1 leaves the centre alone.
    for (int i = 2; i <= count; ++i) {
        points.push_back(centre + Vec2{d * std::cos(a), d * std::sin(a) * RANGE_ASPECT});
        // Each cloud lies 60 to 120 degrees further round than the last. Passing a full turn
        // restarts at angle 0 on another ring: with steps of 100 degrees, clouds stand at 100, 200
        // and 300, and 400 becomes 0 with the ring step added to the radius.
        a += frandom(store, std::numbers::pi / 3, 2 * std::numbers::pi / 3);
        if (a > 2 * std::numbers::pi) {
            a = 0;
            d += frandom(store, num(free_field(*self, "clouds_ring_step_min")), num(free_field(*self, "clouds_ring_step_max")));
        }
    }
    // `auras` names the entity's own component, so the list sits with the aura record.
    const Value& listed = self->aura->extra.get("auras").is_nil() ? free_field(*self, "auras") : self->aura->extra.get("auras");
    if (const Table* auras = listed.if_table()) {
        for (const Vec2& p : points) {
            for (const Value& name : auras->array()) {
                const std::optional<Name> n = name_of(name);
                if (!n) continue;
                if (EntityPtr aura = make_at(store, n->view(), p); aura && aura->aura) {
                    // Passes on the storm's own source, the tideshifter, since the storm itself is
                    // removed once its clouds are laid out.
                    aura->aura->source_id = self->aura->source_id;
                    queue_insert(store, aura);
                }
            }
        }
    }
    // Indices are sorted, farthest first, so `points` keeps the order in which clouds appear. With
    // distances 0, 50, 50, 80 and 90 and an `outer_count` of 2, points 4 and 3 become outer. Ties
    // keep the lower index first.
    std::vector<std::size_t> by_distance(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) by_distance[i] = i;
    std::stable_sort(by_distance.begin(), by_distance.end(), [&](std::size_t x, std::size_t y) {
        return distance(points[x], centre) > distance(points[y], centre);
    });
    std::vector<bool> outer(points.size(), false);
    const auto outer_count = static_cast<std::size_t>(std::max(0.0, num(free_field(*self, "outer_count"))));
    for (std::size_t i = 0; i < std::min(outer_count, points.size()); ++i) outer[by_distance[i]] = true;
    const double delay = num(free_field(*self, "cloud_delay"));
    for (std::size_t i = 0; i < points.size(); ++i) {
        co_await y_wait(store, delay);
        const Value& decal = free_field(*self, outer[i] ? "outer_decal" : "decal");
        if (const std::optional<Name> n = name_of(decal)) insert_sprite(store, n->view(), points[i]);
    }
    queue_remove(store, self);
}

Task<> decal_twilight_tideshifter_storm_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Reads the field at every call, so a time written while the cloud is running takes effect; as
    // long as it holds no number, the cloud lives out its time.
    auto dissipated = [&]() {
        const Value& at = free_field(*self, "_dissipate_ts");
        return at.is_number() && time_reached(store.tick_ts, at.as_number());
    };
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) animation_start(self, name_of(free_field(*self, "animation_in")), std::nullopt, store.tick_ts, false, 1, true);
    while (drawn && !animation_finished(store, self, 1) && !dissipated()) co_await next_tick();
    // A cloud dissipated during its opening skips the loop entirely; one dissipated later breaks
    // the wait. Both, if drawn, still play the end animation before they are removed.
    if (!dissipated()) {
        if (drawn) animation_start(self, name_of(free_field(*self, "animation_loop")), std::nullopt, store.tick_ts, true, 1);
        co_await y_wait(store, num(free_field(*self, "loop_time")), BreakTest(dissipated));
    }
    if (drawn) co_await y_animation_play(store, self, name_of(free_field(*self, "animation_end")), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

}  // namespace

// The darkwing and the fury also get an insert; for the others only `update` is written, and the
// rest of the entry stays as the table has it.
void register_twilight_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_twilight_dasher"].update = &enemy_twilight_dasher_update;
    s["enemy_twilight_darkwing"].insert = &enemy_twilight_darkwing_insert;
    s["enemy_twilight_darkwing"].update = &enemy_twilight_darkwing_update;
    s["fx_twilight_darkwing_dust"].update = &fx_twilight_darkwing_dust_update;
    s["enemy_twilight_elite"].update = &enemy_twilight_elite_update;
    s["enemy_twilight_elite_fury"].insert = &enemy_twilight_elite_fury_insert;
    s["enemy_twilight_elite_fury"].update = &enemy_twilight_elite_fury_update;
    s["enemy_twilight_tideshifter"].update = &enemy_twilight_tideshifter_update;
    s["aura_twilight_tideshifter_storm"].update = &aura_twilight_tideshifter_storm_update;
    s["decal_twilight_tideshifter_storm"].update = &decal_twilight_tideshifter_storm_update;
}

}  // namespace zq::game
