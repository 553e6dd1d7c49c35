#pragma once
// A screen of one panel whose button opens the options as the map's options
// button does (the map's variant of the popup), for the menus' tests.

#include "game/menus/menu_screen.hpp"
#include "game/menus/options_popup.hpp"

namespace zq::menu_play_kit {

class MapOptionsHost final : public MenuScreen {
public:
    explicit MapOptionsHost(MenuServices& s) : MenuScreen(s, "room_coming", "map") {}

protected:
    void built() override {
        on_click("button_room_back", [this] { open_options_popup(*this); });
    }
};

}  // namespace zq::menu_play_kit
