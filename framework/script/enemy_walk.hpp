#pragma once
// Enemy movement steps: waits broken by death or stun, one walking tick along
// the path, the walk that goes on until a soldier blocks the enemy or comes
// within reach of a ranged attack, the wait for a blocker to reach its slot,
// the stunned tick, and the two tests that keep a fight going.
//
// `sound_events.new_node` and the attack animations are read as the
// component catalogue types them; `motion.speed` holds the last step's
// velocity only until the routine resumes.

#include <cstddef>
#include <functional>
#include <optional>

#include "framework/core/name.hpp"
#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// A break test of the enemy steps, called as fn(store, enemy); an empty
/// one never breaks.
using EnemyBreakFn = std::function<bool(Store& store, const EntityPtr& enemy)>;

/// Dead (`health.dead`) or stunned (`unit.is_stunned`); a missing component reads as alive and free.
bool enemy_interrupted(const Entity& enemy);

/// Waits `time` seconds; true when the enemy was interrupted (tested before
/// every yield, the first included), false when the time ran out. A time
/// of 0 or less returns false at once.
Task<bool> y_enemy_wait(Store& store, EntityPtr enemy, double time);

/// Yields until sprite 1's animation is finished: false then (at once when
/// it already is, interrupted or not), true as soon as the enemy is interrupted.
Task<bool> y_enemy_animation_wait(Store& store, EntityPtr enemy);

/// One stunned tick: "idle" looping on every sprite, facing left when the
/// motion destination lies left of the enemy (else each sprite keeps its flip).
Task<> y_enemy_stun(Store& store, EntityPtr enemy);

/// One walking tick toward the forced waypoint or the next path node, with
/// the animation group `animation` ("walk" by default) on `sprite_id` or on
/// every sprite. True after the tick; false without yielding when the
/// waypoint was reached (the enemy is put on it), false after one yield
/// when the path gave no node.
Task<bool> y_enemy_walk_step(Store& store, EntityPtr enemy, std::optional<Name> animation = std::nullopt,
                             std::optional<std::size_t> sprite_id = std::nullopt);

/// What stopped a walk: `stopped` with the blocker and the ranged target
/// (either may be missing) when a soldier did; otherwise nothing.
struct EnemyWalkResult {
    bool stopped = false;
    EntityPtr blocker;
    EntityPtr ranged_target;
};

/// Walks until a soldier blocks the enemy or a ready ranged attack finds
/// one, on valid path nodes only. Stun, death, `stop` and a change of the
/// cell's water/land bits end the walk unstopped; with `ignore_soldiers`
/// nothing else does.
Task<EnemyWalkResult> y_enemy_walk_until_blocked(Store& store, EntityPtr enemy, bool ignore_soldiers,
                                                 EnemyBreakFn stop = {});

/// Faces the blocker and waits for it to reach its slot: true once it has
/// (at once when it already had), false when the fight is off. A blocker
/// stunned on its way is released.
Task<bool> y_wait_for_blocker(Store& store, EntityPtr enemy, EntityPtr blocker);

/// The blocker while the enemy may keep attacking it: both alive, the enemy
/// free, the blocker in `enemy.blockers` and still in the store. None otherwise.
EntityPtr can_melee_blocker(const Store& store, const Entity& enemy, const EntityPtr& blocker);

/// Whether some ranged attack, in cooldown only when it holds the advance,
/// reaches the soldier (vis test, ring): attacks with a strictly elapsed
/// cooldown or `hold_advance`. `disabled` and `requires_magic` are not read.
bool can_range_soldier(const Store& store, const Entity& enemy, const EntityPtr& soldier);

}  // namespace zq
