/*
 * Builds the level script from the stage 68 setup and its wait for victory, and passes the entity
 * database to the bush and barn registrars, which hold the stage's own controllers.
 */
#include <memory>

#include "game/stages/stage_07_barn.hpp"
#include "game/stages/stage_07_bushes.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

Task<> level07_update(std::shared_ptr<StageScript>, Store& store) {
    co_await y_stage_68_until_won(store);
}

}  // namespace

StageScript stage_07_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level07_update;
    return s;
}

void register_stage_07_behaviours(EntityDb& db) {
    register_stage_07_bush_behaviours(db);
    register_stage_07_barn_behaviours(db);
}

}  // namespace zq::game
