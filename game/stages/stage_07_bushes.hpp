#pragma once
// The ambush bushes of stage 7. The bushes controller answers the wave
// event "bush" (bush number from the left, path, count) by handing the
// request to that bush's spawner; the spawner rustles the bush and lets the
// enemies out one by one, each hidden from every search until it has
// reached its path. A request for a bush whose spawner is busy waits until
// that spawn has ended.

#include <span>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The wave event the bushes controller answers.
inline constexpr std::string_view k_stage_07_bush_event = "bush";

/// The handler of the bush event: keeps (bush, path, count) on the
/// controller for its next tick; parameters that are not whole numbers
/// are logged and dropped.
void stage_07_bushes_on_event(const EntityPtr& self, Store& store, std::string_view name,
                              std::span<const Value> args);

/// Registers the bushes controller and the bush spawner.
void register_stage_07_bush_behaviours(EntityDb& db);
/// Gives the bushes controller's template its event handler.
void bind_stage_07_bush_event(EntityDb& db);

}  // namespace zq::game
