#pragma once
// What the files of stage 15 share: the objects' template names, the wave
// events they answer, the signals they emit and the records each file
// registers.

#include <string_view>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

inline constexpr std::string_view k_s15_hero = "hero_stage_15_lord_zeduravur";
inline constexpr std::string_view k_s15_boss = "enemy_boss_stage_15";
inline constexpr std::string_view k_s15_witch = "decal_stage_15_witch";
inline constexpr std::string_view k_s15_cauldron = "decal_stage_15_cauldron";
inline constexpr std::string_view k_s15_wave_report = "controller_stage_15_wave_report";
inline constexpr std::string_view k_s15_cinematic = "controller_stage_15_accusation_cinematic";
inline constexpr std::string_view k_s15_mind_control = "mod_stage_15_black_burn_mind_control";
inline constexpr std::string_view k_s15_swamps = "controller_stage_15_swamps";
inline constexpr std::string_view k_s15_bubbles = "controller_stage_15_swamp_bubbles";
inline constexpr std::string_view k_s15_bubble_field = "controller_stage_15_swamp_bubbles_spawner";
inline constexpr std::string_view k_s15_decorations = "controller_stage_15_bubble_decorations";
inline constexpr std::string_view k_s15_soldier = "soldier_stage_15_lord_zeduravur";
inline constexpr std::string_view k_s15_relay = "controller_stage_15_lord_zeduravur";
inline constexpr std::string_view k_s15_waypoints = "controller_stage_15_lord_zeduravur_wp";
inline constexpr std::string_view k_s15_ray = "stage_15_lord_zeduravur_ray";

// Wave-sheet events.
inline constexpr std::string_view k_s15_event_swamp = "stage_15_swamp";
inline constexpr std::string_view k_s15_event_swamp_thing = "stage_15_swamp_thing";
inline constexpr std::string_view k_s15_event_bubbles_start = "stage_15_bubbles_start";
inline constexpr std::string_view k_s15_event_bubbles_end = "stage_15_bubbles_end";
inline constexpr std::string_view k_s15_event_accusation = "stage_15_accusation";
inline constexpr std::string_view k_s15_event_end_wave_14 = "stage_15_end_wave_14";
inline constexpr std::string_view k_s15_event_waypoint = "stage_15_zeduravur_wp";

// Signals.
inline constexpr std::string_view k_s15_accusation_end = "accusation_cinematic_end";
inline constexpr std::string_view k_s15_destruction_signal = "lord-of-destruction-stage15";
inline constexpr std::string_view k_s15_won_signal = "game-of-crowns-stage15";

/// The wave groups the story waits for: the boss comes once the sheet's
/// fourteenth group has sent its last enemy.
inline constexpr int k_s15_story_groups = 14;

/// The stage script of stage 15.
StageScript stage_15_script();
/// Records of the stage hero, the mind control and the accusation cinematic.
void register_stage_15_zeduravur_behaviours(EntityDb& db);
/// Records of the soldier form, its rays and its waypoint controller.
void register_stage_15_soldier_behaviours(EntityDb& db);
/// Records of the boss and its tower stun.
void register_stage_15_boss_behaviours(EntityDb& db);
/// Records of the swamps, their risings, bubble fields and decorations.
void register_stage_15_swamp_behaviours(EntityDb& db);
/// Records of the wave report, the witch and the cauldron.
void register_stage_15_script_behaviours(EntityDb& db);
/// Binds the wave events to the stage's templates (after they load).
void bind_stage_15_events(EntityDb& db);
/// The accusation cinematic's share of it.
void bind_stage_15_cinematic_event(EntityDb& db);
/// The soldier form's waypoint controller's share of it.
void bind_stage_15_waypoint_event(EntityDb& db);
/// The swamps' and the bubbles' share of it.
void bind_stage_15_swamp_events(EntityDb& db);

/// Shows a balloon of the in-game GUI's table at a world point.
void s15_balloon(Store& store, const char* id, Vec2 at);

/// Stops the manual wave `name` when it waits or runs.
void s15_stop_wave(Store& store, std::string_view name);
/// The unit's melee order from its attacks.
void s15_order_attacks(Entity& unit);
/// One tick of Zeduravur's fighting, as hero (`hero`: his rally walk, and
/// regeneration while idle) or as soldier: a pending rally walk, then his
/// blows, then a step back to his rally point or idling there.
Task<> y_s15_fight(Store& store, EntityPtr self, bool hero);

/// Starts the bubbles of the swamp of `path` (a number as text) through
/// the bubble events controller `bubbles`.
void s15_start_bubbles(Store& store, const EntityPtr& bubbles, const Value& path);

}  // namespace zq::game
