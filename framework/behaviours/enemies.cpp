/*
 * Fills the shared behaviour table by passing one EntityDb to the registrations of routines,
 * spawners and mega spawner in turn.
 */
#include "framework/behaviours/enemies.hpp"

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/behaviours/mega_spawner.hpp"
#include "framework/behaviours/spawners.hpp"

namespace zq {

void register_enemy_behaviours(EntityDb& db) {
    register_enemy_routine_behaviours(db);
    register_spawner_behaviours(db);
    register_mega_spawner_behaviours(db);
}

}  // namespace zq
