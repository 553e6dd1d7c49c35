#pragma once
// Stage 8's objects. The phases live in stage_08_phases.*, the boss in
// stage_08_boss.*, the crow clouds in stage_08_crows.*.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the stage's objects.
void register_stage_08_object_behaviours(EntityDb& db);

}  // namespace zq::game
