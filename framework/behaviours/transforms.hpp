#pragma once
// The modifiers that move or replace their target: `mod_teleport` (takes a
// unit out of play and puts it down elsewhere on the paths) and
// `mod_polymorph` (kills an enemy and puts another enemy in its place).
//
// The teleport claims its target when it is queued: it pushes a row of
// every ban bit on the target's ban stack, so nothing picks the target (a
// second teleport included) while the first is pending. The row is kept by
// content in the modifier's free field `_pushed_bans` and popped when the
// insertion is dropped or the removal is queued. Teleport counts live in
// `enemy.counts["mod_teleport"]`, shared by every teleport template; a
// target without an `enemy` component is not counted.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers `mod_teleport` and `mod_polymorph` on the shared behaviour table.
void register_transform_behaviours(EntityDb& db);

}  // namespace zq
