#pragma once
// The framework's shooting towers and the tower under construction:
// `tower_build`, `tower_common`, `tower_archer`, `tower_mage` and
// `tower_engineer`. Every shooter aims at the foremost enemy (fewest nodes
// to the goal) inside the elliptic range around `tpos`; readiness differs
// on purpose: archer and engineer shoot once the cooldown is reached, the
// mage only once it is exceeded. The archer's and the engineer's loops are
// also the game's zq1 towers' (game/towers/zq1_*_towers.cpp), which give
// them their own readiness and shots.

#include "framework/core/clock.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers tower_build, tower_common, tower_archer, tower_mage and
/// tower_engineer on the shared table.
void register_shooting_tower_behaviours(EntityDb& db);

/// Shows the build bar for `build_duration` seconds, then asks the tower
/// upgrade system for the tower named by `build_name`.
Task<> tower_build_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Info record of a tower (STATS_TYPE_TOWER): damage of the first attack,
/// or of its bullet template, times the tower's damage factor rounded up;
/// range and cooldown.
TablePtr tower_common_get_info(const EntityPtr& self, const Store& store);
/// tower_common_get_info typed STATS_TYPE_TOWER_MAGE, damage times `loops`.
TablePtr tower_mage_get_info(const EntityPtr& self, const Store& store);

/// Accepts the tower.
bool tower_accept_insert(const EntityPtr& self, Store& store, MainScript& script);

/// What differs between the towers that run the archer's shooting loop.
struct ArcherShooters {
    /// Whether the attack is ready `elapsed` seconds after its stamp.
    bool (*ready)(double elapsed, double cooldown) = &time_reached;
    /// Whether each tick first holds a silenced tower's power cooldowns.
    bool hold_silenced_powers = true;
    /// Sends the shot at `target` from shooter sprite `sid`, whose start
    /// offset (unmirrored) is `offset`; the sprite already faces the target.
    void (*release)(Store& store, const EntityPtr& tower, const Attack& a, const EntityPtr& target, std::size_t sid,
                    Vec2 offset) = nullptr;
};

/// The archer's loop: up to three shooters (sprites 3, 4, 5, one per start
/// offset of `a`) take turns at the foremost enemy in range, aim at it, and
/// release at the foremost enemy found once the shoot time has passed; after
/// the long idle cooldown every shooter turns to the tower's idle point.
Task<> archer_shooters_loop(EntityPtr self, Store& store, Ref<Attack> a, ArcherShooters how);

/// The archer's loop with the framework's arrow: from the tower plus the
/// shooter's offset, with the archer upgrades the upgrade service owns.
Task<> tower_archer_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// `loops` bolts per attack, spread over the foremost enemies in order.
Task<> tower_mage_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// What differs between the towers that run the engineer's shelling loop.
struct EngineerShells {
    /// Whether the attack is ready `elapsed` seconds after its stamp.
    bool (*ready)(double elapsed, double cooldown) = &time_reached;
    /// Whether each tick first holds a silenced tower's power cooldowns.
    bool hold_silenced_powers = true;
    /// The last of the sprites, from 2 on, that shoot and idle together.
    std::size_t last_sprite = 8;
    /// The attack's bullet at `at`; none when it cannot be made.
    EntityPtr (*bullet)(Store& store, const Attack& a, Vec2 at) = nullptr;
};

/// The engineer's loop: every sprite from 2 to `last_sprite` shoots, and the
/// bullet leaves for where the foremost enemy is predicted to be at release
/// (or was at the shot, when none is found then).
Task<> engineer_shells_loop(EntityPtr self, Store& store, Ref<Attack> a, EngineerShells how);

/// The engineer's loop with the framework's bomb over sprites 2 to 8.
Task<> tower_engineer_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
