#pragma once
// The ranger tower family: one archer on sprite 3 who shoots the foremost
// enemy; at level 4 a poison volley, a bramble shot whose payload lays a
// slowing patch of brambles on the path, a bouncing shot that replaces the
// basic attack once bought, and an ultimate ray at a weakened enemy.

#include <array>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the tower routine: the skill loop in the ranger's order.
Task<> tower_ranger_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] takes out every modifier it is the source of.
bool tower_ranger_remove(const EntityPtr& self, Store& store, MainScript& script);

/// [insert] lays the slowing aura and the rings of brambles on the nearest
/// valid path node, and always refuses itself.
bool bramble_spawner_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] a bramble: delayed start, idle for its duration, end; it ends
/// early wherever the path stops being valid.
Task<> bramble_decal_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the stun picture: start, idle until `out_before` its end, end.
Task<> bramble_stun_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [insert] the bouncing clone: refused when its arrow missed or no other
/// enemy is in jump range; else aimed at the nearest with less damage.
bool bounce_clone_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] flies, strikes, jumps to the nearest enemy not yet struck,
/// losing damage at every jump (never below 1), up to `max_bounces`.
Task<> bounce_clone_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [update] the ultimate ray: aims, stretches to its target, hits once.
Task<> ranger_ray_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// One jump's damage bound: `bound` times `mult`, floored, at least 1.
double bounce_damage(double bound, double mult);

/// Brambles per ring of a spawner of `count`: shares 0.5, 0.3, 0.2, each
/// rounded up (so the sum may exceed the count).
std::array<int, 3> bramble_rings(double count);

/// Registers the ranger tower's records.
void register_ranger_tower_behaviours(EntityDb& db);

}  // namespace zq::game
