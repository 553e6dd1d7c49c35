#include <memory>

#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

Task<> level08_update(std::shared_ptr<StageScript>, Store& store) {
    co_await y_stage_68_until_won(store);
}

}  // namespace

StageScript stage_08_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level08_update;
    return s;
}

void register_stage_08_behaviours(EntityDb&) {}

}  // namespace zq::game
