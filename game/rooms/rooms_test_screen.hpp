// A small map for the rooms' tests: a menu screen holding one room (and a
// button that opens it), answering what the rooms ask of the map, over a
// slot of the kit's real save folder set up as a player would have left it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/persist/storage.hpp"
#include "game/menus/map_host_test_stub.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/room_view.hpp"
#include "game/gui/player_input_test_kit.hpp"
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

// One animated part of a room: where it stands along one axis and how
// opaque it is, from its first frame to its rest.
struct Motion {
    const char* what;
    std::function<ZView*()> view;
    bool vertical;
    double from, rest;  ///< the axis's value at the first keyframe and at rest
};

// Samples each part's place and opacity over ticks of the screen's update:
// right after the room opened (one tick), a tick later and well after.
inline void expect_comes_in(menu_play_kit::MenuPlay& p, const std::vector<Motion>& parts, double in_seconds) {
    std::vector<std::vector<std::pair<double, double>>> seen(parts.size());
    const auto sample = [&] {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const ZView& v = gui_play_kit::found(parts[i].view(), parts[i].what);
            seen[i].push_back({parts[i].vertical ? v.pos.y : v.pos.x, v.alpha});
        }
    };
    sample();
    p.frames(1, 1.0 / 60);
    sample();
    p.frames(static_cast<int>(in_seconds * 60) + 6, 1.0 / 60);
    sample();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].what);
        const auto& s = seen[i];
        const double way = std::abs(parts[i].from - parts[i].rest);
        // The start: on its way from the first keyframe, not yet at rest.
        EXPECT_GT(std::abs(s[0].first - parts[i].rest), way * 0.05) << "it starts away from its place";
        EXPECT_LT(std::abs(s[0].first - parts[i].rest), way + 0.5);
        EXPECT_LT(s[0].second, 0.99) << "it starts faded";
        // The middle: nearer its place, more opaque.
        EXPECT_LT(std::abs(s[1].first - parts[i].rest), std::abs(s[0].first - parts[i].rest));
        EXPECT_GT(s[1].second, s[0].second);
        // The end: at its place, opaque.
        EXPECT_NEAR(s[2].first, parts[i].rest, 0.5);
        EXPECT_DOUBLE_EQ(s[2].second, 1);
    }
}

/// Whether `v` and every view between it and `root` are shown.
inline bool shown_in(const ZView* root, const ZView* v) {
    if (!v) return false;
    for (; v && v != root; v = v->parent())
        if (v->hidden) return false;
    return v == root;
}

}  // namespace zq::rooms_test
