#pragma once
// The first stage's tutorial towers: a knights tower standing on its spot
// before play starts, silent until the stage script gives its sounds back.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [insert] replaces build spot "5" by a level-1 knights tower that costs
/// the controller's `cost`, is never buffed and makes no sound; keeps the
/// tower's id in `k_tower` and its sound events in `cloned_sound_events`.
bool controller_tower_knights_tutorial_insert(const EntityPtr& self, Store& store, MainScript& script);

/// [update] leads the player to build the archers on the spot `holder_id`:
/// an indicator on it while the stage's tower menu is closed and nothing is
/// ordered there, the build balloon while the menu is open; once a level-1
/// archer tower stands, its arrows hit for a quarter of `enemy_health_t`'s
/// health (rounded up; the old damage kept as `_damage_min`/`_damage_max`
/// on the arrow template) and skip `F_CUSTOM` units, then "ftue-step"
/// "click_archers_build" and the controller goes.
Task<> controller_tutorial_build_tower_sequence_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the tutorial controllers.
void register_tutorial_tower_behaviours(EntityDb& db);

}  // namespace zq::game
