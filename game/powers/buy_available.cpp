/*
 * Works out from the player's gold whether a tower or build spot has something affordable, and
 * keeps a mark on each that shows or hides accordingly. The controller routine sweeps the stage's
 * towers, and for those without a mark it inserts a modifier entity carrying the target's id and
 * the cheapest tower price. Each mark then runs its own routine, which repeats the decision on a
 * period and toggles its first sprite until the tower is gone. The cheapest price is worked out
 * once, when the controller starts, so later changes to the tower lists do not reach the marks.
 * Unknown prices stand at 1e99, which makes every gold comparison fail and the mark hide.
 */
#include "game/powers/buy_available.hpp"

#include <algorithm>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "game/powers/power_kit.hpp"

namespace zq::game {

namespace {

// A value that is no table, such as an unset list, lists nothing.
bool listed(const Value& list, std::string_view name) {
    const Table* t = list.if_table();
    return t && std::any_of(t->array().begin(), t->array().end(), [&](const Value& v) { return v.string_or("") == name; });
}

// An unknown template, or one without a tower part, costs 1e99, so it never lowers a minimum and
// ordinary gold falls short of it.
double tower_price(const Store& store, std::string_view name) {
    const EntityPtr t = store.services.db ? store.services.db->find_template(name) : EntityPtr();
    return t && t->tower ? t->tower->price : BUY_AVAILABLE_NONE;
}

// The cheapest next level over the powers but the ultimate.
double cheapest_power(const Entity& e) {
    double cheapest = BUY_AVAILABLE_NONE;
    const Table* all = e.powers->extra.table();
    if (!all) return cheapest;
    for (const auto& [key, v] : all->keyed()) {
        if (key.is_string() && key.string() == "ultimate") continue;
        const Table* p = v.if_table();
        const Table* prices = p ? p->get("price").if_table() : nullptr;
        if (!prices) continue;
        // `level` counts the levels already bought and `at` counts from 1. At level 1 with prices
        // 100 and 200 the next price is `at(2)`, 200; at level 2 the list is used up and the power
        // drops out.
        const auto level = static_cast<std::size_t>(p->get("level").number_or(0));
        if (level < prices->length()) cheapest = std::min(cheapest, prices->at(level + 1).number_or(BUY_AVAILABLE_NONE));
    }
    return cheapest;
}

// The rules, first that applies; none applying hides.
bool decide(const Store& store, const Entity& e, double min_cost) {
    const double gold = store.player_gold;
    if (store.ephemeral && store.ephemeral->get("hide_buy_av").truthy()) return true;
    if (e.tower && e.tower->extra.get("disable_spend_highlight").truthy()) return true;
    // A repair record settles the matter alone, ahead of powers and upgrades. While a repair is
    // active there is nothing to buy; otherwise only its cost counts, and a missing cost reads as
    // 0.
    if (const Table* repair = e.extra.get("repair").if_table()) {
        if (repair->get("active").truthy()) return true;
        return gold < repair->get("cost").number_or(0);
    }
    // Once every power is fully bought the price stays 1e99 and the mark hides; the upgrade rules
    // below are not reached for a tower with powers.
    if (e.powers) return gold < cheapest_power(e);
    if (e.user_selection && e.user_selection->allowed && e.attacks) {
        // The first attack with a numeric price decides, whatever later ones cost. If none has a
        // price, the upgrade rules below still apply.
        for (const Ref<Attack>& a : e.attacks->list) {
            if (const double* price = a->extra.get("price").if_number()) return gold < *price;
        }
    }
    if (!e.tower_holder && e.tower && e.tower->level && *e.tower->level < 4) {
        // A numeric `max_level` can end the upgrades before level 4: a tower at level 2 with a
        // `max_level` of 2 is offered none.
        const Value max_level = e.tower->extra.get("max_level");
        if (!max_level.is_number() || *e.tower->level < max_level.as_number()) {
            // The override replaces the derived name, with one template or a list of them. Without
            // it, type "archer" at level 1 gives "tower_archer_lvl2".
            const Value over = e.tower->extra.get("override_next_level_e");
            std::vector<std::string> next;
            if (const std::string* one = over.if_string()) {
                next.push_back(*one);
            } else if (const Table* many = over.if_table()) {
                for (const Value& v : many->array()) next.emplace_back(v.string_or(""));
            } else if (e.tower->type) {
                next.push_back("tower_" + e.tower->type->str() + "_lvl" +
                               std::to_string(static_cast<int>(*e.tower->level) + 1));
            }
            // Stays empty while no candidate counts, as when the derived next level has no
            // template. Control then falls through to the last rules, which hide a plain tower.
            std::optional<bool> hidden;
            const Value locked = store.level ? store.level->locked_towers : Value();
            for (const std::string& n : next) {
                // A missing template in a list counts as affordable unless locked; the last one decides.
                const bool exists = store.services.db && store.services.db->find_template(n);
                if (!exists && !over.if_table()) continue;
                hidden = listed(locked, n) || (exists && gold < tower_price(store, n));
            }
            if (hidden) return *hidden;
        }
    }
    // A free spot needs the cheapest tower's price, a blocked one only its own unblock price.
    if (e.tower_holder && !e.tower_holder->blocked) return gold < min_cost;
    if (e.tower_holder) return gold < e.tower_holder->unblock_price;
    return true;
}

}  // namespace

// The click check comes on top of the gold rules and can only hide; a target without a `ui` part
// is judged by gold alone.
bool buy_available_hidden(const Store& store, const Entity& target, double min_cost) {
    const bool hidden = decide(store, target, min_cost);
    return hidden || (target.ui && !target.ui->can_click);
}

double buy_available_min_cost(const Store& store) {
    double cheapest = BUY_AVAILABLE_NONE;
    const Table* stage_list = store.level ? store.level->available_towers.if_table() : nullptr;
    // The stage's list replaces the player's selection even when its towers cost more. An empty
    // table still counts as a list and yields 1e99.
    const Table* list = stage_list ? stage_list : store.selected_towers.if_table();
    if (!list) return cheapest;
    for (const Value& v : list->array()) {
        std::string name(v.string_or(""));
        // The prefix is 12 characters long: "tower_build_pricey" becomes "pricey", whose price is
        // read from "tower_pricey_lvl1".
        if (stage_list && name.rfind("tower_build_", 0) == 0) name = name.substr(12);
        cheapest = std::min(cheapest, tower_price(store, "tower_" + name + "_lvl1"));
    }
    return cheapest;
}

namespace {

Task<> controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The player's advanced setting, a start parameter the program puts on
    // the stage script, hides the highlight for the whole stage.
    if (store.level && store.level->extra.get("adv_hide_buy_av").truthy() && store.ephemeral) {
        store.ephemeral->set("hide_buy_av", true);
    }
    const double min_cost = buy_available_min_cost(store);
    co_await next_tick();
    // All marks take this one moment as their tween start, so one attached much later still pulses
    // in step with the others.
    const double pulse = store.tick_ts;
    // Far enough in the past that the first pass searches at once.
    double last = -BUY_AVAILABLE_NONE;
    const std::string* mod = power_text(*self, "mod");
    for (;;) {
        // Setting `force_check` on the controller brings the next search forward. Each search
        // clears it, so one request gives one extra search.
        if (mod && (time_passed(store.tick_ts - last, BUY_AVAILABLE_SEARCH_PERIOD) || self->extra.get("force_check").truthy())) {
            last = store.tick_ts;
            self->extra.set("force_check", Value());
            // The radius of 1e9 around this centre covers the whole stage.
            for (const EntityPtr& t : find_towers(store, store.entities, {512, 384}, 0, 1e9)) {
                if (t->tower && t->tower->extra.get("disable_spend_highlight").truthy()) continue;
                // Keeps repeated searches from stacking a second mark on the same tower.
                if (has_modifiers(store, t, Name(*mod)).found) continue;
                EntityPtr m = store.services.db->create_entity(*mod);
                if (!m || !m->modifier) continue;
                // The id must be set before the insert, since the mark's routine looks up its
                // target first and removes itself if it finds none.
                m->modifier->target_id = t->id;
                m->extra.set("min_cost", min_cost);
                if (m->tween) m->tween->ts = pulse;
                queue_insert(store, m);
            }
        }
        co_await next_tick();
    }
}

Task<> highlight_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0));
    if (!target) {
        behaviour_log(store).paranoid("mod_buy_available: No target, remove!");
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    // Only the first sprite is switched. A mark without sprites still runs, to remove itself with
    // its tower.
    Sprite* sprite = self->render && !self->render->sprites.empty() ? self->render->sprites[0].get() : nullptr;
    if (sprite) {
        sprite->ts = store.tick_ts;
        if (target->ui && target->ui->hover_sprite_anchor) sprite->anchor = *target->ui->hover_sprite_anchor;
        if (target->ui) {
            if (const Table* s = target->ui->extra.get("hover_sprite_scale").if_table()) {
                sprite->scale = Vec2{s->get("x").number_or(1), s->get("y").number_or(1)};
            }
            if (const Table* o = target->ui->extra.get("hover_sprite_offset").if_table()) {
                sprite->offset = Vec2{o->get("x").number_or(0), o->get("y").number_or(0)};
            }
        }
    }
    const double min_cost = self->extra.get("min_cost").number_or(BUY_AVAILABLE_NONE);
    for (;;) {
        // Looked up again by id after each wait, because the tower may have been sold or replaced
        // meanwhile.
        target = find_entity(store, self->modifier->target_id.value_or(0));
        if (!target) {
            behaviour_log(store).paranoid("mod_buy_available: Tower removed, removing");
            queue_remove(store, self);
            co_return;
        }
        // A change of gold shows at the next decision, so up to 0.2 seconds late.
        if (sprite) sprite->hidden = buy_available_hidden(store, *target, min_cost);
        co_await power_wait(store, BUY_AVAILABLE_DECIDE_PERIOD);
    }
}

}  // namespace

void register_buy_available(EntityDb& db) {
    db.scripts().add({
        {"controller_show_buy_available", {.update = &controller_update}},
        {"mod_buy_available", {.update = &highlight_update}},
    });
}

}  // namespace zq::game
