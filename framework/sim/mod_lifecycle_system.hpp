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

}  // namespace zq
