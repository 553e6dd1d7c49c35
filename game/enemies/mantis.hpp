#pragma once
// The assassin mantis hunts soldiers: with its jump ready it leaps over the
// path onto a free soldier standing far enough ahead, lands beside it, hits
// it (an outright kill when its template says so, never on heroes) and
// makes it its blocker; while blocked, a roll once per melee cycle may turn
// its next attack into a strike on every soldier around the hit point.
//
// Record: `enemy_assassin_mantis` (update). It emits the signal named by its
// `signal_killed_without_instakill` when it dies by damage having killed no
// one outright.
//
// Free fields: the jump record's `animations` (take-off, flight, descent,
// landing), `max_nodes_to_exit`, `flight_time`, `max_height`,
// `jump_in_fx_by_level`, `jump_out_fx_by_level`, `jump_in_fx_time`,
// `land_hit_time`, `hit_radius`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the record above on the shared table.
void register_mantis_behaviours(EntityDb& db);

}  // namespace zq::game
