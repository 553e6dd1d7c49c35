#pragma once
// The units an entity leaves behind when it dies (a broodmother's young, a
// split slime): created from its `death_spawns` component at its place and,
// for walkers, on its path.

#include "framework/sim/store.hpp"

namespace zq {

/// Queues the death effect and the spawns of `dead`'s `death_spawns`; does
/// nothing for an entity without one. Each spawn starts at the dead entity's
/// position (plus `offset`), takes its mirror and, for path walkers, its
/// path: with `spread_nodes` s > 0 spawn i goes on lane
/// ((dead lane + i - 1) mod 3) + 1 at node dead node + s - 2 s floor(i / 3),
/// so the spawns stand in rows across the lanes; with s = 0 on the dead
/// entity's lane two nodes ahead. Nodes are not clamped to the path here.
/// A template that is not registered is skipped (the registry logs it).
void do_death_spawns(Store& store, const EntityPtr& dead);

}  // namespace zq
