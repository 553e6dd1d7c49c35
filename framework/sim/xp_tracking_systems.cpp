/*
 * Turns damage dealt and powers used into experience kept in the store; the save slot is read here
 * but not written. The hero side walks the damage queue on each update and adds to the receiver's
 * `xp_queued`. The power side builds `powers_xp` once at init, then raises its entries as entities
 * with a `user_power` come in. In such an entry `xp` stays the starting value and gains pile up in
 * `xp_gain`, so a level always has to be computed from the sum of the two.
 */
#include "framework/sim/xp_tracking_systems.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/health_system.hpp"

namespace zq {
namespace {

// Gives back a shared nil when `table` is no table, so lookups can be chained over missing parts,
// as start_powers does for a power with no saved status. The result refers into the table and
// holds only as long as that entry does.
const Value& field(const Value& table, std::string_view key) {
    static const Value nil;
    return table.is_table() ? table.as_table()->get(key) : nil;
}

// Needs a record whose `damage` is set, which the system's loop checks before calling.
void credit_hero(Store& store, const EntityPtr& record, const Logger& log) {
    const Damage& d = *record->damage;
    // Past this line both optionals are known to hold a number above 0, which the plain
    // dereferences below rely on.
    if (!(d.xp_gain_factor.value_or(0) > 0) || !(d.damage_applied.value_or(0) > 0)) return;
    // The source counts only when no destination is set. A destination that is set but has left
    // the world earns nobody anything.
    const EntityPtr hero = find_entity(store, d.xp_dest_id ? d.xp_dest_id : d.source_id);
    if (!hero || !hero->hero) return;
    const double amount = *d.damage_applied * *d.xp_gain_factor;
    hero->hero->xp_queued += amount;
    // The rest serves the debug line alone, so the target is looked up only when that line will be
    // written.
    if (!log.enabled(LogLevel::debug)) return;
    const EntityPtr target = find_entity(store, d.target_id);
    const auto id_text = [](std::optional<EntityId> id) { return id ? std::to_string(*id) : std::string("nil"); };
    log.debug("XP QUEUE DAMAGE: (%s)%s xp:%.2f damage:%.2f factor:%.2f to:(%s)%s via:%s", hero->id, hero->template_name,
              amount, *d.damage_applied, *d.xp_gain_factor, id_text(d.target_id),
              target ? target->template_name.str() : std::string("?"), id_text(d.source_id));
}

// The saved experience, raised to the threshold of the power's starting level.
double starting_xp(const TablePtr& settings, const std::string& power, double saved) {
    if (!IS_SEQUEL || IS_ZQ5 || !settings) return saved;
    // Starting level 3 asks for the second threshold: with 100, 200, 300 a saved 50 becomes 200,
    // while a saved 250 stays. Level 1 or a missing entry needs no threshold.
    const double start = field(settings->get("powers_starting_level"), power).number_or(0);
    if (start < 2) return saved;
    const std::optional<double> threshold = settings_entry(settings, "powers_xp_thresholds", start - 1);
    return threshold ? std::max(saved, *threshold) : saved;
}

// Experience factor of one use, by how far the power's level is from the expected one.
double use_multiplier(const Store& store, double xp, std::span<const double> thresholds) {
    const TablePtr& settings = store.services.settings;
    double m = 1;
    if (const auto expected = settings_entry(settings, "power_level_expected", store.player_level)) {
        const double diff = unit_level(xp, thresholds, POWER_MAX_LEVEL).level - *expected;
        // The distance is cut to 2, so the lists need two entries. Level 2 against an expected 5
        // gives -3, which reads entry 2 of the list for levels below; an equal level leaves the
        // factor at 1.
        if (diff < 0) m = settings_factor(settings, "power_level_expected_multipliers_below", std::min(-diff, 2.0));
        if (diff > 0) m = settings_factor(settings, "power_level_expected_multipliers_above", std::min(diff, 2.0));
    }
    return m * settings_factor(settings, "power_xp_multipliers_per_mode", store.level_mode);
}

// Makes the table on first need and returns the one the store holds, so what a caller writes to it
// shows up in the store.
TablePtr powers_xp(Store& store) {
    if (!store.ephemeral) store.ephemeral = Table::make();
    const Value& v = store.ephemeral->get("powers_xp");
    if (v.is_table()) return v.as_table();
    TablePtr t = Table::make();
    store.ephemeral->set("powers_xp", t);
    return t;
}

void start_powers(Store& store) {
    const TablePtr& settings = store.services.settings;
    const std::vector<double> thresholds = settings_list(settings, "powers_xp_thresholds");
    const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : TablePtr();
    const Value status = slot ? field(slot->get("powers"), "status") : Value();
    TablePtr out = Table::make();
    if (!store.ephemeral) store.ephemeral = Table::make();
    // Stored before the selection is read, so a run without selected powers has an empty table and
    // not the entries of the run before.
    store.ephemeral->set("powers_xp", out);
    const Table* selected = store.selected_powers.if_table();
    if (!selected) return;
    for (const Value& name : selected->array()) {
        if (!name.is_string()) continue;
        const double saved = field(field(status, name.as_string()), "xp").number_or(0);
        const double xp = starting_xp(settings, name.as_string(), saved);
        out->set(name.as_string(),
                 Table::make_record(
                     {{"xp", xp}, {"xp_gain", 0}, {"level", unit_level(xp, thresholds, POWER_MAX_LEVEL).level}}));
    }
}

void count_use(Store& store, const UserPower& power) {
    const Value& id = power.power_id;
    if (!power.xp_per_use || !(id.is_string() || id.is_number())) return;
    // The pointer returned by powers_xp is gone after this statement; the reference stays good
    // because the store's ephemeral table still holds the entry.
    const Value& entry = powers_xp(store)->get(Key::from(id));
    Table* status = entry.if_table();
    if (!status) return;  // not among the selected powers
    const std::vector<double> thresholds = settings_list(store.services.settings, "powers_xp_thresholds");
    const double xp = status->get("xp").number_or(0);
    // The factor is taken from the starting `xp`, not from `xp` plus gain, so a power that levels
    // up during the stage keeps its distance from the expected level.
    const double gain = status->get("xp_gain").number_or(0) + *power.xp_per_use * use_multiplier(store, xp, thresholds);
    status->set("xp_gain", gain);
    status->set("level", unit_level(xp + gain, thresholds, POWER_MAX_LEVEL).level);
}

}  // namespace

// With thresholds 1000 and 4000, an `xp` of 2500 passes the first and stops at level 2; its
// progress is (2500 - 1000) / (4000 - 1000) = 0.5.
UnitLevel unit_level(double xp, std::span<const double> thresholds, double max_level) {
    const double n = static_cast<double>(thresholds.size());
    double level = 1;
    while (level < max_level && level < n + 1 && thresholds[static_cast<std::size_t>(level) - 1] <= xp) level += 1;
    // Every threshold is reached, or there are none. Returning here also keeps the index below
    // inside the list.
    if (level > n) return {level, 1};
    const double next = thresholds[static_cast<std::size_t>(level) - 1];
    if (xp == next) return {level, 0};
    const double previous = level > 1 ? thresholds[static_cast<std::size_t>(level) - 2] : 0;
    // Two equal thresholds in a row would divide by zero, so they give 0.
    return {level, next > previous ? (xp - previous) / (next - previous) : 0};
}

std::vector<double> settings_list(const TablePtr& settings, std::string_view key) {
    std::vector<double> out;
    const Table* list = settings ? settings->get(key).if_table() : nullptr;
    if (!list) return out;
    for (const Value& v : list->array()) {
        // An entry that is no number is left out and those after it move up: 100, "x", 300 gives
        // 100, 300.
        if (v.is_number()) out.push_back(v.as_number());
    }
    return out;
}

// Has to run after the system that fills in `damage_applied`, as records without it are passed
// over. Records are neither marked nor removed here, so one still queued at the next update would
// be credited again.
System make_hero_xp_tracking_system(LogHub& logs) {
    System system;
    system.name = "hero_xp_tracking";
    system.on_update = [log = Logger(logs, "hero_xp_tracking")](double, double, Store& store) {
        for (const EntityPtr& record : store.damage_queue) {
            if (record && record->damage) credit_hero(store, record, log);
        }
    };
    return system;
}

System make_power_xp_tracking_system(LogHub&) {
    System system;
    system.name = "power_xp_tracking";
    system.init = [](Store& store) {
        start_powers(store);
        return SystemInit::keep;
    };
    // Returns true whatever the use earned, so counting never keeps an entity out of the world.
    system.on_insert = [](const EntityPtr& e, Store& store) {
        if (e->user_power) count_use(store, *e->user_power);
        return true;
    };
    return system;
}

}  // namespace zq
