/*
 * Fits the settings table to the build once at load, then answers typed questions from it. Loading
 * reads the file, drops enemy entries of other targets and lays the partner edition's values over
 * the table; the resulting mute flag is handed back for the caller to pass to the volume
 * functions. The GameSettings methods look up the table on each call and cache nothing, and a
 * missing or mistyped entry gives a fallback or no value instead of an error.
 */
#include "framework/shell/game_settings.hpp"

#include <algorithm>
#include <cmath>

#include "framework/engine/sound_db.hpp"
#include "framework/shell/features.hpp"

namespace zq {

namespace {

constexpr std::string_view k_taunts_group = "TAUNTS";

}  // namespace

// The result holds the same table that was passed in, so other holders of that pointer see the
// changes. A null table becomes a new empty one, which makes `out.table` usable in every case.
LoadedGameSettings prepare_game_settings(TablePtr table, const GameSettingsBuild& build, const Features& features) {
    LoadedGameSettings out;
    out.table = table ? std::move(table) : Table::make();
    if (Table* enemies = out.table->get("encyclopedia_enemies").if_table()) {
        // Last to first, so removing an entry never skips the next.
        for (std::size_t i = enemies->length(); i >= 1; --i) {
            // An entry that is no table, or has no string `target`, is kept: it belongs to every
            // build. The index counts down from the length to 1, so an empty list never enters the
            // loop and the unsigned counter never wraps.
            const Table* e = enemies->at(i).if_table();
            const std::string* target = e ? e->get("target").if_string() : nullptr;
            if (target && *target != build.target.target) enemies->remove_at(i);
        }
    }
    const auto& ids = build.partner_bundle_ids;
    // An empty bundle id never counts as the partner, even if the list itself holds an empty
    // string.
    const bool partner = !build.bundle_id.empty() && std::find(ids.begin(), ids.end(), build.bundle_id) != ids.end();
    if (partner) {
        if (const Value& colors = features.get("custom_health_bar_colors"); colors.is_table()) {
            // The deep copy keeps the settings from sharing nested tables with the features, so a
            // later change to one does not reach the other.
            out.table->set("health_bar_colors", colors.deep_copy());
        }
        out.voices_muted = features.on("voices_muted");
    }
    return out;
}

std::optional<LoadedGameSettings> load_game_settings(const std::filesystem::path& file, const GameSettingsBuild& build,
                                                     const Features& features, std::string* error) {
    ShellTableRead r = read_shell_table(file);
    if (!r.ok()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return prepare_game_settings(r.table, build, features);
}

void mute_taunt_voices(SoundDatabase& sounds) { sounds.set_groups_gains({{std::string(k_taunts_group), 0.0}}); }

// The order matters: with a gain of 0.6 and muted voices, all effects groups first get 0.6 and the
// taunts then drop to 0. The flag is not remembered here, so each call has to pass it.
void set_effects_gain(SoundDatabase& sounds, double gain, bool voices_muted) {
    sounds.set_main_gain_fx(gain);
    // The effects volume sets every effects group, the taunts among them.
    if (voices_muted) mute_taunt_voices(sounds);
}

// Values outside the range are clamped, so a saved 1.5 plays as 1. An entry that is not a number
// is treated like an absent one.
void apply_sound_volumes(SoundDatabase& sounds, const Table& params, bool voices_muted) {
    if (const double* fx = params.get("volume_fx").if_number()) set_effects_gain(sounds, std::clamp(*fx, 0.0, 1.0), voices_muted);
    if (const double* music = params.get("volume_music").if_number()) sounds.set_main_gain_music(std::clamp(*music, 0.0, 1.0));
}

// Lists count from 1, so an index below 1 gives the fallback, as do a missing list, an index past
// its end and an entry that is not a number.
double GameSettings::entry(std::string_view key, int index, double fallback) const {
    const Table* list = m_t->get(key).if_table();
    if (!list || index < 1) return fallback;
    return list->get(Key(index)).number_or(fallback);
}

double GameSettings::enemy_hp_factor(int difficulty, int mode) const {
    // The factors multiply, and a missing one reads as 1, so either list can be absent without
    // disturbing the other: 0.7 for the difficulty with no mode entry stays 0.7.
    return entry("difficulty_enemy_hp_max_factor", difficulty) * entry("mode_enemy_hp_max_factor", mode);
}

double GameSettings::enemy_speed_factor(int difficulty, int mode) const {
    return entry("difficulty_enemy_speed_factor", difficulty) * entry("mode_enemy_speed_factor", mode);
}

double GameSettings::enemy_gold_factor(int difficulty, int mode) const {
    return entry("difficulty_enemy_gold_factor", difficulty) * entry("gold_enemy_factor_per_mode", mode);
}

double GameSettings::power_cooldown_factor(int mode) const { return entry("mode_power_cooldown_factor", mode); }

double GameSettings::starting_lives(int mode, std::optional<double> wave_lives) const {
    // The endless entry of the list is never used: the wave data decides.
    if (mode == static_cast<int>(GAME_MODE_ENDLESS)) return wave_lives.value_or(10);
    return entry("mode_starting_lives", mode, 20);
}

// The list starts at level 2, since level 1 needs nothing: level 5 reads entry 4. With nine
// entries level 10 is the last that has a threshold.
std::optional<double> GameSettings::hero_xp_for_level(int level) const {
    if (level <= 1) return 0.0;
    const Table* list = m_t->get("hero_xp_thresholds").if_table();
    if (!list) return std::nullopt;
    const Value& v = list->get(Key(level - 1));
    if (!v.is_number()) return std::nullopt;
    return v.as_number();
}

// A hero without an entry starts at level 1, which needs 0. If the starting level lies beyond the
// thresholds, `xp` comes back unchanged.
double GameSettings::hero_entry_xp(std::string_view hero, double xp) const {
    const Table* start = m_t->get("heroes_starting_level").if_table();
    const double level = start ? start->get(hero).number_or(1) : 1;
    const std::optional<double> needed = hero_xp_for_level(static_cast<int>(level));
    return needed ? std::max(xp, *needed) : xp;
}

int GameSettings::last_level() const { return static_cast<int>(m_t->get("last_level").number_or(0)); }

int GameSettings::main_campaign_levels() const {
    // Without an entry of its own, the main campaign is taken to span every stage.
    return static_cast<int>(m_t->get("main_campaign_levels").number_or(last_level()));
}

std::optional<int> GameSettings::unlock_level_of_range(std::string_view range) const {
    const Table* names = m_t->get("level_range_names").if_table();
    if (!names) return std::nullopt;
    // The search begins at the second name because the first range is never unlocked by a victory.
    for (std::size_t i = 2; i <= names->length(); ++i) {
        if (names->at(i).string_or("") != range) continue;
        const Table* unlock = m_t->get("expansions_unlock_level").if_table();
        if (!unlock) return std::nullopt;
        const Value& own = unlock->get(range);
        // Only an absent entry falls back to `default`; one that is present but not a number gives
        // no stage at all.
        const Value& v = own.is_nil() ? unlock->get("default") : own;
        if (!v.is_number()) return std::nullopt;
        return static_cast<int>(v.as_number());
    }
    return std::nullopt;
}

// Names and ranges are matched by position, and the walk ends with the shorter list. A range
// counts only if its first element is a number, which is the stage reported.
std::vector<int> GameSettings::stages_opened_by(int stage) const {
    std::vector<int> out;
    const Table* names = m_t->get("level_range_names").if_table();
    const Table* ranges = m_t->get("level_ranges").if_table();
    if (!names || !ranges) return out;
    for (std::size_t i = 2; i <= names->length() && i <= ranges->length(); ++i) {
        const std::optional<int> at = unlock_level_of_range(names->at(i).string_or(""));
        const Table* range = ranges->at(i).if_table();
        if (at && *at == stage && range && range->get(Key(1)).is_number()) {
            out.push_back(static_cast<int>(range->get(Key(1)).as_number()));
        }
    }
    return out;
}

bool GameSettings::mode_counts_star(int mode) const {
    const Table* modes = m_t->get("star_counting_modes").if_table();
    if (!modes) return false;
    const auto& list = modes->array();
    // An entry that is not a number reads as 0, which matches no mode because modes count from 1.
    return std::any_of(list.begin(), list.end(), [&](const Value& v) { return v.number_or(0) == mode; });
}

// A plain number under `key` holds for every target; a table is looked up by target name and has
// no default.
std::optional<double> GameSettings::per_target(std::string_view key, std::string_view target) const {
    const Value& v = m_t->get(key);
    if (v.is_number()) return v.as_number();
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const Value& own = t->get(target);
    if (!own.is_number()) return std::nullopt;
    return own.as_number();
}

}  // namespace zq
