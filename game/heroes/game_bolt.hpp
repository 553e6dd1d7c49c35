#pragma once
// `bolt_ZQ6`, the game's magic bolt: accelerates toward its target and
// follows it, gives it up when it jumps farther than `max_track_distance`
// in one tick or becomes untargetable by ranged attacks, and on arrival
// hits a living target with the bullet's damage and modifiers (the bolt as
// their source, the damage record as their `source_damage`). Its flight
// animation is "idle"; `in_anim` (a free field) plays once first, and a
// bolt with `store` set waits without a target until it is given one.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [insert] the framework bolt's refusal and aim, then "idle" looping.
bool game_bolt_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the flight and the hit; ends by removing the bolt.
Task<> game_bolt_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers `bolt_ZQ6`.
void register_game_bolt_behaviours(EntityDb& db);

}  // namespace zq::game
