// A small map for the rooms' tests: a menu screen holding one room (and a
// button that opens it), answering what the rooms ask of the map, over a
// slot of the kit's real save folder set up as a player would have left it.
#pragma once

#include <string>
#include <vector>

#include "framework/persist/storage.hpp"
#include "game/menus/map_host_test_stub.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/room_view.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq::rooms_test {

/// The screen: the room `room_id` of `room_class`, its node completed by `content`.
class RoomsScreen final : public MenuScreen, public StubMapHost {
public:
    RoomsScreen(MenuServices& s, std::string room_id, std::string room_class, std::string content)
        : MenuScreen(s, "test_rooms_" + room_id, "map"), StubMapHost(static_cast<MenuScreen&>(*this)), m_room(room_id) {
        zui().add_text("test_rooms_" + room_id,
                       "return { class = 'ZWindow', children = {"
                       " { id = 'button_open', class = 'GG5Button', pos = v(100, 100), size = v(200, 80),"
                       "   default_image_name = 'room_coming_button_back_0001' },"
                       " { id = '" + room_id + "', class = '" + room_class + "', size = v(ctx.sw, ctx.sh), " + content + " } } }");
    }
protected:
    void built() override {
        on_click("button_open", [this] { open_room(m_room); });
    }

private:
    std::string m_room;
};

/// The kit's slot 1, made active after `edit` changed the new slot.
template <class F>
void make_slot(menu_play_kit::MenuPlay& p, F edit) {
    const TablePtr slot = p.storage->create_slot(1);
    ASSERT_TRUE(slot);
    edit(*slot);
    ASSERT_TRUE(p.storage->save_slot(slot, 1));
    ASSERT_TRUE(p.storage->set_active_slot(1));
}

/// The screen-pixel centre of a view.
inline Vec2 centre(const ZView& v) {
    const PixelRect r = v.screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

/// A text of a label below `root`; empty when none.
inline std::string label_text(const ZView* root, std::string_view id) {
    const auto* l = dynamic_cast<const ZLabel*>(root ? root->ci(id) : nullptr);
    return l ? l->text : std::string();
}

}  // namespace zq::rooms_test
