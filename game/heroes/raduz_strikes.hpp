#pragma once
// Raduz's sky strike (three rays onto a point, then the blast marks) and the
// area attack of the unit his ultimate summons, which calls the strike down
// on five points of the road around a group of enemies. The hero
// (hero_raduz.cpp) casts the same strike where the unit lands; the unit's
// routine (game/powers/side_scripts.cpp) runs the area attack.

#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

/// The sky strike at `pos`: rays "fx_hero_raduz_ulti_ray_0" 1 or 2, stretched
/// up to the stage's top, 3 to 5 frames apart; with the third the explosion
/// and its mark, and with `crack` the crack. Returns 6 to 10 frames after it
/// was called; nothing cuts it short.
Task<> y_raduz_sky_strike(Store& store, Vec2 pos, bool crack);

/// The summoned unit's area attack: false when its cooldown runs or no node
/// covers `area_min_count` enemies; else the strikes, stunning and damaging,
/// and true (also when a stun, death or rally cut it short).
Task<bool> y_raduz_ulti_area_attack(Store& store, EntityPtr self);

/// Nodes of path `pi`; 0 for an unknown path.
inline int lane_size(const PathDb& paths, int pi) {
    const Lane* lane = paths.path(pi);
    return lane ? static_cast<int>(lane->size()) : 0;
}

/// Registers `fx_hero_raduz_cornada_burst` (the hero's registration calls it,
/// beside its template in data/templates/heroes/hero_raduz.tbl).
void register_raduz_strikes(EntityDb& db);

}  // namespace zq::game
