#include <memory>

#include "game/stages/stage_14_buildings.hpp"
#include "game/stages/stage_14_village.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_13_15.hpp"

namespace zq::game {
namespace {

// No story of its own: the stage is won by its waves in every mode.
Task<> level14_update(std::shared_ptr<StageScript>, Store& store) {
    co_await y_stage_68_until_won(store);
}

}  // namespace

StageScript stage_14_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level14_update;
    // Each object finds the others by template on its first tick.
    LevelNeed objects;
    for (const char* t : {"tower_stage_14_blacksmith", "decal_stage_14_blacksmith", "tower_stage_14_broken_armory",
                          "decal_stage_14_armory", "controller_graveyard_ZQ6", "controller_stage_14_houses",
                          "decal_stage_14_house", "controller_stage_14_community_building_achievement"})
        objects.entities.push_back({t, 1});
    s.needs.push_back(objects);
    return s;
}

void register_stage_14_behaviours(EntityDb& db) {
    register_stage_14_building_behaviours(db);
    register_stage_14_village_behaviours(db);
}

}  // namespace zq::game
