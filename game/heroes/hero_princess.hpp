#pragma once
// The princess: a melee hero whose defence is the dodge. Engaged by an
// enemy she dodges most blows and answers each with a counter attack; her
// skill A is a melee blow, skill B a volley of thrown objects, skill C a
// punch whose blast waves run up the road, and her ultimate locks an enemy
// whose health lies in a window and hurls it up to explode
// (princess_skills.cpp). She runs to far rally points.

#include "framework/entity/entity_db.hpp"
#include "game/heroes/hero_frame.hpp"

namespace zq::game {

/// Registers `hero_princess` and the entities of her skills.
void register_princess_behaviours(EntityDb& db);

/// The princess's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn princess_level_up_fn();

/// The records of her skills' entities (`decal_princess_skill_b_shadow`,
/// `bullet_princess_skill_b_miss`, `controller_princess_skill_c`,
/// `mod_princess_ulti_lock`); princess_skills.cpp.
void register_princess_skill_behaviours(EntityDb& db);

/// Whether the blast waves of `controller` (a template) from node `ni` of
/// path `pi` up the road would reach at least `min_targets` distinct enemies.
bool princess_waves_reach(const Store& store, const Entity& controller, int pi, int ni, double min_targets);

}  // namespace zq::game
