#pragma once
// The wizard tower family: a floating shooter that fires twin homing bolts,
// one shared pause between any two attacks, the fire book at level 4, and
// the disintegration modifier, a delayed strike that holds a non-boss
// target stunned until it lands.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the tower routine: skill loop, fire book, twin bolts.
Task<> tower_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] takes out every modifier it is the source of.
bool tower_wizard_remove(const EntityPtr& self, Store& store, MainScript& script);

/// [update] stuns a non-boss target, strikes when its duration has passed
/// (bosses take their magical damage by level), then removes itself.
Task<> disintegrate_mod_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] lowers exactly the stun it raised, however the modifier ends,
/// so a target that survives is not stunned for ever.
bool disintegrate_mod_remove(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the wizard tower's records.
void register_wizard_tower_behaviours(EntityDb& db);

}  // namespace zq::game
