#pragma once
// The knight patrol: timed knights start at the path exits and walk each
// path backwards toward its entrance, fighting every enemy they meet, until
// their time is up or the path runs out. Exits closer than
// KNIGHT_PATROL_EXIT_GROUPING to one another share one patrol.

#include <vector>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Exits nearer each other than this (strictly) share one patrol.
inline constexpr double KNIGHT_PATROL_EXIT_GROUPING = 60;

/// The active paths grouped by their exits (end node, lane 1), in the order
/// the groups were started; a path joins the first group whose exit is
/// nearer than KNIGHT_PATROL_EXIT_GROUPING.
std::vector<std::vector<int>> knight_patrol_exit_groups(const Store& store);

/// One tick of a patrol walk toward `*target` (running, mirrored when it
/// goes left), then `*target` becomes the next node of its path, walked
/// backwards; false once the path has run out.
Task<bool> y_knight_patrol_walk(Store& store, EntityPtr self, Vec2* target);

/// Registers the launcher and the knights' routine.
void register_knight_patrol(EntityDb& db);

}  // namespace zq::game
