#pragma once
// This game's settings table: the numbers that make the framework play as
// this game (difficulty and mode factors, stages and their ranges, stars,
// experience curves, decks, encyclopedia lists). Systems read it key by key
// through `store.services.settings`; `GameSettings` reads the same table
// with types where a caller needs a rule rather than one entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/value.hpp"

namespace zq {

class Features;
class SoundDatabase;

/// How the table is fitted to the build at load.
struct GameSettingsBuild {
    BuildTarget target;      ///< encyclopedia entries of another target are dropped
    std::string bundle_id;   ///< the version record's bundle identifier
    /// Bundle identifiers of the partner edition (build settings); the
    /// partner's variant applies only when `bundle_id` is one of them.
    std::vector<std::string> partner_bundle_ids;
};

/// The table as loaded, and whether the partner edition muted taunt voices.
struct LoadedGameSettings {
    TablePtr table;
    bool voices_muted = false;
};

/// Fits a read table to the build: drops encyclopedia entries of other
/// targets (last to first) and, on the partner edition, takes the feature
/// table's health bar colours and voice switch. Changes `table` in place.
LoadedGameSettings prepare_game_settings(TablePtr table, const GameSettingsBuild& build, const Features& features);

/// Reads the table file and prepares it; none, with `error`, when it is
/// missing or broken.
std::optional<LoadedGameSettings> load_game_settings(const std::filesystem::path& file, const GameSettingsBuild& build,
                                                     const Features& features, std::string* error = nullptr);

/// Silences the taunt voices at once (the partner edition's voice switch).
void mute_taunt_voices(SoundDatabase& sounds);
/// Sets the effects volume; with `voices_muted` the taunts stay silent.
void set_effects_gain(SoundDatabase& sounds, double gain, bool voices_muted);
/// Sets the player's volumes of the start parameters (`volume_fx`,
/// `volume_music`, each in 0..1; an absent one leaves its groups alone).
void apply_sound_volumes(SoundDatabase& sounds, const Table& params, bool voices_muted);

/// Typed reads of the settings table. Modes count from 1 (campaign) to 8,
/// difficulties from 1 (easy) to 4; an absent entry gives the neutral value.
class GameSettings {
public:
    /// Reads `table`; none reads as an empty table.
    explicit GameSettings(TablePtr table) : m_t(table ? std::move(table) : Table::make()) {}

    /// Enemy maximum health factor of a difficulty and mode.
    double enemy_hp_factor(int difficulty, int mode) const;
    /// Enemy speed factor of a difficulty and mode.
    double enemy_speed_factor(int difficulty, int mode) const;
    /// Factor on the gold an enemy gives.
    double enemy_gold_factor(int difficulty, int mode) const;
    /// Factor on power cooldowns.
    double power_cooldown_factor(int mode) const;
    /// Lives at the start of a stage; endless takes `wave_lives`, else 10.
    double starting_lives(int mode, std::optional<double> wave_lives = std::nullopt) const;

    /// Experience that level `level` needs (level 1 needs none); none above the last level.
    std::optional<double> hero_xp_for_level(int level) const;
    /// The experience a hero enters a stage with: at least that of its starting level.
    double hero_entry_xp(std::string_view hero, double xp) const;

    /// Number of stages, and of the main campaign.
    int last_level() const;
    int main_campaign_levels() const;
    /// Three stars per stage.
    int max_stars() const { return 3 * last_level(); }
    /// The stage whose campaign victory opens stage range `range` (a name of
    /// `level_range_names`); none for the first range or an unknown one.
    std::optional<int> unlock_level_of_range(std::string_view range) const;
    /// The first stage of each range that a campaign victory on `stage` opens.
    std::vector<int> stages_opened_by(int stage) const;
    /// Whether finishing a stage in `mode` adds a star to the slot.
    bool mode_counts_star(int mode) const;

    /// A value given per target (`max_notifications_show`...); none when absent.
    std::optional<double> per_target(std::string_view key, std::string_view target) const;

    /// The table itself.
    const TablePtr& table() const { return m_t; }

private:
    double entry(std::string_view key, int index, double fallback = 1) const;
    TablePtr m_t;
};

}  // namespace zq
