#pragma once
// Enemy attacks: the choice of a ranged attack and its single or looped
// shooting, the choice of a melee attack and its hits on the blocker or on
// every soldier in an area, the looped melee attack, the melee step that
// tries looped attacks first, and the combined pass that walks the enemy
// until it meets a soldier and then fights it.
//
// Readiness here is "at least the cooldown" (now - ts >= cooldown), unlike
// the walking tests of enemy_walk.hpp, which need it strictly elapsed.
//
// Attack fields the component catalogue does not type are free fields of the
// attack record: `animations` (start, loop, end), `idle_attack_anim`,
// `sound_hit_args`, `sound_loop`, `sound_loop_args`, `sound_end`,
// `hit_fx_once`, `hit_fx_flip`, `hit_fx_area_target`.

#include "framework/core/routine.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Tries the ranged attacks in `ranged.order`; each ready one takes its
/// clock now and rolls its chance. The first that passes is performed and
/// its result returned; true when none was ready or passed its roll.
Task<bool> y_enemy_range_attacks(Store& store, EntityPtr enemy, EntityPtr target);

/// One shot: the animation facing the target, the bullet at `shoot_time`
/// (none for a target the attack can no longer see), the end of the
/// animation, then `idle_attack_anim`. False when death or a stun (unless
/// `ignore_stun`) broke it off.
Task<bool> y_enemy_do_ranged_attack(Store& store, EntityPtr enemy, EntityPtr target, Ref<Attack> attack);

/// A looped shooting of `loops` loops at `shoot_times`; a stun or a target
/// banning F_RANGED goes to the end animation, death ends it at once. True
/// when a bullet was fired.
Task<bool> y_enemy_do_loopable_ranged_attack(Store& store, EntityPtr enemy, EntityPtr target, Ref<Attack> attack);

/// Tries the melee attacks in `melee.order` and plays the first that is
/// ready and passes its roll: hits at `hit_times` on the blocker ("melee")
/// or on the soldiers around the hit point ("area"). False when death, a
/// stun or the enemy's own loud dodge broke it off; true otherwise.
Task<bool> y_enemy_melee_attacks(Store& store, EntityPtr enemy, EntityPtr target);

/// A looped melee attack of `loops` loops; a stun goes to the end
/// animation, death (or a dead target, when the attack says so) ends it.
/// True when a hit moment was reached.
Task<bool> y_enemy_do_loopable_melee_attack(Store& store, EntityPtr enemy, EntityPtr target, Ref<Attack> attack);

/// Looped attacks (`loopable`) first, then the others through
/// y_enemy_melee_attacks; `melee.order` is the same afterwards, even when
/// the routine is dropped meanwhile.
Task<bool> y_enemy_melee_block_and_attacks(Store& store, EntityPtr enemy, EntityPtr target);

/// One pass: walk until a soldier stops the enemy, then fight the blocker in
/// melee (preferred) or shoot the ranged target while nobody blocks. False
/// when the walk or a fight was cut short; true after a completed pass. A
/// missing `ranged_break` takes `melee_break`.
Task<bool> y_enemy_mixed_walk_melee_ranged(Store& store, EntityPtr enemy, bool ignore_soldiers,
                                           EnemyBreakFn walk_break = {}, EnemyBreakFn melee_break = {},
                                           EnemyBreakFn ranged_break = {});

}  // namespace zq
