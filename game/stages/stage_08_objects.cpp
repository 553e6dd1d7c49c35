/*
 * Forwards one registration call to the city, goblin and templar registrars in turn, handing each
 * the same entity database.
 */
#include "game/stages/stage_08_objects.hpp"

#include "game/stages/stage_08_city.hpp"
#include "game/stages/stage_08_goblins.hpp"
#include "game/stages/stage_08_templars.hpp"

namespace zq::game {

void register_stage_08_object_behaviours(EntityDb& db) {
    register_stage_08_city_behaviours(db);
    register_stage_08_goblin_behaviours(db);
    register_stage_08_templar_behaviours(db);
}

}  // namespace zq::game
