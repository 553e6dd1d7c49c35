#pragma once
// The stage's markers and the rally drag line: the defend point at a path's
// end (its paths' defend nodes and a level exit), the defence flag beside an
// exit, and the dotted line from a dragged soldier to its new rally point.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `decal_defend_point5`, `decal_defense_flag5` and
/// `controller_path_direction`.
void register_level_markers(EntityDb& db);

}  // namespace zq::game
