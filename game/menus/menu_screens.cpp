#include "game/menus/menu_screens.hpp"

namespace zq {

void add_menu_screens(ScreenModules& modules, MenuServices& services) {
    (void)modules, (void)services;
}

}  // namespace zq
