#pragma once
// The spatial index's list systems. `sso` rebuilds the positional list
// "targets" once per tick from the store's searchable entities; `sso_post`,
// last in the order, keeps the persistent lists "alive_enemies",
// "graveyards", "modifiers" and "towers" in step with the entities that
// enter and leave the world. Both act only when `store.services.index` is
// set; without it the game leaves their places in the order empty.

#include <memory>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {

/// The `sso` system record: once per tick, "targets" over the visible
/// rectangle holds every entity with `health`, `vis` and `pos` that is not
/// queued for removal, at its position. `candidates`, when given, is the list
/// it keeps and walks, shared with the `health` system; else a list of its own.
System make_sso_system(LogHub& logs, std::shared_ptr<HealthMembers> candidates = nullptr);

/// The `sso_post` system record: the persistent lists, emptied at init,
/// emptied and the index released at destroy.
System make_sso_post_system(LogHub& logs);

/// Whether the entity belongs in "alive_enemies": it has `main_script` and
/// is an enemy with `health` or `death_spawns`, a spawner that is not
/// `eternal`, carries `picked_enemies`, or is a tunnel. Membership goes by
/// components, not by life: a dead enemy stays until it leaves the world.
bool is_alive_enemies_member(const Entity& e);

}  // namespace zq
