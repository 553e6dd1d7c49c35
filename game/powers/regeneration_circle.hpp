#pragma once
// The regeneration circle: a healing circle at the chosen point. Each cycle
// it heals the most hurt of the player's units inside, up to a number of
// them, while a druid stands in it (a decal that only casts, or a soldier
// that fights inside the circle and whose blows burst-heal everyone in it).
// Upgrades raise the heroes' healing, slow the enemies inside, shorten the
// heroes' running cooldowns and make everyone inside invulnerable a while.

#include <vector>

#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Moves a running cooldown back by `factor` of its length (at most to
/// ready): a last use `ts` with now - ts < cooldown becomes
/// max(ts - factor x cooldown, now - cooldown); anything else is unchanged.
double regeneration_cooldown_ts(double ts, double cooldown, double factor, double now);

/// Shortens every running cooldown of the hero by `factor`: its attacks
/// but the basic ones, and each `<name>_ts` field whose record `<name>`
/// holds a cooldown.
void regeneration_reduce_cooldowns(Entity& hero, double factor, double now);

/// The slots of the next cycle: `slots` kept while still hurt and inside
/// (`inside`, alive), then topped up to `max_targets` from the other hurt
/// units inside, the lowest hp share first.
std::vector<EntityPtr> regeneration_slots(const std::vector<EntityPtr>& slots, const std::vector<EntityPtr>& inside,
                                          std::size_t max_targets);

/// Registers the launcher, the circle, its druids, leaves, hit aura and
/// modifiers.
void register_regeneration_circle(EntityDb& db);

}  // namespace zq::game
