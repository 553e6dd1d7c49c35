#pragma once
// Stage 24, the shore where the fleet lands, and the test stage.
//
// The script (stage_24.cpp) brings the stage's Veduzez, the flagship, the
// two troop ships and their archers, plays the landing, lifts the path
// arrows above the ships during the waves and, in the campaign and
// first-edition modes, lands the mantis boss from the flagship after the
// last wave; the campaign's victory hands over to "level_24_end".
// The fleet is stage_24_fleet.cpp, the lighthouse stage_24_faro.cpp, the
// boss stage_24_boss.cpp; the test stage's script hands its hooks to a
// named test case (stage_test_case.hpp).

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stage 24 and the test stage to `table`.
void add_stage_scripts_24(StageScriptTable& table);
/// The behaviours of stage 24 and the test stage.
void register_stage_24_behaviours(EntityDb& db);
/// The templates of stage 24 and the test stage.
void register_stage_24_templates(EntityDb& db);

/// Stage 24's script with what it needs of its level files.
StageScript stage_24_script();

/// The fleet's records: flagship, troop ships, airstrike, archers, landing decals.
void register_stage_24_fleet_behaviours(EntityDb& db);
/// The fleet's wave-event handlers, bound on the loaded templates.
void bind_stage_24_fleet_events(EntityDb& db);
/// The lighthouse's record.
void register_stage_24_faro_behaviours(EntityDb& db);
/// Adds stage 24's test cases ("stage_24_light") to the test stage's.
void register_stage_24_test_cases();
/// The boss's record and its whiplash hit effect.
void register_stage_24_boss_behaviours(EntityDb& db);

inline constexpr const char* k_s24_flagship = "decal_stage_24_flagship";
inline constexpr const char* k_s24_ship_prefix = "decal_stage_24_ship_";
inline constexpr const char* k_s24_archer = "decal_stage_24_ship_archer";
inline constexpr const char* k_s24_faro = "decal_stage_24_faro";
inline constexpr const char* k_s24_boss = "enemy_boss_stage_24";
inline constexpr const char* k_s24_egg = "decal_boss_stage_24_egg";
inline constexpr const char* k_s24_veduzez = "hero_stage_24_veduzez";

}  // namespace zq::game
