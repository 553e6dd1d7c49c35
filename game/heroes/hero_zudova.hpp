#pragma once
// Zudova, the knight: a battle cry that armours the soldiers fighting near
// him, a self-buff of armour and spikes, a revive that sends his foe away,
// and an ultimate blow after stunning everything around. Talents: a dodge
// chance and a regeneration aura sized by his health when it is made.
//
// Free fields read: skill A `decal`, `min_targets`; skill C `decal`,
// `hp_ptg`; the ultimate's `sound_cast`,
// `sound_taunt`, `initial_stun_radius`, `mod_initial_stun`, `mod_hit_stun`,
// `hit_aura`, `damage_ptg_to_others` (the splash's share of the blow); talent 1 `chance`, talent 2 `aura`; the modifiers'
// `armor_inc`, `spiked_armor`, `fx`; the aura's `regen_ptg`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_zudova`, `mod_zudova_skill_a`, `mod_zudova_skill_b` and
/// `aura_zudova_talent_2_regeneration`.
void register_zudova_behaviours(EntityDb& db);

/// Zudova's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn zudova_level_up_fn();

}  // namespace zq::game
