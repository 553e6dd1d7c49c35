#pragma once
// The highlight of affordable purchases: one controller per stage attaches a
// `mod_buy_available` highlight to every tower and build spot; each shows
// its sprite while the player's gold buys the next thing offered there (a
// build, an upgrade, a skill level, a repair, a priced attack, an unblock).

#include <limits>

#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Price standing for "nothing to buy".
inline constexpr double BUY_AVAILABLE_NONE = 1e99;
/// Seconds between two searches of the controller for towers without one.
inline constexpr double BUY_AVAILABLE_SEARCH_PERIOD = 0.25;
/// Seconds between two decisions of a highlight.
inline constexpr double BUY_AVAILABLE_DECIDE_PERIOD = 0.2;

/// Whether the highlight on `target` stays hidden at the store's gold;
/// `min_cost` is the price of the cheapest tower the stage allows.
bool buy_available_hidden(const Store& store, const Entity& target, double min_cost);

/// The price of the cheapest tower the stage allows (its level-1
/// template), BUY_AVAILABLE_NONE when none is known.
double buy_available_min_cost(const Store& store);

/// Registers the controller and the highlight.
void register_buy_available(EntityDb& db);

}  // namespace zq::game
