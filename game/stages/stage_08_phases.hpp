#pragma once
// Stage 8's layout in phases. The phase controller, a level entity, owns
// what each phase shows and opens: the wall pictures and their masks, which
// build spots may be used and where focus moves between them, the defence
// flags and defend points, the templar archers on each wall, the stage's
// catapult tower and the paths. It only moves forward (0 the stage has not
// begun, 1 the outer wall, 2 the inner wall, 3 the city) and goes once
// phase 3 is set up, leaving the path fixer to move stragglers off earlier
// paths until the stage ends. The stage script sets the phase; in the
// iron, extra-heroes, blitz and no-heroes modes the controller goes to
// phase 3 by itself.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Moves an enemy onto path `pi` at the nearest node of its own lane;
/// an enemy farther than the path's width from it dies without spawns.
void stage_08_change_enemy_path(Store& store, const EntityPtr& caller, const EntityPtr& enemy, int pi);

/// The phase (1, 2 or 3) of a position against two x limits given in the
/// order the phases run: ascending, a smaller x is earlier; descending, a
/// larger x is.
int stage_08_phase_of_x(double x, double first, double second);

/// Registers the phase controller and the path fixer.
void register_stage_08_phase_behaviours(EntityDb& db);

}  // namespace zq::game
