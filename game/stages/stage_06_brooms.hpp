#pragma once
// The broom spell of stage 6's allied wizard. A ray stretches to its target,
// jumps on to the nearest enemy not yet hit in the cast, and puts the
// polymorph on each enemy it hits: the enemy leaves play and a broom with
// the same share of health walks on from its place. When the polymorph ends
// and the broom still lives the enemy comes back there with the broom's
// share of health; when the broom died or left, the enemy is gone for good
// and leaves its count group then.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Whether `e` is one of the brooms the polymorph makes.
bool stage_06_is_broom(const Entity& e);

/// Registers the broom ray and the polymorph.
void register_stage_06_broom_behaviours(EntityDb& db);

}  // namespace zq::game
