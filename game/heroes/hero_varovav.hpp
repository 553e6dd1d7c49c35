#pragma once
// Varovav, the flying dragon: he fights from the air with bolts, sneezes a
// stunning bolt that leaves embers at the enemy of highest health, and
// casts a barrage of fireballs, each at a different enemy, foremost first.
// His body is drawn `flight_height` above his ground position, so his shots
// leave from there.
//
// Free fields read: the hero's `flight_height`; skill B `ignore_offset`,
// `radius`, `offset`, `bullet_t`, `node_prediction`; the ultimate's
// `min_targets`, `node_prediction`, `fireball_timings`, `fireball_offsets`,
// `sound_cast`, `sound_taunt`, `bullet_t`; talent 1 `mod_t`; talent 2 `mod`
// and `armor_sunder`.

#include <cstddef>
#include <optional>
#include <vector>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_varovav`.
void register_varovav_behaviours(EntityDb& db);

/// Varovav's level-up, for the hero room.
HeroLevelUpFn varovav_level_up_fn();

/// The barrage's choice of fireball `remaining` from the end (this one
/// included) among `targets` (true: alive), from `cursor`: dead targets are
/// passed over while more targets are left than fireballs, so each fireball
/// takes a different one, foremost first. Moves the cursor past the one
/// taken; none when no target is left.
std::optional<std::size_t> varovav_barrage_pick(const std::vector<bool>& alive, std::size_t& cursor,
                                                std::size_t remaining);

}  // namespace zq::game
