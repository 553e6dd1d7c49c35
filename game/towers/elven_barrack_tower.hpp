#pragma once
// The elven barrack: the framework's barrack keeps the squad, and skill C
// raises it to its larger size and shows the roof. The elves fight with a
// two-hit combo, dodge inside short windows, spin a glaive during which no
// damage reaches them (skill A), shoot when no enemy is at hand (skill B)
// and fire their ultimate on their own cooldowns, marking their target so
// that no other elf wastes a shot on an enemy the pending shots will kill.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the framework barrack routine, resumed once per tick, after the
/// squad size of skill C.
Task<> tower_elven_barrack_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the barrack soldier's insertion, the combo's follow-up blow, the
/// dodge clocks far in the past and the bought powers.
bool soldier_elven_barrack_insert(const EntityPtr& self, Store& store, MainScript& script);
/// The elf's dodge test after the framework's own roll: inside a window
/// always; else the melee or ranged clock and chance open a new window.
bool soldier_elven_barrack_can_dodge(Store& store, const EntityPtr& self, bool ranged, const Ref<Attack>& attack,
                                     const EntityPtr& source);
/// The power levels on the elf's attacks: the glaive (A), the shot (B) and
/// the ultimate's gate.
void soldier_elven_barrack_apply_powers(const EntityPtr& self);
/// [update] the elf routine.
Task<> soldier_elven_barrack_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the elven barrack's records.
void register_elven_barrack_behaviours(EntityDb& db);

}  // namespace zq::game
