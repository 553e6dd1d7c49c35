// The shop room: its strip of cards, the item popup and the purchase.
#include "game/rooms/shop_room.hpp"

#include <algorithm>

#include "framework/core/format.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/features.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/balance/balance_table.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/encyclopedia_room.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/widgets/gg_ani.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/gui_utils.hpp"

namespace zq {

namespace {

// Runs the item shop: cards on a draggable strip, a popup for the tapped item and the purchase.
// The first show calls initialize, which fills the room, reads the shop table and makes the strip,
// and then build_cards; later openings only refresh the cards and put the strip back at its start.
// A tap on a card leads to open_item_popup, whose price button calls buy_item. The slot is loaded
// from Storage whenever it is needed, and buy_item saves it before it updates the popup, the card
// and both gem counters.
double owned(const Table* slot, std::string_view item) {
    const Table* items = slot ? slot->get("items").if_table() : nullptr;
    const Table* status = items ? items->get("status").if_table() : nullptr;
    return status ? status->get(item).number_or(0) : 0;
}

// A press anywhere on a card reaches the strip behind it, so a swipe that
// starts on a card drags the strip.
void pass_input_on(ZView& v) {
    for (const auto& c : v.children()) {
        // Only the descendants get the flags, not `v` itself: build_cards passes on the card's own
        // presses and drags but leaves its click flag alone, since that click opens the popup.
        c->propagate_on_click = c->propagate_on_down = c->propagate_on_up = c->propagate_drag = true;
        pass_input_on(*c);
    }
}

// The message popup's text goes to its message label (the first label when
// the layout names none of the usual ids).
ZLabel* message_label(ZView& popup) {
    for (const char* id : {"label_desc", "label_popup_message", "label_message", "label_msg"}) {
        if (auto* l = popup.ci_as<ZLabel>(id)) return l;
    }
    ZLabel* found = nullptr;
    std::function<void(ZView&)> walk = [&](ZView& v) {
        for (const auto& c : v.children()) {
            // Each level stops once a label is found, so the result is the first in depth-first
            // order. It stays null for a popup without labels, which the caller checks.
            if (found) return;
            if (auto* l = dynamic_cast<ZLabel*>(c.get())) found = l;
            walk(*c);
        }
    };
    walk(popup);
    return found;
}

}  // namespace

ShopRoomView::ShopRoomView(MenuScreen& screen) : RoomView(screen, "ShopRoomView") {}

ZView* ShopRoomView::container() {
    ZView* c = content_id.empty() ? nullptr : ci(content_id);
    return c ? c : this;
}

void ShopRoomView::built() {
    RoomView::built();
    // The content is built when the room first opens: until then the map's
    // window holds no second set of the rooms' common ids.
}

void ShopRoomView::initialize() {
    // Set before the work, so the set-up runs once even when the shop table can't be read; that
    // error is logged and the table is not tried again.
    m_initialized = true;
    // Content the layout already holds is kept. This must come before the lookups by id below,
    // which search what is moved in here.
    if (ZView* c = content_id.empty() ? nullptr : ci(content_id); c && c->children().empty()) {
        move_children(screen().build("room_shop"), *c);
    }
    const MenuServices& s = screen().services();
    const ShellTableRead table = read_shell_table(s.data / "shop.tbl");
    if (table.ok()) {
        std::vector<std::string> warnings;
        m_shop = read_shop(*table.table, &warnings);
        for (const std::string& w : warnings) screen().log().warning("%s", w);
    } else {
        screen().log().error("shop room: %s", table.error);
    }
    if (ZView* bg = ci("image_room_bg")) {
        disable_propagate_input(*bg);
        bg->image_name = std::string(BG_ROOMS_ID);
    }
    if (ZView* timeline = ci("timeline_gems")) {
        // The pointer is kept for update_gems, because the label is given another id just below.
        m_gems_label = timeline->ci("label_map_gems");
        // The map HUD keeps the window's only label of that id.
        if (m_gems_label) m_gems_label->id = "label_shop_room_total_gems";
    }
    const TablePtr ctx = screen().layout_ctx();
    const Table* sf = ctx->get("safe_frame").if_table();
    auto strip = std::make_unique<RoomStrip>(true);
    strip->id = "shop_room_slider";
    // The area starts at the safe frame's left and top and in practice has no right or bottom end,
    // so the gaps between cards and the space after the last one can be dragged too.
    strip->hit_area = PixelRect{sf ? sf->get("l").number_or(0) : 0, sf ? sf->get("t").number_or(0) : 0, 1e99, 1e99};
    strip->inertia_damping = 0.96;
    strip->inertia_stop_speed = 0.5;
    ZView* box = container();
    // The box owns the strip and m_strip only points to it. build_cards and show use it without a
    // check, so they rely on initialize having run.
    m_strip = &box->add(std::move(strip));
    // The back button and the counter are drawn above the strip.
    for (const char* above : {"timeline_room_back_btn", "timeline_gems"}) {
        ZView* v = box->ci(above);
        if (v && v->parent()) {
            ZView* parent = v->parent();
            box->add_child(parent->remove_child(*v));
        }
    }
    if (ZView* back = ci("button_room_back")) {
        back->on_click_fn = [this](ZView&) {
            queue_sound(*this, "GUIButtonOut");
            hide();
        };
    }
    if (initial_focus_id.empty()) initial_focus_id = "button_room_back";
}

void ShopRoomView::build_cards() {
    // m_item_cards points at children of the strip, so both have to be emptied together.
    m_strip->remove_children();
    m_item_cards.clear();
    const TablePtr ctx = screen().layout_ctx();
    const Table* sf = ctx->get("safe_frame").if_table();
    const double sw = ctx->get("sw").number_or(0), sh = ctx->get("sh").number_or(0);
    const double left = sf ? sf->get("l").number_or(0) : 0, right = sf ? sf->get("r").number_or(0) : 0;
    const double view_r = sw - right;
    double x = left + SHOP_LEFT_OFFSET;
    double content_right = x;
    for (const ShopItem& item : m_shop.items) {
        std::unique_ptr<ZView> card = screen().build("button_item_card");
        // A card that can't be built ends the row; refresh_cards skips items that have no card.
        if (!card) break;
        card->id = "button_item_card_" + item.name;
        card->propagate_on_down = card->propagate_drag = true;
        pass_input_on(*card);
        set_text(card.get(), "label_item_name", screen().text(item_name_key(item.name)));
        set_image(card.get(), "image_item_portrait", "shop_item_card_" + item.name);
        const std::string name = item.name;
        card->on_click_fn = [this, name](ZView&) {
            queue_sound(*this, "GUIButtonCommon");
            open_item_popup(name);
        };
        // Each card's centre is 180 units into its slot, at half the screen's height.
        card->pos = {x + SHOP_ITEM_CARD_W / 2 - card->size.x / 2, sh / 2 - card->size.y / 2};
        // Read before the card is moved away on the next line. With a safe left edge of 0 the
        // first slot starts at 160, so a card 200 wide is centred at 340 and ends at 440; the next
        // centre lies 396 further on.
        content_right = card->pos.x + card->size.x;
        m_item_cards[item.name] = &m_strip->add_child(std::move(card));
        x += SHOP_ITEM_CARD_W + SHOP_CARD_SEP;
    }
    m_strip->size = {content_right, sh};
    // At the far end the last card stops 160 units short of the safe right edge. An edge at 1000
    // and content ending at 2000 give -1160, which puts the card's end at 840. Content that fits
    // gives 0, so the strip can only be stretched and springs back.
    m_drag_limit_x = std::min(0.0, view_r - SHOP_LEFT_OFFSET - content_right);
    m_strip->set_range(m_drag_limit_x, SHOP_ITEM_CARD_W);
    m_cards_built = true;
}

void ShopRoomView::refresh_cards() {
    Storage* st = screen().services().storage;
    const TablePtr slot = st ? st->load_slot() : nullptr;
    for (const ShopItem& item : m_shop.items) {
        auto it = m_item_cards.find(item.name);
        if (it == m_item_cards.end()) continue;
        set_text(it->second, "v", format_number(item.cost));
        set_text(it->second, "label_item_count", format_number(owned(slot.get(), item.name)));
    }
    update_gems(slot ? slot->get("gems").number_or(0) : 0);
}

void ShopRoomView::update_gems(double amount) {
    if (auto* l = dynamic_cast<ZLabel*>(m_gems_label)) l->text = format_number(amount);
}

void ShopRoomView::show() {
    if (!m_initialized) initialize();
    RoomView::show();
    if (ZView* map = screen().view("map_view")) map->hidden = true;
    if (!m_cards_built) build_cards();
    refresh_cards();
    // Speed left from an earlier fling would carry the strip off its start at the next update.
    m_strip->reset_inertia();
    m_strip->set_offset(0);
    if (auto* t = ci_as<GGTimeline>("timeline_room_back_btn")) t->start("btn_back_in");
    if (auto* t = ci_as<GGTimeline>("timeline_gems")) t->start("gems_in");
}

// Undoes the hiding of the map in show, and closes the item popup, which is the window's own and
// may still be open.
void ShopRoomView::on_hide() {
    ZView* popup = screen().view("popup_item_description");
    if (popup && !popup->hidden) screen().close_popup(popup);
    if (ZView* map = screen().view("map_view")) map->hidden = false;
}

void ShopRoomView::open_item_popup(const std::string& item) {
    ZView* popup = screen().view("popup_item_description");
    if (!popup) {
        screen().log().error("popup_item_description not found in screen_map template");
        return;
    }
    Storage* st = screen().services().storage;
    const TablePtr slot = st ? st->load_slot() : nullptr;
    const double cost = m_shop.cost_of(item).value_or(0);
    set_text(popup, "label_item_name", screen().text(item_name_key(item)));
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file(screen().services().data / "balance" / "balance.btbl");
    const std::string desc = screen().text(item_description_key(item));
    // The description has placeholders for balance values; when the balance file can't be read,
    // the text is shown as it stands.
    set_text(popup, "label_item_description",
             balance && balance->ok() ? balance_format(desc, *balance->root) : desc);
    set_image(popup, "image_item_portrait", "shop_item_portrait_" + item);
    set_text(popup, "label_item_count", format_number(owned(slot.get(), item)));
    set_text(popup, "label_button_select", format_number(cost));
    if (auto* fx = popup->ci_as<GGAni>("animation_item_buy_fx")) {
        // It rests on its last frame until a purchase plays it once.
        fx->loop = false;
        fx->ts = 999;
    }
    if (ZView* select = popup->ci("button_select")) {
        pass_input_on(*select);
        // Set at each opening with its own copy of the name, so the button buys the item now shown
        // and not an earlier one.
        select->on_click_fn = [this, item](ZView&) { buy_item(item); };
    }
    if (ZView* close = popup->ci("button_close_popup")) {
        close->on_click_fn = [this, popup](ZView&) {
            queue_sound(*this, "GUIButtonOut");
            screen().close_popup(popup);
        };
    }
    popup->hidden = false;
    screen().show_as_popup(*popup);
}

void ShopRoomView::buy_item(const std::string& item) {
    Storage* st = screen().services().storage;
    const TablePtr slot = st ? st->load_slot() : nullptr;
    ZView* popup = screen().view("popup_item_description");
    if (!slot) return;
    // The qualifier is needed, as the plain name means this method inside the class. The call
    // works on the loaded slot, which save_slot below stores.
    const BuyResult result = zq::buy_item(*slot, m_shop, item);
    queue_sound(*this, buy_sound(result));
    // Any result but a purchase ends here without a save, and the item popup gives way to the
    // message. With hearts at 400 gems, a slot holding 399 takes this path.
    if (result != BuyResult::bought) {
        if (popup && !popup->hidden) screen().close_popup(popup);
        if (ZView* message = screen().view("popup_message")) {
            if (ZLabel* l = message_label(*message)) l->text = screen().text("ZQ5_NO_GEMS");
            // Its buttons only close it.
            for (const char* button : {"button_popup_yes", "button_popup_no", "button_popup_confirm_ok"}) {
                if (ZView* b = message->ci(button)) b->on_click_fn = [this, message](ZView&) { screen().close_popup(message); };
            }
            message->hidden = false;
            screen().show_as_popup(*message);
        }
        return;
    }
    st->save_slot(slot);
    // Both numbers are read back from the slot after the purchase, so every label shows what was
    // saved. The popup stays open for another buy.
    const double gems = slot->get("gems").number_or(0);
    const std::string count = format_number(owned(slot.get(), item));
    set_text(popup, "label_item_count", count);
    if (auto it = m_item_cards.find(item); it != m_item_cards.end()) set_text(it->second, "label_item_count", count);
    update_gems(gems);
    if (MapHost* map = map_host_of(screen())) map->update_gems(gems);
    if (auto* fx = popup ? popup->ci_as<GGAni>("animation_item_buy_fx") : nullptr) {
        // open_item_popup left the effect past its end; going back to the first frame plays it
        // once, and again for each further purchase.
        fx->ts = 0;
        fx->last_frame = 0;
        fx->hidden = false;
    }
}

}  // namespace zq
