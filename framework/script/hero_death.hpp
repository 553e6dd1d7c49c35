#pragma once
// A dead hero's way back: the death by its cause (self-destruct blast,
// disintegration, being eaten, a host explosion, or the death animation), an
// optional tombstone, the wait of the dead lifetime, and the respawn with
// full health at the respawn point when the hero has one. The hero stays in
// the world throughout; `health.dead` is cleared only at the very end.
//
// Free fields read (the catalogue does not type them): `health`
// `death_finished_ts` (written: set while the hero lies, cleared at
// respawn); `selfdestruct` `disabled`; `sound_events` `respawn`; `hero`
// `tombstone_concurrent_with_death`, `tombstone_force_over_path`,
// `tombstone_respawn_animation`, `tombstone_remove_before_respawn`,
// `remove_tombstone_before_respawn`, `respawn_animation`; the entity's own
// `force_respawn` (set by other code to end the wait early) and
// `use_hidden_count_on_respawn`.

#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The plain sequence: death, tombstone after `tombstone_show_time`, the
/// dead lifetime, the "respawn" animation. Returns when the hero stands.
Task<> y_hero_death_and_respawn(Store& store, EntityPtr hero);

/// The sequence this game's heroes use: more tombstone choices, a respawn
/// that `force_respawn` brings forward, the hero's own respawn animation.
/// Returns when the hero stands.
Task<> y_hero_death_and_respawn_zq5(Store& store, EntityPtr hero);

}  // namespace zq
