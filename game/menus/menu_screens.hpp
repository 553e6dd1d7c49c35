#pragma once
// The menus' screens in the director's table of screen modules: each row of
// the screen flow whose screen this folder builds gets its maker here.

#include "framework/shell/director_screens.hpp"
#include "game/menus/menu_services.hpp"

namespace zq {

/// Puts the menu screens this folder builds into `modules` (replacing the
/// stand-ins there); `services` must outlive the modules.
void add_menu_screens(ScreenModules& modules, MenuServices& services);

}  // namespace zq
