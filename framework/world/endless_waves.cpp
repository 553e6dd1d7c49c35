/*
 * Builds the wave groups of endless mode from a data table and scales entities to the wave they
 * appear in. group() goes through the slots of a group, picks a template for each and turns it
 * into a wave record. The tier index, the count of borrowed templates and the set of used
 * templates carry over between calls, so groups have to be requested in order. The progression
 * half merges settings into one record, derives a multiplier from it and writes the scaled numbers
 * into the entity; it has its own state, the first wave index seen for each template.
 */
#include "framework/world/endless_waves.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/core/property_path.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

// A null table gives null, so lookups can be nested without a test at each level: one missing step
// makes the whole chain null.
const Table* table_at(const Table* t, std::string_view key) {
    return t ? t->get(key).if_table() : nullptr;
}

double number_at(const Table* t, std::string_view key, double fallback) {
    return t ? t->get(key).number_or(fallback) : fallback;
}

// Whole numbers of the data, kept far from overflow.
int whole(double d) {
    // Casting a non-finite or out-of-range double to int is undefined, so both are handled before
    // the cast. Fractions are cut off: 2.9 gives 2.
    return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1e6, 1e6)) : 0;
}

// The entries of a list that are tables.
std::vector<const Table*> tables_of(const Table* list) {
    // The pointers are borrowed from the list and must not outlive it.
    std::vector<const Table*> out;
    if (!list) return out;
    for (const Value& v : list->array()) {
        if (const Table* t = v.if_table()) out.push_back(t);
    }
    return out;
}

}  // namespace

EndlessWaves::EndlessWaves(Logger log, TablePtr table) : m_log(std::move(log)), m_table(std::move(table)) {}

TablePtr EndlessWaves::group(int i, Random& random, EntityDb* registry) {
    TablePtr out = Table::make();
    TablePtr waves = Table::make();
    // The list is stored before it is filled; out refers to the same table, so waves pushed later
    // show up in it.
    out->set("waves", waves);

    const std::vector<const Table*> tiers = tables_of(table_at(m_table.get(), "difficulties"));
    if (tiers.empty()) {
        m_log.error("endless waves: the table has no difficulties");
        out->set("interval", 100);
        return out;
    }
    const int tier_count = static_cast<int>(tiers.size());
    m_dif_idx = std::clamp(m_dif_idx, 1, tier_count);

    // The paths of the group's slots: the slots in random order, one path of each.
    std::vector<const Table*> slots = tables_of(table_at(m_table.get(), "pathConfig"));
    // The shuffle and the picks use the same generator as the slots below. Reordering any draw
    // changes the groups that a given seed produces.
    random.shuffle(slots);
    std::vector<int> paths;
    for (const Table* slot : slots) paths.push_back(whole(random.pick(*slot).number_or(0)) + 1);

    const Table* tier = tiers[static_cast<std::size_t>(m_dif_idx - 1)];
    const Table* next_tier = tiers[static_cast<std::size_t>(std::min(m_dif_idx + 1, tier_count) - 1)];
    const Table* boss_waves = table_at(tier, "bossWaves");
    // While boss waves are left, a slot takes one without a multi-path draw. max_paths still
    // limits them: three boss waves with max_paths 2 place two.
    std::size_t boss_left = i % 10 == 0 && boss_waves ? boss_waves->length() : 0;
    // The settings are percentages: a chance of 10 with an increment of 2 gives (10 + 2 x 5) / 100
    // = 0.2 in group 5.
    const double multi_path_chance = i == 1 ? 0
                                            : (number_at(tier, "multiple_paths_chance", 0) +
                                               number_at(tier, "multiple_paths_chance_increment", 0) * i) /
                                                  100;
    const Table* next_chances = table_at(m_table.get(), "chancesToUseNextDifficulty");

    double interval = 0;
    const int max_paths = whole(number_at(tier, "max_paths", 1));
    for (int s = 1; s <= max_paths; ++s) {
        if (s > 1 && boss_left == 0 && multi_path_chance < random.real()) continue;
        // Position in the cycle, 1 to 10, so group 20 gives 10 and not 0. It is set anew for each
        // slot because borrowing a template changes it.
        std::int64_t c = zmod(i, 10);
        const Table* candidates = nullptr;
        if (boss_left > 0) {
            candidates = boss_waves;
            --boss_left;
        } else {
            double chance = 0;
            if (next_chances) {
                // Lines up the end of the list with position 10. With three entries, position 8
                // reads entry 1 and position 10 reads entry 3; position 7 gives 0, which has no
                // entry.
                const std::int64_t pos = c - 10 + static_cast<std::int64_t>(next_chances->length());
                if (pos >= 1) chance = next_chances->at(static_cast<std::size_t>(pos)).number_or(0);
            }
            // Each template already borrowed in this tier halves the chance: 0.9, then 0.45, then
            // 0.225.
            chance *= std::pow(0.5, m_next_dif_uses);
            if (random.real() < chance) {
                ++m_next_dif_uses;
                candidates = table_at(next_tier, "waves");
                // A borrowed template counts as position 1, so the harder wave does not also get
                // the creep growth of a late position.
                c = 1;
            } else {
                candidates = table_at(tier, "waves");
            }
        }

        // No template repeats within a tier until its pool is used up.
        const std::vector<const Table*> all = tables_of(candidates);
        std::vector<const Table*> pool;
        for (const Table* t : all) {
            if (!m_used_waves.contains(t)) pool.push_back(t);
        }
        // The used set covers ordinary, boss and borrowed templates together, and this clears it
        // for all of them. An empty pool after the refill means the list itself has no templates.
        if (pool.empty()) {
            pool = all;
            m_used_waves.clear();
        }
        if (pool.empty()) {
            m_log.error("endless waves: no wave templates for group %s slot %s", i, s);
            continue;
        }
        const Table* chosen = random.pick(pool);
        m_used_waves.insert(chosen);
        // The group waits as long as its slowest template asks for.
        interval = std::max(interval, number_at(chosen, "next_wave_interval", 0));

        TablePtr wave = Table::make();
        TablePtr spawns = Table::make();
        bool some_flying = false;
        for (const Table* t : tables_of(table_at(chosen, "spawns"))) {
            const double cicle = number_at(t, "cant_cicle", 0);
            // Growth goes in whole steps: an increment of 1 every 3 positions adds floor(8 / 3) =
            // 2 at position 8. A step length of 0 means no growth and avoids the division.
            const double extra = cicle == 0 ? 0
                                            : number_at(t, "cant_increment", 0) *
                                                  std::floor(std::min<double>(static_cast<double>(c), 10) / cicle);
            TablePtr spawn = Table::make();
            for (const char* key : {"creep", "creep_aux", "max_same", "interval", "interval_next"})
                spawn->set(key, t->get(key));
            spawn->set("max", number_at(t, "cant", 0) + extra);
            spawn->set("fixed_sub_path", t->get("use_fixed_path"));
            spawn->set("path", number_at(t, "path", 0) + 1);
            spawns->push(spawn);
            if (registry) {
                for (const char* key : {"creep", "creep_aux"}) {
                    const Value& name = t->get(key);
                    if (!name.is_string()) continue;
                    const EntityPtr tpl = registry->get_template(name.as_string());
                    if (tpl && tpl->vis && (tpl->vis->flags & F_FLYING) != 0) some_flying = true;
                }
            }
        }
        wave->set("delay", 0);
        wave->set("spawns", spawns);
        wave->set("some_flying", some_flying);
        // Slots beyond the number of paths start over: with three paths, slot 4 uses the first
        // again.
        wave->set(
            "path_index",
            paths.empty() ? 1 : paths[static_cast<std::size_t>(zmod(s, static_cast<std::int64_t>(paths.size())) - 1)]);
        waves->push(wave);
    }
    out->set("interval", interval == 0 ? 100 : interval);

    // Runs after the waves are built, so group 10 still uses the old tier and group 11 is the
    // first of the next. The last tier stays in place, but its counters restart too.
    if (i % 10 == 0) {
        m_dif_idx = std::min(m_dif_idx + 1, tier_count);
        m_next_dif_uses = 0;
        m_used_waves.clear();
    }
    return out;
}

TablePtr EndlessWaves::progression_record(const std::string& template_name, const std::string& key) const {
    const Table* progression = table_at(m_table.get(), "enemyProgression");
    if (key.find('.') != std::string::npos) {
        // A dotted key names its record directly.
        const Table* at = progression;
        // "boss.special" is looked up as "boss" and then "special". The last part ends at
        // key.size(), which moves start past the end and stops the loop.
        std::size_t start = 0;
        while (at && start <= key.size()) {
            const std::size_t dot = std::min(key.find('.', start), key.size());
            at = table_at(at, std::string_view(key).substr(start, dot - start));
            start = dot + 1;
        }
        return at ? at->deep_copy() : TablePtr();
    }
    // The template's own fields replace those of DEFAULT one by one, and the rest stay. Without a
    // dot the result is never null, only empty, which leaves the value unchanged.
    const Table* defaults = table_at(table_at(progression, "DEFAULT"), key);
    TablePtr record = defaults ? defaults->deep_copy() : Table::make();
    if (const Table* own = table_at(table_at(progression, template_name), key)) {
        own->for_each([&](const Key& k, const Value& v) { record->set(k, v.deep_copy()); });
    }
    return record;
}

double EndlessWaves::progression_value(const std::string& template_name, const std::string& key, double raw,
                                       double wave_idx) {
    const TablePtr record = progression_record(template_name, key);
    if (!record) {
        m_log.error("entity progression not found for key %s", key);
        return raw;
    }
    // Only the first call for a template sets its start, whichever key it asks for. Later calls
    // count their waves from it.
    if (!m_first_entity_wave.contains(template_name)) m_first_entity_wave[template_name] = wave_idx;

    double n = 0;
    const Value& active_after = record->get("activeAfterWave");
    if (active_after.is_number()) {
        if (wave_idx < active_after.as_number()) return raw;
        n = wave_idx - active_after.as_number();
    } else {
        n = wave_idx - m_first_entity_wave.find(template_name)->second;
    }
    double cicle = record->get("cicle").number_or(1);
    // Written as a negated test so that NaN is replaced along with zero and negative lengths.
    if (!(cicle > 0)) cicle = 1;

    if (const Table* steps = record->get("factor_steps").if_table(); steps && steps->length() > 0) {
        // Steps count from 1 and the last one holds: with length 10, n = 10 gives step 1, n = 11
        // step 2. Base, factor and limits play no part here.
        const double step = std::clamp(std::ceil(n / cicle), 1.0, static_cast<double>(steps->length()));
        return steps->at(static_cast<std::size_t>(step)).number_or(1) * raw;
    }

    const double base = record->get("base").number_or(1);
    const double factor = record->get("factor").number_or(1);
    const Value& limit = record->get("limit");
    // The limit is a ceiling for a growing factor and a floor for a shrinking one, so the default
    // has to change sign with it.
    const double bound = limit.is_number() ? limit.as_number() : (factor > 1 ? 99999 : -99999);
    double multiplier = base * std::pow(factor, std::floor(n / cicle));
    if (factor > 1) {
        multiplier = std::min(multiplier, bound);
    } else if (factor < 1) {
        multiplier = std::max(multiplier, bound);
    } else {
        multiplier = base;
    }
    double result = multiplier * raw;
    const Value& limit_value = record->get("limit_value");
    if (limit_value.is_number()) {
        // limit bounds the multiplier, while limit_value bounds the final value. A factor of
        // exactly 1 treats it as a ceiling.
        result = factor < 1 ? std::max(result, limit_value.as_number()) : std::min(result, limit_value.as_number());
    }
    return result;
}

void EndlessWaves::set_entity_progression(Entity& e, double wave_idx) {
    const std::string name(e.template_name.view());
    const auto value = [&](const char* key, double raw) { return progression_value(name, key, raw, wave_idx); };
    if (e.enemy) {
        const double unscaled = e.enemy->gold;
        // The inner max keeps the upper bound from falling below 0, since std::clamp requires
        // ordered bounds.
        e.enemy->gold = std::clamp(round_half_up(value("gold", unscaled)), 0.0, std::max(unscaled, 0.0));
        if (e.health) {
            e.health->hp_max = round_half_up(value("health", e.health->hp_max));
            // Multiplies the hit points just written above, so the order matters. The fields are
            // scaled in place, and a second call on the same entity scales them again.
            e.health->hp_max = round_half_up(value("megaHealth", 1) * e.health->hp_max);
            e.health->armor = value("armor", e.health->armor);
            e.health->magic_armor = value("magicArmor", e.health->magic_armor);
        }
        if (e.melee && !e.melee->attacks.empty() && e.melee->attacks.front()) {
            Attack& a = *e.melee->attacks.front();
            // Asking with a raw value of 1 yields the bare factor, used for both ends of the
            // damage range.
            const double f = value("damage", 1);
            if (a.damage_max) a.damage_max = round_half_up(f * *a.damage_max);
            if (a.damage_min) a.damage_min = round_half_up(f * *a.damage_min);
        }
    }
    // Entities without an enemy part get this far too, so a factor map works on its own.
    if (!e.endless) return;
    const Table* factor_map = e.endless->factor_map.if_table();
    if (!factor_map) return;
    for (const Value& entry_value : factor_map->array()) {
        const Table* entry = entry_value.if_table();
        if (!entry || !entry->at(1).is_string() || !entry->at(2).is_string()) continue;
        const std::string& key = entry->at(1).as_string();
        const std::string& path = entry->at(2).as_string();
        Node root{&e, &schema_of<Entity>(), nullptr};
        std::string error;
        const Value current = get_property(root, path, &error);
        if (!current.is_number()) {
            m_log.error("endless factor_map of %s: %s is not a number field", name, path);
            continue;
        }
        // An entry is a progression key, a property path and an optional flag for rounding.
        double scaled = value(key.c_str(), current.as_number());
        if (entry->at(3).truthy()) scaled = round_half_up(scaled);
        if (!set_property(root, path, scaled, error)) m_log.error("endless factor_map of %s: %s", name, error);
    }
}

TablePtr EndlessWaves::score_config() const {
    const Table* score = table_at(m_table.get(), "score");
    return score ? score->deep_copy() : TablePtr();
}

double EndlessWaves::early_wave_reward_factor() const {
    return number_at(m_table.get(), "nextWaveRewardMoneyMultiplier", 1);
}

TablePtr EndlessWaves::boss_config(int i, Random& random) const {
    const std::vector<const Table*> tiers = tables_of(table_at(m_table.get(), "difficulties"));
    if (tiers.empty()) return {};
    // Groups 1 to 10 are level 1 and group 11 starts level 2. The level comes from i and not from
    // the tier state, and only the tier lookup clamps it; the chance below goes on growing.
    const double level = std::ceil(i / 10.0);
    const Table* tier =
        tiers[static_cast<std::size_t>(std::clamp<double>(level, 1, static_cast<double>(tiers.size())) - 1)];
    const Table* b = table_at(tier, "bossConfig");
    if (!b) return {};
    TablePtr out = Table::make();
    out->set("chance", number_at(b, "powerChance", 0) + number_at(b, "powerChanceIncrement", 0) * level);
    const auto lo = static_cast<std::int64_t>(whole(number_at(b, "powerCooldownMin", 0)));
    const auto hi = static_cast<std::int64_t>(whole(number_at(b, "powerCooldownMax", 0)));
    // The bounds are put in order first, so a swapped minimum and maximum still form a range.
    out->set("cooldown", static_cast<double>(random.integer(std::min(lo, hi), std::max(lo, hi))));
    out->set("multiple_attacks_chance", b->get("powerMultiChance"));
    out->set("power_chances", b->get("powerDistribution"));
    out->set("powers_config_dif", b->get("powerConfig"));
    out->set("boss_config_dif", b->deep_copy());
    const Table* shared = table_at(table_at(m_table.get(), "bossConfig"), "powerConfig");
    out->set("powers_config", shared ? Value(shared->deep_copy()) : Value());
    return out;
}

}  // namespace zq
