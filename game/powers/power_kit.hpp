#pragma once
// Small steps the powers share: reading their template's free fields,
// placing what they bring and waiting in their routines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The text free field `key` of `e`; nullptr when unset or not a text.
const std::string* power_text(const Entity& e, std::string_view key);

/// The number free field `key` of `e`; none when unset or not a number.
std::optional<double> power_number(const Entity& e, std::string_view key);

/// An entity of template `name` at `at`, its first sprite started now,
/// queued; empty for an unknown template.
EntityPtr power_spawn(Store& store, std::string_view name, Vec2 at);

/// power_spawn of the template named by the free field `key` of `owner`;
/// empty when the field is unset.
EntityPtr power_spawn_named(Store& store, const Entity& owner, std::string_view key, Vec2 at);

/// Waits `seconds` of simulation time.
Task<> power_wait(Store& store, double seconds);

/// A bullet of template `name` thrown from `from` to `to` at `target` by
/// `source`, mirrored when `flip`; queued. Empty for an unknown template or
/// one without a bullet.
EntityPtr power_throw(Store& store, std::string_view name, Vec2 from, Vec2 to, EntityId target, EntityId source,
                      bool flip = false);

/// The flight time of bullet template `name`, 0 when unknown.
double power_flight_time(const Store& store, std::string_view name);

/// Tells the in-game GUI to close its info panel when it shows `id` (the
/// selected entity's id lives in the run's scratch table).
void power_hide_info_if_selected(Store& store, EntityId id);

/// A modifier of template `name` on `target` from `source`, queued; empty
/// for an unknown template or one without a modifier.
EntityPtr power_insert_mod(Store& store, std::string_view name, const Entity& target, EntityId source);

/// A damage record of `value` and `type` from `source` on `target`, queued
/// and returned, so the caller can read its result once applied.
EntityPtr power_damage(Store& store, const Entity& source, const Entity& target, double value, std::uint32_t type);

/// Loops animation `name` on the first sprite, when there is one.
void power_loop(Store& store, const EntityPtr& e, std::string_view name);

/// The end of a summoned unit: a friend only from now, it lets go of the
/// enemy it blocks, its hp go to 0, "death" plays once, its removal is queued.
Task<> y_power_unit_death(Store& store, EntityPtr self);

/// The insertion of the powers' soldiers: their melee attacks take the
/// order `attack_order` gives them. Always accepts.
bool power_soldier_insert(const EntityPtr& self, Store& store, MainScript& script);

/// Whether the attack's cooldown has passed since its `ts`.
bool power_attack_ready(const Store& store, const Attack& a);

}  // namespace zq::game
