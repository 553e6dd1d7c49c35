// The loading screen: its cover's motion, the sword or bar that shows the
// load, and the director's transition states.
#include "game/menus/loading_screen.hpp"

#include <algorithm>

#include "framework/core/constants.hpp"
#include "game/widgets/gg_popups.hpp"

namespace zq {

LoadingScreen::LoadingScreen(MenuServices& services)
    : m_screen(std::make_unique<MenuScreen>(services, "loading_screen", "loading")) {
    ref_res = GUI_REF_H;
    required_textures = m_screen->required_textures;
}

LoadingScreen::~LoadingScreen() = default;

void LoadingScreen::init(int width, int height, DoneCallback done) {
    (void)done;  // the director ends a loading screen itself
    m_screen->init(width, height, {});
    m_state = "open";
    m_t = 0;
    m_progress = 0;
    m_sword = dynamic_cast<GGLoadingSword*>(m_screen->view("loading_indicator"));
    // The doors are drawn at the layout's own scale.
    if (m_sword) m_sword->on_loading_init(1);
    if (ZView* l = m_screen->view("loading_door_left")) m_left_closed = l->pos;
    if (ZView* r = m_screen->view("loading_door_right")) m_right_closed = r->pos;
    place_cover(0);
}

void LoadingScreen::place_cover(double closed) {
    const double k = std::clamp(closed, 0.0, 1.0);
    // Open, each door stands its own width beyond its closed place.
    if (ZView* l = m_screen->view("loading_door_left")) l->pos = {m_left_closed.x - (1 - k) * l->size.x, m_left_closed.y};
    if (ZView* r = m_screen->view("loading_door_right")) r->pos = {m_right_closed.x + (1 - k) * r->size.x, m_right_closed.y};
    // The desktop picture fades instead.
    for (const char* id : {"group_loading_desktop", "group_loading_txt"}) {
        if (ZView* v = m_screen->view(id)) v->alpha = k;
    }
}

void LoadingScreen::close() {
    m_state = "closing";
    m_t = 0;
    m_progress = 0;
    set_load_progress(0);
}

void LoadingScreen::open() {
    m_state = "opening";
    m_t = 0;
    if (m_sword) m_sword->on_opening();
    for (const char* id : {"loading_bar", "loading_bar_bg"}) {
        if (ZView* v = m_screen->view(id)) v->hidden = true;
    }
}

void LoadingScreen::update(double dt) {
    m_screen->update(dt);
    if (m_state != "closing" && m_state != "opening") return;
    m_t += dt;
    const double k = std::min(1.0, m_t / k_cover_time);
    place_cover(m_state == "closing" ? k : 1 - k);
    if (k < 1) return;
    if (m_state == "closing") {
        m_state = "closed";
        if (m_sword) m_sword->on_doors_closed();
        for (const char* id : {"loading_bar", "loading_bar_bg"}) {
            if (ZView* v = m_screen->view(id)) v->hidden = false;
        }
        set_load_progress(m_progress);
    } else {
        m_state = "open";
    }
}

void LoadingScreen::set_load_progress(double p) {
    m_progress = std::clamp(p, 0.0, 1.0);
    if (m_sword) m_sword->set_progress(m_progress);
    if (ZView* bar = m_screen->view("loading_bar")) bar->scale = {m_progress, 1};
}

bool LoadingScreen::hold_enabled() const { return m_sword && m_sword->wants_hold(); }

void LoadingScreen::draw(Renderer& renderer) {
    // Fully open, the cover draws nothing over the screen beneath.
    if (m_state == "open") return;
    m_screen->draw(renderer);
}

void LoadingScreen::destroy() { m_screen->destroy(); }

}  // namespace zq
