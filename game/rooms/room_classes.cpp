#include "game/rooms/room_classes.hpp"

namespace zq {

void add_room_classes(MenuServices& services) { (void)services; }

}  // namespace zq
