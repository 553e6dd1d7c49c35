#pragma once
// Bought powers and upgrades applied to units while a stage runs. Every
// upgrade hook first asks `store.services.upgrades` for the upgrade's record
// and does nothing when the player does not own it (or there is no tree).
// None of them yields; the hooks that look at the field keep their own pace
// with the upgrade's `check_cooldown`, so a behaviour may call them each tick.
//
// Per-unit bookkeeping lives in the entity's free fields: `_upgrade_data`
// (upgrade name -> {ts, other_hero}), `_merciless_factor` and
// `_corageous_hp_bonus` (the part of `unit.damage_factor` / `health.hp_max`
// the alliance upgrades added, so the changes others make meanwhile stay),
// `_keen_accuracy_deck` (a tower's trigger deck). Power increments the
// component catalogue does not type are read from the records' free fields:
// `power_name`, `hp_inc`, `armor_power_name`, `armor_inc` (health),
// `power_name`, `cooldown_inc` (attacks), `power_name`, `chance_inc`
// (revive, dodge, pickpocket); a tower's team is `tower.team` and its
// rally flag `tower.show_rally`, both free fields.

#include <string_view>
#include <vector>

#include "framework/sim/store.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {

/// Applies one level of the power `power_name` to the soldier: health and
/// armour increments, the power's ranged, melee and timed attacks (level,
/// enabled, increments; the melee order and forced cooldown follow), revive,
/// dodge, counter-attack and pickpocket increments, then the `on_power_upgrade`
/// hook of the soldier's `power` record when that record is this power.
void soldier_power_upgrade(const EntityPtr& self, std::string_view power_name);

/// What the upgrade tree holds of `name` when the player owns it; none
/// without a tree or when not owned.
inline TablePtr owned_upgrade(const Store& store, std::string_view name) {
    return store.services.upgrades ? store.services.upgrades->get_upgrade(name) : nullptr;
}

/// soldier_courage_upgrade once the soldier is known alive and the upgrade owned.
void soldier_courage_heal(Store& store, Entity& self, const Table& upgrade);

/// "barrack_courage": heals a living soldier by `regen_factor` x `hp_max`
/// (rounded, within 0..hp_max) once more than `regen_cooldown` seconds
/// passed since its last courage heal (`soldier.courage_ts`). Inline: every
/// barrack soldier asks every tick, and the upgrade is nearly never owned.
inline void soldier_courage_upgrade(Store& store, const EntityPtr& self) {
    if (!self || !self->soldier || !self->health || self->health->dead) return;
    if (const TablePtr up = owned_upgrade(store, "barrack_courage")) soldier_courage_heal(store, *self, *up);
}

/// "heroes_desperate_effort": a living hero below `health_trigger` x `hp_max`
/// without a modifier of the upgrade's template gets one.
void heroes_desperate_effort_upgrade(Store& store, const EntityPtr& self);

/// "heroes_visual_learning": at each check, the modifier when the other hero
/// stands closer than `distance_to_trigger`, whether or not one is on.
void heroes_visual_learning_upgrade(Store& store, const EntityPtr& self);

/// "heroes_lone_wolves": at each check, the modifier when the other hero
/// stands farther than `distance_to_trigger` and none of it is on.
void heroes_lone_wolves_upgrade(Store& store, const EntityPtr& self);

/// "alliance_merciless": at each check, `unit.damage_factor` carries
/// `damage_factor_per_tower` for each dark-army tower on the field.
void alliance_merciless_upgrade(Store& store, const EntityPtr& self);

/// "alliance_corageous_stand": at each check, `hp_max` carries
/// `hp_factor_per_tower` of the hero's own maximum for each tower of the
/// realm; growth is added to `hp`, a drop only caps it. The maximum the
/// bonus stands on is `hp_max` less the bonus in force, so health others add
/// to `hp_max` meanwhile (level-ups) is kept and scaled too.
void alliance_corageous_upgrade(Store& store, const EntityPtr& self);

/// "towers_keen_accuracy": draws one card of the tower's deck; on a trigger
/// a bullet becomes critical (pop "pop_crit" on DR_DAMAGE, damage bounds x
/// `damage_factor`) and a damage record's value is multiplied; anything
/// else is left as it is.
void towers_keen_accuracy_upgrade(Store& store, const EntityPtr& self, const EntityPtr& damaging_obj);

/// A tower marked swapped (`tower_upgrade_persistent_data.swaped`) restarts
/// the cooldowns of `attacks`, shows its rally point when a power with
/// `show_rally` has a level, and drops the mark.
void towers_swaped(Store& store, const EntityPtr& self, const std::vector<Ref<Attack>>& attacks);

}  // namespace zq
