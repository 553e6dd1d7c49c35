#pragma once
// The barn of stage 7. The barn tower sells soldiers that walk its path to
// the end, fighting on the way; each one that arrives readies a free horse,
// and a tap on the barn releases a ready horse as a knight who charges
// upstream along the knight path, hitting every enemy he passes once. A
// soldier that arrives while every horse is busy gives its place in the
// tower's count back, so the barn never stays sold out for nothing.

#include "framework/entity/entity_db.hpp"
#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The signal every released horse emits.
inline constexpr std::string_view k_stage_07_horse_signal = "four-horsemen-stage07";

/// What a soldier that walked to its objective does on arriving.
using WalkArrival = void (*)(const EntityPtr& soldier, Store& store);
/// The walk to the objective: the soldier walks its path (`path_id`) to
/// near the goal, fighting what it meets on the way, then calls `arrived`
/// and leaves; one that dies on the way gives its place in its tower's
/// count back.
Task<> y_soldier_walk_to_objective(EntityPtr self, Store& store, WalkArrival arrived);

/// The arrival handler of the stage-7 soldier: tells the barn controller.
void stage_07_barn_soldier_arrived(const EntityPtr& self, Store& store);

/// Registers the barn tower, its soldier, the barn and horse controllers,
/// the horse decorations and the knight.
void register_stage_07_barn_behaviours(EntityDb& db);

}  // namespace zq::game
