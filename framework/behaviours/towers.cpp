/*
 * Fills the shared behaviour table for the tower group by calling four register functions in turn,
 * each adding its own records to `db`.
 */
#include "framework/behaviours/towers.hpp"

#include "framework/behaviours/powers.hpp"
#include "framework/behaviours/rays.hpp"
#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/shotgun.hpp"

namespace zq {

void register_tower_behaviours(EntityDb& db) {
    register_shooting_tower_behaviours(db);
    register_ray_behaviours(db);
    register_shotgun_behaviours(db);
    register_power_behaviours(db);
}

}  // namespace zq
