// The in-game GUI's tower menu purchases: level-4 skills and named powers
// bought from the ring, the mode switch, the entries a stage leaves inert,
// the stage's own menu table and the skill previews while the pointer rests
// on a skill.

#include <algorithm>
#include <string>

#include "framework/core/format.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/level_files.hpp"
#include "game/gui/game_gui.hpp"

namespace zq {
namespace {

// The ring button's level mark, in its lower corner, GUI units.
constexpr double k_level_mark_w = 40, k_level_mark_h = 18;

bool buys_power(const TowerMenuItem& item) { return item.action == "upgrade_power" && item.action_arg.is_string(); }

const Table* power_record(const EntityPtr& tower, const TowerMenuItem& item) {
    if (!tower || !tower->powers || !buys_power(item)) return nullptr;
    return tower->powers->extra.get(item.action_arg.as_string()).if_table();
}

// A small label centred across the ring button at height `y`.
ZLabel& add_button_mark(ZView& b, const char* id, double y) {
    auto mark = std::make_unique<ZLabel>();
    mark->id = id;
    mark->font_name = "fla_h2";
    mark->font_size = 15;
    mark->text_align = "center";
    mark->size = {k_level_mark_w, k_level_mark_h};
    mark->pos = {(b.size.x - k_level_mark_w) / 2, y};
    mark->colors["background"] = Color{0, 0, 0, 170};
    ZLabel& out = *mark;
    b.add_child(std::move(mark));
    return out;
}

double tower_mode(const EntityPtr& tower) {
    return tower && tower->tower_upgrade_persistent_data
               ? tower->tower_upgrade_persistent_data->extra.get("current_mode").number_or(0)
               : 0;
}

}  // namespace

const TowerMenuTable& StageGameGui::tower_menus(Store& s) {
    // A stage's init may rewrite the menus it plays with (the tutorial's),
    // and a lesson may bring an entry to life later: made again whenever the
    // live entries change.
    const Value live_value = s.level ? s.level->extra.get(TOWER_MENUS_LIVE_ENTRY) : Value();
    const std::optional<std::vector<std::string>> live = live_menu_entries(live_value);
    if (m_menus_for != &s || live != m_menus_live) {
        m_menus_for = &s;
        m_menus_live = live;
        m_stage_menus = live ? std::optional(menus_with_live_entries(m_setup.menus, *live)) : std::nullopt;
    }
    return m_stage_menus ? *m_stage_menus : m_setup.menus;
}

bool StageGameGui::build_offered(const Store& s, const TowerMenuItem& item) const {
    // A build item names the type it builds; the stage's own items have none.
    if (item.type.empty()) return true;
    const std::vector<std::string> offered = offered_tower_types(s);
    return offered.empty() || std::ranges::find(offered, item.type) != offered.end();
}

void StageGameGui::dress_menu_button(ZView& b, const TowerMenuItem& item) {
    // A stage tower's choices (a joust's red and blue, a treant's swaps) each
    // have their own button, told apart by their argument, as its powers are.
    if ((item.action == "tw_custom_close" || item.action == "tw_free_action") && item.action_arg.is_string() &&
        !item.action_arg.as_string().empty())
        b.id += "_" + item.action_arg.as_string();
    if (item.action == "tw_upgrade") {
        // What the build or upgrade costs, below the button's edge; refresh_menu writes it.
        ZLabel& tag = add_button_mark(b, "price", b.size.y - k_level_mark_h / 2);
        tag.colors["text"] = Color{255, 219, 50, 255};
        return;
    }
    if (!buys_power(item)) return;
    // Each power has its own button; the level bought shows on it.
    b.id += "_" + item.action_arg.as_string();
    add_button_mark(b, "power_level", b.size.y - k_level_mark_h);
}

std::optional<bool> StageGameGui::refresh_menu_item(Store& s, std::size_t index, ZView& b) {
    const TowerMenuItem& item = m_menu[index];
    if (item.action == "tw_none") return false;
    if (item.action == "tw_upgrade" && item.action_arg.is_string() && tower_locked(s, item.action_arg.as_string()))
        return false;
    if (item.action == "tw_change_mode") {
        if (item.image_modes.size() == 2) {
            const std::string& image = item.image_modes[tower_mode(m_selected) != 0 ? 1 : 0];
            if (m_armed != index) b.image_name = image;
        }
        return !(m_selected && m_selected->tower_upgrade_persistent_data &&
                 m_selected->tower_upgrade_persistent_data->extra.get("disable_change_mode").truthy());
    }
    if (item.action == "tw_free_action") {
        // The stage tower says when its choices are open (`actions.tw_free_action.allowed`).
        const Table* actions = m_selected && m_selected->user_selection ? m_selected->user_selection->actions.if_table() : nullptr;
        const Table* free = actions ? actions->get("tw_free_action").if_table() : nullptr;
        return !free || free->get("allowed").truthy();
    }
    const Table* power = power_record(m_selected, item);
    if (!buys_power(item)) return std::nullopt;
    if (!power) return false;
    const double level = power->get("level").number_or(0), top = power->get("max_level").number_or(3);
    if (auto* mark = dynamic_cast<ZLabel*>(b.ci("power_level"))) {
        const std::string text = format("%s/%s", level, top);
        if (mark->text != text) mark->text = text;
    }
    const std::optional<double> price = tower_power_price(*m_selected, item.action_arg.as_string());
    return level < top && price && *price <= s.player_gold && !tower_locked(s, m_selected->template_name.view());
}

bool StageGameGui::act_tower_menu(const TowerMenuItem& item) {
    Store* s = store();
    if (!s || !m_selected || !m_selected->tower || !m_selected->tower->holder_id) return false;
    CommandResult done;
    if (item.action == "tw_none") {
        return true;
    } else if (buys_power(item)) {
        done = buy_tower_power(*s, *m_selected->tower->holder_id, item.action_arg.as_string());
    } else if (item.action == "tw_change_mode") {
        done = change_tower_mode(*s, *m_selected->tower->holder_id);
    } else if (item.action == "tw_free_action") {
        // A stage tower's own choice (stage 16's swaps): its routine reads the argument.
        if (m_selected->user_selection) m_selected->user_selection->arg = item.action_arg;
        done = tap_stage_object(m_selected);
    } else {
        return false;
    }
    // The ring stays open: the next level or the other mode is one tap away.
    if (!done.ok()) m_log.info("%s", done.message);
    ZView* view = m_root ? m_root->ci("tower_menu") : nullptr;
    if (view && m_armed && *m_armed < view->children().size())
        view->children()[*m_armed]->image_name = m_menu[*m_armed].image;
    m_armed.reset();
    hide_tooltip();
    refresh_menu(*s);
    const Vec2 at = g2s(m_selected->pos->x, m_selected->pos->y);
    show_feedback(done.ok(), at.x, at.y);
    return true;
}

void StageGameGui::hover_menu_at(double x, double y) {
    ZView* view = m_root && m_menu_open ? m_root->ci("tower_menu") : nullptr;
    std::optional<std::size_t> over;
    for (std::size_t i = 0; view && i < view->children().size() && i < m_menu.size(); ++i) {
        const PixelRect r = view->children()[i]->screen_rect();
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) over = i;
    }
    set_menu_hover(over);
}

void StageGameGui::set_menu_hover(std::optional<std::size_t> index) {
    // The tower shows what a skill would do while the pointer rests on it.
    if (!m_selected || !m_selected->ui) return;
    Ui& ui = *m_selected->ui;
    const bool on = index && *index < m_menu.size();
    const Value args = on && m_menu[*index].action_arg.is_string() ? m_menu[*index].action_arg : Value();
    if (ui.hover_active != on) ui.hover_active = on;
    if (!(ui.args == args)) ui.args = args;
}

void StageGameGui::note_menu_open(bool open) {
    // Stage objects read the flag as "no tower menu is open".
    if (Store* s = store(); s && s->level) s->level->tower_menu_hiding = Value(!open);
    if (!open) set_menu_hover(std::nullopt);
}

MenuTip StageGameGui::menu_item_tip(const TowerMenuItem& item) const {
    if (item.action == "tw_change_mode") return item.mode_tips[tower_mode(m_selected) != 0 ? 1 : 0];
    const Table* power = power_record(m_selected, item);
    if (item.tt_list.empty() || !power) return {item.tt_title, item.tt_desc};
    // The tip of the level on offer; a power at its top shows its last.
    const auto bought = static_cast<std::size_t>(std::max(0.0, power->get("level").number_or(0)));
    return item.tt_list[std::min(bought, item.tt_list.size() - 1)];
}

}  // namespace zq
