#pragma once
// `mod_troll_crusher_tower_stun`: the shock wave of the crusher's pound. It
// takes its tower's position, waits `max_delay` x the tower's distance from
// the pound (its source) / `max_range`, so farther towers stop later, then
// blocks the tower for `duration` seconds from that moment with its start,
// loop and end animations. Blocks nest: the tower stays blocked while any
// other block holds it.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the tower stun of the crusher's pound.
void register_troll_crusher_behaviours(EntityDb& db);

}  // namespace zq::game
