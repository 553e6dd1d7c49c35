#pragma once
// Small steps the miners, sniper, light priestess and alchemist towers
// share: entities made at a point, ids kept in free fields, sprites played
// by index, the data an upgrade hands on, and damage records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/sim/store.hpp"

namespace zq::game::tk {

/// An entity of template `name` at `at`, its sprites started now; none for
/// an unknown or empty name.
EntityPtr make_at(Store& store, std::string_view name, Vec2 at);
/// The entity whose id the free field `key` of `e` holds; none when unset or gone.
EntityPtr by_id_field(const Store& store, const Entity& e, std::string_view key);
/// Holds `other`'s id (none clears it) in the free field `key` of `e`.
void keep_id(Entity& e, std::string_view key, const EntityPtr& other);
/// Queues the removal of the entity held in `key` and clears the field.
void drop_held(Store& store, Entity& e, std::string_view key);

/// A free field of `e` (or of `rec` when given) as a string, number or point.
std::string text_field(const Value& v, std::string_view fallback = "");
Vec2 vec_field(const Value& v, Vec2 fallback = {0, 0});
/// The entry at `level` (from 1) of a list, or the number itself.
double level_value(const Value& v, double level, double fallback = 0);

/// Entry `i` (from 1) of the tower's timed attacks; none when it has fewer.
Ref<Attack> timed_at(const EntityPtr& t, std::size_t i);

/// Gives the unit the place as its rally point and centre, marked new or
/// not; with `stand_there` the unit stands on it already.
void rally_to(Entity& unit, const RallyPlace& place, bool is_new, bool stand_there);

/// The free fields an upgrade hands on to the next level's tower.
Table& persistent(const EntityPtr& tower);

/// Sprite `i` (from 1) exists on `e`.
bool has_sprite(const EntityPtr& e, std::size_t i);
/// The sprite index kept in render's free field `key`, else `fallback`.
std::size_t sid(const EntityPtr& e, std::string_view key, std::size_t fallback);
/// Starts animation `name` on sprite `i` (once, or looping).
void play(Store& store, const EntityPtr& e, std::size_t i, std::string_view name, bool loop = false,
          std::optional<bool> flip = std::nullopt);
/// Plays `name` once on sprite `i` and waits for its end.
Task<> play_wait(Store& store, EntityPtr e, std::size_t i, std::string name, std::optional<bool> flip = std::nullopt);
/// Waits `seconds` of stage time.
Task<> wait_for(Store& store, double seconds);

/// Queues a damage record from `source` to `target`.
void deal(Store& store, EntityId source, EntityId target, double value, std::uint32_t type);

}  // namespace zq::game::tk
