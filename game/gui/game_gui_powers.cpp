// The in-game GUI's side of the powers and of what they summon: the signals
// stage scripts hear when a power is picked, used or dropped, the cooldown a
// use starts and the one a power gives back, the power and hero experience
// on their buttons, the left trigger for the third power, moving a summoned
// unit, and the dotted line of a move being aimed.

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/store.hpp"
#include "framework/sim/xp_tracking_systems.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/gui/game_gui.hpp"

namespace zq {
namespace {

// A summoned unit answers a tap this far from its feet (world units); less
// than a hero's, so a squad beside a tower leaves the tower its taps.
constexpr double k_unit_pick_radius = 25;
// A trigger pulled past this counts as pressed.
constexpr double k_trigger_press = 0.5;

constexpr std::string_view k_power_modes[] = {GUI_MODE_POWER_1, GUI_MODE_POWER_2, GUI_MODE_POWER_3};

void emit(const Store* s, std::string_view signal, const Value& arg = {}) {
    if (!s || !s->services.signals) return;
    if (arg.is_nil()) {
        s->services.signals->emit(signal, std::span<const Value>{});
    } else {
        s->services.signals->emit(signal, std::span<const Value>(&arg, 1));
    }
}

double mode_cooldown_factor(const Store& s) {
    const Table* settings = s.services.settings.get();
    const Table* f = settings ? settings->get("mode_power_cooldown_factor").if_table() : nullptr;
    const double mode = s.level_mode;
    if (!f || mode < 1 || mode > static_cast<double>(f->array().size())) return 1;
    return f->array()[static_cast<std::size_t>(mode) - 1].number_or(1);
}

Value point_value(Vec2 p) {
    return Table::make_record({{"x", p.x}, {"y", p.y}});
}

// A power's level and the share of the way to the next, from this stage's
// experience of it; none when the stage keeps none for it.
std::optional<UnitLevel> power_level(const Store& s, const std::string& power) {
    const Table* xp = s.ephemeral ? s.ephemeral->get("powers_xp").if_table() : nullptr;
    const Table* status = xp ? xp->get(power).if_table() : nullptr;
    if (!status) return std::nullopt;
    const std::vector<double> thresholds = settings_list(s.services.settings, "powers_xp_thresholds");
    return unit_level(status->get("xp").number_or(0) + status->get("xp_gain").number_or(0), thresholds,
                      POWER_MAX_LEVEL);
}

void set_level_and_bar(ZView* b, std::optional<UnitLevel> level) {
    if (!b || !level) return;
    if (auto* l = dynamic_cast<ZLabel*>(b->ci("xp_level"))) {
        const std::string text = std::to_string(static_cast<long long>(level->level));
        if (l->text != text) l->text = text;
    }
    if (ZView* bar = b->ci("xp_bar")) bar->scale.x = std::clamp(level->progress, 0.0, 1.0);
}

}  // namespace

void StageGameGui::announce_power_selected(std::size_t slot) {
    if (slot < std::size(k_power_modes)) emit(store(), "power-selected", Value(std::string(k_power_modes[slot])));
}

void StageGameGui::leave_power_aim() {
    // Dropped, not used: a use ends the aim before this is asked.
    if (m_aim != GuiAim::power) return;
    m_aim = GuiAim::none;
    emit(store(), "power-deselected");
}

void StageGameGui::power_launched(std::size_t slot) {
    Store* s = store();
    if (!s || slot >= m_powers.size()) return;
    UnitSlot& u = m_powers[slot];
    const EntityPtr tpl = s->services.db->find_template(u.control);
    u.cooldown = (tpl ? tpl->extra.get("cooldown").number_or(0) : 0) * mode_cooldown_factor(*s);
    u.ready_at = s->tick_ts + u.cooldown;
    m_aim = GuiAim::none;
    emit(s, "power-used", Value(static_cast<double>(slot + 1)));
}

void StageGameGui::reduce_power_cooldown(std::span<const Value> args) {
    // A power names itself by its id; a button number (1 to 3) is taken too.
    if (args.empty()) return;
    std::optional<std::size_t> slot;
    if (const std::string* id = args[0].if_string()) {
        for (std::size_t i = 0; i < m_powers.size(); ++i) {
            if (m_powers[i].name == *id) slot = i;
        }
    } else if (const double n = args[0].number_or(0); n >= 1 && n <= static_cast<double>(m_powers.size())) {
        slot = static_cast<std::size_t>(n) - 1;
    }
    if (!slot) return;
    UnitSlot& p = m_powers[*slot];
    if (args.size() > 1 && args[1].is_number()) {
        p.ready_at -= args[1].as_number();
    } else {
        p.ready_at = 0;
    }
}

void StageGameGui::refresh_unit_xp(const Store& s) {
    for (std::size_t i = 0; i < m_powers.size(); ++i) {
        if (m_powers[i].name.empty()) continue;
        set_level_and_bar(m_root->ci("power_button_" + std::to_string(i + 1)), power_level(s, m_powers[i].name));
    }
    const std::vector<double> thresholds = settings_list(s.services.settings, "hero_xp_thresholds");
    for (std::size_t i = 0; i < m_heroes.size() && i < 4; ++i) {
        const auto e = s.entities.find(m_heroes[i]);
        if (e == s.entities.end() || !e->second->hero) continue;
        const Hero& hero = *e->second->hero;
        // What the hero earned on this stage shows at once, before it is counted.
        const UnitLevel level = unit_level(hero.xp + hero.xp_queued, thresholds);
        if (ZView* bar = m_root->ci("hero_portrait_" + std::to_string(i + 1))) {
            if (ZView* xp = bar->ci("xp_bar")) xp->scale.x = std::clamp(level.progress, 0.0, 1.0);
        }
    }
}

EntityPtr StageGameGui::pick_unit(Vec2 at) const {
    // A barrack's soldier is moved through its tower's rally point.
    return nearest_in_play(store(), at, k_unit_pick_radius,
                           [](const Entity& e) { return e.soldier && !e.soldier->tower_id && !e.hero && e.nav_rally; });
}

void StageGameGui::refresh_drag_line(Store& s) {
    const bool moving =
        (m_aim == GuiAim::rally || m_aim == GuiAim::hero || m_aim == GuiAim::unit) && in_play(s, m_aim_entity);
    if (!m_drag_line && !moving) return;
    if (!m_drag_line) {
        m_drag_line = s.services.db->create_entity("controller_path_direction");
        if (!m_drag_line) return;
        s.services.simulation->queue_insert_entity(m_drag_line);
    }
    if (!moving) {
        m_drag_line->extra.set("selected_entity", Value());
        return;
    }
    // A barrack's line starts among its soldiers, the line's own rule for a
    // tower's soldier; without one alive, at the tower.
    EntityPtr who = m_aim_entity;
    if (m_aim == GuiAim::rally) {
        for (const auto& [id, e] : s.entities) {
            if (e->soldier && e->soldier->tower_id == m_aim_entity->id && e->pos && in_play(s, e)) {
                who = e;
                break;
            }
        }
    }
    if (!who->pos) return;
    const Vec2 pointer = m_game ? m_game->mouse_point() : Vec2{};
    const std::optional<Vec2> end = m_focus ? m_focus : s2g(pointer.x, pointer.y);
    if (!end) return;
    m_drag_line->extra.set("selected_entity", Value(static_cast<double>(who->id)));
    m_drag_line->extra.set("start_pos", point_value({who->pos->x, who->pos->y}));
    m_drag_line->extra.set("end_pos", point_value(*end));
}

void StageGameGui::gamepadaxis(int, std::string_view axis, double value) {
    // The shoulders pick the first two powers; the left trigger, an axis, the third.
    // The right trigger is held for the bag (bag_pad).
    if (camera_axis(axis, value)) return;
    const bool down = value > k_trigger_press;
    if (axis == "righttrigger") {
        m_bag_trigger_down = down;
        return;
    }
    if (axis != "lefttrigger") return;
    if (down && !m_trigger_down) keypressed(key_of("key_pow_3"), false);
    m_trigger_down = down;
}

}  // namespace zq
