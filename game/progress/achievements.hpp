#pragma once
// The achievements engine: for the active save slot, the achievements the
// player has earned and the counters towards them, the checks behaviours and
// the trigger listeners call by an achievement's name, and the announcement
// of each new one ("got-achievement", after the slot is written). The earned
// set and the lifetime counters are the slot's own records, so any write of
// the slot stores them; the engine writes the slot itself on each grant and
// at the end of a run when a counter changed.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"
#include "framework/shell/director_services.hpp"
#include "framework/sim/services.hpp"

namespace zq {

class Store;
struct Entity;

/// Which table a row's counter lives in, and when it is emptied.
enum class AchievementPeriod { lifetime, session, level, wave, power_1 };

/// One row of the achievements table (data/achievements_data.tbl).
struct AchievementRow {
    std::string name;
    int icon = 0;
    double reward = 0;               ///< gems its claim adds
    std::optional<double> goal;      ///< what the checks measure against
    bool one_playthrough = false;    ///< the room shows no progress
    AchievementPeriod period = AchievementPeriod::lifetime;
};

/// The rows of the table file's list in order, for a build of `target`
/// ("phone", "tablet", "desktop", "console"): a row with `targets` stays
/// only for a listed target; without, a `censored_cn` row goes when the
/// build sets `censored_cn`. Rows without a name are skipped.
std::vector<AchievementRow> read_achievement_rows(const Table& table, std::string_view target, bool censored_cn);

/// read_achievement_rows of the table file; none (the reason logged) when it does not read.
std::vector<AchievementRow> read_achievement_rows_file(const std::filesystem::path& file, std::string_view target,
                                                       bool censored_cn, const Logger& log);

/// What a check that counted gives back: the counter's value and its row.
struct AchievementCheck {
    double value = 0;
    const AchievementRow* row = nullptr;
};

class AchievementsEngine final : public AchievementsInit {
public:
    /// Grants and counters go to the active slot of `slots`; signals on
    /// `bus`; logs under "achievements".
    AchievementsEngine(LogHub& hub, SignalBus& bus, SaveSlots& slots, std::vector<AchievementRow> rows);
    ~AchievementsEngine() override;
    AchievementsEngine(const AchievementsEngine&) = delete;
    AchievementsEngine& operator=(const AchievementsEngine&) = delete;

    /// Listens to the slot, stage and run signals and registers the game's
    /// triggers (once; later calls do nothing).
    void init() override;
    /// Reads the earned set and lifetime counters of the active slot.
    void load();
    /// Writes them to the active slot when something changed.
    void save();

    const std::vector<AchievementRow>& rows() const { return m_rows; }
    /// The row of `id`; none (a warning, once per name) when the table has none.
    const AchievementRow* get_data(std::string_view id);
    /// The counter of `id` in its period, 0 when unset; none without a row.
    std::optional<double> get_count(std::string_view id);
    /// Grants `id` once: the slot is written, then "got-achievement" emitted.
    void got(std::string_view id);
    bool have(std::string_view id) const;
    /// ORs `flag` into the counter.
    std::optional<AchievementCheck> flag(std::string_view id, std::optional<double> flag);
    /// flag, then grants when the counter equals the goal exactly.
    std::optional<AchievementCheck> flag_check(std::string_view id, std::optional<double> flag);
    /// Adds `value` to the counter.
    std::optional<AchievementCheck> inc(std::string_view id, double value = 1);
    /// inc, then grants on the step that crosses the goal.
    std::optional<AchievementCheck> inc_check(std::string_view id, double value = 1);
    /// Grants when `value` reaches the goal (1 without one); stores nothing.
    std::optional<AchievementCheck> ge_check(std::string_view id, std::optional<double> value);
    /// Keeps the highest value; an answer only when it stored one.
    std::optional<AchievementCheck> high(std::string_view id, std::optional<double> value);
    /// high, then grants when the stored value reaches the goal.
    std::optional<AchievementCheck> high_check(std::string_view id, std::optional<double> value);
    /// Stores a start time (default: the running stage's clock).
    std::optional<AchievementCheck> lap_start(std::string_view id, std::optional<double> ts = std::nullopt);
    /// Grants when less than the goal in seconds passed since the start.
    std::optional<AchievementCheck> lap_check(std::string_view id, std::optional<double> ts = std::nullopt);
    /// Distinct targets of the running stage's live modifiers of `mod_template`.
    int count_active_mods(std::string_view mod_template, const std::function<bool(const Entity&)>& filter = {});
    /// Empties one period's counters.
    void reset_counters(AchievementPeriod period);

    /// The face stage behaviours reach through `StageServices::achievements`.
    Achievements& stage_face();
    /// The stage whose store the checks and triggers read; none between stages.
    Store* running_store() const { return m_store; }
    void set_running_store(Store* store) { m_store = store; }
    /// The active slot (the engine's slots); none when no slot is active.
    TablePtr active_slot() { return m_slots.load_slot(); }
    /// Writes the active slot without a sync request.
    void save_active_slot(const TablePtr& slot) { m_slots.save_slot(slot); }
    SignalBus& bus() { return m_bus; }
    const Logger& log() const { return m_log; }
    bool dirty() const { return m_dirty; }

private:
    struct Counter {
        const AchievementRow* row = nullptr;
        Table* table = nullptr;
        double value = 0;
    };
    std::optional<Counter> counter(std::string_view id);
    void store_value(const Counter& c, double v);
    void listen(const char* signal, std::function<void(std::span<const Value>)> fn);

    Logger m_log;
    SignalBus& m_bus;
    SaveSlots& m_slots;
    std::vector<AchievementRow> m_rows;
    std::map<std::string, std::size_t, std::less<>> m_by_name;
    std::set<std::string, std::less<>> m_unknown_logged;
    TablePtr m_earned;
    std::map<AchievementPeriod, TablePtr> m_counters;
    bool m_dirty = false;
    bool m_inited = false;
    Store* m_store = nullptr;
    std::vector<Subscription> m_subs;
    std::unique_ptr<Achievements> m_face;
    std::unique_ptr<class AchievementTriggers> m_triggers;
};

}  // namespace zq
