/*
 * Runs the behaviour of an enemy that stops to strike towers, and of the modifiers that take a
 * tower out of view and bring it back. The enemy loop checks for death or stun, then asks
 * towers_to_strike for targets; if there are some, y_strike marks them, waits out the cast and
 * puts the strike's modifier on them, and otherwise the enemy walks and fights. Hiding and showing
 * are a matched pair: hide_tower records in the modifier's extra fields what it switched off, and
 * show_tower reads those fields back from the same entity. Towers are looked up again after waits
 * because they can leave the world meanwhile.
 */
#include "game/enemies/hammercrow.hpp"

#include <algorithm>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::target_of;

// Used by towers_to_strike to put the strike off when the enemy is blocked, too near the end of
// its path or without a target, so the search is not repeated on each tick.
constexpr double k_strike_retry = fts(10);

// ---------------------------------------------------------------------------
// Hiding a tower

bool skip_index(const Value& skip, const Entity& tower, std::size_t index) {
    // The list can mix plain indexes, which hold for any tower, with sub-lists keyed by tower
    // type. With {1, archer = {3}}, a tower of type archer skips sprites 1 and 3, while other
    // types skip only sprite 1. Indexes count from 1.
    const Table* t = skip.if_table();
    if (!t) return false;
    const Value wanted(static_cast<double>(index));
    for (const Value& v : t->array())
        if (v == wanted) return true;
    if (tower.tower && tower.tower->type) {
        if (const Table* by_type = t->get(tower.tower->type->view()).if_table()) {
            for (const Value& v : by_type->array())
                if (v == wanted) return true;
        }
    }
    return false;
}

// Each sprite of the tower not listed, shown or hidden one count at a time.
void tower_sprites(const EntityPtr& self, const EntityPtr& tower, bool hide) {
    if (!tower->render) return;
    // Hiding and showing must read the same list: a sprite hidden but skipped when shown would
    // keep its extra hide count.
    const Value& skip = free_field(*self, "skip_sprite_index");
    for (std::size_t i = 1; i <= tower->render->sprites.size(); ++i) {
        if (skip_index(skip, *tower, i)) continue;
        if (hide)
            sprites_hide(tower, i, i, true);
        else
            sprites_show(tower, i, i, true);
    }
}

// Entries that do not convert to a name are dropped, and a missing list gives an empty result, so
// nothing is skipped.
std::vector<Name> skipped_modifiers(const EntityPtr& self) {
    std::vector<Name> out;
    if (const Table* t = free_field(*self, "skip_modifiers").if_table()) {
        for (const Value& v : t->array())
            if (const std::optional<Name> n = name_of(v)) out.push_back(*n);
    }
    return out;
}

// Applies to the modifiers attached to the tower at the time of the call, so the set seen when
// showing can differ from the set seen when hiding.
void tower_modifiers(Store& store, const EntityPtr& self, const EntityPtr& tower, bool hide) {
    if (free_field(*self, "skip_all_modifiers").truthy()) return;
    const std::vector<Name> skip = skipped_modifiers(self);
    for (const EntityPtr& m : get_modifiers(store, tower)) {
        if (std::find(skip.begin(), skip.end(), m->template_name) != skip.end()) continue;
        if (hide)
            sprites_hide(m, std::nullopt, std::nullopt, true);
        else
            sprites_show(m, std::nullopt, std::nullopt, true);
    }
}

// Gives null when the field holds no number or the entity is gone, so callers must test the
// result.
EntityPtr companion_of(const Store& store, const Entity& tower) {
    const Value& id = free_field(tower, "rapacious_hunter_tamer");
    if (!id.is_number()) return {};
    return find_entity(store, static_cast<EntityId>(id.as_number()));
}

void hide_tower(Store& store, const EntityPtr& self, const EntityPtr& tower) {
    tower_sprites(self, tower, true);
    TablePtr companion_hidden = Table::make();
    if (EntityPtr companion = companion_of(store, *tower); companion && companion->render) {
        for (std::size_t i = 1; i <= companion->render->sprites.size(); ++i) {
            Sprite& s = *companion->render->sprites[i - 1];
            // Only sprites switched off here are recorded, so one that was already hidden stays
            // hidden after show_tower. With three sprites and the second already hidden, the list
            // becomes {1, 3}.
            if (s.hidden) continue;
            s.hidden = true;
            companion_hidden->push(Value(static_cast<double>(i)));
        }
    }
    // Stored even when empty, which replaces any list left from an earlier hide.
    self->extra.set("rapacious_hunter_tamer", Value(companion_hidden));
    TablePtr particles = Table::make();
    for (const auto& [id, e] : store.entities) {
        // Systems that had already stopped emitting are left out of the list, otherwise show_tower
        // would start them.
        if (!e->particle_system || e->particle_system->track_id != tower->id || !e->particle_system->emit) continue;
        e->particle_system->emit = false;
        particles->push(Value(static_cast<double>(id)));
    }
    self->extra.set("hidden_particles", Value(particles));
    // Has to come before tower_modifiers, which reads skip_modifiers from the same fields. The
    // extended list stays on the entity, so show_tower skips the same names.
    if (!free_field(*self, "skip_all_modifiers").truthy() && !free_field(*self, "skip_hide_modifier_self").truthy()) {
        // The block's own kind stays visible on the tower it hides.
        TablePtr skip = Table::make();
        // The deep copy keeps the added name out of the table the field held before.
        if (const Table* t = free_field(*self, "skip_modifiers").if_table()) *skip = *t->deep_copy();
        skip->push(Value(self->template_name.view()));
        self->extra.set("skip_modifiers", Value(skip));
    }
    tower_modifiers(store, self, tower, true);
    if (!free_field(*self, "skip_all_auras").truthy()) hide_auras(store, tower, true);
    // The block count raised here is lowered again by mod_hide_tower_remove, which tests the same
    // flag.
    if (free_field(*self, "handle_stun").truthy()) tower_block_inc(tower);
}

// Undoes hide_tower on a tower still in the world; `unblock` lowers the
// block count as well.
void show_tower(Store& store, const EntityPtr& self, const EntityPtr& tower, bool unblock) {
    tower_sprites(self, tower, false);
    if (EntityPtr companion = companion_of(store, *tower); companion && companion->render) {
        if (const Table* hidden = free_field(*self, "rapacious_hunter_tamer").if_table()) {
            for (const Value& v : hidden->array()) {
                // An entry that is not a number becomes 0 and fails the range test, as does an
                // index beyond the companion's present sprite count.
                const auto i = static_cast<std::size_t>(v.number_or(0));
                if (i >= 1 && i <= companion->render->sprites.size()) companion->render->sprites[i - 1]->hidden = false;
            }
        }
    }
    if (const Table* particles = free_field(*self, "hidden_particles").if_table()) {
        for (const Value& v : particles->array()) {
            // Particle systems are kept by id and looked up again, so those removed in the
            // meantime are passed over.
            EntityPtr p = find_entity(store, static_cast<EntityId>(v.number_or(0)));
            if (p && p->particle_system) p->particle_system->emit = true;
        }
    }
    tower_modifiers(store, self, tower, false);
    if (!free_field(*self, "skip_all_auras").truthy()) show_auras(store, tower, true);
    if (unblock) tower_block_dec(tower);
}

// Without a target it returns false before anything has been hidden or recorded.
bool mod_hide_tower_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr tower = target_of(store, self);
    if (!tower) return false;
    hide_tower(store, self, tower);
    return true;
}

// If the tower is already gone there is nothing to restore, and removal still reports success.
bool mod_hide_tower_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (EntityPtr tower = target_of(store, self))
        show_tower(store, self, tower, free_field(*self, "handle_stun").truthy());
    return true;
}

Task<> mod_hammercrow_tower_block_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Modifier& m = *self->modifier;
    EntityPtr tower = target_of(store, self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    m.ts = store.tick_ts;
    modkit::follow(self, tower);
    // Restarting the tween and its first property from the current tick makes them run from the
    // moment the block begins.
    if (self->tween && !self->tween->disabled) {
        self->tween->ts = store.tick_ts;
        if (!self->tween->props.empty()) self->tween->props.front()->ts = store.tick_ts;
    }
    const bool drawn = modkit::has_render(*self);
    if (drawn) {
        co_await y_animation_play(store, self, Name("start"), std::nullopt, store.tick_ts, 1);
        animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true);
    }
    // Counting starts after the start animation, which therefore adds to the total. With a
    // duration of 8, the tower comes back about 8.7 after the loop begins; a missing duration
    // counts as 0.
    const double held_from = store.tick_ts;
    while (!time_passed(store.tick_ts - held_from, m.duration.value_or(0))) co_await next_tick();
    if (drawn) animation_start(self, Name("end"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    co_await y_wait(store, 0.7);
    // A tower sold meanwhile is not restored.
    if (EntityPtr still = target_of(store, self)) show_tower(store, self, still, true);
    // The tower is already visible here; the modifier stays only until its end animation has
    // played out.
    if (drawn) co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Hammercrow

std::vector<EntityPtr> towers_to_strike(Store& store, const EntityPtr& self, Attack& strike) {
    // Also called as the stop test while walking and fighting, so it must be cheap when the strike
    // is not due. These two conditions return without moving the attack's timing, whereas the
    // later failures delay it.
    if (!cooldown_reached(store, strike) || !can_do_magic(*self)) return {};
    const std::optional<int> left = nodes_left(store, *self);
    // An enemy near the end of its path does not strike: with nodes_limit 10, 9 nodes left delays
    // the attack and 10 allows it. If the node count is unknown, this test is passed over.
    if (!self->enemy->blockers.empty() || (left && *left < strike.extra.get("nodes_limit").number_or(0))) {
        delay_attack(store, strike, k_strike_retry);
        return {};
    }
    const std::optional<Name> mark = name_of(strike.extra.get("mark_mod"));
    // A tower that already carries the mark is rejected, which keeps several enemies from choosing
    // the same one.
    TowerAttackFilter usable = [&store, mark](const EntityPtr& t, Vec2, const Attack&) {
        return t->tower && t->tower->can_be_mod && !(mark && has_modifiers(store, t, mark).found);
    };
    std::vector<EntityPtr> towers = find_towers_in_range(store, store.entities, where(*self), strike, usable);
    if (towers.empty()) delay_attack(store, strike, k_strike_retry);
    return towers;
}

// Accepts an empty name and then does nothing, so optional modifiers can be passed straight in.
// The target and source ids are set before the entity is queued for insertion.
EntityPtr modifier_on(Store& store, std::optional<Name> name, const EntityPtr& self, const EntityPtr& target) {
    if (!name) return {};
    EntityPtr m = make_at(store, name->view(), where(*target));
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = self->id;
    queue_insert(store, m);
    return m;
}

// A strike that a broken wait ends leaves its marks to end by themselves.
Task<bool> y_strike(Store& store, EntityPtr self, Ref<Attack> strike, std::vector<EntityPtr> towers) {
    const double max_targets = strike->extra.get("max_targets").number_or(0);
    // Zero or a missing max_targets means no limit. With 5 towers and a limit of 2, the list is
    // shuffled and the first two are kept, giving a random choice.
    if (max_targets > 0 && static_cast<double>(towers.size()) > max_targets) {
        shuffle_table(store, towers);
        towers.resize(static_cast<std::size_t>(max_targets));
    }
    const std::optional<Name> mark = name_of(strike->extra.get("mark_mod"));
    // Marks go on before the cast wait, so that other searches pass over these towers while the
    // strike is still winding up.
    for (const EntityPtr& t : towers) modifier_on(store, mark, self, t);
    animation_start(self, strike->animation, std::nullopt, store.tick_ts, false, std::nullopt, true);
    const bool broken = co_await y_enemy_wait(store, self, strike->cast_time.value_or(0));
    // Leaving before strike->ts is set means a broken cast does not restart the cooldown.
    if (broken) co_return false;
    queue_sound(store, strike->sound);
    strike->ts = store.tick_ts;
    for (const EntityPtr& t : towers) {
        // Towers may have vanished during the cast, so each is checked by id before it gets the
        // modifier.
        if (find_entity(store, t->id)) modifier_on(store, strike->mod, self, t);
    }
    if (strike->hit_fx) {
        Vec2 off = strike->hit_fx_offset.value_or(Vec2{});
        // Mirrors the effect with the enemy: an offset of (12, 5) becomes (-12, 5) when it is
        // flipped.
        if (flipped(*self)) off.x = -off.x;
        if (EntityPtr fx = make_at(store, strike->hit_fx->view(), where(*self) + off)) {
            if (fx->render)
                for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    const bool cut = co_await y_enemy_animation_wait(store, self);
    co_return !cut;
}

// The shared step with the looped melee attacks in each exchange.
Task<bool> y_walk_block_melee_ranged(Store& store, EntityPtr self, EnemyBreakFn stop) {
    Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false, stop);
    const EnemyWalkResult walked = co_await std::move(walking);
    // False tells the caller to go back to its death and stun checks at once; true means the step
    // ended normally and a tick may pass.
    if (!walked.stopped) co_return false;
    if (EntityPtr blocker = walked.blocker) {
        const bool ready = co_await y_wait_for_blocker(store, self, blocker);
        if (!ready) co_return false;
        // The stop test is repeated between exchanges, so a strike that comes due can interrupt a
        // long melee.
        while (can_melee_blocker(store, *self, blocker) && !stop(store, self)) {
            const bool ok = co_await y_enemy_melee_block_and_attacks(store, self, blocker);
            if (!ok) co_return false;
            co_await next_tick();
        }
    } else if (EntityPtr target = walked.ranged_target) {
        // Ranged fire ends as soon as a blocker arrives, and the next pass of the main loop can
        // then take up the melee.
        while (can_range_soldier(store, *self, target) && self->enemy->blockers.empty() && !stop(store, self)) {
            const bool ok = co_await y_enemy_range_attacks(store, self, target);
            if (!ok) co_return false;
            co_await next_tick();
        }
    }
    co_return true;
}

Task<> enemy_hammercrow_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> strike = first_timed_attack(*self);
    if (!strike) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // Backdates the last use by first_cooldown, so the first strike comes that much sooner than a
    // full cooldown.
    strike->ts = store.tick_ts - strike->extra.get("first_cooldown").number_or(0);
    // The walk step only learns that some tower can be struck; the list is discarded and searched
    // for afresh at the top of the loop.
    EnemyBreakFn ready = [strike](Store& s, const EntityPtr& e) { return !towers_to_strike(s, e, *strike).empty(); };
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        std::vector<EntityPtr> towers = towers_to_strike(store, self, *strike);
        if (!towers.empty()) {
            Task<bool> striking = y_strike(store, self, strike, std::move(towers));
            const bool done = co_await std::move(striking);
            // After an interrupted strike, death and stun are checked before the enemy walks on.
            if (!done) continue;
        }
        Task<bool> step = y_walk_block_melee_ranged(store, self, ready);
        const bool completed = co_await std::move(step);
        if (completed) co_await next_tick();
    }
}

}  // namespace

// mod_hide_tower hides and restores through its insert and remove hooks, while the tower block has
// only an update, which queues its own removal.
void register_hammercrow_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_hammercrow"].update = &enemy_hammercrow_update;
    s["mod_hide_tower"].insert = &mod_hide_tower_insert;
    s["mod_hide_tower"].remove = &mod_hide_tower_remove;
    s["mod_hammercrow_tower_block"].update = &mod_hammercrow_tower_block_update;
}

}  // namespace zq::game
