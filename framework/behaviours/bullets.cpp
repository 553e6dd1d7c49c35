/*
 * Registers the arrow records, then the bomb records, on the same `EntityDb`.
 */
#include "framework/behaviours/bullets.hpp"

#include "framework/behaviours/arrows.hpp"
#include "framework/behaviours/bombs.hpp"

namespace zq {

void register_bullet_behaviours(EntityDb& db) {
    register_arrow_behaviours(db);
    register_bomb_behaviours(db);
}

}  // namespace zq
