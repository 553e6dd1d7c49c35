// The GUI's screen: its units are the window's virtual screen (as tall as
// the reference height, as wide as the target's aspect bounds allow), and
// its layouts read the display metrics of the window and the build target.
#include <algorithm>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/store.hpp"
#include "game/gui/game_gui.hpp"

namespace zq {
namespace {

Value vec_of(double x, double y) { return Value(Table::make_record({{"x", x}, {"y", y}})); }

bool mobile_target(const BuildTarget& t) { return t.target == OV_PHONE || t.target == OV_TABLET; }

}  // namespace

GameGuiSetup normalized_gui_setup(GameGuiSetup setup) {
    if (setup.is_mobile && !mobile_target(setup.target)) setup.target.target = std::string(OV_PHONE);
    setup.is_mobile = mobile_target(setup.target);
    return setup;
}

Vec2 StageGameGui::to_gui(Vec2 p) const {
    const double s = m_screen.scale > 0 ? m_screen.scale : 1;
    return {(p.x - m_screen.origin.x) / s, (p.y - m_screen.origin.y) / s};
}

TablePtr StageGameGui::screen_ctx() {
    m_screen = clamp_window_aspect(m_w, m_h, GUI_REF_H, m_setup.target);
    SafeFrameSources src;
    src.build = m_setup.target;
    src.device_model = m_setup.device_model;
    src.param_safe_frame = m_setup.safe_frame;
    src.is_mobile = m_setup.is_mobile;
    TablePtr ctx = new_screen_ctx(ScreenMetrics{double(m_w), double(m_h), GUI_REF_H, m_screen.sw, m_screen.sh}, src,
                                  &m_log);
    // The GUI's art is drawn for one unit per reference unit, so every base
    // scale is 1 on every target; the menus' largest scale likewise.
    TablePtr bs = Table::make();
    for (const char* k : {"hud", "boss_bar", "achievement", "bottom", "info", "victory", "defeat",
                          "popup_ingame_options", "shop_ingame", "feedback", "noti_icons"}) {
        bs->set(k, vec_of(1, 1));
    }
    bs->set("tower_tooltip", 1.0);
    bs->set("tower_menu", 1.0);
    ctx->set("bs", Value(bs));
    ctx->set("context", "ingame");
    return ctx;
}

void StageGameGui::offer_screen_frame(const Table& ctx) {
    Store* s = store();
    if (!s || !m_game || !m_root) return;
    s->safe_frame = ctx.get("safe_frame");
    const double gui_scale = m_screen.scale > 0 ? m_screen.scale : 1;
    const Vec2 ref = m_game->game_ref_origin();
    if (s->ephemeral) {
        s->ephemeral->set("game_gui", Value(Table::make_record(
                                          {{"gui_scale", gui_scale}, {"sh", m_screen.sh}, {"ref_origin_x", ref.x}})));
    }
    // The corner the shown curtains leave visible: the screen's left edge and
    // the bottom curtain's top, in the fixed view's stage units (y up).
    const double game_scale = m_game->game_scale() > 0 ? m_game->game_scale() : 1;
    if (const ZView* curtain = m_root->ci("curtain_bottom_view")) {
        const double top = m_screen.origin.y + curtain->field("shown_y").number_or(m_screen.sh) * gui_scale;
        s->curtain_visible_limits = Value(
            Table::make_record({{"left", -ref.x / game_scale}, {"bottom", REF_H - (top - ref.y) / game_scale}}));
    }
}

std::size_t StageGameGui::notification_icon_limit(const Store& s) const {
    // Fewer icons while a stage hero's portrait takes its place in the column.
    const ZView* stage_hero = m_root ? m_root->ci("hero_portrait_101") : nullptr;
    const bool heroes = stage_hero && !stage_hero->hidden;
    const Table* by_target =
        s.services.settings
            ? s.services.settings->get(heroes ? "max_notifications_show_stage_heroes" : "max_notifications_show").if_table()
            : nullptr;
    const double fallback = m_setup.target.target == OV_PHONE ? 4 : 8;
    return static_cast<std::size_t>(std::max(1.0, by_target ? by_target->get(m_setup.target.target).number_or(fallback) : fallback));
}

}  // namespace zq
