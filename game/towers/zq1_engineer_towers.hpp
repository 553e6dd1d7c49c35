#pragma once
// The artillery line of zq1 mode: the engineer tower of levels 1 to 3 (its
// row replaces the framework's `tower_engineer` update with the framework's
// shelling loop over every sprite), the big gun with its missile and cluster
// bomb, and the tesla tower with its chain ray and overcharge discharge.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the engineer: engineer_shells_loop over every sprite from 2 to
/// the last, ready without the clock's slack; the bomb lands at the enemy
/// found at release, or at the first aim.
Task<> zq1_engineer_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the big gun: missile, cluster bomb, then bomb; the two bombs
/// never start within `attacks.min_cooldown` of each other.
Task<> big_gun_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the cluster bomb lands on the target's path node, else at its
/// aim point, then flies as a bomb.
bool cluster_bomb_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] flies, bursts into fragments laid along the path (or round the
/// landing point) and leaves.
Task<> cluster_bomb_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [get_info] the ray's bounce damage times the tower's factor, rounded up.
TablePtr tesla_get_info(const EntityPtr& self, const Store& store);
/// [update] a ray at the foremost enemy, and an overcharge discharge each
/// cycle once bought.
Task<> tesla_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] one link of a chain: hits, then after `bounce_delay` sends the
/// next link to the nearest enemy the chain has not hit.
Task<> tesla_ray_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] after `duration`, damage (raised per level) and the modifier
/// on every enemy in the radius.
Task<> tesla_overcharge_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// The factor of a bounce: `bounce_damage_factor` + inc, held at the floor.
double next_bounce_factor(double factor, double inc, double floor);

/// Registers the zq1 artillery line's records (after the framework's).
void register_zq1_engineer_behaviours(EntityDb& db);

}  // namespace zq::game
