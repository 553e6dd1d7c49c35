#pragma once
// `missile_ZQ6` [update]: the game's homing missile. A straight launch leg
// to the shooter's aim point, then steering at a limited turn rate towards
// its (re-sought) target, speeding up while aligned; on impact area damage
// falling off with distance, or one hit.
//
// A missile that is not aligned for `seek_timeout` seconds (a free field,
// 2 by default) turns the short way from then on, and one still flying after
// three times that gives up and bursts where it is, so no missile circles
// for ever around a target inside its turning circle.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Seconds a missile steers unaligned before it turns the short way.
inline constexpr double k_missile_seek_timeout = 2;

/// Registers the record.
void register_game_missile_behaviours(EntityDb& db);

/// The area damage at falloff `f` (0 centre, 1 rim): floor of the bound
/// range at f, then the damage factor rounded up.
double missile_falloff_value(double dmin, double dmax, double factor, double f);

Task<> missile_zq6_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
