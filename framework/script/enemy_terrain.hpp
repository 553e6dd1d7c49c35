#pragma once
// The terrain checks of swimming and climbing enemies. Called once per pass
// of the enemy's routine, before anything else, they switch the enemy
// between its land form and its water or cliff form when the type of the
// grid cell under it changes. Neither yields.
//
// While in a form the checks keep what they replaced in free fields: the
// pushed ban row (`water._pushed_bans`, `cliff._pushed_bans`, the bits of a
// "bor" row), the walking speed, `health_bar._orig_offset`,
// `unit._orig_hit_offset`, `unit._orig_mod_offset`, `unit._orig_can_explode`,
// `unit._orig_show_blood_pool` and each sprite's `_orig_angles_flip_vertical`.
// A form is entered once: a step into water (or onto a cliff) while already
// in that form changes nothing, so nested steps never stack bans or speed.

#include <cstdint>
#include <optional>

#include "framework/sim/store.hpp"

namespace zq {

/// The terrain type (TERRAIN_TYPES_MASK bits) of the grid cell under `pos`;
/// TERRAIN_NONE when the stage has no grid.
std::uint32_t enemy_terrain_type(const Store& store, Vec2 pos);

/// Switches the water form at a change of the cell's type and returns the
/// type; none in the one call that ignores a change because the enemy walks
/// the path `water.ignore_pi`. Entering water pushes `water.vis_bans`,
/// scales the speed, suffixes the sprite prefixes and saves what it
/// replaces; only a step from water straight to land restores it. A step
/// between water and land makes a splash (not at the first check).
std::optional<std::uint32_t> enemy_water_change(Store& store, const EntityPtr& enemy);

/// Switches the cliff form at a change of the cell's type and returns the
/// type. Entering a cliff sets `cliff.fall_to_pos` (the foot of the cliff
/// column below the enemy when its next path node lies lower, else its own
/// position), pushes `cliff.vis_bans`, scales the speed, keeps the body 3 s
/// after death and moves the sprites behind the objects; only a step from
/// cliff straight to land undoes it (dead lifetime 2 s).
std::uint32_t enemy_cliff_change(Store& store, const EntityPtr& enemy);

}  // namespace zq
