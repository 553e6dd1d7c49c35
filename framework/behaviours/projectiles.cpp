/*
 * Fills the behaviour table for a whole group of projectiles by calling the missile, bolt and
 * fireball registrations in turn.
 */
#include "framework/behaviours/projectiles.hpp"

#include "framework/behaviours/bolts.hpp"
#include "framework/behaviours/fireballs.hpp"
#include "framework/behaviours/missiles.hpp"

namespace zq {

void register_projectile_behaviours(EntityDb& db) {
    register_missile_behaviours(db);
    register_bolt_behaviours(db);
    register_fireball_behaviours(db);
}

}  // namespace zq
