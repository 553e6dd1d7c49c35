#pragma once
// `enemy_troll_crusher`: when a tower it may stun stands within its pound
// aura's radius less `stun_radius_offset` (checked at most every 0.25 s,
// latched), it winds up untouchable for `hit_time`, then creates the aura,
// which stuns the towers, and hits the soldiers around its hit point. A stun
// or death during the wind-up retries the pound 3 s later.
//
// `mod_troll_crusher_tower_stun`: the shock wave of the crusher's pound. It
// takes its tower's position, waits `max_delay` x the tower's distance from
// the pound (its source) / `max_range`, so farther towers stop later, then
// blocks the tower for `duration` seconds from that moment with its start,
// loop and end animations. Blocks nest: the tower stays blocked while any
// other block holds it.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the crusher and the tower stun of its pound.
void register_troll_crusher_behaviours(EntityDb& db);

}  // namespace zq::game
