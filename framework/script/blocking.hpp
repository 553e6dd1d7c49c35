#pragma once
// The pairing of blocking soldiers and the enemies they block. An enemy's
// `enemy` `blockers` lists the ids of its blockers in rank order (the first
// is the main blocker); each blocker's `soldier` `target_id` names the
// enemy. These operations keep both sides in step: a soldier is listed by
// the enemy its `target_id` names, and by no other. The list has no bound
// here; callers honouring `max_blockers` test it before blocking.
//
// Entities given without the `soldier` or `enemy` component raise
// MissingRecord; ids that name nothing are skipped.

#include <optional>

#include "framework/sim/store.hpp"

namespace zq {

/// The enemy's main blocker; none without blockers or when the first id has
/// left the world.
EntityPtr get_blocker(const Store& store, const Entity& enemy);

/// The entity the soldier's `target_id` names; none.
EntityPtr get_blocked(const Store& store, const Entity& soldier);

/// The soldier's rank (from 1) in its target's list; none when the target is
/// gone or does not list it.
std::optional<int> blocker_rank(const Store& store, const Entity& soldier);

/// The same rank in the list of `target`, already looked up.
std::optional<int> blocker_rank_in(const Entity& target, const Entity& soldier);

/// Whether the soldier's target is in the world, not dead, and still
/// blockable (no `vis`, or F_BLOCK not among its `bans`).
bool is_blocked_valid(const Store& store, const Entity& soldier);
/// The same test on a target already looked up.
bool is_blockable(const Entity& target);

/// Makes the soldier a blocker of `enemy`, last in rank, after releasing any
/// other enemy it blocked. Blocking the same enemy again changes nothing.
void block_enemy(const Store& store, Entity& soldier, Entity& enemy);

/// Releases the soldier's target: its id leaves the target's list and, when
/// more than one blocker is left, the last listed becomes the main blocker.
/// The soldier's `target_id` is cleared in every case.
void unblock_target(const Store& store, Entity& soldier);

/// Releases every blocker of the enemy and empties its list.
void unblock_all(const Store& store, Entity& enemy);

/// Puts `new_soldier` in `old_soldier`'s place (same rank, so the same slot)
/// in the list of old's target, when that target lists it. The new
/// soldier's previous pairing is not touched: callers pass a free soldier.
void replace_blocker(const Store& store, Entity& old_soldier, Entity& new_soldier);

/// Drops from the enemy's list every id that has left the world, each logged
/// at debug level under "utils".
void cleanup_blockers(const Store& store, Entity& enemy);

}  // namespace zq
