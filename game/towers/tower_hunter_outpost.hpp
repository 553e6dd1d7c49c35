#pragma once
// The hunter outpost, a stage tower of the first content update: it keeps
// `barrack.max_soldiers` hunters at its rally point, refilling a slot once
// its hunter is dead and gone; its `owls` power keeps that many crows
// circling above it, which dive on enemies; its `ranged` power arms every
// hunter, now and later, with a ranged attack and a new look. It has no
// levels, no skills and no ultimate; its ring offers the two powers and the
// rally point.
//
// Records: `tower_update1_hunter_outpost` [insert, update],
// `crow_tower_update1_hunter_outpost` [update],
// `soldier_tower_update1_hunter_outpost` [insert; the barrack soldier's
// routine fights].
//
// Free fields read: the tower's `crow_template`, `soldier_template`,
// `spawn_waypoint_offset`, `repair.sound`, `barrack.respawn_offset`,
// `render.door_sid`; the crow's `flight_height`, `attack_height`,
// `shadow_lerp_ascend`, `shadow_lerp_descend`, `target_range`,
// `chase_range`, `orbit_speed`, `orbit_radius`, its strike's `range`,
// `sound_chance`. Written: on the tower `raise_arms`, `crows_idle`; in its
// persistent data `spawns_count`, `ranged_enabled`; on units
// `mercenary_spawn_number`; on the crow `start_ts`, `_current_height`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the outpost's three records.
void register_hunter_outpost_behaviours(EntityDb& db);

}  // namespace zq::game
