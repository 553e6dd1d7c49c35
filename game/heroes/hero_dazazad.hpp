#pragma once
// Dazazad, the flying lich: a ranged shot on the hero frame, a breath that
// leaves a poison aura (skill B), a stunning strike around him (skill C), an
// ultimate breath that lays a row of gas along a road whose poisoned dead
// rise as husks for the player, and a reflecting orb shield (skill A,
// dazazad_shield.cpp) raised from his damage hook.

#include "framework/entity/entity_db.hpp"
#include "game/heroes/hero_frame.hpp"

namespace zq::game {

/// Registers `hero_dazazad`, the gas controller, the poison that marks its
/// victims, the husk raiser and the shield's records.
void register_dazazad_behaviours(EntityDb& db);

/// Dazazad's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn dazazad_level_up_fn();

/// The shield's records (`mod_dazazad_skill_a`, `bullet_dazazad_skill_a`,
/// `controller_dazazad_skill_a_blood`); dazazad_shield.cpp.
void register_dazazad_shield_behaviours(EntityDb& db);

/// Dazazad's damage hook: the first hit after skill A's cooldown raises the
/// shield, and every hit while it stands goes to the shield.
bool dazazad_on_damage(const EntityPtr& self, Store& store, const EntityPtr& damage);

}  // namespace zq::game
