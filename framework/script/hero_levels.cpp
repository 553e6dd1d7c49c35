/*
 * Collects experience in a queue on the hero and turns it into levels. The gain functions add to
 * `xp_queued`, and `hero_level_up` weighs that sum, rounds it, adds it to `xp`, empties the queue
 * and compares the total with the threshold of the current level. When the hero rises, its
 * level-up function applies the stats of the new level before the signal and the sound go out.
 * Settings, logs, sounds and the entity database are optional services, and without them the code
 * falls back to defaults or skips the step.
 */
#include "framework/script/hero_levels.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "xp";

// Gives a logger only when a log service exists and takes debug messages. Callers build their
// message inside the check, so the search for a skill's name costs nothing otherwise.
std::optional<Logger> xp_logger(Store& store) {
    if (!store.services.logs) return std::nullopt;
    Logger log(*store.services.logs, std::string(k_logger));
    if (!log.enabled(LogLevel::debug)) return std::nullopt;
    return log;
}

// The amount one use earns, or none.
std::optional<double> skill_amount(const Table& skill) {
    const Value level = skill.get("level");
    if (level.is_nil()) return std::nullopt;
    const Table* gains = skill.get("xp_gain").if_table();
    // Without a gain list, level 3 with factor 1.5 earns 4.5, and without a factor it earns 3.
    if (!gains) return level.number_or(0) * skill.get("xp_gain_factor").number_or(1);
    double index = 0;
    if (const Table* flags = level.if_table()) {
        // The flags are counted, not read by place: true, false, true gives 2 and so takes the
        // second gain.
        for (const Value& f : flags->array())
            if (f.truthy()) index += 1;
    } else {
        index = level.number_or(0);
    }
    // Gains are keyed from 1. Level 4 with three gains finds no entry, and the caller then queues
    // nothing.
    const double* amount = gains->get(Key(index)).if_number();
    if (!amount) return std::nullopt;
    return *amount;
}

// The name under which the record stands in the hero's skills.
Value skill_key(const Hero& hero, const Value& skill) {
    // Stays nil when the record is not among the hero's skills. The loop visits the whole table,
    // so the nil check is what keeps the first match.
    Value found;
    if (const Table* skills = hero.skills.if_table()) {
        skills->for_each([&](const Key& k, const Value& v) {
            if (found.is_nil() && same(v, skill)) found = k.to_value();
        });
    }
    return found;
}

// Expected-level and mode factor of step 2 to 4.
double expected_level_factor(const Store& store, double level) {
    const TablePtr& gs = store.services.settings;
    // Stays 1 when there is no expected level or the hero stands exactly on it.
    double factor = 1;
    const bool by_player = gs && gs->get("use_player_level").truthy();
    const std::optional<double> expected =
        settings_entry(gs, "hero_level_expected", by_player ? store.player_level : store.level_idx);
    if (expected && level != *expected) {
        // The multiplier lists are read at 1 or 2, so the distance is held in that range: three
        // levels away counts as 2, half a level as 1.
        const double diff = std::clamp(std::abs(*expected - level), 1.0, 2.0);
        factor = settings_factor(
            gs, level < *expected ? "hero_level_expected_multipliers_below" : "hero_level_expected_multipliers_above",
            diff);
    }
    if (gs && gs->has("hero_xp_multipliers_per_mode"))
        factor *= settings_factor(gs, "hero_xp_multipliers_per_mode", store.level_mode);
    return factor;
}

// Experience needed to leave `level`. A list in the settings replaces the built-in one entirely:
// where it ends, the result is none and the hero cannot rise, even if the built-in list goes on.
std::optional<double> threshold(const Store& store, double level) {
    const TablePtr& gs = store.services.settings;
    if (gs && gs->has("hero_xp_thresholds")) return settings_entry(gs, "hero_xp_thresholds", level);
    // Checked before the cast, so that the index stays inside the array. Level 3 reads index 2,
    // which is 8500.
    if (level < 1 || level > static_cast<double>(HERO_XP_THRESHOLDS.size())) return std::nullopt;
    return HERO_XP_THRESHOLDS[static_cast<std::size_t>(level) - 1];
}

// The entry of a level list of `level_stats`, none when the list or the entry is missing.
std::optional<double> level_stat(const Table& stats, std::string_view name, double level) {
    const Table* values = stats.get(name).if_table();
    if (!values) return std::nullopt;
    const double* v = values->get(Key(level)).if_number();
    return v ? std::optional<double>(*v) : std::nullopt;
}

// Through the bound's own assignment, so the write is counted.
void set_if(DamageBound& field, const std::optional<double>& v) {
    if (v) field = *v;
}

}  // namespace

// The unnamed flag has no influence here: the stats depend on the hero's level alone. Components
// the hero lacks are passed over.
void hero_apply_level_stats(const EntityPtr& hero, Store& store, bool) {
    if (!hero->hero) return;
    const Table* stats = hero->hero->level_stats.if_table();
    if (!stats) return;
    const double level = hero->hero->level;
    if (Health* h = hero->health.get()) {
        if (auto v = level_stat(*stats, "hp_max", level)) h->hp_max = *v;
        if (auto v = level_stat(*stats, "armor", level)) h->armor = *v;
    }
    if (hero->regen) {
        if (auto v = level_stat(*stats, "regen_health", level)) hero->regen->health = *v;
    }
    if (hero->melee && !hero->melee->attacks.empty() && hero->melee->attacks[0]) {
        Attack& a = *hero->melee->attacks[0];
        set_if(a.damage_min, level_stat(*stats, "melee_damage_min", level));
        set_if(a.damage_max, level_stat(*stats, "melee_damage_max", level));
    }
    if (hero->ranged && !hero->ranged->attacks.empty() && hero->ranged->attacks[0] &&
        hero->ranged->attacks[0]->bullet && store.services.db) {
        // The template, so every later bullet and the info panel carry the level's damage.
        const EntityPtr bullet = store.services.db->find_template(hero->ranged->attacks[0]->bullet->view());
        if (bullet && bullet->bullet) {
            if (auto v = level_stat(*stats, "ranged_damage_min", level)) bullet->bullet->damage_min = *v;
            if (auto v = level_stat(*stats, "ranged_damage_max", level)) bullet->bullet->damage_max = *v;
        }
    }
    // Comes last so that it heals to the new maximum: a hero at 40 whose `hp_max` has just become
    // 150 ends at 150.
    if (hero->health) hero->health->hp = hero->health->hp_max;
}

// The result is never null, so it can be called without a check.
HeroLevelUpFn hero_level_up_fn(const Entity& hero) {
    return hero.hero && hero.hero->fn_level_up ? hero.hero->fn_level_up : &hero_apply_level_stats;
}

void hero_gain_xp_from_skill(Store& store, const EntityPtr& hero, const Value& skill) {
    const Table* record = skill.if_table();
    if (!record) return;
    const std::optional<double> amount = skill_amount(*record);
    if (!amount) return;
    // From here on the hero component must exist; it is not tested for.
    Hero& h = *hero->hero;
    h.xp_queued += *amount;
    if (auto log = xp_logger(store)) {
        log->debug("XP QUEUE SKILL: (%s)%s xp:%.2f skill:%s level:%s factor:%.2f", hero->id, hero->template_name,
                   *amount, skill_key(h, skill), record->get("level"), record->get("xp_gain_factor").number_or(1));
    }
}

void hero_gain_xp_from_skill_named(Store& store, const EntityPtr& hero, Name name) {
    const Table* skills = hero->hero->skills.if_table();
    if (!skills) return;
    // An unknown name yields a value that is no table, and the called function then returns
    // without queuing.
    hero_gain_xp_from_skill(store, hero, skills->get(name.view()));
}

void hero_gain_xp(Store& store, const EntityPtr& hero, double value, std::string_view desc) {
    hero->hero->xp_queued += value;
    if (auto log = xp_logger(store)) {
        log->debug("XP QUEUE MANUAL: (%s)%s xp:%.2f from:%s", hero->id, hero->template_name, value, desc);
    }
}

bool hero_level_up(Store& store, const EntityPtr& hero, HeroLevelUpFn fn_level_up) {
    Hero& h = *hero->hero;
    // This also holds back a hero whose experience already passes the next threshold: it rises
    // only on a call that finds something queued.
    if (h.xp_queued == 0) return false;
    // Uses the level before a possible rise, so the whole queue is weighed at the old level.
    const double level_factor = expected_level_factor(store, h.level);
    const double difficulty_factor =
        settings_factor(store.services.settings, "hero_xp_gain_per_difficulty_mode", store.level_difficulty);
    // Rounded once, after both factors: 10.4 adds 10 and 10.5 adds 11. The lost fraction is not
    // carried over to the next call.
    const double net = round_half_up(h.xp_queued * level_factor * difficulty_factor);
    const double old_xp = h.xp;
    h.xp += net;
    if (auto log = xp_logger(store)) {
        log->debug(
            "XP+: (%s)%s xp:%07.2f + net_xp:%6.2f = %8.2f | net_xp = xp_queued:%s * exp_lvl_mul:%s * diff_mul:%s",
            hero->id, hero->template_name, old_xp, net, h.xp, h.xp_queued, level_factor, difficulty_factor);
    }
    // Cleared after the log has printed it and before the returns below, so that a hero which does
    // not rise, or is at the highest level, does not receive the same experience again.
    h.xp_queued = 0;
    if (h.level >= HERO_MAX_LEVEL) return false;
    const std::optional<double> needed = threshold(store, h.level);
    // Reaching the threshold exactly is enough. There is no loop, so 5000 at level 1 gives level 2
    // although it also passes the 4000 of that level.
    if (!needed || h.xp < *needed) return false;
    // Raised before the level-up function runs, because that function reads the new level from the
    // hero.
    h.level += 1;
    (fn_level_up ? fn_level_up : hero_level_up_fn(*hero))(hero, store, false);
    // Sent after the stats are applied, so a listener finds the hero with its new level and
    // values.
    emit_signal(store, "hero-level-increased", hero->id);
    if (store.services.sounds) store.services.sounds->queue("HeroLevelUp");
    return true;
}

}  // namespace zq
