#pragma once
// A room's content from its own layout, where the map's layout leaves the
// room's holder empty.

#include <memory>
#include <string_view>

#include "game/menus/menu_screen.hpp"

namespace zq {

/// Builds the layout `name` and moves its views into `holder` when the
/// holder has none yet; false when it had some or the layout did not build.
inline bool fill_from_layout(MenuScreen& screen, ZView& holder, std::string_view name) {
    if (!holder.children().empty()) return false;
    std::unique_ptr<ZView> built = screen.build(name);
    if (!built) return false;
    while (!built->children().empty()) holder.add_child(built->remove_child(*built->children().front()));
    return true;
}

}  // namespace zq
