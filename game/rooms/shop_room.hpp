#pragma once
// The item shop room over the map (class "ShopRoomView", phones and
// tablets): a strip of item cards the player drags sideways; a tap on a card
// opens the window's item popup, whose price button buys one of the item
// with the slot's gems. Too few gems: the popup closes and the window's
// message popup says so.

#include <map>
#include <string>

#include "game/menus/room_view.hpp"
#include "game/screens/shop_data.hpp"

namespace zq {

class RoomStrip;

inline constexpr double SHOP_ITEM_CARD_W = 360;
inline constexpr double SHOP_CARD_SEP = 36;
inline constexpr double SHOP_LEFT_OFFSET = 160;

class ShopRoomView final : public RoomView {
public:
    explicit ShopRoomView(MenuScreen& screen);
    void built() override;
    void show() override;

    /// The room's gem counter shows `amount`.
    void update_gems(double amount);
    /// Fills the item popup for `item` and opens it.
    void open_item_popup(const std::string& item);
    /// Buys one `item` with the slot's gems (the popup's price button).
    void buy_item(const std::string& item);
    /// Prices, owned counts and the gem total from the slot.
    void refresh_cards();

    RoomStrip* strip() const { return m_strip; }
    double drag_limit_x() const { return m_drag_limit_x; }

protected:
    void on_hide() override;

private:
    /// The room's own set-up, at its first opening.
    void initialize();
    bool m_initialized = false;
    void build_cards();
    ZView* container();

    ShopData m_shop;
    ZView* m_gems_label = nullptr;
    RoomStrip* m_strip = nullptr;
    std::map<std::string, ZView*> m_item_cards;
    bool m_cards_built = false;
    double m_drag_limit_x = 0;
};

}  // namespace zq
