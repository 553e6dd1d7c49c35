#pragma once
// Self-propelled projectiles: the steering missiles of towers and heroes
// (`missile`) and of enemies (`enemy_missile`). This header also holds the
// registration of the whole projectile group (missiles, bolts, fireballs,
// illusions) and the few steps the group's flights share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `missile`, `enemy_missile`, `bolt`, `bolt_enemy`, `bolt_blast`,
/// `fireball` and `bullet_illusion` on the shared table.
void register_projectile_behaviours(EntityDb& db);

/// Creates the missile's trail (`particles_name`, tracking it) and accepts.
bool missile_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Straight to the launch aim point, then homing on the foremost enemy; an
/// area blast (enemies only, engineer upgrades) or a single hit on arrival.
Task<> missile_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// As missile_update against any unit, re-targeting at random; area damage only.
Task<> enemy_missile_update(EntityPtr self, Store& store, Ref<MainScript> script);

// The steps the projectile flights share.

/// Speed growth of accelerating shots, counted per tick whatever its length:
/// m + 30 x ceil(m / 30 x factor), clamped to [min_speed, max_speed], so any
/// positive factor adds at least 30 units per second each tick.
double accelerated_speed(double m, double factor, double min_speed, double max_speed);

/// The point projectiles hit: the position plus `unit.hit_offset` (none
/// without a unit).
Vec2 hit_point(const Entity& e);

/// Whether the entity's `vis.flags` has `F_FLYING`.
bool is_flying(const Entity& e);

/// Queues the sounds of the projectile's sound event `event` ("hit",
/// "travel" ...; "death" is the component's own field), when it has any.
void play_sound_event(Store& store, const Entity& e, std::string_view event);

/// Creates the trail template `particles_name`, makes it track `bullet` and
/// queues it; none when the name is unset or unknown.
EntityPtr create_trail(Store& store, const EntityPtr& bullet);

/// An entity of template `name` placed at `at`, its sprites started now
/// (runs reset); not queued. None for an unknown template.
EntityPtr create_effect(Store& store, Name name, Vec2 at);

/// Queues a modifier of each template `mod` names (one name or a list) on
/// `target_id` at `level`, from `source_id` when given, after `prepare`
/// (when given) has filled what else it needs. Returns the modifiers queued.
std::vector<EntityPtr> queue_mods(Store& store, const Value& mod, EntityId target_id,
                                  std::optional<double> level = std::nullopt,
                                  std::optional<EntityId> source_id = std::nullopt,
                                  const std::function<void(Entity&)>& prepare = {});

/// The `chance` of an owned upgrade (0 when the record has none); none when
/// the upgrade is not owned or the stage has no upgrade tree.
std::optional<double> upgrade_chance(Store& store, std::string_view upgrade);

/// A chance roll: a draw in [0, 1) strictly below `chance`.
bool chance_roll(Store& store, double chance);

}  // namespace zq
