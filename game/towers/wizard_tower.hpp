#pragma once
// The wizard tower family: a floating shooter that fires twin homing bolts,
// one shared pause between any two attacks; at level 4 the fire book, the
// empowerment of nearby towers, the thrown book that bounces into a turret,
// and the ultimate's delayed strike; and the disintegration modifier, a
// delayed strike that holds a non-boss target stunned until it lands.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the tower routine: skill loop, fire book, twin bolts.
Task<> tower_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] takes down its hover previews; what it cast runs out on its own.
bool tower_wizard_remove(const EntityPtr& self, Store& store, MainScript& script);

/// [update] stuns a non-boss target, strikes when its duration has passed
/// (bosses take their magical damage by level), then removes itself.
Task<> disintegrate_mod_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] lowers exactly the stun it raised, however the modifier ends,
/// so a target that survives is not stunned for ever.
bool disintegrate_mod_remove(const EntityPtr& self, Store& store, MainScript& script);

/// [update] the empowerment buff: lasts its duration or while its wizard stands.
Task<> empowerment_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] takes the tower-factor modifier's factor back and restarts the
/// wizard's empowerment cooldown, which so counts from the buff's end.
bool empowerment_remove(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the empowerment mark: ends with its target or its duration.
Task<> empowerment_mark_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the empowerment decal: ends its duration after its sprite's start.
Task<> empowerment_decal_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] one tick: throws the bouncing book at a path node near by.
Task<> book_bounce_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the book turret: lands, fires its shots by level, fades.
Task<> book_turret_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the ultimate's strike: hits once at `time_hit` and stuns around
/// where it stands, even when its target died meanwhile.
Task<> wizard_strike_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the wizard tower's records.
void register_wizard_tower_behaviours(EntityDb& db);

}  // namespace zq::game
