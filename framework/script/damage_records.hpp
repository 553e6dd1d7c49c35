#pragma once
// Building damage records from a projectile or an attack. The records come
// from the template "damage", are not queued (the caller does that with
// queue_damage) and draw their value from the stage's generator.

#include "framework/sim/store.hpp"

namespace zq {

/// A record for a projectile's hit: bounds from `damage_min` and
/// `damage_max` (per-level lists, or numbers raised per level by
/// `damage_min_inc`, `damage_max_inc` and `damage_inc`), a value drawn in
/// [min, max) rounded up, times `damage_factor` rounded up, at least 1; the
/// armour reductions, experience, pop and tracking fields copied. The
/// increases the bullet record does not type are read from its free fields.
/// None when the template "damage" is missing.
EntityPtr create_bullet_damage(Store& store, const Bullet& bullet, EntityId target_id, EntityId source_id);

/// The bounds a projectile's hit is drawn between, before its damage factor.
struct DamageBounds {
    double min = 0;
    double max = 0;
};

/// The bounds of create_bullet_damage: a per-level list gives its entry at
/// the bullet's `level` (clamped; the first below level 1), numbers are
/// raised per level. Info panels show these, so they agree with the hits.
DamageBounds bullet_damage_bounds(const Bullet& bullet);

/// A record for an attack's hit: bounds raised per level as for projectiles
/// (no per-level lists), a value drawn in [min, max) rounded up, with no
/// factor and no minimum; `damage_type` copied when the attack has one.
/// None when the template "damage" is missing.
EntityPtr create_attack_damage(Store& store, const Attack& attack, EntityId target_id, EntityId source_id);

}  // namespace zq
