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

/// How a bolt of the family differs from `bolt_ZQ6`.
struct GameBoltForm {
    /// The speed grows once per 1/FPS of flight, whatever the tick length
    /// (`bolt_ZQ6` grows once a tick).
    bool steps_per_frame = false;
    /// A hit queues the bolt's `sound_hit`.
    bool hit_sound = false;
    /// `bullet.payload` comes where the bolt ends, hit or miss, told
    /// `missed`, with the bolt's level (its aura's and, from the bolt's
    /// `ricochet_max_bounces` list, its `max_bounces`).
    bool payload = false;
};

/// The flight and the hit of a bolt of the family.
Task<> y_game_bolt(EntityPtr self, Store& store, GameBoltForm form);

/// Registers `bolt_ZQ6` and `bullet_soldier_black_knight_stage_19` (the
/// stage-19 black knights' bolt: hit sound, payload, growth per frame).
void register_game_bolt_behaviours(EntityDb& db);

}  // namespace zq::game
