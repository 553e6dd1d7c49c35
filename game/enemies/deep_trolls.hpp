#pragma once
// The troll pathfinder, which slides over ice and leaves a sliding body
// when it dies there, and the troll chieftain, whose drums speed up and
// strengthen the enemies around it.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_troll_pathfinder` (the on-ice insertion; a death on ice
/// hides it, spawns its sliding body at once and sends "trolls-on-ice"),
/// `mod_troll_pathfinder_slide` (the speed modifier its on-ice modifier
/// gives it on ice, as `mod_slow`; coming and going it shakes off the
/// troll's blockers and swaps its walk names for slide names and back), `decal_enemy_dead_sliding` (slides on along its path,
/// slowing to a stop), `enemy_troll_chieftain` (drums when enough enemies
/// stand around it) and `mod_troll_chieftain_drums_buff` (damage factors and
/// a speed factor, undone only once its fade-out ends; the same insert and
/// remove serve any such buff as `mod_speed_damage_buff`).
void register_deep_troll_behaviours(EntityDb& db);

}  // namespace zq::game
