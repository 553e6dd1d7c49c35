#include "game/menus/options_popup.hpp"

#include "game/menus/menu_screen.hpp"

namespace zq {

// Until the options pages exist, the coming panel with its way back.
void open_options_popup(MenuScreen& screen) {
    if (ZView* p = screen.show_popup("room_coming")) {
        if (ZView* back = p->ci("button_room_back")) back->on_click_fn = [&screen, p](ZView&) { screen.close_popup(p); };
    }
}

}  // namespace zq
