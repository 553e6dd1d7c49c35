/*
 * Holds the small steps tower routines repeat: reading power records, testing and moving attack
 * stamps, building entities, and changing an arrow just before it leaves. Nothing here keeps state
 * of its own; it all lives in the tower, attack, bullet or store passed in. A shot is built by
 * tower_bullet on top of tower_entity and tower_entity_of, may then go through the upgrade or
 * critical steps, and is queued last, because a twin copies the arrow as it stands at that moment.
 * The two waits take a poll function, so a routine can go on answering power changes while it is
 * suspended.
 */
#include "game/towers/tower_frame.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/point_record.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq::game {

Table* named_power(const Entity& tower, std::string_view name) {
    if (!tower.powers) return nullptr;
    return tower.powers->extra.get(name).if_table();
}

double named_power_level(const Entity& tower, std::string_view name) {
    const Table* p = named_power(tower, name);
    return p ? p->get("level").number_or(0) : 0;
}

// The names are copied out before any reaction runs, so `react` may change the table of powers
// without disturbing the walk. Each record is then looked up again by name, as an earlier reaction
// may have replaced or removed it.
void poll_named_powers(const EntityPtr& tower, const NamedPowerFn& react) {
    const Table* all = tower->powers ? tower->powers->extra.table() : nullptr;
    if (!all) return;
    std::vector<std::string> names;
    for (const auto& [key, value] : all->keyed()) {
        if (key.is_string() && value.if_table()) names.push_back(key.string());
    }
    for (const std::string& name : names) {
        Table* p = named_power(*tower, name);
        if (!p || !p->get("changed").truthy()) continue;
        // Cleared before the reaction: a reaction that sets `changed` again is answered at the
        // next poll instead of being wiped out.
        p->set("changed", false);
        react(name, p->get("level").number_or(0), *p);
    }
}

bool stamp_passed(const Store& store, const Attack& attack) {
    return time_passed(now(store) - attack.ts, attack.cooldown.value_or(0));
}

bool cooldown_over(double elapsed, double cooldown) {
    return !(elapsed < cooldown);
}

// At time 10 with a cooldown of 3 the stamp becomes 7. An attack without a cooldown is stamped
// with the present time.
void make_ready(const Store& store, Attack& attack) {
    attack.ts = now(store) - attack.cooldown.value_or(0);
}

void set_point(Table& fields, const Key& k, Vec2 p) { write_point(fields, k, p); }

// Polls before it yields, and not at all when the time is already up. `start` comes from the
// caller, so time spent before the call counts towards `seconds`.
Task<> polling_wait(Store& store, double start, double seconds, std::function<void()> poll) {
    while (!time_reached(now(store) - start, seconds)) {
        poll();
        co_await next_tick();
    }
}

// Yields first, so the tick in which the wait begins is not polled, while the tick in which the
// animation is found finished still is.
Task<> polling_animation_wait(Store& store, EntityPtr e, std::size_t sid, std::function<void()> poll) {
    while (!animation_finished(store, e, sid)) {
        co_await next_tick();
        poll();
    }
}

// The entity is only built and placed; the caller has to queue it. One without a position record
// is returned as created.
EntityPtr tower_entity_of(Store& store, std::string_view who, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!e) {
        behaviour_log(store).error("%s: template %s not found", std::string(who), std::string(name));
        return {};
    }
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    return e;
}

EntityPtr tower_entity(Store& store, std::string_view name, Vec2 at) {
    constexpr std::string_view who = "zq1 tower";
    if (name.empty()) {
        // Asked of the registry, an empty name would be logged twice.
        behaviour_log(store).error("%s: template %s not found", std::string(who), std::string(name));
        return {};
    }
    return tower_entity_of(store, who, name, at);
}

EntityPtr tower_bullet(Store& store, std::string_view name, Vec2 at) {
    EntityPtr b = tower_entity(store, name, at);
    if (!b || !b->bullet) return {};
    b->bullet->from = at;
    return b;
}

namespace {

// A bound is a number or a list of numbers. The list is scaled in a deep copy, since other holders
// of the same table must not see the change: {10, 20} by 1.5 gives a new {15, 30}. Any other value
// comes back as it was.
Value scaled(const Value& bound, double factor) {
    if (const double* n = bound.if_number()) return *n * factor;
    if (const Table* list = bound.if_table()) {
        TablePtr out = list->deep_copy();
        for (std::size_t i = 1; i <= out->length(); ++i) {
            if (const double* n = out->at(i).if_number()) out->set(Key(i), *n * factor);
        }
        return out;
    }
    return bound;
}

}  // namespace

// Obsidian comes first so that precision scales the raised minimum too: 10 to 16 on an unarmoured
// target becomes 16 to 16, and a critical factor of 2 then makes it 32 to 32.
void apply_arrow_upgrades(Store& store, Bullet& arrow, const Entity& target, bool obsidian) {
    if (obsidian && owned_upgrade(store, "archer_el_obsidian_heads") && target.health && target.health->armor == 0) {
        const Value& most = arrow.damage_max;
        // A list is copied so that the two bounds do not end up sharing one table.
        arrow.damage_min = most.if_table() ? Value(most.if_table()->deep_copy()) : most;
    }
    if (TablePtr precision = owned_upgrade(store, "archer_precision")) {
        if (store_random(store).real() < precision->get("chance").number_or(0)) {
            const double factor = precision->get("damage_factor").number_or(1);
            arrow.damage_min = scaled(arrow.damage_min, factor);
            arrow.damage_max = scaled(arrow.damage_max, factor);
            arrow.pop = {Name("pop_crit")};
            arrow.pop_conds = DR_DAMAGE;
        }
    }
}

// Works on the damage factor and leaves the bounds alone, so it multiplies with what is already
// there: 1.5 becomes 3. A bullet without a numeric chance takes no random draw.
void roll_critical(Store& store, Bullet& b) {
    const Value& chance = b.extra.get("critical_chance");
    if (!chance.is_number() || store_random(store).real() >= chance.as_number()) return;
    b.damage_factor *= 2;
    b.pop = {Name("pop_crit")};
    b.pop_conds = DR_DAMAGE;
    if (b.extra.get("crit_ignores_armor").truthy()) b.reduce_armor = 1;
}

void queue_arrow_with_twin(Store& store, const EntityPtr& arrow) {
    queue_insert(store, arrow);
    TablePtr twin = owned_upgrade(store, "archer_twin_shot");
    if (!twin || store_random(store).real() >= twin->get("chance").number_or(0)) return;
    // Both arrows are still queued: their insertions see the new times.
    EntityPtr second = store.services.db->clone_entity(arrow);
    // The copy was taken before either time moved, so both start from the same flight time and end
    // one frame to each side of it.
    if (second->bullet->flight_time) *second->bullet->flight_time -= fts(1);
    queue_insert(store, second);
    if (arrow->bullet->flight_time) *arrow->bullet->flight_time += fts(1);
}

std::optional<ForemostEnemy> tower_foremost(const Store& store, const EntityPtr& tower, double range,
                                            std::optional<double> prediction, const Attack& a,
                                            const TargetFilter& filter) {
    return find_foremost_enemy(store, store.entities, tpos(tower), 0, range, prediction, a.vis_flags, a.vis_bans,
                               filter);
}

std::optional<ForemostEnemy> tower_foremost_in_range(const Store& store, const EntityPtr& tower, const Attack& a,
                                                     std::optional<double> prediction, const TargetFilter& filter) {
    return tower_foremost(store, tower, tower->attacks->range, prediction, a, filter);
}

}  // namespace zq::game
