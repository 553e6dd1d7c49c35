#pragma once
// The items bought with gems (`data/shop.tbl`): prices, the order of the
// shop room's cards, and buying one from a save slot. An item's texts and
// pictures follow from its name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// One item for sale.
struct ShopItem {
    std::string name;
    double cost = 0;  ///< gems
};

/// The shop table as its readers use it.
struct ShopData {
    std::vector<ShopItem> items;  ///< in the order of the shop room's cards
    double cheapest_item_cost = 0;
    /// The gem price of an item; none for a name without a record.
    std::optional<double> cost_of(std::string_view name) const;
};

/// Reads the shop table; names of the order without a price record are
/// left out with a warning.
ShopData read_shop(const Table& data, std::vector<std::string>* warnings);

/// The items a stage's shop popup shows, in the order given, without the
/// names that have no price.
std::vector<ShopItem> popup_items(const ShopData& shop, const std::vector<std::string>& names);

/// How a purchase went, and the sound it plays.
enum class BuyResult { bought, not_enough_gems, unknown_item };
/// "GUIBuyUpgrade" for a purchase, else "GUIButtonUnavailable".
std::string_view buy_sound(BuyResult r);

/// Buys one item with the slot's gems (`gems`, `items.status[name]`): with
/// gems enough the count grows by one and the cost is taken; otherwise
/// nothing changes. Saving the slot is the caller's.
BuyResult buy_item(Table& slot, const ShopData& shop, std::string_view name);

/// "ITEM_BOMB_NAME".
std::string item_name_key(std::string_view item);
/// "ITEM_BOMB_DESCRIPTION".
std::string item_description_key(std::string_view item);

}  // namespace zq
