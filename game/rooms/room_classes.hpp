#pragma once
// The rooms over the world map (unit rooms, upgrade trees, achievements,
// progression, encyclopedia, shop): their view classes, registered on every
// menu screen whose layouts name them.

#include "game/menus/menu_services.hpp"

namespace zq {

/// Adds the rooms' view classes to `services.classes`.
void add_room_classes(MenuServices& services);

}  // namespace zq
