#pragma once
// Vizoz, the rifleman: melee when reached, rifle shots at range; a mortar
// salvo along the path, mines thrown onto the path in quiet moments, a
// giant-slayer shot, and a volley of power shots. Talents: armour-piercing
// shots, an explosion every few shots. He leaves a delayed explosion where he
// dies, and his shots eject casings that bounce on the ground.
//
// Free fields read: skill records `bullet` (skill C, ultimate),
// `bullet_skill_c`, `aura_decal`, `damage_cap`, `reduce_armor`,
// `shot_count`, `aura`; attack records `casings_to_spawn`,
// `casing_spawn_time`, `casings_while_playing`, `mortar_gap`,
// `bullet_count`, `min_targets`, `min_hp`, `animations`, `throw_time`,
// `max_mines`, `min_dist_between_mines`, `range_offset`,
// `max_trigger_range`, `sound_time`, `sound_taunt`; the hero's
// `death_dmg_controller`, `casing_controller`, `max_mines_near`; the
// projectiles', mine's, controllers' and casing's fields named in the
// template file.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_vizoz`, his bullets (`bullet_vizoz`, `bullet_vizoz_skill_c`,
/// `bullet_vizoz_ultimate`, `bullet_vizoz_skills_parabola`), the mine
/// `aura_vizoz_skill_b_trigger`, the controllers
/// `controller_vizoz_death_explosion` and `controller_vizoz_spawn_casing`,
/// and the casing `fx_vizoz_bullet_casing`.
void register_vizoz_behaviours(EntityDb& db);

/// Vizoz's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn vizoz_level_up_fn();

}  // namespace zq::game
