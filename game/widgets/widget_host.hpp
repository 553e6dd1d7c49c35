#pragma once
// What the game's widgets need of the screens around them: the active save
// slot, the global save, the shop table and the in-game GUI's notices. The
// screen that builds a layout fills in what it has; a missing function is
// read as "nothing there".

#include <functional>
#include <string>

#include "framework/core/value.hpp"

namespace zq {

/// Services of the game's widgets.
struct WidgetHost {
    /// The active save slot record (changed in place, then saved).
    std::function<TablePtr()> active_slot;
    std::function<void()> save_slot;
    /// The installation's global save record.
    std::function<TablePtr()> global_save;
    std::function<void()> save_global;
    /// Item name -> {cost = gems} of the in-game shop.
    TablePtr shop_items;
    /// Buys one item for its cost in gems from the active slot and saves
    /// the slot; false when the gems fall short (nothing changed). None:
    /// nothing can be bought.
    std::function<bool(const std::string& item, double cost)> buy_item;
    /// Told when the in-game shop opens and closes.
    std::function<void()> show_ingame_shop, hide_ingame_shop;
};

}  // namespace zq
