#pragma once
// The dark construct, whose death throws darklings ahead along its path,
// and the darkling that lands from the throw and rolls past soldiers.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_dark_construct` (dying, unless `forced_death`, a
/// no-spawn kill or the last enemy of a finished stage, it throws
/// `spawn_count` of `spawn_bullet` to nodes ahead, each landing as its
/// payload) and `enemy_darkling` (lands on the nearest path node, then
/// walks without fighting and rolls faster while a soldier is ahead).
void register_dark_construct_behaviours(EntityDb& db);

}  // namespace zq::game
