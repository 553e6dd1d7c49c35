#pragma once
// The knights tower: the framework's barrack sends, places and replaces the
// knights; each knight runs its own skills from its own power records (an
// armour bonus near heroes, a heal in two halves while it holds an enemy, a
// frenzy when a soldier falls near it, and an invulnerable ultimate).

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [info] the knight's figures at the tower's power levels, damage times
/// the tower's damage factor rounded up.
TablePtr tower_knights_get_info(const EntityPtr& self, const Store& store);
/// [remove] the barrack's removal, plus every modifier or aura the tower or
/// one of its knights is the source of.
bool tower_knights_remove(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the barrack soldier's insertion, then the bought skills' set-up.
bool soldier_knights_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the knight routine.
Task<> soldier_knights_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the armour bonus while a living hero stands near the knight.
Task<> aura_knights_skill_a_check_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the frenzy while a soldier near the knight is falling.
Task<> aura_knights_skill_c_check_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the knights tower's records.
void register_knights_tower_behaviours(EntityDb& db);

}  // namespace zq::game
