// Rooms over the map: modal while shown, the shared background behind them.
#include "game/menus/room_view.hpp"

#include <utility>

#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

MapHost* map_host_of(MenuScreen& screen) { return dynamic_cast<MapHost*>(&screen); }

RoomView::RoomView(MenuScreen& screen, std::string class_name) : m_screen(screen), m_class(std::move(class_name)) {
    hidden = true;
}

bool RoomView::set_key(std::string_view key, const Value& value) {
    const std::string* s = value.if_string();
    if (key == "content_id") return content_id = s ? *s : "", true;
    if (key == "background_id") return background_id = s ? *s : "", true;
    if (key == "initial_focus_id") return initial_focus_id = s ? *s : "", true;
    return ZView::set_key(key, value);
}

void RoomView::show() {
    if (m_shown) return;
    m_shown = true;
    if (!background_id.empty()) {
        if (ZView* bg = m_screen.view(background_id)) bg->hidden = false;
    }
    for (const char* back : {"button_room_back", "button_close_popup", "button_close"}) {
        ZView* b = ci(back);
        if (b && !b->on_click_fn) b->on_click_fn = [this](ZView&) { hide(); };
    }
    m_screen.show_as_popup(*this, [this] { closed(); });
    const std::string focus = !initial_focus_id.empty() ? initial_focus_id
                              : ci("button_room_back")  ? std::string("button_room_back")
                                                        : std::string("button_close_popup");
    if (ZWindow* w = m_screen.root()) {
        if (ZView* f = ci(focus); f && f->focusable) w->focus_view(f);
    }
    on_show();
}

void RoomView::hide() {
    if (!m_shown) return;
    m_screen.close_popup(this);
}

void RoomView::closed() {
    if (!m_shown) return;
    m_shown = false;
    hidden = true;
    if (!background_id.empty()) {
        if (ZView* bg = m_screen.view(background_id)) bg->hidden = true;
    }
    on_hide();
    if (MapHost* map = map_host_of(m_screen)) map->room_closed(id);
    if (done_callback) {
        std::function<void()> done = std::move(done_callback);
        done_callback = nullptr;
        done();
    }
}

ComingRoomView::ComingRoomView(MenuScreen& screen, std::string class_name)
    : RoomView(screen, std::move(class_name)) {}

void ComingRoomView::show() {
    if (!ci("room_coming")) {
        if (std::unique_ptr<ZView> panel = screen().build("room_coming")) {
            panel->id = "room_coming";
            add_child(std::move(panel));
        }
    }
    RoomView::show();
}

void add_coming_room(UiFactory& factory, MenuScreen& screen, const std::string& class_name) {
    if (factory.has(class_name)) return;
    factory.add(class_name, {{"size", "image_name", "base_scale"}, [&screen, class_name](const std::vector<Value>&) {
                                 return std::make_unique<ComingRoomView>(screen, class_name);
                             }});
}

}  // namespace zq
