#pragma once
// The game's arrows: `arrow_ZQ6_fixed_height` and `arrow_ZQ6_45_degrees`
// [insert] set the flight time (apex height fixed, or a 45-degree throw)
// and then run the framework arrow's start; `arrow_ZQ6` [update] flies the
// arc, ends early when falling below the target near the aim point, and on a
// hit adds the disabled-target factor, the unarmoured maximum and extra gold
// on a predicted kill ("got-gold").
//
// Free fields of the bullet: fixed_height, flight_time_variance,
// hit_distance, hit_chance, disabled_dmg_factor, max_dmg_unarmored,
// extra_gold, hit_fx_coins, flip_hit_fx, hit_blood_fx, miss_fx,
// miss_fx_water, transfer_payload_r, extend_particles_cutoff.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the three arrow records.
void register_game_arrow_behaviours(EntityDb& db);

/// Seconds to rise `height` above the launch point and fall back under `g`
/// (negative); 0 for a height or gravity that gives no flight.
double fixed_height_flight_time(double height, double g);
/// Seconds of a 45-degree throw over `distance` under `g`.
double flight_time_45(double distance, double g);

/// Whether a hit predicted to deal `predicted` kills a target with `hp`
/// left: a hit of exactly the remaining hit points kills.
constexpr bool predicted_kill(double predicted, double hp) {
    return predicted >= hp;
}

/// The bullet with the damage bounds of one hit on `target`: times
/// `disabled_dmg_factor` (when not 1) on a disabled target, then the lower
/// bound raised to the upper with `max_dmg_unarmored` against armour of
/// exactly 0. Bounds given per level stay as they are.
Bullet arrow_hit_bounds(const Store& store, const Bullet& b, const EntityPtr& target);

bool arrow_fixed_height_insert(const EntityPtr& self, Store& store, MainScript& script);
bool arrow_45_degrees_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> arrow_zq6_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
