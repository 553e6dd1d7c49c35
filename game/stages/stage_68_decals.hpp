#pragma once
// Tap decorations of stages 6 and 7, each answering the first tap only:
// - `decal_stage_06_mushroom_mage`: the smoke and lights (`smoke_t`,
//   `lights_t`) go out, it plays `tap`, and its `sounds` follow after their
//   `waits_sound`;
// - `decal_stage_06_flush_stick`: plays `tap` with `sound_flush`, and after
//   15 frames the wave picture (`wave_t`) goes and the mage (`mage_t`)
//   plays `flush`, then loops `loop_2`;
// - `decal_stage_07_bonfire`: `sound_extinguish`, `action`, then the ashes
//   (`idle_ashes`) for the rest of the stage.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the three decorations.
void register_stage_68_decal_behaviours(EntityDb& db);

}  // namespace zq::game
