#pragma once
// The `mod_lifecycle` system: when a modifier is inserted, decides how it
// combines with the modifiers its target already carries: refused by a ban,
// removing what it bans, and against a copy of itself (or of its level
// group) stacking, replacing, refreshing or refused. It stands before the
// behaviour system, so a refused modifier never reaches its insert hook.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `mod_lifecycle` system record; its decisions are logged at the debug
/// level under "mod_lifecycle" on `logs`, which must outlive the record.
System make_mod_lifecycle_system(LogHub& logs);

/// An aura hands its modifier to every unit in reach each cycle; a unit
/// that still wears it at that level would have the newcomer refused on
/// admission and only its own copy restarted. This restarts that copy now,
/// as admission would, and returns true, so no modifier need be made.
/// False, with nothing changed, whenever admission could decide otherwise
/// (no copy, another level, duplicates, bans, a tween to restart, a copy
/// that may end this very tick): then the modifier is made and queued.
bool renew_worn_copy(Store& store, const Entity& made_from, double level, EntityId target);

}  // namespace zq
