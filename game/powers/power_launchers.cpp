/*
 * Decides whether a power may be cast at a point, builds the launcher entity for a power id and
 * registers the powers' behaviours. The point checks only read the terrain grid and path database
 * from the store's services. make_power_launcher creates and places the entity but leaves queueing
 * to the caller; once it runs, power_control_update takes it out of the world again.
 */
#include "game/powers/power_launchers.hpp"

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/powers/sol_power.hpp"
#include "game/powers/auto_player.hpp"
#include "game/powers/buy_available.hpp"
#include "game/powers/fear.hpp"
#include "game/powers/field_objects.hpp"
#include "game/powers/items.hpp"
#include "game/powers/knight_patrol.hpp"
#include "game/powers/roravi.hpp"
#include "game/powers/side_scripts.hpp"
#include "game/powers/level_markers.hpp"
#include "game/powers/musketeers.hpp"
#include "game/powers/pillar_holder.hpp"
#include "game/powers/rain_of_fire.hpp"
#include "game/powers/regeneration_circle.hpp"
#include "game/powers/reinforcements.hpp"
#include "game/powers/royal_edict.hpp"
#include "game/powers/sheepmorph.hpp"
#include "game/powers/sheepmorph_projectiles.hpp"
#include "game/powers/soaring_shop.hpp"
#include "game/powers/teleportation_sigil.hpp"
#include "game/powers/thunder_zapper.hpp"
#include "game/powers/time_prison.hpp"
#include "game/powers/tunnels.hpp"
#include "game/powers/wintersongs_wrath.hpp"

namespace zq::game {

namespace {

// Without a path database no node counts as near, so both ground checks refuse the point.
bool rally_node_near(const Store& store, double x, double y) {
    return store.services.path_db && store.services.path_db->valid_node_nearby(x, y, 1, NF_RALLY);
}

}  // namespace

bool power_ground_check(const Store& store, double x, double y) {
    const TerrainGrid* grid = store.services.grid;
    // The first mask passes when either bit is present, so a cell of land plus no-walk gets
    // through it and needs the separate second test.
    if (!grid || !grid->cell_is(x, y, TERRAIN_LAND | TERRAIN_ICE) || grid->cell_is(x, y, TERRAIN_NOWALK)) return false;
    return rally_node_near(store, x, y);
}

bool power_ground_check_walkable_or_not(const Store& store, double x, double y) {
    const TerrainGrid* grid = store.services.grid;
    return grid && grid->cell_is(x, y, TERRAIN_LAND | TERRAIN_ICE) && rally_node_near(store, x, y);
}

bool power_air_check(const Store& store, double x, double y) {
    const TerrainGrid* grid = store.services.grid;
    // A missing grid allows the point here, the reverse of the ground checks.
    return !grid || !grid->cell_is(x, y, TERRAIN_FLYING_NOWALK | TERRAIN_NO_SHADOW);
}

Task<> power_control_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Keeps the launcher in the world past its first update; its removal is queued on the
    // following tick.
    co_await next_tick();
    queue_remove(store, self);
}

EntityPtr make_power_launcher(Store& store, std::string_view id, Vec2 at) {
    // For example, "teleportation_sigil" becomes "power_teleportation_sigil_control". An entity
    // without a position is returned unplaced.
    EntityPtr e = store.services.db->create_entity("power_" + std::string(id) + "_control");
    if (e && e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    return e;
}

// Run this before the templates are registered, because register_power_templates_from copies an
// update function out of db.scripts(). A new power needs its own call here.
void register_power_behaviours_zq6(EntityDb& db) {
    db.scripts().add({{"power_control_ZQ6", {.update = &power_control_update}}});
    register_reinforcements_zq6(db);
    register_teleportation_sigil(db);
    register_rain_of_fire(db);
    register_royal_edict(db);
    register_soaring_shop(db);
    register_aspect_of_sol(db);
    register_field_objects(db);
    register_wintersongs_wrath(db);
    register_musketeers(db);
    register_items(db);
    register_fear(db);
    register_buy_available(db);
    register_regeneration_circle(db);
    register_sheepmorph(db);
    register_sheepmorph_projectiles(db);
    register_pillar_holder(db);
    register_knight_patrol(db);
    register_roravi(db);
    register_side_scripts(db);
    register_thunder_zapper(db);
    register_level_markers(db);
    register_time_prison(db);
    register_tunnels_zq6(db);
    register_auto_player(db);
}

}  // namespace zq::game
