#include "game/enemies/game_enemies.hpp"

#include "game/enemies/goblins_orcs.hpp"

namespace zq::game {

void register_game_enemy_behaviours(EntityDb& db) {
    register_goblin_orc_behaviours(db);
}

}  // namespace zq::game
