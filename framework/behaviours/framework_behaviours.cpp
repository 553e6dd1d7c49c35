/*
 * Fills the behaviour table of one entity database by calling the registration of each behaviour
 * family in a fixed order.
 */
#include "framework/behaviours/framework_behaviours.hpp"

#include "framework/behaviours/auras.hpp"
#include "framework/behaviours/bullets.hpp"
#include "framework/behaviours/decor.hpp"
#include "framework/behaviours/enemies.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/behaviours/projectiles.hpp"
#include "framework/behaviours/soldiers.hpp"
#include "framework/behaviours/towers.hpp"
#include "framework/behaviours/transforms.hpp"

namespace zq {

// A new family needs its include above and its call here. The fireball and level object
// registrations are separate and are not called from this list.
void register_framework_behaviours(EntityDb& db) {
    register_decor_behaviours(db);
    register_enemy_behaviours(db);
    register_soldier_behaviours(db);
    register_tower_behaviours(db);
    register_bullet_behaviours(db);
    register_projectile_behaviours(db);
    register_aura_behaviours(db);
    register_modifier_behaviours(db);
    register_transform_behaviours(db);
}

}  // namespace zq
