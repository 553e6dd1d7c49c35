/*
 * Builds the stage 6 script from the init and the wait for victory that it takes from the shared
 * stage code, adding only a step that bars some path nodes. That step runs first, because the wait
 * holds the coroutine for the rest of the level. Behaviours are registered through the varor,
 * broom and book parts.
 */
#include <memory>

#include "framework/core/constants.hpp"
#include "framework/world/paths.hpp"
#include "game/stages/stage_06_books.hpp"
#include "game/stages/stage_06_brooms.hpp"
#include "game/stages/stage_06_varor.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

// Path 2 runs under the wood's canopy there; the roads' last nodes lie in
// the gate's shadow.
constexpr int k_canopy_path = 2;
constexpr int k_canopy_from = 90;
constexpr int k_canopy_to = 110;
constexpr int k_gate_nodes = 5;

void mark_hidden_nodes(Store& store) {
    PathDb* paths = store.services.path_db;
    if (!paths) return;
    paths->add_invalid_range(k_canopy_path, k_canopy_from, k_canopy_to, NF_ALL);
    for (int pi = 1; pi <= 3; ++pi) {
        // A path without an end node is skipped. With its end at 80, the barred range is 76 to 80.
        if (const std::optional<int> end = paths->get_end_node(pi))
            paths->add_invalid_range(pi, *end - (k_gate_nodes - 1), *end, NF_ALL);
    }
}

Task<> level06_update(std::shared_ptr<StageScript>, Store& store) {
    mark_hidden_nodes(store);
    co_await y_stage_68_until_won(store);
}

}  // namespace

StageScript stage_06_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level06_update;
    return s;
}

void register_stage_06_behaviours(EntityDb& db) {
    register_stage_06_varor_behaviours(db);
    register_stage_06_broom_behaviours(db);
    register_stage_06_book_behaviours(db);
}

}  // namespace zq::game
