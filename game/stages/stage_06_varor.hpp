#pragma once
// The allied wizard of stage 6. He appears on his spot with one of three
// spells in turn (books, disintegration, brooms) and waits for the player's
// tap on him to cast it; while he waits he shoots volleys of magic missiles
// on his own. The disintegration erases the foremost enemy whose health lies
// inside its window (else the healthiest one in reach).

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The target of the disintegration among `candidates`: the foremost one
/// (fewest nodes to the goal) with health in [min_hp, max_hp], else the
/// healthiest; none when the list is empty.
EntityPtr stage_06_disintegrate_target(const Store& store, const std::vector<EntityPtr>& candidates, double min_hp,
                                       double max_hp);

/// Registers the wizard's controller.
void register_stage_06_varor_behaviours(EntityDb& db);

}  // namespace zq::game
