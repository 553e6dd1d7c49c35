#pragma once
// The crow alchemist of the first content update: it throws a flask onto
// the path a little ahead of another enemy; the flask hurts the soldiers
// where it lands and leaves a miss cloud in which enemies dodge attacks.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_crow_alchemist` (with an optional life time: `duration`
/// and `timeout_fx`), `bullet_crow_alchemist` (a parabolic flask that hurts
/// soldiers and lands its `hit_payload`), `aura_crow_alchemist_miss` (seven
/// cloud decals over the three lanes; its routine is the modifier aura's)
/// and `mod_crow_alchemist_miss` (a silent dodge of `dodge_chance`, ranged
/// attacks too; the target's own dodge record is kept in the modifier's
/// `dodge` slot and put back at its removal).
void register_crow_alchemist_behaviours(EntityDb& db);

}  // namespace zq::game
