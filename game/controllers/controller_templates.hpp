#pragma once
// Templates of the game's controllers.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `debug_path_renderer` and `stage_01_drag_tutorial`.
void register_game_controller_templates(EntityDb& db);

}  // namespace zq::game
