#pragma once
// Raduz, the antlered guardian: a blow and a thrown projectile on the hero
// frame; the walk attack that strikes ground enemies around him once per
// loop while he runs to a rally point (skill A); the antler slam whose
// cooldown is drawn anew after each use (skill B); the stampede, three
// runners along the lanes of the road where most enemies come (skill C,
// hero_raduz_units.cpp); the ultimate's sky strike that leaves a summoned
// unit on the road; talent 1 against stronger foes, talent 2's heal.

#include "framework/entity/entity_db.hpp"
#include "game/heroes/hero_frame.hpp"

namespace zq::game {

/// Registers `hero_raduz` and his stampede's runner.
void register_raduz_behaviours(EntityDb& db);

/// Raduz's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn raduz_level_up_fn();

/// Registers `hero_raduz_stampede_unit`; hero_raduz_units.cpp.
void register_raduz_unit_behaviours(EntityDb& db);

}  // namespace zq::game
