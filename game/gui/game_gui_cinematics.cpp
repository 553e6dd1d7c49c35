// The in-game GUI's part in the stages' cinematics and tutorial: the
// curtains, the HUD put away and brought back, the skip button of a stage
// whose cutscenes may be skipped, the tutorial's locks on power and bag
// slots, the stage hero's portrait, and the pointer's motion.

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/level_files.hpp"
#include "game/gui/game_gui.hpp"

namespace zq {
namespace {

// The parts of the window "hide-gui" puts away: the world layer and the
// HUD's own parts. The letterbox, the overlays, the balloons and the skip
// button stay: a cinematic uses them.
constexpr std::string_view k_gui_parts[] = {
    "layer_gui_world", "hud_view", "pause_button_view", "boss_health_bar", "infobar_view",
    "hero_powers_bg", "hero_portraits_view", "stage_hero_portraits_view", "powers_view", "bag_view",
    "notification_queue_view", "alerts_view",
};
constexpr const char* k_curtains[] = {"curtain_top_view", "curtain_bottom_view"};
// Seconds a curtain takes to slide in or out.
constexpr double k_curtain_slide = 0.5;

std::size_t slot_of(std::span<const Value> args) {
    const double n = args.empty() ? 0 : args[0].number_or(0);
    return n >= 1 && n <= 3 ? static_cast<std::size_t>(n) - 1 : 3;
}

}  // namespace

void StageGameGui::connect_cinematics() {
    m_gui_hidden = false;
    m_gui_put_away.clear();
    m_curtains_shown = false;
    m_balloons_before.clear();
    m_power_locked = {};
    m_item_locked = {};
    Store* s = store();
    if (!s || !s->services.signals || !m_root) return;
    if (ZView* skip = m_root->ci("skip_cinematic_button")) {
        skip->on_click_fn = [this](ZView&) {
            if (Store* st = store()) skip_cutscene(*st);
        };
        // The battlefield under the button must not take the click as a tap.
        skip->propagate_on_click = skip->propagate_on_down = skip->propagate_on_up = false;
    }
    SignalBus& bus = *s->services.signals;
    m_subs.push_back(bus.subscribe("show-curtains", [this](std::span<const Value>) { set_curtains(true); }));
    m_subs.push_back(bus.subscribe("hide-curtains", [this](std::span<const Value>) { set_curtains(false); }));
    m_subs.push_back(bus.subscribe("hide-gui", [this](std::span<const Value>) { set_gui_hidden(true); }));
    m_subs.push_back(bus.subscribe("show-gui", [this](std::span<const Value>) { set_gui_hidden(false); }));
    m_subs.push_back(bus.subscribe("start-cinematic", [this](std::span<const Value>) {
        m_balloons_before.clear();
        for (const Balloon& b : m_balloons) m_balloons_before.push_back(b.id);
        const Store* st = store();
        const bool skippable = st && st->level && st->level->skippable_cutscenes.truthy();
        if (ZView* v = m_root->ci("skip_cinematic_button_view")) v->hidden = !skippable;
    }));
    m_subs.push_back(bus.subscribe("end-cinematic", [this](std::span<const Value>) { end_cinematic(); }));
    m_subs.push_back(bus.subscribe("prevent-power-auto-unlock", [this](std::span<const Value> args) {
        if (const std::size_t i = slot_of(args); i < m_power_locked.size()) m_power_locked[i] = true;
    }));
    m_subs.push_back(bus.subscribe("unlock-user-power", [this](std::span<const Value> args) {
        if (const std::size_t i = slot_of(args); i < m_power_locked.size()) m_power_locked[i] = false;
    }));
    m_subs.push_back(bus.subscribe("lock-items", [this](std::span<const Value> args) {
        if (const std::size_t i = slot_of(args); i < m_item_locked.size()) m_item_locked[i] = true;
    }));
    m_subs.push_back(bus.subscribe("change-stage-hero-image", [this](std::span<const Value> args) {
        const Store* st = store();
        const double* id = args.empty() ? nullptr : args[0].if_number();
        const auto e = st && id ? st->entities.find(static_cast<EntityId>(*id)) : decltype(st->entities.end()){};
        if (!st || e == st->entities.end()) return;
        ZView* portrait = m_root->ci("hero_portrait_101");
        if (!portrait) return;
        const std::optional<Name> face = hero_face_image(*e->second);
        for (const char* part : {"hero_face", "hero_face_black"}) {
            if (ZView* v = portrait->ci(part); v && face) v->image_name = face->str();
        }
        portrait->hidden = false;
    }));
    m_subs.push_back(bus.subscribe("hide-stage-hero", [this](std::span<const Value>) {
        if (ZView* portrait = m_root->ci("hero_portrait_101")) portrait->hidden = true;
    }));
}

void StageGameGui::set_gui_hidden(bool hidden) {
    if (!m_root || hidden == m_gui_hidden) return;
    m_gui_hidden = hidden;
    if (hidden) {
        close_menu();
        cancel_aim();
        hide_tooltip();
        m_gui_put_away.clear();
        for (std::string_view id : k_gui_parts) {
            ZView* v = m_root->ci(id);
            if (!v || v->hidden) continue;
            v->hidden = true;
            m_gui_put_away.emplace_back(id);
        }
        return;
    }
    for (const std::string& id : m_gui_put_away) {
        if (ZView* v = m_root->ci(id)) v->hidden = false;
    }
    m_gui_put_away.clear();
    // The boss may have left while the HUD was away.
    if (ZView* bar = m_root->ci("boss_health_bar")) bar->hidden = m_boss.is_nil();
}

void StageGameGui::set_curtains(bool shown) {
    m_curtains_shown = shown;
    const Store* s = store();
    for (const char* id : k_curtains) {
        ZView* c = m_root ? m_root->ci(id) : nullptr;
        if (!c) continue;
        if (shown) c->hidden = false;
        // A skipped cinematic draws no frame in between: the curtains are gone at once.
        if (!shown && s && s->skip_cinematic) {
            c->pos.y = c->field("hidden_y").number_or(c->pos.y);
            c->hidden = true;
        }
    }
}

void StageGameGui::end_cinematic() {
    if (ZView* v = m_root ? m_root->ci("skip_cinematic_button_view") : nullptr) v->hidden = true;
    const Store* s = store();
    if (!s || !s->skip_cinematic) return;
    // The lines of a skipped cinematic would stand over the battle afterwards.
    std::vector<std::string> said;
    for (const Balloon& b : m_balloons) {
        if (std::find(m_balloons_before.begin(), m_balloons_before.end(), b.id) == m_balloons_before.end())
            said.push_back(b.id);
    }
    for (const std::string& id : said) hide_balloons(id, false);
}

bool StageGameGui::cinematic_key(std::string_view key) {
    // While the HUD is away only the skip answers: escape, return or space
    // (the pad's B and A come here as escape and return).
    const ZView* skip = m_root ? m_root->ci("skip_cinematic_button_view") : nullptr;
    if (skip && !skip->hidden && (key == "escape" || key == "return" || key == "space")) {
        if (Store* s = store()) skip_cutscene(*s);
    }
    return true;
}

void StageGameGui::refresh_cinematics(double dt) {
    for (const char* id : k_curtains) {
        ZView* c = m_root->ci(id);
        if (!c || c->hidden) continue;
        const double shown_y = c->field("shown_y").number_or(c->pos.y);
        const double hidden_y = c->field("hidden_y").number_or(c->pos.y);
        const double to = m_curtains_shown ? shown_y : hidden_y;
        const double step = std::abs(hidden_y - shown_y) / k_curtain_slide * dt;
        c->pos.y = std::abs(to - c->pos.y) <= step ? to : c->pos.y + std::copysign(step, to - c->pos.y);
        if (!m_curtains_shown && c->pos.y == hidden_y) c->hidden = true;
    }
    // A locked slot stays behind its closed doors (refresh_units keeps its
    // button disabled); once unlocked its doors open from their first frame.
    for (std::size_t i = 0; i < m_power_locked.size(); ++i) {
        ZView* b = m_power_locked[i] ? m_root->ci("power_button_" + std::to_string(i + 1)) : nullptr;
        if (!b) continue;
        for (const char* id : {"left_door", "right_door"}) {
            if (ZView* door = b->ci(id)) {
                door->hidden = false;
                door->ts = 0;
            }
        }
    }
    for (std::size_t i = 0; i < m_item_locked.size(); ++i) {
        ZView* b = m_item_locked[i] ? m_root->ci("bag_item_" + std::to_string(i + 1)) : nullptr;
        if (!b) continue;
        if (ZView* door = b->ci("bag_item_door")) {
            door->hidden = false;
            door->ts = 0;
        }
    }
}

}  // namespace zq
