#pragma once
// The `health` system: the one place where harm is done. Each tick it
// resolves the new records of `store.damage_queue` (newest first), then marks
// units at 0 hit points dead, pays for dead enemies and removes the dead
// after their dead lifetime. Resolved records stay on the queue until the
// next tick's pass, so the systems after it read what each record did.
//
// Signals (entities and records as ids): "entity-damaged" (target, record),
// "entity-killed" (target, record), "got-enemy-gold" (enemy, gold),
// "show-gems-reward" (enemy, gems).

#include <memory>
#include <optional>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {

/// Gold factor of enemies for the stage's mode and difficulty: the settings'
/// `gold_enemy_factor_per_mode` and `difficulty_enemy_gold_factor` entries,
/// each 1 when missing.
double enemy_gold_factor(const Store& store);

/// The `health` system. Spiked-armour returns are made from the template
/// "damage". Logs under "health". `units`, when given, is the list it keeps
/// and walks, shared with the `sso` system; else a list of its own.
System make_health_system(LogHub& logs, std::shared_ptr<HealthMembers> units = nullptr);

}  // namespace zq
