#pragma once
// The `goal_line` system: takes enemies at the end of their last path out of
// the stage. Each pays its gold, costs its lives, runs its own goal hook and
// the stage's SYSTEM_EVENT_ENEMY_REACHED_GOAL handlers, is announced with
// "enemy-reached-goal" (enemy id) and is queued for removal.

#include "framework/core/log.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// Most lives a stage keeps.
inline constexpr double MAX_LIVES = 10000;

/// The `goal_line` system; paths come from `paths_of` (none: no
/// enemy is ever at a goal). Logs under "goal_line".
System make_goal_line_system(LogHub& logs, PathsOf paths_of);

}  // namespace zq
