#include "game/rooms/room_classes.hpp"

#include <memory>

#include "framework/ui/factory.hpp"
#include "game/rooms/encyclopedia_room.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/rooms/shop_room.hpp"

namespace zq {

namespace {

template <class Room>
void add_room(UiFactory& f, MenuScreen& s, const char* name) {
    f.add(name, {{"size", "image_name", "base_scale"},
                 [&s](const std::vector<Value>&) { return std::make_unique<Room>(s); }});
}

}  // namespace

void add_room_classes(MenuServices& services) {
    services.classes.push_back([](UiFactory& f, MenuScreen& s) {
        register_room_widgets(f);
        add_room<EncyclopediaRoomView>(f, s, "EncyclopediaRoomView");
        add_room<ShopRoomView>(f, s, "ShopRoomView");
    });
}

}  // namespace zq
