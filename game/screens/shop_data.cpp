/*
 * Turns the shop's data table into a price list, answers price lookups from it and applies
 * purchases to a save slot. read_shop walks the order list, so the items keep that order, and
 * cost_of is the one lookup that popup_items and buy_item both go through.
 */
#include "game/screens/shop_data.hpp"

#include "framework/core/text_case.hpp"

namespace zq {

// A linear search: of two items with the same name, the first one's cost is returned.
std::optional<double> ShopData::cost_of(std::string_view name) const {
    for (const auto& i : items)
        if (i.name == name) return i.cost;
    return std::nullopt;
}

ShopData read_shop(const Table& data, std::vector<std::string>* warnings) {
    ShopData out;
    auto warn = [&](std::string_view w) {
        if (warnings) warnings->emplace_back(w);
    };
    const Table* prices = data.get("shop_data").if_table();
    const Table* order = data.get("shop_order").if_table();
    if (!prices || !order) warn("shop: shop_data and shop_order are both needed");
    if (order)
        for (const Value& v : order->array()) {
            const std::string* name = v.if_string();
            const Table* rec = (name && prices) ? prices->get(*name).if_table() : nullptr;
            const double* cost = rec ? rec->get("cost").if_number() : nullptr;
            // A cost of 0 passes and makes a free item; a missing, non-numeric or negative cost
            // drops it.
            if (!cost || *cost < 0) {
                warn("shop: item " + std::string(name ? *name : "?") + " has no cost");
                continue;
            }
            out.items.push_back({*name, *cost});
        }
    out.cheapest_item_cost = data.get("cheapest_item_cost").number_or(0);
    return out;
}

std::vector<ShopItem> popup_items(const ShopData& shop, const std::vector<std::string>& names) {
    std::vector<ShopItem> out;
    for (const auto& n : names)
        if (auto c = shop.cost_of(n)) out.push_back({n, *c});
    return out;
}

std::string_view buy_sound(BuyResult r) { return r == BuyResult::bought ? "GUIBuyUpgrade" : "GUIButtonUnavailable"; }

BuyResult buy_item(Table& slot, const ShopData& shop, std::string_view name) {
    const auto cost = shop.cost_of(name);
    if (!cost) return BuyResult::unknown_item;
    const double gems = slot.get("gems").number_or(0);
    // Both refusals return before the first write, which leaves a refused slot unchanged.
    if (gems < *cost) return BuyResult::not_enough_gems;
    TablePtr items = slot.get("items").is_table() ? slot.get("items").as_table() : Table::make();
    TablePtr status = items->get("status").is_table() ? items->get("status").as_table() : Table::make();
    status->set(name, status->get(name).number_or(0) + 1);
    // Both tables are put back because one just made here does not belong to the slot yet.
    items->set("status", status);
    slot.set("items", items);
    slot.set("gems", gems - *cost);
    return BuyResult::bought;
}

std::string item_name_key(std::string_view item) { return "ITEM_" + ascii_upper(item) + "_NAME"; }
std::string item_description_key(std::string_view item) { return "ITEM_" + ascii_upper(item) + "_DESCRIPTION"; }

}  // namespace zq
