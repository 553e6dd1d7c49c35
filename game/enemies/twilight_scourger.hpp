#pragma once
// The twilight scourger, which lashes the enemies around it (hurting them
// without killing, speeding and strengthening them), and the spirit it
// leaves when it dies, which flies at a tower and possesses it.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_twilight_scourger`, `mod_twilight_scourger_lash`
/// (`speed_factor` and `damage_factor` free fields of the modifier),
/// `enemy_twilight_scourger_banshee` (its `mod_attack` record's free field
/// `max_speed` is its speed once it has a tower) and
/// `mod_twilight_scourger_banshee` (blocks its tower for `duration`).
void register_twilight_scourger_behaviours(EntityDb& db);

}  // namespace zq::game
