#pragma once
// Two projectile routines of the game:
// - `bullet_ricochet` [update]: a straight bullet at `fixed_speed` that
//   follows its target, then bounces to the nearest enemy not yet hit, with
//   per-bounce speed and damage multipliers and a chance of gold on a killing
//   hit ("got-gold"). Damage and gold may come by the source tower's
//   `skill_gold` power level; a bullet whose tower is gone keeps the damage
//   it was shot with.
// - `bullet_demon_flareon` [update]: a parabolic shot solved again every tick
//   towards its moving target; without a positive flight time it resolves
//   where it stands.
//
// Entity free fields of the ricochet: max_bounces, bounce_range,
// repeat_targets, bounce_speed_mult, bounce_damage_mult, gold_chance,
// gold_extra, sound_hit, sound, sound_bounce; of its bullet: fixed_speed,
// damage_min_config, damage_max_config, bounce_damage_mult, hit_fx_coins,
// mods.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers both records.
void register_ricochet_behaviours(EntityDb& db);

/// The gold roll of a killing ricochet hit: a whole draw in 0..100 at most
/// chance x 100; a chance of 0 (or below) never pays.
bool ricochet_gold_roll(Store& store, double chance);

Task<> bullet_ricochet_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> bullet_flareon_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
