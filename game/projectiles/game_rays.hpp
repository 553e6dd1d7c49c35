#pragma once
// `mod_ray_arcane` [update]: the arcane ray's damage modifier. One damage
// amount is drawn at the start and paid in equal parts every `damage_every`
// over `duration`; what exceeds the target's hit points at the start is held
// back and dealt at the end. The parts never add up to more than the drawn
// amount, and a `damage_every` of 0 or less is refused with a log line.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the record.
void register_game_ray_behaviours(EntityDb& db);

/// How a drawn amount is paid: `parts` payments of `part`, the first with
/// `remainder` more, then `excess` at the end.
struct ArcanePlan {
    int parts = 0;
    double part = 0;
    double remainder = 0;
    double excess = 0;
};
/// The plan of `damage` against a target with `hp` left, over `duration`
/// paid every `every` seconds (above 0): the count of payments is rounded
/// up, so the parts never exceed the amount.
ArcanePlan plan_arcane_damage(double damage, double hp, double duration, double every);

Task<> mod_ray_arcane_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
