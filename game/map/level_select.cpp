#include "game/map/level_select.hpp"

#include "framework/ui/window.hpp"
#include "game/map/level_select_view.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

// The window is built once per map window, from its holder's layout, and
// refilled by every show.
void open_level_select(MenuScreen& map, MapHost& host, int level_idx) {
    auto* view = dynamic_cast<LevelSelectView*>(map.view("level_select_view"));
    if (!view) {
        ZWindow* root = map.root();
        if (!root) return;
        std::unique_ptr<ZView> holder = map.build("room_level_select");
        ZView* inner = holder ? holder->ci("level_select_view") : nullptr;
        if (!dynamic_cast<LevelSelectView*>(inner)) {
            map.log().error("the level select window could not be built");
            return;
        }
        std::unique_ptr<ZView> taken = holder->remove_child(*inner);
        taken->hidden = true;
        // Its place in the map's layers: under the rooms and message popups.
        ZView* group = map.view("level_select_view_group");
        view = static_cast<LevelSelectView*>(&(group ? group : root)->add_child(std::move(taken)));
    }
    view->show(level_idx, host);
}

}  // namespace zq
