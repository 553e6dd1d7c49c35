#pragma once
// Stage 22, the elf rescue.

#include <array>
#include <string_view>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

inline constexpr std::string_view k_stage_22_hero = "hero_stage_22_veduzez";
inline constexpr std::string_view k_stage_22_elves = "controller_stage_22_elves";
inline constexpr std::string_view k_stage_22_archer = "decal_stage_22_elf_archer";
inline constexpr std::string_view k_stage_22_trigger = "decal_stage_22_elf_trigger";
inline constexpr std::string_view k_stage_22_walker = "soldier_stage_22_elf_walker";

/// One step of the stage's opening: after wave `after_wave` its roads
/// open, its masks fade, its fires and stumps appear and its build spots
/// come free.
struct Stage22Phase {
    int after_wave;
    std::string_view explosion;  ///< effect template of the burst
    std::string_view sound;
    Vec2 camera;
    std::vector<int> paths;  ///< opened
    double swap_delay;       ///< seconds from the burst to the change
    double sound_delay;      ///< seconds from the burst to the sound
    std::vector<std::string_view> fade;     ///< templates whose tween starts
    std::vector<std::string_view> add;      ///< templates created
    std::vector<std::string_view> show;     ///< templates hidden until the phase
    std::vector<std::string_view> holders;  ///< build spots disabled until the phase
    std::vector<std::string_view> remove;   ///< templates removed
};

/// The two phases, in order.
const std::array<Stage22Phase, 2>& stage_22_phases();

/// The script of level22.
StageScript stage_22_script();

/// Adds the scripts of stage 22 to `table`.
void add_stage_scripts_22(StageScriptTable& table);
/// The behaviours of stage 22.
void register_stage_22_behaviours(EntityDb& db);
/// The templates of stage 22.
void register_stage_22_templates(EntityDb& db);

/// The elves' controller, the archers, the horn-blower and the walking elf.
void register_stage_22_elf_behaviours(EntityDb& db);
/// Binds the walking elf's target filter to its ranged attacks.
void bind_stage_22_walker_filter(EntityDb& db);
/// The walking elf's ranged target filter: an enemy walking the normal way,
/// or one on a node valid for ranged targeting.
bool stage_22_walker_filter(const EntityPtr& candidate, const EntityPtr& origin, Store& store);

}  // namespace zq::game
