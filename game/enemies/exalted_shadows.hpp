#pragma once
// The exalted shadows of the third tier: the exalted smoke cloud, a cloud
// of puffs spread over its ellipse that hands its modifiers to everything
// inside (units and towers alike, dead or alive: each modifier's own
// insertion decides), the modifier that makes its target impossible to
// click, select or hover, and the exalted shadow archer's insertion (its
// reach drawn once, and a shadow decoration bound to it).
//
// Records: `aura_exalted_shadow_blades_smoke` (insert, update, remove),
// `mod_exalted_shadow_blades_smoke_make_unselectable` (insert, remove),
// `enemy_exalted_shadow_archer` (insert).
//
// The in-game GUI keeps the id of its selected entity in the store's
// per-run table under SELECTED_ENTITY_KEY; the unselectable modifier asks
// it to close its information panel ("hide-bottom-info") only when its
// target is the one selected.

#include <string_view>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Key of the selected entity's id in `store.ephemeral` (nil: none).
inline constexpr std::string_view SELECTED_ENTITY_KEY = "selected_entity_id";

/// Registers the records above on the shared table.
void register_exalted_shadow_behaviours(EntityDb& db);

}  // namespace zq::game
