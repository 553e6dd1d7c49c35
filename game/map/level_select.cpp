#include "game/map/level_select.hpp"

#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

// Until the window exists, the coming panel, whose way back starts the
// stage in campaign mode so the map still leads into play.
void open_level_select(MenuScreen& map, MapHost& host, int level_idx) {
    if (ZView* p = map.show_popup("room_coming")) {
        if (ZView* back = p->ci("button_room_back"))
            back->on_click_fn = [&host, level_idx](ZView&) { host.start_level(level_idx, 1); };
    }
}

}  // namespace zq
