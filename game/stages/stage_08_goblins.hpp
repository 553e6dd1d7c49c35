#pragma once
// Stage 8's goblins: the catapult cart that a wave event rolls in from the
// left edge to throw goblins onto the road (the player may wreck it by
// tapping it), and the bombers that break towers until the player pays for
// the repair or the tower mends itself.

#include <span>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The wave event of the goblin-catapult controller: the number of goblins.
inline constexpr std::string_view k_stage_08_catapult_event = "stage_08_goblin_catapult";
/// Where a cart appears, left of the visible stage.
inline constexpr Vec2 k_stage_08_cart_start{-284, 220};
/// The type a struck tower has until it is repaired.
inline constexpr std::string_view k_stage_08_broken_tower = "tower_broken_stage_08";

/// Handler of the goblin-catapult event; a count that is no whole number drops the event.
void stage_08_goblin_catapult_on_event(const EntityPtr& self, Store& store, std::string_view name,
                                       std::span<const Value> args);
/// Whether a strike may choose this tower.
bool stage_08_tower_can_be_struck(const Entity& e);

/// Registers the goblin-catapult controller, the cart, the tower strikes and the stun.
void register_stage_08_goblin_behaviours(EntityDb& db);
/// Lists the catapult controller's handler in its template's events.
void bind_stage_08_goblin_events(EntityDb& db);

}  // namespace zq::game
