#include "game/menus/consent_screen.hpp"

#include <algorithm>

#include "game/menus/popups_message.hpp"

namespace zq {

ConsentScreen::ConsentScreen(MenuServices& services) : MenuScreen(services, "screen_consent", "consent") {
    // The background's and the logo's parts.
    required_textures.push_back("exoskeletons");
}

void ConsentScreen::built() {
    m_shown = 0;
    m_gate = nullptr;
    if (!root()) return;
    std::unique_ptr<ZView> gate = build("popup_accept_privacy_policy");
    if (!gate) return;
    m_gate = &root()->add_child(std::move(gate));
    bind_privacy_popup(*this, *m_gate, m_choice, [this](int month, int year) {
        finish(Value(Table::make_record(
            {{"privacy_policy_accepted", true}, {"birth_month", month}, {"birth_year", year}})));
    });
    // While the gate is open the background and logo rest where the layout
    // shows them (below the centre on desktops), the logo raised.
    for (const char* id : {"bg_exo_main", "bg_exo_logo"}) {
        ZView* v = view(id);
        if (!v) continue;
        const char* key = std::string_view(id) == "bg_exo_logo" ? "pos_up" : "pos_shown";
        if (const auto p = ui_vec_of(v->field(key))) v->pos = *p;
    }
    open_gate();
}

void ConsentScreen::open_gate() {
    if (!m_gate) return;
    // Escape or the pad's B closes it: the player who will not answer is
    // asked whether to leave the game (nothing is stored, and the gate asks
    // again at the next start); no goes back to the gate.
    show_as_popup(*m_gate, [this] {
        if (finished()) return;
        if (!open_message_popup(*this, "popup_message",
                                PopupMessage{text("POPUP_AGE_GATE_DECLINE"), {},
                                             [this] { finish(Value(Table::make_record({{"quit", true}}))); },
                                             [this] {
                                                 if (!finished()) open_gate();
                                             }}))
            open_gate();
    });
}

void ConsentScreen::tick(double dt) {
    m_shown += dt;
    if (ZView* overlay = view("intro_overlay")) {
        overlay->alpha = std::max(0.0, 1 - m_shown / k_fade);
        overlay->hidden = overlay->alpha <= 0;
    }
}

}  // namespace zq
