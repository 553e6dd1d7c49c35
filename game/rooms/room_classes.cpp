#include "game/rooms/room_classes.hpp"

#include "framework/ui/factory.hpp"
#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/level_up_popup.hpp"
#include "game/rooms/unit_rooms.hpp"
#include "game/rooms/upgrades_room.hpp"

namespace zq {
namespace {

template <class T>
void add_screen_class(UiFactory& f, MenuScreen& s, const std::string& name, std::vector<std::string> keys = {}) {
    f.add(name, {std::move(keys), [&s](const std::vector<Value>&) { return std::make_unique<T>(s); }});
}

}  // namespace

void add_room_classes(MenuServices& services) {
    services.classes.push_back([](UiFactory& f, MenuScreen& s) {
        add_screen_class<TowerRoomView>(f, s, "TowerRoomView", {"size", "image_name", "base_scale"});
        add_screen_class<HeroRoomView>(f, s, "HeroRoomView", {"size", "image_name", "base_scale"});
        add_screen_class<PowerRoomView>(f, s, "PowerRoomView", {"size", "image_name", "base_scale"});
        add_screen_class<UpgradesRoomView>(f, s, "UpgradesRoomView", {"size", "image_name", "base_scale"});
        add_screen_class<HexTreeView>(f, s, "HexTreeView");
        add_screen_class<PopUpLvlUpGems>(f, s, "PopUpLvlUpGems");
    });
}

}  // namespace zq
