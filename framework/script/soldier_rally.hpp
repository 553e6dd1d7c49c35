#pragma once
// The steps a soldier runs around its fights: walking to a new rally point,
// walking back to it, idling with an occasional turn, regenerating, the
// chance to come back to life, the death sequence, and the fades of
// reinforcements. Heroes share idling and regeneration.
//
// The rally walk pushes a row of the unit's ban stack and pops its own row
// when it ends, so bans that other effects push or pop meanwhile survive it.
//
// Fields the catalogue does not type live in free fields: `revive_count`
// (revive) and `death_finished_ts` (health).

#include "framework/core/clock.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Walks to a pending new rally point, untargetable and immune to
/// `nav_rally.immune_to` meanwhile. True when death or a stun cut the walk;
/// false when done, cut by a newer order, or nothing was pending.
Task<bool> y_soldier_new_rally(Store& store, EntityPtr self);

/// soldier_go_back_step off its rally point: sets out or walks one step.
bool soldier_go_back_walk(Store& store, const EntityPtr& self);

/// One step back toward the rally point: true while walking, false once
/// there (also on the arriving step, which keeps the animation). Forced
/// inline, as nearly every call finds the unit standing there and GCC
/// leaves it out of line in the larger routines.
[[gnu::always_inline]] inline bool soldier_go_back_step(Store& store, const EntityPtr& self) {
    const Pos& rally = *self->nav_rally->pos;
    const Pos& at = *self->pos;
    if (at.x == rally.x && at.y == rally.y) [[likely]] {
        self->motion->arrived = true;
        return false;
    }
    return soldier_go_back_walk(store, self);
}

/// soldier_idle once `idle_flip.cooldown` of idling is counted: may turn or
/// change the idle, and starts the next count.
void soldier_idle_fidget(Store& store, const EntityPtr& self);

/// Plays the idle animation (restarting it when `force_ts`) and, after
/// `idle_flip.cooldown` of continuous idling, may turn or change the idle.
/// Inline, as every idle soldier calls it every tick and nearly every call
/// only counts.
[[gnu::always_inline]] inline void soldier_idle(Store& store, const EntityPtr& self, bool force_ts = false) {
    IdleFlip& f = *self->idle_flip;
    // animation_start on every sprite, in place: GCC moves it out of line
    // in the larger routines.
    const std::optional<Name> name = f.last_animation;
    for (const Ref<Sprite>& s : self->render->sprites)
        animation_detail::start_sprite(*s, name, std::nullopt, store.tick_ts, f.loop, force_ts);
    if (self->unit->is_stunned) return;
    // A gap of more than two ticks means the idling was interrupted.
    if (time_passed(store.tick_ts - f.ts, 2 * store.tick_length)) f.ts_counter = 0;
    f.ts = store.tick_ts;
    f.ts_counter += store.tick_length;
    if (f.ts_counter > f.cooldown) [[unlikely]] soldier_idle_fidget(store, self);
}

/// soldier_regen once a step is due: heals and starts the next count.
void soldier_regen_step(Store& store, const EntityPtr& self);

/// Heals `regen.health` every `regen.cooldown` once the unit has been
/// unhurt for `last_hit_standoff_time`. Inline, as nearly every call only
/// counts.
inline void soldier_regen(Store& store, const EntityPtr& self) {
    if (!self->regen) return;
    Regen& r = *self->regen;
    if (!time_passed(store.tick_ts - r.last_hit_ts, r.last_hit_standoff_time)) return;
    r.ts_counter += store.tick_length;
    if (r.ts_counter > r.cooldown) [[unlikely]] soldier_regen_step(store, self);
}

/// Called while dead: true when the unit came back to life.
Task<bool> y_soldier_revive(Store& store, EntityPtr self);

/// Plays the death chosen by the last damage types.
Task<> y_soldier_death(Store& store, EntityPtr self);

/// Waits 10 frames, then disables the reinforcement's fade-in tween.
Task<> y_reinforcement_fade_in(Store& store, EntityPtr self);

/// Walks 50 units sideways while the tween plays backward to fade out.
Task<> y_reinforcement_fade_out(Store& store, EntityPtr self);

}  // namespace zq
