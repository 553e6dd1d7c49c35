#pragma once
// The steps every projectile record shares (arrows, bombs, missiles, bolts,
// fireballs, illusions, the shotgun and beams): free-field reading, trails,
// effects, payloads, modifiers, upgrade rolls, sound events and blasts with
// damage falloff. Where the records differ (which units a blast takes, where
// falloff is measured from, how the value is rounded) the caller says so.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/store.hpp"

namespace zq {

// Free fields and small entity tests.

/// A free field holding a non-empty name; none otherwise.
std::optional<Name> name_field(const FreeFields& f, std::string_view key);
/// A free field holding a number; none otherwise.
std::optional<double> number_field(const FreeFields& f, std::string_view key);
/// The template names of a field holding one name or a list of names;
/// empty names and non-strings are left out.
std::vector<Name> names_of(const Value& v);

/// The entity's first sprite; none without sprites.
Ref<Sprite> first_sprite(const Entity& e);
/// Moves the entity to `at`, giving it a position when it has none.
void place(const EntityPtr& e, Vec2 at);

/// Whether the entity's `vis.flags` has `F_FLYING`.
bool is_flying(const Entity& e);
/// Whether the entity's `vis.bans` has `F_RANGED`.
bool bans_ranged(const Entity& e);
/// The larger of the x and y distances: how far a target may have moved
/// from the aim point before a tracking projectile gives it up.
double track_gap(Vec2 a, Vec2 b);
/// Whether `at` lies on a water cell (false without a terrain grid).
bool over_water(const Store& store, Vec2 at);

/// A ballistic arc's launch: `speed` from `from` to `to` in `flight_time`
/// under `g`, `ts` now and `last_pos` at `from`. Without a positive flight
/// time the speed is 0, so the bullet resolves where it stands instead of
/// failing.
void launch_bullet(Store& store, Bullet& bullet, double flight_time);

/// Speed growth of accelerating shots, counted per tick whatever its length:
/// m + 30 x ceil(m / 30 x factor), clamped to [min_speed, max_speed], so any
/// positive factor adds at least 30 units per second each tick.
double accelerated_speed(double m, double factor, double min_speed, double max_speed);

// What a projectile leaves in the world.

/// Queues the sounds of the projectile's sound event `event` ("hit",
/// "travel" ...; "death" is the component's own field), when it has any.
void play_sound_event(Store& store, const Entity& e, std::string_view event);

/// Creates the particle trail `particles_name` at the bullet, tracking it,
/// and queues it; none when the name is unset, unknown or not a particle
/// system (nothing would ever end a trail that does not track).
EntityPtr create_trail(Store& store, const EntityPtr& bullet);

/// Turns a trail's emission on or off and points it, each when given; nothing
/// without a trail.
void set_trail_emission(const EntityPtr& trail, std::optional<bool> emit, std::optional<double> direction = {});

/// An entity of template `name` placed at `at`, its sprites started now
/// (runs reset); not queued. None for an unknown template.
EntityPtr create_effect(Store& store, Name name, Vec2 at);

/// The blood effect `name` at `at` on a struck `target`, queued: when the
/// effect says `use_blood_color`, its first sprite takes the target's blood
/// colour and `rotation`, if given. None for an unknown template.
EntityPtr insert_blood_fx(Store& store, Name name, const Entity& target, Vec2 at, std::optional<double> rotation);

/// The entity a payload releases, neither placed nor queued: the prepared
/// entity itself (a copy of it with `copy_prototype`, so a second shot of
/// the same template gets its own), or a new one of its template. None for
/// an empty payload or an unknown template.
EntityPtr payload_entity(Store& store, const BulletPayload& payload, bool copy_prototype = false);

/// What release_payload does besides placing the entity.
struct PayloadOrders {
    bool copy_prototype = false;
    /// Set on the payload's aura, when it has one.
    std::optional<double> aura_level;
    /// Called on the placed entity before it is queued.
    std::function<void(Entity&)> prepare;
};

/// Places the payload's entity at `at` and queues it; returns it (none as
/// payload_entity).
EntityPtr release_payload(Store& store, const BulletPayload& payload, Vec2 at, const PayloadOrders& orders = {});

/// What queue_mods fills on each modifier besides its target.
struct ModOrders {
    std::optional<double> level;
    std::optional<EntityId> source_id;
    /// Called on each entity before it is queued.
    std::function<void(Entity&)> prepare;
    /// Leaves out templates without a `modifier` component; when false they
    /// are queued as they are (fields are filled only on modifiers).
    bool modifiers_only = true;
};

/// Queues an entity of each template `mod` names (one name or a list) on
/// `target_id`; returns the entities queued.
std::vector<EntityPtr> queue_mods(Store& store, const Value& mod, EntityId target_id, const ModOrders& orders = {});

/// The `chance` of an owned upgrade (0 when the record has none); none when
/// the upgrade is not owned or the stage has no upgrade tree.
std::optional<double> upgrade_chance(Store& store, std::string_view upgrade);

/// A chance roll: a draw in [0, 1) strictly below `chance`.
bool chance_roll(Store& store, double chance);

/// The engineers' stun on a blast victim: drawn with `chance` only for a
/// victim that can be stunned (no `F_STUN` ban, not a boss, cliff unit or
/// flyer), then queues "mod_shock_and_awe" on it.
void roll_shock_and_awe(Store& store, const Entity& victim, double chance);

// Blasts.

/// Who a blast takes: units with health, vis and pos, alive, passing the
/// bullet's damage flags and bans, inside the ellipse of `radius` around
/// `centre`.
struct BlastArea {
    Vec2 centre;
    double radius = 0;
    std::uint32_t damage_flags = 0;
    std::uint32_t damage_bans = 0;
    bool enemies_only = false;
    bool needs_unit = false;
    /// Tests the victim's hit point instead of its position.
    bool at_hit_point = false;
};

/// Hit offsets are at most this long: a blast that tests hit points searches
/// this much further out (the same with the spatial index on or off).
inline constexpr double k_hit_offset_reach = 100;

/// The victims of a blast, in id order, from `entities_in_range`.
std::vector<EntityPtr> blast_victims(const Store& store, const BlastArea& area);

/// The damage at `victim` of a blast falling off from `dmax` at `from` to
/// `dmin` at the ellipse's rim, rounded down.
double falloff_damage(double dmin, double dmax, Vec2 victim, Vec2 from, double radius);

/// A "damage" record of the bullet's damage type and `value` from `source_id`
/// on `target_id`, with the bullet's armour reductions when `reductions`;
/// not queued. None without a registry or the template.
EntityPtr bullet_damage_record(Store& store, const Bullet& b, EntityId target_id, EntityId source_id, double value,
                               bool reductions);

/// True when `speed` carries the projectile forward; otherwise logs an error
/// and queues its removal, since it would never arrive and never leave.
bool flies_or_leaves(Store& store, const EntityPtr& self, double speed);

}  // namespace zq
