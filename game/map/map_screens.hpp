#pragma once
// The map screen and what opens from it, in the director's table of screen
// modules.

#include "framework/shell/director_screens.hpp"
#include "game/menus/menu_services.hpp"

namespace zq {

/// Puts the map's screens into `modules` (replacing the stand-ins there);
/// `services` must outlive the modules.
void add_map_screens(ScreenModules& modules, MenuServices& services);

}  // namespace zq
