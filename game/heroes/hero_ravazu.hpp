#pragma once
// Ravazu, the battle mage: a magic blow up close and a magic bolt (`bolt_ZQ6`)
// from range on the hero frame, and a teleport to every rally point farther
// than her teleport's `min_distance`. Her melee attack is ready at once;
// talent 2 gives her blow and her bolt template a critical chance.

#include "framework/entity/entity_db.hpp"
#include "game/heroes/hero_frame.hpp"

namespace zq::game {

/// Registers `hero_ravazu`.
void register_ravazu_behaviours(EntityDb& db);

/// Ravazu's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn ravazu_level_up_fn();

}  // namespace zq::game
