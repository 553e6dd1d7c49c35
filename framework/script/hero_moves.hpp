#pragma once
// Moving a hero to a new rally point: walking the grid route in
// `nav_grid.waypoints`, or, for a hero with a `teleport` or `transfer`
// component and a far enough point, vanishing and reappearing there or
// travelling there fast behind a particle trail. While it moves no search
// finds the hero: the move pushes an all-bits row onto its ban stack and pops
// its own row at the end, so bans other effects pushed meanwhile stay.
//
// Free fields read (the catalogue does not type them): `teleport` `disabled`,
// `sound`, `fx_out`, `fx_in`; `transfer` `disabled`, `sound_loop`,
// `particles_name`; `render` `sid_shadow` (index of the shadow sprite).

#include <optional>

#include "framework/core/name.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Horizontal distance below which a walking leg keeps the previous leg's
/// facing, world units (a sequel edition rule).
inline constexpr double HERO_FACING_TOLERANCE = 2;

/// Whether the unit has an enabled `teleport` and `point` lies farther than
/// its `min_distance` (straight distance).
bool hero_will_teleport(const EntityPtr& e, Vec2 point);

/// Whether the unit has an enabled `transfer` and `point` lies farther than
/// its `min_distance`.
bool hero_will_transfer(const EntityPtr& e, Vec2 point);

/// Walks the waypoints, then `nav_rally.pos`, playing `animation` looped and
/// facing each leg. True when the unit died on the way (while not ignoring
/// damage), false when a new order came (`nav_rally.new`), none when it
/// stands on the rally point. Intermediate waypoints are passed without
/// stopping; the last one and the rally point are reached exactly.
Task<std::optional<bool>> y_hero_walk_waypoints(Store& store, EntityPtr e, Name animation = "walk");

/// Carries out a pending rally order by teleport, transfer or walk. None
/// when no order is pending; else true when the hero was killed on the way,
/// false otherwise. An order given during a teleport stays pending; one given
/// during a walk ends it (false); one given during a transfer redirects it.
Task<std::optional<bool>> y_hero_new_rally(Store& store, EntityPtr e);

}  // namespace zq
