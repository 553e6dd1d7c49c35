#include "game/menus/menu_screens.hpp"

#include "game/menus/loading_screen.hpp"
#include "game/menus/start_screen.hpp"

namespace zq {

void add_menu_screens(ScreenModules& modules, MenuServices& services) {
    modules.screens["screen_slots"] = [&services] { return std::make_shared<StartScreen>(services); };
    modules.loading = [&services] { return std::make_shared<LoadingScreen>(services); };
}

}  // namespace zq
