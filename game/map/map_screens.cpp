/*
 * Registers the "screen_map" factory, which builds a new MapScreen on the shared services per
 * call.
 */
#include "game/map/map_screens.hpp"

#include <memory>

#include "game/map/map_screen.hpp"

namespace zq {

void add_map_screens(ScreenModules& modules, MenuServices& services) {
    modules.screens["screen_map"] = [&services] { return std::make_shared<MapScreen>(services); };
}

}  // namespace zq
