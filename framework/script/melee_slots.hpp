#pragma once
// Where blockers stand around the enemy they block, and where a barrack's
// soldiers stand around their rally point.

#include <optional>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// Default extra offset of melee slots 2 and 3 (slot 3 mirrors y).
inline constexpr Vec2 MELEE_SLOT_SPREAD{-3, -6};

/// A blocker's place beside its enemy.
struct MeleeSlot {
    Vec2 pos;
    bool right = false;  ///< the soldier stands on the enemy's right
};

/// The melee slot of `soldier` beside `enemy`: for blocker rank `rank` (from
/// 1; none: the soldier's place in the enemy's `blockers`), slot
/// ((rank - 1) mod 3) + 1. Slot 1 is the enemy's `melee_slot`; slots 2 and 3
/// add the soldier's spread (y mirrored for slot 3); the soldier's own
/// `melee_slot_offset` is added last. The x part points to the side the enemy
/// faces (its heading within a quarter turn of +x: the right), mirrored by
/// `back`. None when no rank is given and the soldier does not block it.
/// Reads `enemy` `pos` (MissingRecord without it); a missing `heading`,
/// `enemy` or `soldier` component reads as its defaults.
std::optional<MeleeSlot> melee_slot_position(const Entity& soldier, const Entity& enemy, std::optional<int> rank = {},
                                             bool back = false);

/// A soldier's place in its barrack's formation, and the centre it is taken around.
struct RallyPlace {
    Vec2 pos;
    Vec2 center;  ///< a copy of the rally point
};

/// Soldier `index` (from 1) of `count` (none: the barrack's soldiers) on the
/// range ellipse of `rally_radius` around `rally_pos`, at angle
/// (index - 1) x 2 pi / count - pi / 2 + `angle_offset`. A lone soldier (a
/// count of 1, or none at all) stands on the rally point. Raises
/// MissingRecord without a rally point.
RallyPlace rally_formation_position(int index, const Barrack& barrack, std::optional<int> count = {},
                                    double angle_offset = 0);

}  // namespace zq
