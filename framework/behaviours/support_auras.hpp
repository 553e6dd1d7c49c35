#pragma once
// Auras that act on their source or on the whole view rather than on an
// area: `aura_unit_regen` and `aura_hero_regen` heal their source,
// `loop_sound_aura` repeats a sound while its moving source lives, and
// `aura_screen_shake` writes `store.world_offset` for a short time.
//
// Heals go straight to `health.hp` (clamped to [0, hp_max]), not through
// damage records. A shake writes the offset every tick and removes it when
// it ends; of overlapping shakes the last to run in a tick is drawn.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers `aura_unit_regen`, `aura_hero_regen`, `loop_sound_aura` and
/// `aura_screen_shake` on the shared behaviour table.
void register_support_aura_behaviours(EntityDb& db);

}  // namespace zq
