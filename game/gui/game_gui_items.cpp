// The in-game GUI's item shop, the items' credit and the pad's way to the
// bag: an empty bag button opens the shop popup over the stage, which sells
// through the player's buy command; the hearts and gold the items announce
// are credited here, the GUI being their listener; the right trigger held
// makes the cross pick the bag's items.

#include <functional>
#include <string>
#include <vector>

#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/game_gui.hpp"
#include "game/powers/items.hpp"
#include "game/widgets/gg_popups.hpp"

namespace zq {
namespace {

constexpr std::string_view k_shop_id = "popup_ingame_shop_container";

}  // namespace

void StageGameGui::bind_shop() {
    // The popup keeps the price table from its construction on, so the host
    // is filled before any window is built.
    m_host.shop_items = m_setup.shop_items;
    m_host.active_slot = [this]() -> TablePtr {
        Store* s = store();
        return s && s->services.slots ? s->services.slots->load_slot() : nullptr;
    };
    m_host.buy_item = [this](const std::string& item, double cost) {
        Store* s = store();
        if (!s) return false;
        const CommandResult bought = zq::buy_item(*s, item, cost);
        if (!bought.ok()) m_log.debug("%s", bought.message);
        return bought.ok();
    };
    m_host.show_ingame_shop = [this] { shop_shown(true); };
    m_host.hide_ingame_shop = [this] { shop_shown(false); };
}

void StageGameGui::connect_item_credit() {
    m_item_credit.reset();
    if (Store* s = store()) m_item_credit = std::make_unique<game::ItemCreditDriver>(*s);
}

void StageGameGui::open_shop() {
    Store* s = store();
    auto* shop = m_root ? m_root->ci_as<GG6PopupIngameShop>(k_shop_id) : nullptr;
    if (!s || !shop || !m_host.shop_items) return;
    std::vector<std::string> offered;
    for (const UnitSlot& it : m_items) {
        if (!it.name.empty()) offered.push_back(it.name);
    }
    close_menu();
    cancel_aim();
    shop->show(offered);
}

void StageGameGui::shop_shown(bool shown) {
    Store* s = store();
    // The stage holds while the player shops; a stage paused before stays paused.
    if (shown && s && !s->paused && s->game_outcome.is_nil()) {
        m_shop_paused = toggle_pause(*s).ok();
    } else if (!shown && s && m_shop_paused && s->paused) {
        toggle_pause(*s);
    }
    if (!shown) m_shop_paused = false;
    if (ZView* bg = m_root ? m_root->ci("modal_bg_transparent_view") : nullptr) bg->hidden = !shown;
    // The keys and the pad walk the cards' price buttons and the way back
    // while the shop holds the input; the stage's own focus waits.
    auto* shop = m_root ? m_root->ci_as<GG6PopupIngameShop>(k_shop_id) : nullptr;
    if (!shop) return;
    if (shown) {
        ZView* first = nullptr;
        const std::function<void(ZView&)> mark = [&](ZView& v) {
            if (v.id == "button_select" || v.id == "button_room_back") {
                v.focusable = true;
                if (!first && v.id == "button_select") first = &v;
            }
            for (const auto& c : v.children()) mark(*c);
        };
        mark(*shop);
        m_root->set_responder(shop);
        m_root->focus_view(first);
    } else if (m_root->responder() == shop) {
        m_root->set_responder(nullptr);
        m_root->focus_view(nullptr);
    }
}

bool StageGameGui::shop_key(std::string_view key) {
    auto* shop = m_root ? m_root->ci_as<GG6PopupIngameShop>(k_shop_id) : nullptr;
    if (!shop || shop->hidden) return false;
    // The shop is modal: escape (or the pad's B) closes it, other keys stay
    // with it: the arrows (the pad's cross) move its focus, return (A) presses.
    if (key == "escape") {
        shop->hide();
        return true;
    }
    static constexpr std::pair<std::string_view, std::string_view> k_cross[] = {
        {"dpup", "up"}, {"dpdown", "down"}, {"dpleft", "left"}, {"dpright", "right"}};
    std::string_view nav = key;
    for (const auto& [pad, arrow] : k_cross)
        if (key == pad) nav = arrow;
    m_root->key_pressed(nav, false);
    return true;
}

bool StageGameGui::bag_pad(std::string_view button) {
    // The bag's three buttons are a row, as the cross's left, down and right
    // are; each picks its item through the item's key, so a pad uses an item
    // exactly as the keys do (the shop for an empty one, A on the field for
    // one that needs a point). The options and the shop keep the cross.
    if (!m_bag_trigger_down || m_options_view || end_view()) return false;
    if (auto* shop = m_root ? m_root->ci_as<GG6PopupIngameShop>(k_shop_id) : nullptr; shop && !shop->hidden) return false;
    static constexpr std::string_view k_row[] = {"dpleft", "dpdown", "dpright"};
    for (std::size_t i = 0; i < std::size(k_row); ++i) {
        if (button == k_row[i]) {
            keypressed(key_of("key_item_" + std::to_string(i + 1)), false);
            return true;
        }
    }
    // Up is no item: while the bag is held it leaves the focus where it is.
    return button == "dpup";
}

}  // namespace zq
