/*
 * Works in two ways. A bought power level passes through one chain of component helpers, where a
 * part changes when the power name stored with it matches the one given. The upgrade hooks instead
 * fetch the owned record and leave early without it; those that look at the field then ask a timer
 * kept in the entity's free fields. What follows is either a queued modifier, a stat rewritten by
 * the difference from what was added last time, or a card drawn from a deck. Since that
 * bookkeeping sits on the entity, a hook must write it back after changing a stat, or the next
 * check starts from wrong numbers.
 */
#include "framework/script/upgrade_hooks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/taunts_spawner.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {
namespace {

// A field that holds no number counts as 0, so a record without `damage_factor_per_tower` adds
// nothing.
double number_of(const Table& record, std::string_view field) {
    return record.get(field).number_or(0);
}

// Dereferences `record` untested; callers return on a null record before they get here.
double number_of(const TablePtr& record, std::string_view field) {
    return number_of(*record, field);
}

// Keeps "no number here" apart from 0, which `number_of` cannot do. The callers add nothing when
// the field is absent.
std::optional<double> optional_number(const FreeFields& f, std::string_view field) {
    const double* n = f.get(field).if_number();
    return n ? std::optional<double>(*n) : std::nullopt;
}

// Whether the free field `field` names the power.
bool names_power(const FreeFields& f, std::string_view field, std::string_view power) {
    // A field that is absent or not a string matches no power.
    const std::string* s = f.get(field).if_string();
    return s && *s == power;
}

// Accepts a null attack, so the loops below can pass list entries straight in.
bool of_power(const Ref<Attack>& a, std::string_view power) {
    return a && names_power(a->extra, "power_name", power);
}

// Also an attack's damage bound, whose writes are counted.
template <class Field>
void raise(Field& field, double by) {
    // An absent value counts as 0: an attack without a level becomes level 1, and a missing damage
    // bound becomes the increment itself.
    field = field.value_or(0) + by;
}

// Health and armour name their powers separately, so one power may raise either, both or neither.
void upgrade_health(const EntityPtr& self, std::string_view power) {
    if (!self->health) return;
    Health& h = *self->health;
    if (names_power(h.extra, "power_name", power)) {
        // The refill hangs on `hp_inc` being present. With 30 of 100 left and an increment of 20,
        // the soldier ends at 120 of 120.
        if (const std::optional<double> inc = optional_number(h.extra, "hp_inc")) {
            h.hp_max += *inc;
            h.hp = h.hp_max;
        }
    }
    if (names_power(h.extra, "armor_power_name", power)) {
        if (const std::optional<double> inc = optional_number(h.extra, "armor_inc")) armor_inc(self, *inc);
    }
}

// An attack without a cooldown of its own uses its holder's, which an
// increment must not turn into one of its own.
bool raise_cooldown(Attack& a) {
    const std::optional<double> inc = optional_number(a.extra, "cooldown_inc");
    // The result tells `upgrade_melee` whether the forced cooldown has to be looked at again.
    if (!inc || !a.cooldown) return false;
    *a.cooldown += *inc;
    return true;
}

// Several attacks may carry the same power; each one that does gains the level and is switched on.
void upgrade_ranged(Entity& e, std::string_view power) {
    if (!e.ranged) return;
    for (const Ref<Attack>& a : e.ranged->attacks) {
        if (!of_power(a, power)) continue;
        raise(a->level, 1);
        a->disabled = false;
        raise_cooldown(*a);
        // Needs a range of the attack's own to add to; without one the increment is ignored rather
        // than taken as the whole range.
        if (a->range_inc && a->max_range) *a->max_range += *a->range_inc;
    }
}

// Reordering and the forced cooldown depend on the whole attack list, so the loop just notes that
// they are due and they run once after it, on the final values.
void upgrade_melee(Entity& e, std::string_view power) {
    if (!e.melee) return;
    Melee& m = *e.melee;
    bool reorder = false;
    bool cooldown_changed = false;
    for (const Ref<Attack>& a : m.attacks) {
        if (!of_power(a, power)) continue;
        raise(a->level, 1);
        a->disabled = false;
        if (a->chance_inc) {
            // An absent chance reads as 1 everywhere, the attack order included.
            a->chance = a->chance.value_or(1) + *a->chance_inc;
            reorder = true;
        }
        // Both kinds of increment add up. Bounds 10 and 20 with `damage_inc` 5 and separate
        // increments 1 and 2 become 16 and 27.
        if (a->damage_inc) {
            raise(a->damage_min, *a->damage_inc);
            raise(a->damage_max, *a->damage_inc);
        }
        // The separate increments count as a pair; one alone changes nothing.
        if (a->damage_min_inc && a->damage_max_inc) {
            raise(a->damage_min, *a->damage_min_inc);
            raise(a->damage_max, *a->damage_max_inc);
        }
        // The call stands left of `||` on purpose: on the right it would be skipped once the flag
        // is true, and later attacks of the power would keep their old cooldown.
        cooldown_changed = raise_cooldown(*a) || cooldown_changed;
    }
    if (reorder) {
        // `attack_order` reads the chances just raised, so it must run after the loop. The order
        // holds positions counted from 1.
        const std::vector<std::size_t> order = attack_order(m.attacks);
        m.order.assign(order.begin(), order.end());
    }
    // The forced cooldown is only ever lowered here. With 0.8 forced and cooldowns of 1 and 0.5 it
    // drops to 0.5; were the shortest 0.9, it would stay at 0.8.
    if (cooldown_changed && m.forced_cooldown) {
        std::optional<double> shortest;
        // Looks at attacks of other powers too, and passes over those without a cooldown of their
        // own.
        for (const Ref<Attack>& a : m.attacks) {
            if (a && a->cooldown && (!shortest || *a->cooldown < *shortest)) shortest = a->cooldown;
        }
        if (shortest && *m.forced_cooldown > *shortest) m.forced_cooldown = shortest;
    }
}

void upgrade_timed_actions(Entity& e, std::string_view power) {
    if (!e.timed_actions) return;
    for (const Ref<Attack>& a : e.timed_actions->list) {
        if (!of_power(a, power)) continue;
        // Unlike the ranged and melee attacks, a timed action without a level stays without one
        // and is merely enabled.
        if (a->level) *a->level += 1;
        a->disabled = false;
    }
}

void upgrade_reactions(Entity& e, std::string_view power) {
    // Revive has a typed `power_name`, while dodge and pickpocket keep theirs in the free fields,
    // hence the different tests.
    if (e.revive && e.revive->power_name && *e.revive->power_name == power) {
        Revive& r = *e.revive;
        r.disabled = false;
        if (const std::optional<double> inc = optional_number(r.extra, "chance_inc")) r.chance += *inc;
        r.health_recover += r.health_recover_inc;
    }
    if (e.dodge) {
        Dodge& d = *e.dodge;
        if (names_power(d.extra, "power_name", power)) {
            if (const std::optional<double> inc = optional_number(d.extra, "chance_inc")) d.chance += *inc;
        }
        // The counter-attack is matched by its own power name, so it can grow with a different
        // power than the dodge it belongs to.
        if (of_power(d.counter_attack, power) && d.counter_attack->damage_inc) {
            raise(d.counter_attack->damage_min, *d.counter_attack->damage_inc);
            raise(d.counter_attack->damage_max, *d.counter_attack->damage_inc);
        }
    }
    if (e.pickpocket && names_power(e.pickpocket->extra, "power_name", power) && e.pickpocket->chance_inc) {
        e.pickpocket->chance += *e.pickpocket->chance_inc;
    }
}

// ---------------------------------------------------------------------------
// Hooks that look at the field

// The unit's record of an upgrade, made on first use.
Table& upgrade_data(Entity& e, std::string_view upgrade) {
    // Two levels of tables, entity then upgrade, keep the times of different upgrades apart. The
    // reference returned points into the entity's free fields, so writes through it last beyond
    // the call.
    Value all = e.extra.get("_upgrade_data");
    if (!all.is_table()) {
        all = Value(Table::make());
        e.extra.set("_upgrade_data", all);
    }
    Table& t = *all.as_table();
    if (!t.get(upgrade).is_table()) t.set(upgrade, Value(Table::make()));
    return *t.get(upgrade).as_table();
}

// The first call checks, then every `cooldown` seconds or more; a check notes its time.
bool check_due(const Store& store, Table& data, double cooldown) {
    // Exactly `cooldown` seconds is enough: with 2 s and a last check at 3, a call at 4.9 is
    // refused and one at 5 goes through.
    const double* last = data.get("ts").if_number();
    if (last && !time_reached(store.tick_ts - *last, cooldown)) return false;
    // The time is noted whatever the caller finds afterwards, so a check that leads to nothing
    // still uses up its interval.
    data.set("ts", store.tick_ts);
    return true;
}

// Gives null for an id no longer in the store, which is how a remembered hero is found to have
// left.
EntityPtr in_world(const Store& store, EntityId id) {
    auto it = store.entities.find(id);
    return it == store.entities.end() ? EntityPtr() : it->second;
}

// The other hero, remembered once found; looked up again only when the one
// remembered has left the world.
EntityPtr other_hero(const Store& store, const Entity& self, Table& data) {
    if (const double* id = data.get("other_hero").if_number()) {
        if (EntityPtr e = in_world(store, static_cast<EntityId>(*id))) return e;
    }
    for (const auto& [id, e] : store.entities) {
        // Heroes are told apart by template, so a second hero of the same template does not count
        // as the other one.
        if (e->hero && e->template_name != self.template_name) {
            data.set("other_hero", id);
            return e;
        }
    }
    // Nothing is remembered on failure, so the next call searches the store again.
    return {};
}

// An entity without a position gives no distance, and the caller then stops instead of raising as
// `pos_of` would.
std::optional<double> hero_distance(const Entity& a, const Entity& b) {
    if (!a.pos || !b.pos) return std::nullopt;
    return distance(Vec2{a.pos->x, a.pos->y}, Vec2{b.pos->x, b.pos->y});
}

// None when the record names no modifier; callers then add nothing.
std::optional<Name> modifier_template(const TablePtr& upgrade) {
    const std::string* name = upgrade->get("modifier").if_string();
    if (!name || name->empty()) return std::nullopt;
    return Name(*name);
}

// A modifier of the hero on the hero, queued.
void add_modifier(Store& store, const EntityPtr& hero, Name name) {
    if (!store.services.db) return;
    EntityPtr m = store.services.db->create_entity(name.view());
    if (!m) return;
    // The hero is both source and target, so the modifier has to be tied to it before it is
    // queued.
    if (m->modifier) {
        m->modifier->source_id = hero->id;
        m->modifier->target_id = hero->id;
    }
    queue_insert(store, m);
}

enum class Nearness { near, far };

// Shared body of the two distance upgrades. They differ in the side of the trigger distance and in
// whether a modifier already on the hero blocks another.
void distance_upgrade(Store& store, const EntityPtr& self, std::string_view upgrade, Nearness wanted) {
    if (!self || !self->hero) return;
    const TablePtr up = owned_upgrade(store, upgrade);
    if (!up) return;
    Table& data = upgrade_data(*self, upgrade);
    // Runs before the pace check, so the other hero can be found and remembered even on a call
    // between checks.
    const EntityPtr other = other_hero(store, *self, data);
    if (!check_due(store, data, number_of(up, "check_cooldown"))) return;
    const std::optional<Name> mod = modifier_template(up);
    if (!other || !mod) return;
    const std::optional<double> d = hero_distance(*self, *other);
    if (!d) return;
    const double trigger = number_of(up, "distance_to_trigger");
    // Both comparisons are strict: at exactly the trigger distance neither upgrade acts.
    if (wanted == Nearness::near ? *d < trigger : (*d > trigger && !has_modifiers(store, self, *mod))) {
        add_modifier(store, self, *mod);
    }
}

// Towers on the field (not build spots, not on their way out) of one team.
double towers_of_team(const Store& store, std::string_view team) {
    double n = 0;
    for (const auto& [id, e] : store.entities) {
        if (!e->tower || e->tower_holder || e->pending_removal) continue;
        // A tower without a `team` string counts for no team.
        const std::string* t = e->tower->extra.get("team").if_string();
        if (t && *t == team) n += 1;
    }
    return n;
}

// ---------------------------------------------------------------------------
// The keen-accuracy deck, kept as a table so that it travels with the
// tower's free fields like the rest of its bookkeeping.

Value list_value(const std::vector<int>& list) {
    TablePtr t = Table::make();
    for (int p : list) t->push(p);
    return Value(t);
}

// Anything but a table gives an empty list, and an entry that is not a number becomes 0.
std::vector<int> int_list(const Value& v) {
    std::vector<int> out;
    if (const Table* t = v.if_table()) {
        for (const Value& p : t->array()) out.push_back(static_cast<int>(p.number_or(0)));
    }
    return out;
}

// Must write the same field names that `deck_of` reads; a field added to one and not the other
// would be lost between two shots.
Value deck_value(const TriggerDeck& d) {
    return Value(Table::make_record({{"trigger_cards", d.trigger_cards},
                                     {"total_cards", d.total_cards},
                                     {"trigger_list", list_value(d.trigger_list)},
                                     {"trigger_indexes", list_value(d.trigger_indexes)},
                                     {"index", d.index},
                                     {"dont_shuffle", d.dont_shuffle}}));
}

TriggerDeck deck_of(const Table& t) {
    TriggerDeck d;
    d.trigger_cards = static_cast<int>(t.get("trigger_cards").number_or(0));
    d.total_cards = static_cast<int>(t.get("total_cards").number_or(0));
    d.trigger_list = int_list(t.get("trigger_list"));
    d.trigger_indexes = int_list(t.get("trigger_indexes"));
    // A missing index falls back to 1, whereas the card counts fall back to 0.
    d.index = static_cast<int>(t.get("index").number_or(1));
    d.dont_shuffle = t.get("dont_shuffle").truthy();
    return d;
}

// A bound that is neither number nor table stays as it is.
void scale_bound(Value& bound, double factor) {
    if (const double* n = bound.if_number()) {
        bound = *n * factor;
    } else if (const Table* by_level = bound.if_table()) {
        // A bound given by level is scaled at every level.
        TablePtr scaled = Table::make();
        // Fills a new table instead of writing into the old one, so anyone else holding the old
        // table keeps its numbers. Levels {12, 14} with factor 2 give {24, 28}.
        for (const Value& v : by_level->array()) scaled->push(v.number_or(0) * factor);
        bound = Value(scaled);
    }
}

}  // namespace

// Adds one level per call and keeps no count itself, so a repeated call adds the increments again.
// The component helpers run first and the hook last, so the hook sees the raised values.
void soldier_power_upgrade(const EntityPtr& self, std::string_view power_name) {
    if (!self) return;
    Entity& e = *self;
    upgrade_health(self, power_name);
    upgrade_ranged(e, power_name);
    upgrade_melee(e, power_name);
    upgrade_timed_actions(e, power_name);
    upgrade_reactions(e, power_name);
    // A map of power tables cannot carry a hook, so the hook comes from the
    // soldier's typed power record, when that record is this power.
    if (e.power && e.power->on_power_upgrade && e.power->name && *e.power->name == power_name) {
        e.power->on_power_upgrade(self, power_name, *e.power);
    }
}

// Expects `soldier` and `health` to be present; `soldier_courage_upgrade` tests both before
// calling.
void soldier_courage_heal(Store& store, Entity& self, const Table& upgrade) {
    Soldier& s = *self.soldier;
    // Strictly more than the cooldown must have passed, unlike `check_due`, which accepts the
    // exact time.
    if (!time_passed(store.tick_ts - s.courage_ts, number_of(upgrade, "regen_cooldown"))) return;
    s.courage_ts = store.tick_ts;
    Health& h = *self.health;
    // Absent `hp` counts as full. With 50 of 94 and a factor of 0.1 the sum is 59.4, which rounds
    // to 59.
    const double healed = std::round(h.hp.value_or(h.hp_max) + h.hp_max * number_of(upgrade, "regen_factor"));
    // The inner `max` keeps the upper limit from falling below the lower one, which `std::clamp`
    // does not allow.
    h.hp = std::clamp(healed, 0.0, std::max(h.hp_max, 0.0));
}

// Has no timer: the test for a modifier already on the hero is what holds back a second one.
void heroes_desperate_effort_upgrade(Store& store, const EntityPtr& self) {
    if (!self || !self->hero || !self->health || self->health->dead) return;
    const TablePtr up = owned_upgrade(store, "heroes_desperate_effort");
    if (!up) return;
    const Health& h = *self->health;
    if (!(h.hp.value_or(h.hp_max) < h.hp_max * number_of(up, "health_trigger"))) return;
    const std::optional<Name> mod = modifier_template(up);
    if (mod && !has_modifiers(store, self, *mod)) add_modifier(store, self, *mod);
}

void heroes_visual_learning_upgrade(Store& store, const EntityPtr& self) {
    distance_upgrade(store, self, "heroes_visual_learning", Nearness::near);
}

void heroes_lone_wolves_upgrade(Store& store, const EntityPtr& self) {
    distance_upgrade(store, self, "heroes_lone_wolves", Nearness::far);
}

void alliance_merciless_upgrade(Store& store, const EntityPtr& self) {
    if (!self || !self->unit) return;
    const TablePtr up = owned_upgrade(store, "alliance_merciless");
    if (!up) return;
    if (!check_due(store, upgrade_data(*self, "alliance_merciless"), number_of(up, "check_cooldown"))) return;
    const double wanted = towers_of_team(store, TEAM_DARK_ARMY) * number_of(up, "damage_factor_per_tower");
    const double added = self->extra.get("_merciless_factor").number_or(0);
    // Adds just the change since the last check. Two towers at 0.05 add 0.1; when one goes, 0.05 -
    // 0.1 takes 0.05 off and leaves the effects of others in place.
    self->unit->damage_factor += wanted - added;
    // Must follow the line above, since `added` at the next check is read from here.
    self->extra.set("_merciless_factor", wanted);
}

void alliance_corageous_upgrade(Store& store, const EntityPtr& self) {
    if (!self || !self->hero || !self->health) return;
    const TablePtr up = owned_upgrade(store, "alliance_corageous_stand");
    if (!up) return;
    if (!check_due(store, upgrade_data(*self, "alliance_corageous_stand"), number_of(up, "check_cooldown"))) return;
    Health& h = *self->health;
    const double bonus = self->extra.get("_corageous_hp_bonus").number_or(0);
    // Takes the old bonus off first, so the factor never applies to its own result. A maximum of
    // 290 with a bonus of 40 has a base of 250; two towers at 0.1 then give 300.
    const double base = h.hp_max - bonus;
    const double wanted = base * towers_of_team(store, TEAM_LINIREA) * number_of(up, "hp_factor_per_tower");
    const double before = h.hp_max;
    // Absent `hp` means full at the old maximum, so it is read before `hp_max` changes.
    double hp = h.hp.value_or(before);
    h.hp_max = base + wanted;
    // A dead hero stays at 0 until it respawns.
    if (h.hp_max > before && !h.dead) hp += h.hp_max - before;
    h.hp = std::clamp(hp, 0.0, std::max(h.hp_max, 0.0));
    // The next check subtracts this to find the base again.
    self->extra.set("_corageous_hp_bonus", wanted);
}

void towers_keen_accuracy_upgrade(Store& store, const EntityPtr& self, const EntityPtr& damaging_obj) {
    if (!self || !self->tower) return;
    const TablePtr up = owned_upgrade(store, "towers_keen_accuracy");
    if (!up) return;
    TriggerDeck deck;
    // Each tower keeps its own deck across shots; a new one is made when none is stored yet.
    if (const Table* kept = self->extra.get("_keen_accuracy_deck").if_table()) {
        deck = deck_of(*kept);
    } else {
        std::optional<TriggerDeck> made = deck_new(store, static_cast<int>(number_of(up, "trigger_cards")),
                                            static_cast<int>(number_of(up, "total_cards")));
        if (!made) return;  // deck_new logged why
        deck = std::move(*made);
    }
    const bool triggered = deck_draw(store, deck);
    // Saved before the early return below, so a card counts as drawn even when it does not trigger
    // or there is no object to strengthen.
    self->extra.set("_keen_accuracy_deck", deck_value(deck));
    if (!triggered || !damaging_obj) return;
    const double factor = number_of(up, "damage_factor");
    // Works on this one shot's entity. The bullet's pop list is replaced, not added to.
    if (damaging_obj->bullet) {
        Bullet& b = *damaging_obj->bullet;
        b.pop = {Name("pop_crit")};
        b.pop_conds = DR_DAMAGE;
        scale_bound(b.damage_min, factor);
        scale_bound(b.damage_max, factor);
    } else if (damaging_obj->template_name == std::string_view("damage") && damaging_obj->damage) {
        damaging_obj->damage->value *= factor;
    }
}

// Does nothing until the mark is set, so it can be called repeatedly.
void towers_swaped(Store& store, const EntityPtr& self, const std::vector<Ref<Attack>>& attacks) {
    if (!self || !self->tower_upgrade_persistent_data) return;
    FreeFields& persistent = self->tower_upgrade_persistent_data->extra;
    if (!persistent.get("swaped").truthy()) return;
    for (const Ref<Attack>& a : attacks) {
        // With the last use set to now, the cooldowns count from the swap.
        if (a) a->ts = store.tick_ts;
    }
    if (self->tower && self->powers) {
        if (const Table* powers = self->powers->extra.table()) {
            bool show = false;
            // One power with a level above 0 and `show_rally` is enough. The flag is set here but
            // never taken away.
            powers->for_each([&](const Key&, const Value& p) {
                const Table* power = p.if_table();
                if (power && power->get("level").number_or(0) > 0 && power->get("show_rally").truthy()) show = true;
            });
            if (show) self->tower->extra.set("show_rally", true);
        }
    }
    // An empty value removes the field, whether or not the tower has powers, so the next call
    // changes nothing.
    persistent.set("swaped", Value());
}

}  // namespace zq
