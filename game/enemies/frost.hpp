#pragma once
// The frost enemies and the magma elemental, with the decorations and the
// decoy only they use, and the on-ice insertion that the baiter, the frost
// brute and the troll pathfinder share.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers `enemy_frost_icecaller` (rows of icicles on the soldiers near
/// it), `decal_frost_icecaller_icicle`, `enemy_frost_baiter` (leaves a decoy
/// to its blockers and leaps ahead), `enemy_frost_baiter_jumper` (crosses
/// its `jump_points` first, then baits), `enemy_frost_baiter_decoy`,
/// `enemy_magma_elemental` (an untouchable spawn show when a spawner asks),
/// `fx_magma_elemental_fire`, `enemy_frost_brute` (fights without its
/// armour, puts it on again before it walks or breathes, and breathes cold
/// at more than `min_targets` soldiers in front of it), and the on-ice
/// insertion of the baiter and the brute.
void register_frost_behaviours(EntityDb& db);

/// The on-ice insertion: the modifier named by `on_ice_mod` is made, its id
/// kept in `_on_ice_mod`, aimed at the enemy and queued; then the base enemy
/// insertion answers.
bool on_ice_insert(const EntityPtr& self, Store& store, MainScript& script);

/// The enemy's on-ice modifier once inserted; none before or without one.
EntityPtr on_ice_modifier(const Store& store, const Entity& enemy);

/// The baiter's leap to `dest` along the parabola of its `bullet` record,
/// `_flying` set meanwhile; `stop` is asked once a flight tick and ends the
/// leap early. The enemy is not snapped onto `dest`.
Task<> y_frost_jump(Store& store, EntityPtr self, Vec2 dest, std::function<bool()> stop = {});

}  // namespace zq::game
