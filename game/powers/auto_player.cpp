#include "game/powers/auto_player.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

namespace {

constexpr double k_kept = 1000;
constexpr double k_top_level = 4;
constexpr double k_upgrade_reserve = 500;  // gold: more than a build and an upgrade cost
constexpr double k_tap_repeat = 0.2;        // seconds between two taps on an object, a quick hand's pace

std::vector<std::string> texts_of(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) {
            if (const std::string* s = e.if_string()) out.push_back(*s);
        }
    }
    return out;
}

template <class T>
const T* pick_one(Store& store, const std::vector<T>& list) {
    if (list.empty()) return nullptr;
    return &list[static_cast<std::size_t>(store_random(store).integer(1, static_cast<std::int64_t>(list.size())) - 1)];
}

bool listed(const std::vector<std::string>& list, std::string_view name) {
    for (const std::string& s : list) {
        if (s == name) return true;
    }
    return false;
}

void spawn_enemy(Store& store, const std::vector<std::string>& enemies) {
    const PathDb* paths = store.services.path_db;
    if (!paths || paths->path_count() == 0) return;
    const auto pi = static_cast<int>(store_random(store).integer(1, paths->path_count()));
    const std::string* name = pick_one(store, enemies);
    if (!name) return;
    EntityPtr e = store.services.db->create_entity(*name);
    if (!e || !e->nav_path) return;
    e->nav_path->pi = pi;
    e->nav_path->spi = static_cast<double>(store_random(store).integer(1, 3));
    e->nav_path->ni = paths->get_start_node(pi).value_or(1);
    if (e->pos) {
        if (const std::optional<Vec2> at = paths->node_pos(path_address(*e->nav_path))) {
            e->pos->x = at->x;
            e->pos->y = at->y;
        }
    }
    queue_insert(store, e);
}

// What turning `on` into `to` costs, by the tower upgrade system's own price.
std::optional<double> order_cost(Store& store, const Entity& on, std::string_view to) {
    if (!store.services.db || !store.services.logs) return std::nullopt;
    return tower_upgrade_cost(*store.services.db, on, to, Logger(*store.services.logs, "auto_player"));
}

// Whether the gold left after `spent` pays for `cost` (always, when gold is
// kept topped up).
// What the gold must keep for this pass's orders, which the tower upgrade
// system takes later in the tick: on the stage's own gold their cost; on
// kept gold, where the build and the upgrade are not priced, the reserve
// that stands for them and the stage offers' orders on top.
double kept_for_orders(double spent, bool real) {
    return real ? spent : k_upgrade_reserve + spent;
}

bool affordable(const Store& store, std::optional<double> cost, double spent, bool real) {
    return !real || (cost && *cost + spent <= store.player_gold);
}

// A stage object that marks itself for the player's taps is tapped on the
// first tick it offers its action and, while it keeps offering it, again
// every k_tap_repeat seconds: an object that counts taps (a harassed archer,
// a jailed tower) gets them at a quick hand's pace. `last` holds the time of
// the last tap of each object tappable now; one that stops offering leaves
// it, so its next offer is tapped at once.
void tap_marked(Store& store, std::map<EntityId, double>& last) {
    std::map<EntityId, double> now_tappable;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal || !e->ui || !e->ui->can_click || !e->extra.get("auto_player_taps").truthy() ||
            (e->user_selection && !e->user_selection->allowed))
            continue;
        const auto it = last.find(id);
        if (it != last.end() && !time_passed(store.tick_ts - it->second, k_tap_repeat)) {
            now_tappable.emplace(id, it->second);
            continue;
        }
        if (tap_entity(store, e).ok()) now_tappable.emplace(id, store.tick_ts);
    }
    last = std::move(now_tappable);
}

bool offered(const std::vector<std::string>& types, const Tower& tw) {
    return tw.type && listed(types, tw.type->view());
}

// The powers of a tower the stage placed (a type the player cannot build)
// are bought as its ring offers them: each pass, the first power in the
// tower's own order among those with the fewest levels, while the gold
// left pays for it; one that cannot be paid is waited for, not skipped.
void buy_stage_tower_powers(Store& store, const Entity& tower, double spent, bool real) {
    if (!tower.powers || !tower.tower->holder_id || (tower.user_selection && !tower.user_selection->allowed)) return;
    const Table* powers = tower.powers->extra.view();
    if (!powers) return;
    for (;;) {
        std::optional<std::string> next;
        double fewest = 0;
        for (const auto& [name, power] : powers->keyed()) {
            const Table* p = power.if_table();
            if (!p || !name.is_string()) continue;
            const double level = p->get("level").number_or(0);
            if (level >= p->get("max_level").number_or(3)) continue;
            if (!next || level < fewest) {
                next = name.string();
                fewest = level;
            }
        }
        if (!next) return;
        const double price = tower_power_price(tower, *next).value_or(0);
        // On kept gold the reserve stands for the pass's orders, which
        // are not priced there.
        if (price + kept_for_orders(spent, real) > store.player_gold) return;
        if (!buy_tower_power(store, *tower.tower->holder_id, *next).ok()) return;
    }
}

bool pays(const Store& store, double price, double spent, bool real) {
    return price + kept_for_orders(spent, real) <= store.player_gold;
}

// The ring offers of a tower the stage placed other than its powers, taken
// as the player takes them: a broken tower is repaired (into the template
// of its name without "broken_"), a paid action is bought (a side of those
// its action lists at random, a bet), and each priced aimed shot is fired at
// the first enemy its point check takes.
void take_stage_tower_offers(Store& store, const EntityPtr& tower, double& spent, bool real) {
    if (tower->user_selection && !tower->user_selection->allowed) return;
    const std::string name = tower->template_name.str();
    if (const std::size_t at = name.find("broken_"); at != std::string::npos && tower->tower->holder_id) {
        const std::string repaired = name.substr(0, at) + name.substr(at + 7);
        if (store.services.db->find_template(repaired)) {
            const std::optional<double> cost = order_cost(store, *tower, repaired);
            if (cost && pays(store, *cost, spent, real) && upgrade_tower(store, *tower->tower->holder_id, repaired).ok())
                spent += *cost;
        }
        return;
    }
    if (const Table* act = tower->extra.get("tower_action").if_table(); act && tower->user_selection) {
        const double cost = act->get("cost").number_or(0);
        const std::vector<std::string> args = texts_of(act->get("args"));
        const std::string* arg = pick_one(store, args);
        // Paid at once: on kept gold only the orders paid later count.
        if (pays(store, cost, spent, real) && choose_stage_offer(store, tower, Value(arg ? *arg : std::string())).ok())
            spent += real ? cost : 0;
    }
    if (!tower->attacks || !tower->user_selection) return;
    for (std::size_t i = 0; i < tower->attacks->list.size(); ++i) {
        const Attack& a = *tower->attacks->list[i];
        const double price = a.extra.get("price").number_or(0);
        if (a.disabled || price <= 0 || !pays(store, price, spent, real)) continue;
        for (const auto& [id, e] : store.entities) {
            if (!e->enemy || !e->pos || !e->health || e->health->dead || e->pending_removal) continue;
            if (buy_tower_attack(store, tower, static_cast<int>(i + 1), Vec2{e->pos->x, e->pos->y}).ok()) {
                spent += real ? price : 0;
                break;
            }
        }
    }
}

void tower_pass(Store& store, const std::vector<std::string>& types, const std::vector<std::string>& excluded,
                double sell_chance, bool real) {
    std::vector<EntityPtr> holders, growing, top, sellable, placed, stage_towers;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal || !e->tower) continue;
        if (e->tower_holder) {
            holders.push_back(e);
            continue;
        }
        const double level = e->tower->level.value_or(1);
        const bool kept = listed(excluded, e->template_name.view());
        if (e->powers && e->tower->type && !offered(types, *e->tower)) placed.push_back(e);
        if (e->tower->type && !offered(types, *e->tower)) stage_towers.push_back(e);
        if (level < k_top_level && !kept && e->tower->type) growing.push_back(e);
        if (level >= k_top_level) top.push_back(e);
        if (!kept) sellable.push_back(e);
    }
    // Every purchase goes through the player's commands, so the stage's
    // locks and prices hold for it as for the player.
    // What this pass has ordered is paid later in the tick: on the stage's
    // own gold an order is given only when the gold left covers it too.
    double spent = 0;
    if (const EntityPtr* h = pick_one(store, holders)) {
        if (const std::string* type = pick_one(store, types); type && (*h)->tower->holder_id) {
            const std::string tower = "tower_" + *type + "_lvl1";
            const std::optional<double> cost = real ? order_cost(store, **h, tower) : std::nullopt;
            if (affordable(store, cost, spent, real) && build_tower(store, *(*h)->tower->holder_id, tower).ok())
                spent += cost.value_or(0);
        }
    }
    if (const EntityPtr* t = pick_one(store, growing)) {
        const Tower& tw = *(*t)->tower;
        const std::string next =
            "tower_" + tw.type->str() + "_lvl" + std::to_string(static_cast<int>(tw.level.value_or(1)) + 1);
        // A line whose next step is a branch of its own name (the zq1
        // towers) has no such level: it stays as it is.
        if (store.services.db->find_template(next) && tw.holder_id) {
            const std::optional<double> cost = real ? order_cost(store, **t, next) : std::nullopt;
            if (affordable(store, cost, spent, real) && upgrade_tower(store, *tw.holder_id, next).ok())
                spent += cost.value_or(0);
        }
    }
    for (const EntityPtr& t : placed) buy_stage_tower_powers(store, *t, spent, real);
    for (const EntityPtr& t : stage_towers) take_stage_tower_offers(store, t, spent, real);
    if (const EntityPtr* t = pick_one(store, top); t && (*t)->powers && (*t)->tower->holder_id) {
        std::vector<std::string> names;
        if (const Table* powers = (*t)->powers->extra.view()) {
            for (const auto& [name, power] : powers->keyed()) {
                if (power.if_table() && name.is_string()) names.push_back(name.string());
            }
        }
        // Each power to its top, keeping what this pass's build and upgrade
        // cost: the tower upgrade system takes that gold later in the tick.
        for (const std::string& name : names) {
            while (tower_power_price(**t, name).value_or(0) <= store.player_gold - k_upgrade_reserve - (real ? 0 : spent) &&
                   buy_tower_power(store, *(*t)->tower->holder_id, name).ok()) {
            }
        }
    }
    if (store_random(store).real() < sell_chance) {
        if (const EntityPtr* t = pick_one(store, sellable)) (*t)->tower->sell = true;
    }
}

}  // namespace

int auto_player_terrain(double level_idx) {
    const int i = static_cast<int>(level_idx);
    if (i >= 1 && i <= 8) return 1;
    if (i == 9 || i == 10 || i == 12 || i == 13) return 2;
    if (i == 11) return 3;
    if (i >= 14 && i <= 16) return 4;
    if (i >= 17 && i <= 18) return 5;
    if (i >= 19 && i <= 20) return 6;
    if (i >= 21 && i <= 25) return 7;
    if (i >= 26 && i <= 28) return 8;
    return 1;
}

Task<> tool_auto_player_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Value record = self->extra.get("auto_player");
    const Table empty;
    const Table& ap = record.if_table() ? *record.if_table() : empty;
    double spawn_ts = store.tick_ts;
    double tower_ts = store.tick_ts;
    const std::vector<std::string> types =
        ap.get("override_towers").is_table() ? texts_of(ap.get("override_towers")) : offered_tower_types(store);
    std::vector<std::string> enemies = texts_of(ap.get("override_enemies"));
    if (!ap.get("override_enemies").is_table()) {
        if (const Table* by_terrain = ap.get("enemies").if_table())
            enemies = texts_of(by_terrain->get(static_cast<double>(auto_player_terrain(store.level_idx))));
    }
    const std::vector<std::string> excluded = texts_of(ap.get("excluded_towers"));
    const double spawn_every = ap.get("spawn_enemy_interval").number_or(5);
    const double towers_every = ap.get("tower_update_interval").number_or(2);
    // Played with the stage's own lives and gold, it only builds and buys
    // as a player would: its refills, enemies and random sales test the
    // stage's routines, not how hard it is.
    const bool real = self->extra.get("auto_player_real").truthy();
    const double sell_chance = real ? 0 : ap.get("tower_sell_chance").number_or(0);
    std::map<EntityId, double> taps;
    for (;;) {
        if (!real) {
            store.player_gold = k_kept;
            // No enemy takes a thousand lives in one tick: none left is a
            // loss the stage decided (stage 11's boss at the camp), and it stands.
            if (store.lives >= 1) store.lives = k_kept;
        }
        if (!real && time_passed(store.tick_ts - spawn_ts, spawn_every)) {
            spawn_ts = store.tick_ts;
            spawn_enemy(store, enemies);
        }
        tap_marked(store, taps);
        if (time_passed(store.tick_ts - tower_ts, towers_every)) {
            tower_ts = store.tick_ts;
            tower_pass(store, types, excluded, sell_chance, real);
        }
        co_await next_tick();
    }
}

void register_auto_player(EntityDb& db) {
    db.scripts().add({
        {"tool_auto_player",
         {.insert = [](const EntityPtr&, Store&, MainScript&) { return true; }, .update = &tool_auto_player_update}},
    });
}

}  // namespace zq::game
