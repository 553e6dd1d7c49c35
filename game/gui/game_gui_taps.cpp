// Taps on the battlefield's stage objects, and the offers of the stage
// towers' rings (the stage-7 barn's purchase, the stage-8 catapult's paid
// shot). Which entity a tap reaches is written down in README.md.

#include <optional>
#include <string>

#include "framework/script/target_searches.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/game_gui.hpp"

namespace zq {
namespace {

// Who a tap can reach by its click rectangle: soldiers take none, a hero
// only one that walks where it is sent, a tower only where its ring opens.
enum class TapTier { hero, object, tower, enemy };

bool in_tier(const Store& s, const EntityPtr& e, TapTier tier) {
    if (!in_play(s, e)) return false;
    if (e->hero) return tier == TapTier::hero && e->nav_rally;
    if (e->soldier) return false;
    if (e->enemy) return tier == TapTier::enemy;
    if (e->tower) return tier == TapTier::tower && (e->tower->holder_id || selectable_stage_tower(*e));
    return tier == TapTier::object;
}

EntityPtr tap_target(const Store& s, Vec2 at, TapTier tier) {
    return find_entity_at_pos(s, s.entities, at.x, at.y, [&](const EntityPtr& e) { return in_tier(s, e, tier); });
}

// The attack a "tw_buy_attack" button buys, 1 for the first.
int offered_attack(const TowerMenuItem& item) {
    return static_cast<int>(item.action_arg.number_or(1));
}

// Whether attack `n` of the tower marks the point it lands on (the
// catapult's target decal), so the player picks that point.
bool attack_marks_its_point(const Entity& tower, int n) {
    if (!tower.attacks || n < 1 || static_cast<std::size_t>(n) > tower.attacks->list.size()) return true;
    return !tower.attacks->list[static_cast<std::size_t>(n) - 1]->extra.get("decal").is_nil();
}

}  // namespace

std::optional<Vec2> stage_object_focus(const Store& s, const EntityPtr& e) {
    if (!e->ui || !e->ui->can_click || !e->pos || !in_tier(s, e, TapTier::object)) return std::nullopt;
    const Rect& r = e->ui->click_rect;
    return Vec2{e->pos->x + r.pos.x + r.size.x / 2, e->pos->y + r.pos.y + r.size.y / 2};
}

bool StageGameGui::tap_under_pointer(Vec2 at, EntityPtr& ring) {
    Store* s = store();
    if (!s) return false;
    // Heroes stand over everything; a stage object over the tower it belongs
    // to (the barn lets its horses out by a tap while they wait), and both
    // over the enemies that pass.
    EntityPtr hit;
    for (const TapTier tier : {TapTier::hero, TapTier::object, TapTier::tower, TapTier::enemy}) {
        if ((hit = tap_target(*s, at, tier))) break;
    }
    if (!hit) return false;
    const CommandResult tapped = tap_entity(*s, hit);
    if (tapped.ok()) {
        m_log.debug("tap on %s:%s", hit->id, hit->template_name);
    } else {
        m_log.debug("%s", tapped.message);
    }
    if (hit->tower) {
        ring = hit;
        return false;
    }
    if (hit->hero) {
        start_aim(GuiAim::hero, 0, hit);
        return true;
    }
    close_menu();
    if (hit->enemy) m_info_entity = hit;
    return true;
}

void StageGameGui::act_stage_offer(const TowerMenuItem& item) {
    Store* s = store();
    if (!s || !m_selected || !m_selected->pos) return;
    if (item.action == "tw_buy_attack") {
        const EntityPtr tower = m_selected;
        const int n = offered_attack(item);
        if (attack_marks_its_point(*tower, n)) {
            // The shot lands where the player taps next, as a power does.
            start_aim(GuiAim::attack, static_cast<std::size_t>(n), tower);
            return;
        }
        // One that falls on the tower's own place (a nest's fire arrow) is
        // bought with the choice.
        const Vec2 at = g2s(tower->pos->x, tower->pos->y);
        const CommandResult shot = buy_tower_attack(*s, tower, n, {tower->pos->x, tower->pos->y});
        if (!shot.ok()) m_log.debug("%s", shot.message);
        show_feedback(shot.ok(), at.x, at.y);
        close_menu();
        return;
    }
    // A purchase leaves the ring open for the next one; the tower's routine
    // pays and sends on its next tick.
    const Vec2 at = g2s(m_selected->pos->x, m_selected->pos->y);
    const CommandResult done = tap_stage_object(m_selected);
    if (!done.ok()) m_log.error("%s", done.message);
    show_feedback(done.ok(), at.x, at.y);
}

std::optional<bool> StageGameGui::stage_offer_open(const Store& s, const TowerMenuItem& item) const {
    if (!m_selected) return std::nullopt;
    if (item.action == "tw_custom_close") {
        // A bet is offered while the tower takes one and the player can pay its stake.
        const Table* act = m_selected->extra.get("tower_action").if_table();
        const bool allowed = m_selected->user_selection && m_selected->user_selection->allowed;
        return allowed && !(act && act->get("active").truthy()) &&
               (act ? act->get("cost").number_or(0) : 0) <= s.player_gold;
    }
    if (item.action == "tw_custom_no_close") {
        // The tower marks its purchase unavailable (before the first wave,
        // or with every soldier out) in `tower_action.active`.
        const Table* act = m_selected->extra.get("tower_action").if_table();
        if (!act) return true;
        return !act->get("active").truthy() && act->get("cost").number_or(0) <= s.player_gold;
    }
    if (item.action == "tw_buy_attack") {
        const int n = offered_attack(item);
        const Attacks* attacks = m_selected->attacks.get();
        if (!attacks || n < 1 || static_cast<std::size_t>(n) > attacks->list.size()) return false;
        const Attack& a = *attacks->list[static_cast<std::size_t>(n - 1)];
        return !a.disabled && a.extra.get("price").number_or(0) <= s.player_gold;
    }
    return std::nullopt;
}

bool StageGameGui::resolve_stage_attack(Store& s, Vec2 at, bool& keep_aiming) {
    const EntityPtr tower = m_aim_entity;
    if (!in_play(s, tower)) return false;
    const CommandResult shot = buy_tower_attack(s, tower, static_cast<int>(m_aim_slot), at);
    // A point off the roads keeps the shot in hand: the player points again.
    keep_aiming = shot.refusal == Refusal::bad_point;
    if (!shot.ok()) m_log.debug("%s", shot.message);
    return shot.ok();
}

}  // namespace zq
