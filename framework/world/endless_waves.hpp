#pragma once
// Endless mode: wave groups generated one after another from the tiers of
// the stage's endless wave table, and enemies made stronger as the waves go
// on. Every tenth group is a boss group and the tier rises after it; more
// paths come into play by chance as the groups go on; a wave is now and then
// borrowed from the next tier; no wave template repeats within a tier until
// its pool is used up.
//
// Settings of the table: `difficulties` (tiers: `waves`, `bossWaves`,
// `max_paths`, `multiple_paths_chance`, `multiple_paths_chance_increment`,
// `bossConfig`), `chancesToUseNextDifficulty` (its last entry applies at
// position 10 of each cycle of ten groups, the one before at 9 ...),
// `pathConfig` (slots of path numbers counted from 0), `enemyProgression`,
// `bossConfig.powerConfig`, `score`, `nextWaveRewardMoneyMultiplier`.
// Times of wave templates are frames; lanes and paths in them count from 0.

#include <map>
#include <set>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

class EntityDb;
class Random;
class Table;
struct Entity;

/// The generation state and settings of one loaded endless table. The state
/// starts afresh with each load and advances once per generated group.
class EndlessWaves {
public:
    EndlessWaves(Logger log, TablePtr table);

    /// The group record of group i (called with i = 1, 2, 3 ... in order).
    /// The flying test reads templates from `registry` when given.
    TablePtr group(int i, Random& random, EntityDb* registry);

    /// Scales an enemy for wave index `wave_idx` by the progression settings:
    /// gold (never above its unscaled value), hit points, armour, first melee
    /// attack and the entries of its `endless.factor_map`.
    void set_entity_progression(Entity& e, double wave_idx);
    /// The progression value of `key` for the raw value `raw` of template `template_name`.
    double progression_value(const std::string& template_name, const std::string& key, double raw, double wave_idx);

    /// A copy of `score`; none when the table has none.
    TablePtr score_config() const;
    /// `nextWaveRewardMoneyMultiplier`, or 1.
    double early_wave_reward_factor() const;
    /// Boss power settings of group i.
    TablePtr boss_config(int i, Random& random) const;

    /// State, for tests and the developer panel.
    int dif_idx() const { return m_dif_idx; }
    int next_dif_uses() const { return m_next_dif_uses; }
    const std::map<std::string, double, std::less<>>& first_entity_wave() const { return m_first_entity_wave; }

private:
    TablePtr progression_record(const std::string& template_name, const std::string& key) const;

    Logger m_log;
    TablePtr m_table;
    int m_dif_idx = 1;
    int m_next_dif_uses = 0;
    std::set<const Table*> m_used_waves;  ///< wave templates used in the current tier, by identity
    std::map<std::string, double, std::less<>> m_first_entity_wave;
};

}  // namespace zq
