#pragma once
// Starts of the first content update's projectiles and hunter tower: every
// hunter shot flies as two projectiles with arcs and spins of their own,
// the hero's projectile gets the same random arc without a twin, every
// second floor mark is shifted so two marks of one shot do not overlap, and
// a mirrored hunter tower sends its soldiers out on the mirrored side.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The arc height (0.6 to 1.4 times) and spin (0.8 to 1.2 times) of a
/// projectile drawn from two reals in [0, 1); the flight time follows.
void randomize_arc_and_spin(Bullet& bullet, double r1, double r2);

/// [insert] the hunter projectile: random arc and spin, a twin queued
/// (unless it is one), then the fixed-height arrow start.
bool celtic_tower_projectile_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the hero's projectile: random arc and spin, then the arrow start.
bool hero_raduz_projectile_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the floor mark: every second one moves 5 left and 5 up.
bool fx_celtic_floor_mark_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the hunter tower: a mirrored tower mirrors its soldiers' door
/// offset, then the barrack start.
bool tower_update1_hunter_outpost_insert(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the four starts; the floor marks' shared count starts at 0.
void register_update1_projectile_behaviours(EntityDb& db);

}  // namespace zq::game
