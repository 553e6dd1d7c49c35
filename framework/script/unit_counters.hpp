#pragma once
// State that overlapping effects change and must undo exactly: stun and
// tower-block counters, armour kept as unclamped raw sums, the frozen power
// cooldowns of a silenced tower. Also the dodge roll and the attack delay.
//
// Fields the component catalogue does not type live in the record's free
// fields: `raw_spiked_armor` (health), `silence_ts` (attack),
// `last_check_ts` and `last_doge_ts` (dodge). A tower's powers are the
// tables in its `powers` record, each naming its attack by `attack_idx`
// (from 1) in `attacks.list`.

#include "framework/sim/store.hpp"

namespace zq {

/// One more stun. Nothing for a null entity, one without `unit`, or one with `ignore_stun`.
void stun_inc(const EntityPtr& e);
/// One stun less (all of them with `remove_all`); the unit is free once none
/// is left, and the count never goes below 0. Skips what stun_inc skips.
void stun_dec(const EntityPtr& e, bool remove_all = false);

// Armour changes of an entity's `health` (nothing without it): the raw sum
// starts at the current value and takes every change unclamped; the armour
// shown is that sum clamped to 0..1, so undoing a change restores it exactly.
void armor_inc(const EntityPtr& e, double value);
void armor_dec(const EntityPtr& e, double value);
void magic_armor_inc(const EntityPtr& e, double value);
void magic_armor_dec(const EntityPtr& e, double value);
void spiked_armor_inc(const EntityPtr& e, double value);
void spiked_armor_dec(const EntityPtr& e, double value);

/// One more block of a tower: `blocked` set, `ui.can_click` cleared. Nothing
/// for a null entity, one without `tower`, or a build spot.
void tower_block_inc(const EntityPtr& e);
/// One block less (all with `remove_all`); once none is left the tower is
/// free and clickable again. Skips what tower_block_inc skips.
void tower_block_dec(const EntityPtr& e, bool remove_all = false);

/// Freezes the cooldowns of the tower's power attacks while it cannot do
/// magic, and on its return moves each attack's `ts` on by the silenced
/// time. Meant to be called once per tick by the tower's behaviour. A
/// silence stamped by `tower_silence_stamp` counts from the tick it began
/// to the tick it ended, whichever of the tower and the silence ran first.
void tower_update_silenced_powers(Store& store, const EntityPtr& tower);

/// Records on `tower` (its `tower` record's free fields) that a silence
/// began (`began`) or ended now.
void tower_silence_stamp(Store& store, Entity& tower, bool began);

/// The dodge roll of an entity hit by `attack` from `source` (either may be
/// null): true when it dodges. Needs `dodge`; the unit must not be stunned,
/// must be able to do magic when the dodge requires it (enemies only), the
/// attack must be melee unless ranged dodges are allowed, the dodge off its
/// cooldown (strictly), the attack's damage type without DAMAGE_NO_DODGE,
/// then a draw in [0, 1) at most `chance`, then the `can_dodge` hook. The
/// draw is made only when the tests before it pass. A dodge records its
/// time, the attack and `active`.
bool unit_dodges(Store& store, const EntityPtr& e, bool ranged, const Ref<Attack>& attack = {},
                 const EntityPtr& source = {});

/// Sets the attack's clock so that it becomes ready `time` seconds from now
/// under a strict readiness test (elapsed > cooldown); 0 makes it ready at
/// once. An attack without its own cooldown is taken as having none.
void delay_attack(Store& store, Attack& attack, double time);

}  // namespace zq
