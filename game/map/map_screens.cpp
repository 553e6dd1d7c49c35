#include "game/map/map_screens.hpp"

namespace zq {

void add_map_screens(ScreenModules& modules, MenuServices& services) {
    (void)modules, (void)services;
}

}  // namespace zq
