#pragma once
// Stage objects that put path walkers onto a path outside the wave
// definitions: `enemies_spawner` releases a counted series from its own
// place, lane after lane, until it is done, interrupted, its owner is gone
// or a count group is full; `delayed_spawn` shows itself for `delay`
// seconds and then releases one entity where it stands.
//
// Spawner fields the catalogue does not type are free fields of the
// `spawner` component: `owner_id`, `animation_concurrent`, `spawn_sound`,
// `spawn_sound_args`. A delayed spawn keeps `entity` and `delay` as free
// fields of the entity, and the payload it made at insertion in `payload`
// until the release.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers enemies_spawner and delayed_spawn on the shared table.
void register_spawner_behaviours(EntityDb& db);

}  // namespace zq
