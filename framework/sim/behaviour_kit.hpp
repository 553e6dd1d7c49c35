#pragma once
// The few functions every behaviour module uses at its head: handing
// entities to the simulation driver, queueing damage, converting frame
// counts and finding a tower's range origin.
//
// Rules for behaviour routines (Task<> update(EntityPtr self, Store& store,
// Ref<MainScript> script)):
// - Take parameters by value: a reference parameter dangles once the caller's
//   step ends, and every `co_await` may end it.
// - Keep `co_await` out of compound conditions; await into a local first.
// - Across a wait, keep other entities by id (or hold their handle) and look
//   them up again: they may have left the world meanwhile.
// - A task that is not awaited does nothing; the compiler rejects it.

#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The logger name of behaviour code.
inline constexpr std::string_view BEHAVIOUR_LOGGER = "scripts";

/// The logger of behaviour code on the stage's hub; lines of a stage
/// without a hub go nowhere.
Logger behaviour_log(const Store& store);

/// Queues the entity for insertion at the next tick; its `queue` hook runs at once.
void queue_insert(Store& store, const EntityPtr& e);
/// Queues the entity's removal; it stays in the world, marked, until the driver removes it.
void queue_remove(Store& store, const EntityPtr& e);
/// Appends a damage record; the health system applies it later in the same tick.
void queue_damage(Store& store, const EntityPtr& damage);

/// The simulation time of the current tick, in seconds.
inline double now(const Store& store) {
    return store.tick_ts;
}

/// Seconds of a duration written in frames at 30 per second, whatever the tick length.
constexpr double fts(double frames) {
    return frames / FPS;
}

/// The origin of a tower's range: the position plus the tower's range offset,
/// or the plain position for an entity without a tower.
Vec2 tpos(const EntityPtr& e);

}  // namespace zq
