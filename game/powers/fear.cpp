/*
 * Turns an enemy around and sends it back along its path for as long as a modifier lives.
 * Insertion swaps the target's update routine for a backward walk, slows it and frees it from its
 * blockers; removal puts the routine, direction and bans back. What removal needs is kept in a map
 * shared by the two hooks, keyed by the modifier. The walking routine reports its end through a
 * flag on the target, which the modifier's own routine polls each tick along with its time and
 * path limits.
 */
#include "game/powers/fear.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq::game {

namespace {

// What a fear keeps while it lives: hooks and ban rows are no data values,
// so they stay here, by modifier, until its removal.
struct FearState {
    // Null when the target had no `main_script`; removal then has no routine to put back.
    UpdateHook saved_update = nullptr;
    std::optional<BanHandle> bans;
    // Set only if the slow was really applied, so that removal does not undo one that was refused.
    bool slowed = false;
};

// Held only while the map is touched, never while another hook is called.
std::mutex g_fear_mutex;
// The key is a bare address and keeps nothing alive; `fear_remove` erases the entry.
std::map<const Entity*, FearState> g_fears;

// Gives null without a target id or once the target is gone, so callers check each result.
EntityPtr fear_target(Store& store, const EntityPtr& self) {
    return self->modifier && self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : EntityPtr();
}

// Lets the entity's routine start afresh from its current update.
void restart_routine(Entity& e) {
    // The old coroutine would go on with the previous routine, so changing `update` alone is not
    // enough.
    e.main_script->co.reset();
    e.main_script->runs = 1;
}

Task<> enemy_with_fear_update(EntityPtr self, Store& store, Ref<MainScript>);

// Both refusals come before the first change to the target, so returning false leaves nothing to
// undo.
bool fear_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const EntityPtr target = fear_target(store, self);
    if (!target) return false;
    Modifier& m = *self->modifier;
    // Checked both ways: what the target bans against the modifier's flags, and what the modifier
    // bans against the target's flags. One shared bit is enough to refuse.
    if (target->vis && ((target->vis->bans & m.vis_flags) != 0 || (target->vis->flags & m.vis_bans) != 0)) {
        behaviour_log(store).paranoid("mod %s cannot be applied to entity %s:%s because of vis flags/bans",
                                      self->template_name, target->id, target->template_name);
        return false;
    }
    FearState state;
    const BehaviourRecord& slow = store.services.db->scripts().get("mod_slow");
    // Runs the slow modifier's insert hook on this same entity. If it is refused, the fear still
    // goes ahead.
    state.slowed = self->slow && slow.insert && slow.insert(self, store, script);
    if (target->nav_path) target->nav_path->dir = -1;
    // An earlier fear may have left the flag set, which would end this one at its first check.
    target->extra.set(FEAR_END_FLAG, Value());
    if (target->main_script) {
        // Must be read before the next line overwrites it.
        state.saved_update = target->main_script->update;
        target->main_script->update = &enemy_with_fear_update;
        restart_routine(*target);
    }
    if (target->enemy) {
        for (auto it = target->enemy->blockers.rbegin(); it != target->enemy->blockers.rend(); ++it) {
            if (const EntityPtr blocker = find_entity(store, *it)) unblock_target(store, *blocker);
        }
        // Also drops the ids of blockers that no longer exist, which the loop skipped.
        target->enemy->blockers.clear();
    }
    // Bans blocking for the length of the fear; the handle lets removal take back exactly this
    // ban.
    if (target->vis) state.bans = push_bans(store, *target->vis, F_BLOCK);
    const std::lock_guard<std::mutex> lock(g_fear_mutex);
    g_fears[self.get()] = std::move(state);
    return true;
}

Task<> fear_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    m.ts = store.tick_ts;
    EntityPtr target = fear_target(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    const std::optional<double> last_node = m.last_node;
    for (;;) {
        target = fear_target(store, self);
        // A missing duration reads as -1, which switches the time limit off and leaves the other
        // conditions to end the fear.
        const double duration = m.duration.value_or(-1);
        // With a `last_node` of 10 the fear ends as soon as the target's node index reads 11.
        // Restoring the target is left to `fear_remove`.
        if (!target || is_dead(*target) || target->extra.get(FEAR_END_FLAG).truthy() ||
            (duration >= 0 && time_passed(store.tick_ts - m.ts, duration)) ||
            (last_node && target->nav_path && target->nav_path->ni > *last_node)) {
            queue_remove(store, self);
            co_return;
        }
        // Repeated each tick so that the sprites follow an offset that changes; a sprite can opt
        // out with `exclude_mod_offset`.
        if (self->render && m.use_mod_offset && target->unit) {
            for (const Ref<Sprite>& s : self->render->sprites) {
                if (!s->extra.get("exclude_mod_offset").truthy()) s->offset = target->unit->mod_offset;
            }
        }
        co_await next_tick();
    }
}

bool fear_remove(const EntityPtr& self, Store& store, MainScript& script) {
    // Without an entry in the map these defaults stay: no slow, no routine and no bans to undo.
    FearState state;
    {
        const std::lock_guard<std::mutex> lock(g_fear_mutex);
        const auto it = g_fears.find(self.get());
        if (it != g_fears.end()) {
            state = std::move(it->second);
            g_fears.erase(it);
        }
    }
    // Comes before the target check, so the slow's own remove hook runs even when the target is
    // gone.
    if (state.slowed) {
        const BehaviourRecord& slow = store.services.db->scripts().get("mod_slow");
        if (slow.remove) (void)slow.remove(self, store, script);
    }
    const EntityPtr target = fear_target(store, self);
    if (!target) return true;
    // Forward is set outright; the direction before the fear is not kept.
    if (target->nav_path) target->nav_path->dir = 1;
    if (target->main_script && state.saved_update) {
        target->main_script->update = state.saved_update;
        // A dead target gets its hook back but no restart, which would set its routine going again
        // after death.
        if (!is_dead(*target)) restart_routine(*target);
    }
    if (target->vis && state.bans) pop_bans(store, *target->vis, *state.bans);
    return true;
}

// Keeps only the water and land bits, so other differences between cells do not count. Without a
// grid every place gives 0 and terrain never ends the walk.
std::uint32_t terrain_class(const Store& store, const Entity& e) {
    const TerrainGrid* grid = store.services.grid;
    if (!grid) return 0;
    return grid->cell_type(pos_of(e).x, pos_of(e).y).value & (TERRAIN_WATER | TERRAIN_LAND);
}

// Walks back toward the entrance, one step every second tick, until a stun,
// death or a change between land and water.
Task<> enemy_with_fear_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        if (is_dead(*self)) co_return;
        if (is_stunned(*self)) {
            // A stun present at the start is waited out, then death is checked again before
            // walking.
            Task<> stun = y_enemy_stun(store, self);
            co_await std::move(stun);
            continue;
        }
        // The class under the enemy as this walk begins; stepping from land to water, or back,
        // ends it.
        const std::uint32_t start = terrain_class(store, *self);
        for (;;) {
            if (is_stunned(*self) || is_dead(*self)) break;
            Task<bool> step = y_enemy_walk_step(store, self);
            (void)co_await std::move(step);
            if (terrain_class(store, *self) != start) break;
            co_await next_tick();
        }
        // Reached after a stun, death or terrain change alike. `fear_update` sees the flag and
        // queues the modifier's removal, which swaps this routine out; until then the loop goes
        // round again.
        self->extra.set(FEAR_END_FLAG, true);
        co_await next_tick();
    }
}

}  // namespace

// The walk also gets a script name of its own, though `fear_insert` installs it directly by its
// function.
void register_fear(EntityDb& db) {
    db.scripts().add({
        {"mod_fear", {.insert = &fear_insert, .update = &fear_update, .remove = &fear_remove}},
        {"enemy_with_fear", {.update = &enemy_with_fear_update}},
    });
}

}  // namespace zq::game
