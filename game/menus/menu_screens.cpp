/*
 * Registers makers rather than screens: nothing is built here, and each call of a maker returns a
 * new shared screen. The makers hold the caller's `services` by reference, so the screens work on
 * that one object and not on a copy.
 */
#include "game/menus/menu_screens.hpp"

#include "game/menus/consent_screen.hpp"
#include "game/menus/loading_screen.hpp"
#include "game/menus/splash_screen.hpp"
#include "game/menus/start_screen.hpp"

namespace zq {

void add_menu_screens(ScreenModules& modules, MenuServices& services) {
    modules.screens["screen_splash"] = [&services] { return std::make_shared<SplashScreen>(services); };
    modules.screens["screen_splash_message"] = [&services] { return std::make_shared<SplashMessageScreen>(services); };
    modules.screens["screen_consent"] = [&services] { return std::make_shared<ConsentScreen>(services); };
    modules.screens["screen_slots"] = [&services] { return std::make_shared<StartScreen>(services); };
    modules.loading = [&services] { return std::make_shared<LoadingScreen>(services); };
}

}  // namespace zq
