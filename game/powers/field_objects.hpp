#pragma once
// Small stage objects that stand beside the powers: the ground shadow of a
// unit that rises (`decal_soldier_shadow`), the tower holder that must be
// captured first (`tower_holder_capture`) and the game's ambient sound
// player (`background_sounds_zq5`), which may stop once the waves come.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// The shadow's scale for a unit whose sprite is `height` above the
/// ground: 1 on the ground, 1 - `shrink` at `max_height`.
double soldier_shadow_scale(double height, double shrink, double max_height);

/// Registers the shadow, the capturable holder and the ambient player.
void register_field_objects(EntityDb& db);

}  // namespace zq::game
