// A small map window for the rooms' tests: the map view, the HUD buttons
// that open the encyclopedia and the shop, the rooms as the map's layout
// holds them, the item popup and the message popup; the screen is the
// rooms' map host. Played on the game's layouts, locale, art, settings and
// templates over a fresh save folder (menu_play_test_kit.hpp).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/persist/storage.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/menus/map_host_test_stub.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/room_view.hpp"
#include "game/registration/game_registration.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq::room_test_kit {

/// The game's templates, loaded once for the test program.
inline EntityDb& game_templates() {
    static LogHub hub(LogOptions{.level = LogLevel::error, .to_stderr = true});
    static EntityDb db = [] {
        EntityDb d(hub, game::game_registrations());
        d.load();
        return d;
    }();
    return db;
}

/// The map window the rooms live in.
class RoomsMapScreen final : public MenuScreen, public StubMapHost {
public:
    explicit RoomsMapScreen(MenuServices& s)
        : MenuScreen(s, "test_rooms_map", "map"), StubMapHost(static_cast<MenuScreen&>(*this)) {
        zui().add_text(
            "test_rooms_map",
            "local B = 'room_coming_button_back_0001' "
            "return { class = 'ZWindow', size = v(ctx.sw, ctx.sh), children = {"
            " { id = 'map_view', class = 'ZView', size = v(ctx.sw, ctx.sh) },"
            " { id = 'button_map_encyclopedia', class = 'GG5Button', pos = v(100, 600), size = v(120, 80), default_image_name = B },"
            " { id = 'button_map_shop', class = 'GG5Button', WHEN = ctx.is_mobile, pos = v(300, 600), size = v(120, 80), default_image_name = B },"
            " { id = 'modal_bg_rooms', class = 'ZView', UNLESS = ctx.is_mobile, hidden = true, size = v(ctx.sw, ctx.sh), colors = { background = { 0, 0, 0, 160 } } },"
            " { id = 'encyclopedia_room_view', class = 'EncyclopediaRoomView', content_id = 'group_encyclopedia_room',"
            "   background_id = 'modal_bg_rooms', size = v(ctx.sw, ctx.sh), children = {"
            "   { id = 'group_encyclopedia_room', class = 'ZView',"
            "     propagate_on_click = true, propagate_on_down = true, propagate_on_up = true } } },"
            " { id = 'shop_room_view', class = 'ShopRoomView', WHEN = ctx.is_mobile, content_id = 'group_shop_room_container',"
            "   background_id = 'modal_bg_rooms',"
            "   size = v(ctx.sw, ctx.sh), children = {"
            "   { id = 'group_shop_room_container', class = 'ZView' } } },"
            " { id = 'popup_message', class = 'GG5PopUpMessage', template_name = 'popup_message', hidden = true },"
            " { id = 'popup_item_description', class = 'GG5PopUp', WHEN = ctx.is_mobile, template_name = 'popup_item_description', hidden = true },"
            "} }");
    }

protected:
    void built() override {
        on_click("button_map_encyclopedia", [this] { open_room("encyclopedia_room_view"); });
        if (view("button_map_shop")) on_click("button_map_shop", [this] { open_room("shop_room_view"); });
    }
};

/// A menu play with the rooms' classes and the game's templates, whose
/// active slot 1 is the game's new slot with `fill` applied.
struct RoomsPlay {
    explicit RoomsPlay(const std::string& target, const std::function<void(Table& slot)>& fill = {})
        : play(menu_play_kit::MenuPlayOptions{.target = target}) {
        play.services.templates = &game_templates();
        add_room_classes(play.services);
        TablePtr slot = play.storage->create_slot(1);
        if (fill) fill(*slot);
        EXPECT_TRUE(play.storage->save_slot(slot, 1));
        EXPECT_TRUE(play.storage->set_active_slot(1));
    }
    RoomsMapScreen& open() { return play.open<RoomsMapScreen>(); }
    TablePtr slot() { return play.storage->load_slot(); }

    menu_play_kit::MenuPlay play;
};

/// The text of the label `id` under the view `parent` (the window when empty).
inline std::string label_of(menu_play_kit::MenuPlay& p, std::string_view parent, std::string_view id) {
    ZView* root = parent.empty() ? p.root() : p.view(parent);
    const auto* l = dynamic_cast<const ZLabel*>(root ? root->ci(id) : nullptr);
    return l ? l->text : "<none>";
}

/// The pixels of `v`'s box that change when it is hidden: what it draws.
inline int drawn_by(ZWindow& w, Renderer& r, ZView& v) {
    const RgbaImage with = focus_kit::drawn(w, r);
    const bool was = v.hidden;
    v.hidden = true;
    const RgbaImage without = focus_kit::drawn(w, r);
    v.hidden = was;
    return focus_kit::changed_round(with, without, v.screen_rect(), 0).first;
}

/// The share of a stat row's bar drawn filled: the columns along the
/// bar's full length (its empty bar, the row's first child) whose pixels
/// change when the fill is hidden; -1 for a row without a bar.
inline double filled_share(ZWindow& w, Renderer& r, ZView& row) {
    ZView* bar = row.ci("image_towr_stats_bar");
    if (!bar || row.children().empty()) return -1;
    const PixelRect full = row.children().front()->screen_rect();
    const RgbaImage with = focus_kit::drawn(w, r);
    bar->hidden = true;
    const RgbaImage without = focus_kit::drawn(w, r);
    bar->hidden = false;
    int filled = 0, columns = 0;
    const int y = static_cast<int>(full.y + full.h / 2);
    for (int x = static_cast<int>(full.x) + 1; x < static_cast<int>(full.x + full.w) - 1; ++x, ++columns)
        if (std::memcmp(with.at(x, y), without.at(x, y), 3) != 0) ++filled;
    return columns > 0 ? static_cast<double>(filled) / columns : -1;
}

}  // namespace zq::room_test_kit
