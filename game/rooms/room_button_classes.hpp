#pragma once
// The view classes the rooms' layouts name that add nothing to a button or a
// plain view: the upgrade tree's node button, and the buttons, thumbs and
// holders of the older room layouts kept beside the current rooms, so those
// layouts load by name.

#include "framework/ui/factory.hpp"

namespace zq {

/// Registers "GGHexGridNode" and the older rooms' classes with a factory.
void register_room_button_classes(UiFactory& f);

}  // namespace zq
