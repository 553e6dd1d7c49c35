#pragma once
// The royal edict: the towers in its range (or, global, every tower) get its
// tower modifiers for a few seconds, and with an upgrade every enemy in the
// range meanwhile carries a gold modifier that pays extra gold at its death.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Seconds between two passes that hand out the gold modifiers.
inline constexpr double ROYAL_EDICT_GOLD_PASS = 10.0 / 30;

/// Registers the launcher, the tower modifier and the gold modifier.
void register_royal_edict(EntityDb& db);

}  // namespace zq::game
