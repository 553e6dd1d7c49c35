#pragma once
// The developer's start screen (screen flow item "level_proxy", reached by
// the start parameter `screen` in developer builds only): three numbered
// buttons each put a save slot into a known state and go to the map. Slot N
// becomes a fresh slot keeping only its difficulty; slots 2 and 3 get a
// preset hero team; slot N is then the active one.

#include "framework/shell/director_screens.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq::devtools {

class LevelProxyScreen final : public MenuScreen {
public:
    explicit LevelProxyScreen(MenuServices& services);

    /// What button N does (1 to 3): the slot reset, the presets, the active slot.
    void reset_slot(int n);

protected:
    void built() override;
};

/// Registers the developer screens under their screen-flow sources.
void add_devtools_screens(ScreenModules& modules, MenuServices& services);

}  // namespace zq::devtools
