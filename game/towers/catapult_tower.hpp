#pragma once
// The catapult: one loaded shot at a time (plain, tar or explosive) thrown
// toward one of four directions, traps thrown onto the path nearby, and an
// ultimate ball that rolls back along the path against the enemies. The
// tower has no removal of its own: what it threw stays until it springs.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [insert] the arm's first idle pose, facing the foremost enemy; accepts.
bool tower_catapult_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the tower routine: throws, reloads, traps and the ultimate.
Task<> tower_catapult_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [insert] the tar zone's duration at its level, then the mod-applying aura's insertion.
bool aura_catapult_tar_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the tar slow's factor at its level, then the slow modifier's insertion.
bool mod_catapult_tar_slow_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the explosive shot's bomb: waits, goes off, removes itself.
Task<> aura_catapult_bomb_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the trap's set-up at its level; accepts.
bool aura_catapult_trap_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the trap waits for enemies, springs once and removes itself.
Task<> aura_catapult_trap_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the trap stun's duration at its level, then the stun modifier's insertion.
bool mod_catapult_trap_stun_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the blazing ball rolls back along the path and explodes.
Task<> aura_catapult_ball_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the catapult's records, its bomb and its shake aura.
void register_catapult_tower_behaviours(EntityDb& db);

}  // namespace zq::game
