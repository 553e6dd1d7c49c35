#include "framework/stage/stage_systems.hpp"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "framework/sim/count_groups_system.hpp"
#include "framework/sim/debug_systems.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/game_upgrades_system.hpp"
#include "framework/sim/goal_line_system.hpp"
#include "framework/sim/health_system.hpp"
#include "framework/sim/main_script_system.hpp"
#include "framework/sim/mod_lifecycle_system.hpp"
#include "framework/sim/particle_system.hpp"
#include "framework/sim/pops_systems.hpp"
#include "framework/sim/render_system.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/text_sound_systems.hpp"
#include "framework/sim/timed_system.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "framework/sim/tween_system.hpp"
#include "framework/sim/world_members.hpp"
#include "framework/sim/xp_tracking_systems.hpp"
#include "framework/stage/wave_spawn_system.hpp"
#include "framework/stage/wave_spawn_tsv_system.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

/// What a place of the order needs to run in a given stage.
enum class Needs { always, spatial_index, power_xp_tracking };

/// What the system factories take.
struct Makers {
    LogHub& logs;
    LevelSystemParts& level;
    std::shared_ptr<const KeyframeFunctions>& keyframes;
    // One list of the entities with health for `sso` and `health`: it
    // settles once for both.
    std::shared_ptr<HealthMembers> health_members = std::make_shared<HealthMembers>();
};

struct Place {
    std::string_view name;
    Needs needs;
    bool drives_stage;  ///< the level and wave systems: not in a world driven by hand
    System (*make)(Makers&);
};

// The one tick order. Constraints that bind it:
// - `level` is first: it steps the stage routine and decides the outcome
//   before anything else of the tick;
// - `sso` rebuilds the spatial index before any search of the tick
//   (events, routines, auras), and `sso_post` keeps its lists last;
// - `health` resolves the damage queue; `hero_xp_tracking`, the power
//   tracking, `pops` and `damage_texts` come after it so they see each
//   resolved record exactly once;
// - `goal_line` comes after `health`, so an enemy killed this tick never
//   takes a life;
// - `render` follows every system that moves or changes sprites.
constexpr Place k_order[] = {
    {"level", Needs::always, true, [](Makers& m) { return make_level_system(m.logs, std::move(m.level)); }},
    {"wave_spawn_tsv", Needs::always, true, [](Makers& m) { return make_wave_spawn_tsv_system(m.logs); }},
    {"wave_spawn", Needs::always, true, [](Makers& m) { return make_wave_spawn_system(m.logs); }},
    {"mod_lifecycle", Needs::always, false, [](Makers& m) { return make_mod_lifecycle_system(m.logs); }},
    {"sso", Needs::spatial_index, false, [](Makers& m) { return make_sso_system(m.logs, m.health_members); }},
    {"events", Needs::always, false, [](Makers& m) { return make_events_system(m.logs); }},
    {"main_script", Needs::always, false, [](Makers& m) { return make_main_script_system(m.logs); }},
    {"timed", Needs::always, false, [](Makers& m) { return make_timed_system(m.logs); }},
    {"tween", Needs::always, false,
     [](Makers& m) { return make_tween_system(m.logs, std::move(m.keyframes)); }},
    {"dbg_damage_full_track", Needs::always, false,
     [](Makers& m) { return make_dbg_damage_full_track_system(m.logs); }},
    {"health", Needs::always, false, [](Makers& m) { return make_health_system(m.logs, m.health_members); }},
    {"count_groups", Needs::always, false, [](Makers& m) { return make_count_groups_system(m.logs); }},
    {"hero_xp_tracking", Needs::always, false, [](Makers& m) { return make_hero_xp_tracking_system(m.logs); }},
    {"power_xp_tracking", Needs::power_xp_tracking, false,
     [](Makers& m) { return make_power_xp_tracking_system(m.logs); }},
    {"pops", Needs::always, false, [](Makers& m) { return make_pops_system(m.logs); }},
    {"damage_texts", Needs::always, false, [](Makers& m) { return make_damage_texts_system(m.logs); }},
    {"goal_line", Needs::always, false,
     [](Makers& m) {
         return make_goal_line_system(m.logs,
                                      [](const Store& s) -> const PathQueries* { return s.services.path_db; });
     }},
    {"tower_upgrade", Needs::always, false, [](Makers& m) { return make_tower_upgrade_system(m.logs); }},
    {"game_upgrades", Needs::always, false, [](Makers& m) { return make_game_upgrades_system(m.logs); }},
    {"texts", Needs::always, false, [](Makers& m) { return make_texts_system(m.logs); }},
    {"particle_system", Needs::always, false, [](Makers& m) { return make_particle_system(m.logs); }},
    {"render", Needs::always, false, [](Makers& m) { return make_render_system(m.logs); }},
    {"sound_events", Needs::always, false, [](Makers& m) { return make_sound_events_system(m.logs); }},
    {"seen_tracker", Needs::always, false, [](Makers& m) { return make_seen_tracker_system(m.logs); }},
    {"sso_post", Needs::spatial_index, false, [](Makers& m) { return make_sso_post_system(m.logs); }},
};

bool runs(const Place& p, const StageSystemOptions& options) {
    switch (p.needs) {
    case Needs::spatial_index: return options.spatial_index;
    case Needs::power_xp_tracking: return options.power_xp_tracking;
    case Needs::always: break;
    }
    return true;
}

std::vector<std::string> names_of(const StageSystemOptions& options, bool with_stage_drivers) {
    std::vector<std::string> names;
    for (const Place& p : k_order) {
        if (p.drives_stage && !with_stage_drivers) continue;
        names.emplace_back(runs(p, options) ? p.name : std::string_view{});
    }
    return names;
}

}  // namespace

SystemTable make_stage_systems(LogHub& logs, LevelSystemParts level,
                               std::shared_ptr<const KeyframeFunctions> keyframes) {
    Makers makers{logs, level, keyframes};
    SystemTable t;
    for (const Place& p : k_order) {
        System s = p.make(makers);
        // A factory whose system answers to another name would leave its
        // place empty without a word.
        if (s.name != p.name) throw std::logic_error("system " + s.name + " stands at the place of " + std::string(p.name));
        t[s.name] = std::move(s);
    }
    return t;
}

std::vector<std::string> stage_system_names(const StageSystemOptions& options) { return names_of(options, true); }

std::vector<std::string> world_system_names(const StageSystemOptions& options) { return names_of(options, false); }

}  // namespace zq
