/*
 * Lets the layouts of a menu screen create the rooms and their parts by class name. One callback
 * is appended to the services' list; when run with a factory and a screen, it registers shared
 * base classes and widgets, then the rooms, then the tree and popup classes.
 */
#include "game/rooms/room_classes.hpp"

#include <memory>

#include "framework/ui/factory.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/achievements_room.hpp"
#include "game/rooms/claim_reward_view.hpp"
#include "game/rooms/encyclopedia_room.hpp"
#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/level_up_popup.hpp"
#include "game/rooms/progression_room.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/rooms/shop_room.hpp"
#include "game/rooms/unit_rooms.hpp"
#include "game/rooms/unit_slot_buttons.hpp"
#include "game/rooms/upgrades_room.hpp"

namespace zq {

namespace {

template <class Room>
void add_room(UiFactory& f, MenuScreen& screen, const std::string& class_name) {
    // The factory entry keeps a reference to the screen, so it must not be used after the screen
    // is gone. The listed attributes are accepted but not passed to the room's constructor.
    f.add(class_name, {{"size", "image_name", "base_scale"},
                       [&screen](const std::vector<Value>&) { return std::make_unique<Room>(screen); }});
}

}  // namespace

void add_room_classes(MenuServices& services) {
    services.classes.push_back([](UiFactory& f, MenuScreen& s) {
        // The rooms' layouts name the full-window image and the shared background.
        add_room_base_classes(f);
        register_room_widgets(f);
        register_unit_slot_buttons(f);
        add_room<EncyclopediaRoomView>(f, s, "EncyclopediaRoomView");
        add_room<ShopRoomView>(f, s, "ShopRoomView");
        add_room<AchievementsRoomView>(f, s, "AchievementsRoomView");
        add_room<ProgressionRoomView>(f, s, "ProgressionRoomView");
        add_room<ClaimRewardView>(f, s, "ClaimRewardView");
        add_room<TowerRoomView>(f, s, "TowerRoomView");
        add_room<HeroRoomView>(f, s, "HeroRoomView");
        add_room<PowerRoomView>(f, s, "PowerRoomView");
        add_room<UpgradesRoomView>(f, s, "UpgradesRoomView");
        // The arguments arrive in the order of the names listed, default image first; a value that
        // isn't a string becomes an empty name.
        f.add("GGHexGridNode", {{"default_image_name", "focus_image_name"}, [](const std::vector<Value>& a) {
                  return std::make_unique<HexGridNode>(std::string(a[0].string_or("")), std::string(a[1].string_or("")));
              }});
        f.add("HexTreeView", {{}, [&s](const std::vector<Value>&) { return std::make_unique<HexTreeView>(s); }});
        f.add("PopUpLvlUpGems", {{}, [&s](const std::vector<Value>&) { return std::make_unique<PopUpLvlUpGems>(s); }});
    });
}

}  // namespace zq
