#pragma once
// The first stage's tutorial towers: a knights tower standing on its spot
// before play starts, silent until the stage script gives its sounds back.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [insert] replaces build spot "5" by a level-1 knights tower that costs
/// the controller's `cost`, is never buffed and makes no sound; keeps the
/// tower's id in `k_tower` and its sound events in `cloned_sound_events`.
bool controller_tower_knights_tutorial_insert(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the tutorial controllers.
void register_tutorial_tower_behaviours(EntityDb& db);

}  // namespace zq::game
