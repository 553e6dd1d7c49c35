#include "framework/stage/stage_systems.hpp"

#include <algorithm>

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
#include "framework/sim/xp_tracking_systems.hpp"
#include "framework/stage/wave_spawn_system.hpp"
#include "framework/stage/wave_spawn_tsv_system.hpp"
#include "framework/world/paths.hpp"

namespace zq {

SystemTable make_stage_systems(LogHub& logs, LevelSystemParts level,
                               std::shared_ptr<const KeyframeFunctions> keyframes) {
    SystemTable t;
    const auto add = [&t](System s) {
        std::string name = s.name;
        t[name] = std::move(s);
    };
    add(make_level_system(logs, std::move(level)));
    add(make_wave_spawn_tsv_system(logs));
    add(make_wave_spawn_system(logs));
    add(make_mod_lifecycle_system(logs));
    add(make_sso_system(logs));
    add(make_events_system(logs));
    add(make_main_script_system(logs));
    add(make_timed_system(logs));
    add(make_tween_system(logs, std::move(keyframes)));
    add(make_dbg_damage_full_track_system(logs));
    add(make_health_system(logs));
    add(make_count_groups_system(logs));
    add(make_hero_xp_tracking_system(logs));
    add(make_power_xp_tracking_system(logs));
    add(make_pops_system(logs));
    add(make_damage_texts_system(logs));
    add(make_goal_line_system(logs, [](const Store& s) -> const PathQueries* { return s.services.path_db; }));
    add(make_tower_upgrade_system(logs));
    add(make_game_upgrades_system(logs));
    add(make_texts_system(logs));
    add(make_particle_system(logs));
    add(make_render_system(logs));
    add(make_sound_events_system(logs));
    add(make_seen_tracker_system(logs));
    add(make_sso_post_system(logs));
    return t;
}

std::vector<std::string> stage_system_names(const StageSystemOptions& options) {
    const std::string sso = options.spatial_index ? "sso" : "";
    const std::string sso_post = options.spatial_index ? "sso_post" : "";
    const std::string power_xp = options.power_xp_tracking ? "power_xp_tracking" : "";
    return {"level",           "wave_spawn_tsv", "wave_spawn",  "mod_lifecycle",  sso,
            "events",          "main_script",    "timed",       "tween",          "dbg_damage_full_track",
            "health",          "count_groups",   "hero_xp_tracking", power_xp,    "pops",
            "damage_texts",    "goal_line",      "tower_upgrade", "game_upgrades", "texts",
            "particle_system", "render",         "sound_events", "seen_tracker",  sso_post};
}

std::vector<std::string> world_system_names(const StageSystemOptions& options) {
    std::vector<std::string> names = stage_system_names(options);
    std::erase_if(names, [](const std::string& n) {
        return n == "level" || n == "wave_spawn_tsv" || n == "wave_spawn";
    });
    return names;
}

}  // namespace zq
