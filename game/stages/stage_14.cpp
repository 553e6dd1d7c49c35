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
    return s;
}

void register_stage_14_behaviours(EntityDb& db) {
    register_stage_14_building_behaviours(db);
    register_stage_14_village_behaviours(db);
}

}  // namespace zq::game
