#pragma once
// The ways enemies enter stage 14 away from the road heads, and its taps.
// The graveyard raises fallen units as skeletons by their weight; the house
// controller answers the wave event "house" (house from the left, count)
// by letting blades out of that house onto its road, unseen until they
// stand on it. The old cart, the falling goat and the graveyard goat answer
// taps; the goat bursts after a few and lies there for the graveyard.

#include <span>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The wave event the house controller answers.
inline constexpr std::string_view k_stage_14_house_event = "house";
/// The signal of the old cart's second tap.
inline constexpr std::string_view k_stage_14_cart_signal = "engine-trouble-stage14";

/// The handler of the house event: (house, count) for the controller's next
/// tick; parameters that are not whole numbers are logged and dropped.
void stage_14_houses_on_event(const EntityPtr& self, Store& store, std::string_view name,
                              std::span<const Value> args);

/// Registers the graveyard, the houses and the taps of stage 14.
void register_stage_14_village_behaviours(EntityDb& db);
/// Gives the house controller's template its event handler.
void bind_stage_14_house_event(EntityDb& db);

}  // namespace zq::game
