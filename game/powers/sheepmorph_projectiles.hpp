#pragma once
// What the sheepmorph's sheep throw: the super sheep a killed sheep turns
// into, flying in an arc at an enemy further up the path and exploding
// there, and the bombs a walking sheep drops behind it, which lie on the
// lane until a ground enemy comes near or their time runs out.

#include <cstdint>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Every enemy with F_AREA, passing `bans`, in the projectile's
/// `damage_radius` takes a whole `damage_min`..`damage_max` draw of
/// `damage_type`, drawn anew for each; `hit_fx`, `hit_decal` and
/// `sound_hit` at the projectile.
void sheepmorph_explode(Store& store, const EntityPtr& self, std::uint32_t bans);

/// The projectile's `trail_ps`, following it `h` above its position; queued.
EntityPtr sheepmorph_insert_trail(Store& store, const EntityPtr& self, double h);

/// Registers the super sheep and the bomb.
void register_sheepmorph_projectiles(EntityDb& db);

}  // namespace zq::game
