#pragma once
// Stage 13: the sunray tower charged by the ritual sorcerers, its health,
// the boss with its shield, the level script and the obelisks. The tower
// answers its callers of other families (the gliders, the obelisks)
// through events on its entity (an operation's name, its argument and a
// table for the answer); the stage's own objects call the functions below.

#include <optional>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

inline constexpr std::string_view k_s13_tower = "tower_stage_13_sunray_tower";
inline constexpr std::string_view k_s13_health = "controller_stage_13_sunray_tower_health";
inline constexpr std::string_view k_s13_achievement = "controller_stage_13_achievement";
inline constexpr std::string_view k_s13_spawner = "controller_stage_13_spawn_sorcerer";
inline constexpr std::string_view k_s13_sorcerer = "soldier_stage_13_sorcerer";
inline constexpr std::string_view k_s13_boss = "enemy_boss_stage_13";
inline constexpr std::string_view k_s13_broken_obelisk = "tower_stage_13_broken_sunray_obelisk";
inline constexpr std::string_view k_s13_obelisk = "tower_stage_13_sunray_obelisk";
/// The wave-sheet events of the sorcerers' spawner.
inline constexpr std::string_view k_s13_sorcerer_event = "stage_13_sorcerer";
inline constexpr std::string_view k_s13_auto_on_event = "stage_13_sorcerers_auto_on";
inline constexpr std::string_view k_s13_auto_off_event = "stage_13_sorcerers_auto_off";

/// The stage script of level13.
StageScript stage_13_script();
/// Records of the tower, the health, the sorcerers, the boss and the obelisks.
void register_stage_13_behaviours(EntityDb& db);
/// Registers the stage's templates (the boss's hit points by difficulty) and binds their events.
void register_stage_13_templates(EntityDb& db);
/// Binds the events of the tower and the spawner after the templates load.
void bind_stage_13_events(EntityDb& db);

/// The records of each file of the stage, and the tower's events.
void register_stage_13_tower_behaviours(EntityDb& db);
void register_stage_13_sorcerer_behaviours(EntityDb& db);
void register_stage_13_boss_behaviours(EntityDb& db);
void bind_stage_13_tower_events(EntityDb& db);
void bind_stage_13_sorcerer_events(EntityDb& db);

// ---- the tower's slots and charge, for the sorcerers and the boss ----

/// Hides the GUI's bottom panel when it shows `e`.
void s13_hide_info_if_shown(Store& store, const Entity& e);
/// The first sunray tower of the stage; none before it entered.
EntityPtr s13_tower(Store& store);
/// The slot's left-side flag (slots 1 and 2 are the left's).
bool s13_spot_is_left_side(const Entity& tower, int slot);
/// A free slot of the side of `path` (else of the other side), reserved; none when all are taken.
std::optional<int> s13_determine_spot(const Entity& tower, int path);
/// Creates and queues a walking sorcerer for `slot`; "ov_left" / "ov_right" choose its door.
void s13_spawn_sorcerer(Store& store, const EntityPtr& tower, std::optional<int> slot, std::string_view side = {});
/// The sorcerer stands in its slot now.
void s13_on_sorcerer_arrived(Store& store, const EntityPtr& tower, const EntityPtr& sorcerer);
/// A sorcerer of `slot` died, on its way or in it.
void s13_kill_sorcerer(Store& store, const EntityPtr& tower, int slot);
/// Whether enough sorcerers stand for the tower to charge; whether it is charged.
bool s13_is_charging(const Entity& tower);
bool s13_is_charged(const Entity& tower);
/// The tower took a boss strike; `left` strikes remain.
void s13_on_lose_health(Store& store, const EntityPtr& tower, int left);

}  // namespace zq::game
