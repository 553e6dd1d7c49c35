#pragma once
// The damage formula and the armour changes. The health system resolves
// every hit with predict_damage, and behaviours call the same function
// before a hit lands, so a prediction made with no other record applied in
// between equals what the health system will take.

#include "framework/entity/entity.hpp"

namespace zq {

/// Current hit points: `hp`, or `hp_max` before the health system set it.
double current_hp(const Health& health);

/// Whole hit points the record would take from the target now. Ignores what
/// makes the health system skip a record (dead, immune, ignore_damage, the
/// on_damage hook) and says nothing useful for armour-reducing records.
/// The record's `explosive_factor` is read from its free fields.
double predict_damage(const Entity& target, const Damage& record);
/// The same for a target entity with `health` and a record entity with `damage`.
double predict_damage(const EntityPtr& target, const EntityPtr& record);

/// Adds to `raw_armor` (first taken from `armor`), then sets `armor` to it clamped to 0..1.
void armor_inc(Health& health, double amount);
/// armor_inc of the negated amount.
void armor_dec(Health& health, double amount);
/// The same on `raw_magic_armor` and `magic_armor`.
void magic_armor_inc(Health& health, double amount);
void magic_armor_dec(Health& health, double amount);

}  // namespace zq
