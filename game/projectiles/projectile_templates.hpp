#pragma once
// The game's projectile templates that no tower or enemy defines itself:
// `arrow_zq6` (fixed-height arc), `arrow_zq6_45` (45-degree throw),
// `bullet_ricochet_zq6`, `bullet_demon_flareon` and `mod_ray_arcane_zq6`.
// Numbers that the balance table also holds are set in one place each,
// named by their key path, until the templates read the table.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the templates (after the framework's base templates).
void register_game_projectile_templates(EntityDb& db);

}  // namespace zq::game
