/*
 * Passes the same entity database to three registration functions in turn and defines no behaviour
 * of its own.
 */
#include "framework/behaviours/decor.hpp"

#include "framework/behaviours/decorations.hpp"
#include "framework/behaviours/level_objects.hpp"
#include "framework/behaviours/taunts_controller.hpp"

namespace zq {

void register_decor_behaviours(EntityDb& db) {
    register_decorations(db);
    register_level_objects(db);
    register_taunts_controller(db);
}

}  // namespace zq
