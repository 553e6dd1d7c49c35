#include <memory>
#include <string>
#include <string_view>

#include "framework/world/level_entities.hpp"

#include "game/stages/stage_14_buildings.hpp"
#include "game/stages/stage_14_village.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_13_15.hpp"

namespace zq::game {
namespace {

// What the stage's objects need of its level data: each finds the others by
// template on its first tick.
constexpr std::string_view k_stage_14_needs[] = {
    "tower_stage_14_blacksmith",     "decal_stage_14_blacksmith",   "tower_stage_14_broken_armory",
    "decal_stage_14_armory",         "controller_graveyard_ZQ6",    "controller_stage_14_houses",
    "decal_stage_14_house",          "controller_stage_14_community_building_achievement",
};

void level14_init(StageScript& level, Store& store) {
    for (const std::string& missing : stage_level_data_lacks(level, k_stage_14_needs))
        level_log(store, LogLevel::error, "level14: the level data has no %s", missing);
    stage_68_insert_locations(level, store);
}

// No story of its own: the stage is won by its waves in every mode.
Task<> level14_update(std::shared_ptr<StageScript>, Store& store) {
    co_await y_stage_68_until_won(store);
}

}  // namespace

StageScript stage_14_script() {
    StageScript s;
    s.init = &level14_init;
    s.update = &level14_update;
    return s;
}

void register_stage_14_behaviours(EntityDb& db) {
    register_stage_14_building_behaviours(db);
    register_stage_14_village_behaviours(db);
}

}  // namespace zq::game
