#pragma once
// Small behaviours of other parts of the game kept beside the powers: the
// units hero Raduz's ultimate summons, the tap easter eggs of stages 19 and
// 20, the stage-21 boss throne's choice and mark of a barrel's landing
// point, and the twilight harasser's spread arrow.

#include <optional>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The area attack of a summoned unit: true when it attacked, or was cut
/// short while casting.
using RaduzAreaAttack = Task<bool> (*)(Store& store, EntityPtr self);

/// The routine of a unit Raduz's ultimate summons: it lives `duration`
/// seconds, walks to new rally points, tries `area` (none: never attacks so),
/// then melee, then goes back to its rally point, idles and regenerates.
/// The unit's record runs it with y_raduz_ulti_area_attack (game/heroes/raduz_strikes.hpp).
Task<> raduz_ulti_unit_routine(EntityPtr self, Store& store, RaduzAreaAttack area);

/// Where a thrown barrel lands.
struct BarrelDest {
    int pi = 0;
    int ni = 0;
    Vec2 pos;  ///< the node's position on lane 1
};

/// The landing point of the stage-21 throne's barrel request `req`
/// (`zone`, `enemy_t`): a soldier in the zone, else a point of land in it
/// near lane 1 of the throne's `barrel.paths` (8 tries), snapped to the
/// nearest valid node of those paths. None for an unknown zone (logged) or
/// when no point is found.
std::optional<BarrelDest> stage_21_pick_barrel_dest(const Entity& throne, Store& store, const Table& req);

/// A `decal_stage_21_barrel_sign` at the landing position, queued.
EntityPtr stage_21_spawn_barrel_sign(const Entity& throne, Store& store, const BarrelDest& dest);

/// Registers the units', easter eggs' and arrow's hooks.
void register_side_scripts(EntityDb& db);

}  // namespace zq::game
