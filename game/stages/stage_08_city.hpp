#pragma once
// Stage 8's city: the catapult tower the player pays to fire one shot at a
// chosen point of a road (with its hint bubble), and the crowd of citizens
// that runs away when the stage opens.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Whether the catapult tower may fire at (x, y): a usable road node lies near.
bool stage_08_catapult_can_select_point(const EntityPtr& tower, double x, double y, Store& store);

/// Registers the catapult tower and the citizens controller.
void register_stage_08_city_behaviours(EntityDb& db);

}  // namespace zq::game
