#pragma once
// Stage 8's templars, allied soldiers: the archers that walk onto the walls
// and shoot from them while their wall stands (second-wall archers are seen
// only near a visibility aura), and the swordsmen that march down the
// boss's road in squads after the cart has exploded.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Where a first-wall and a second-wall archer start, from their rally point.
inline constexpr Vec2 k_stage_08_archer_offset_wall_1{280, -448};
inline constexpr Vec2 k_stage_08_archer_offset_wall_2{140, -224};

/// Whether an archer may shoot at the candidate: it stands on a road node
/// valid for ranged targeting.
bool stage_08_templar_archer_filter(const EntityPtr& candidate, const EntityPtr& origin, Store& store);

/// Registers the archers, their visibility aura, the swordsmen and their controller.
void register_stage_08_templar_behaviours(EntityDb& db);
/// Puts the archers' target filter on their template's ranged attack.
void bind_stage_08_templar_filters(EntityDb& db);

}  // namespace zq::game
