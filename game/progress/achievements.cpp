// The achievements engine: counters and grants kept in the active slot.
#include "game/progress/achievements.hpp"

#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "framework/shell/features.hpp"
#include "framework/sim/store.hpp"
#include "game/progress/achievement_triggers.hpp"

namespace zq {

namespace {

// A missing or unknown word means lifetime, so such a row's counter is kept in the slot.
AchievementPeriod period_of(std::string_view p) {
    if (p == "session") return AchievementPeriod::session;
    if (p == "level") return AchievementPeriod::level;
    if (p == "wave") return AchievementPeriod::wave;
    if (p == "power_1") return AchievementPeriod::power_1;
    return AchievementPeriod::lifetime;
}

// A row without the list gives false, the same as a list without the word.
bool lists(const Table& row, std::string_view key, std::string_view word) {
    const Table* list = row.get(key).if_table();
    if (!list) return false;
    for (const Value& v : list->array()) {
        if (v.string_or("") == word) return true;
    }
    return false;
}

// The bits of a flag counter; counters are whole numbers below 2^53.
std::uint64_t bits(double v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

}  // namespace

std::vector<AchievementRow> read_achievement_rows(const Table& table, std::string_view target, bool censored_cn) {
    std::vector<AchievementRow> rows;
    for (const Value& v : table.array()) {
        const Table* t = v.if_table();
        // An entry that is not a table gets an empty name too, so one test below skips both.
        const std::string_view name = t ? t->get("name").string_or("") : "";
        if (name.empty()) continue;
        if (t->get("targets").is_table()) {
            if (!lists(*t, "targets", target)) continue;
        } else if (censored_cn && t->get("censored_cn").truthy()) {
            continue;
        }
        AchievementRow row;
        row.name = std::string(name);
        row.icon = static_cast<int>(t->get("icon").number_or(0));
        row.reward = t->get("reward").number_or(0);
        // Stays unset unless it is a number. Counters of such a row still move, but flag_check,
        // inc_check, high_check and lap_check never grant it; ge_check takes 1 in its place.
        if (t->get("goal").is_number()) row.goal = t->get("goal").as_number();
        row.one_playthrough = t->get("one_playthrough").truthy();
        row.period = period_of(t->get("period").string_or(""));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<AchievementRow> read_achievement_rows_file(const std::filesystem::path& file, std::string_view target,
                                                       bool censored_cn, const Logger& log) {
    // A file that does not read leaves the engine without rows. Every name is then unknown, so
    // nothing is counted or granted, but the game can go on.
    const ShellTableRead r = read_shell_table(file);
    if (!r.ok()) {
        log.error("%s", r.error);
        return {};
    }
    return read_achievement_rows(*r.table, target, censored_cn);
}

// What a stage's behaviours see of the engine: the three calls, without answers.
class EngineStageFace final : public Achievements {
public:
    explicit EngineStageFace(AchievementsEngine& engine) : m_engine(engine) {}
    void got(std::string_view id) override { m_engine.got(id); }
    void flag_check(std::string_view id, double flag) override { m_engine.flag_check(id, flag); }
    void inc_check(std::string_view id, double amount) override { m_engine.inc_check(id, amount); }
    // The engine keeps the bare pointer, so it has to be set back to null before the stage's store
    // goes.
    void set_running_store(Store* store) override { m_engine.set_running_store(store); }

private:
    AchievementsEngine& m_engine;
};

AchievementsEngine::AchievementsEngine(LogHub& hub, SignalBus& bus, SaveSlots& slots, std::vector<AchievementRow> rows)
    : m_log(hub, "achievements"), m_bus(bus), m_slots(slots), m_rows(std::move(rows)),
      m_earned(Table::make()), m_face(std::make_unique<EngineStageFace>(*this)) {
    // emplace keeps the first of two rows with one name. The rows do not change after this, so
    // indexes here and row pointers in answers stay valid as long as the engine.
    for (std::size_t i = 0; i < m_rows.size(); ++i) m_by_name.emplace(m_rows[i].name, i);
    // The level, wave and power tables are made later, by a reset or by the first count.
    m_counters[AchievementPeriod::lifetime] = Table::make();
    m_counters[AchievementPeriod::session] = Table::make();
}

// Defined here because the header only declares the triggers class, and the unique_ptr needs the
// whole type to delete it.
AchievementsEngine::~AchievementsEngine() = default;

Achievements& AchievementsEngine::stage_face() { return *m_face; }

void AchievementsEngine::listen(const char* signal, std::function<void(std::span<const Value>)> fn) {
    m_subs.push_back(m_bus.subscribe(signal, std::move(fn)));
}

void AchievementsEngine::init() {
    // A second set of listeners would count every kill twice.
    if (m_inited) return;
    m_inited = true;
    listen("slot-changed", [this](std::span<const Value>) {
        // Drops all tables, so no count of the old slot leaks into the new one. load then fills
        // the lifetime table and clears the dirty mark; changes not saved before the switch are
        // gone.
        m_counters.clear();
        m_counters[AchievementPeriod::session] = Table::make();
        load();
    });
    listen("game-start", [this](std::span<const Value>) {
        for (AchievementPeriod p : {AchievementPeriod::level, AchievementPeriod::wave, AchievementPeriod::power_1})
            reset_counters(p);
    });
    listen("next-wave-sent", [this](std::span<const Value>) { reset_counters(AchievementPeriod::wave); });
    // Counting just marks the engine dirty, so these ends of a run are where progress without a
    // grant gets written.
    for (const char* end : {"game-quit", "game-restart", "game-victory-after", "game-defeat-after"})
        listen(end, [this](std::span<const Value>) { save(); });
    m_triggers = std::make_unique<AchievementTriggers>(*this);
}

void AchievementsEngine::load() {
    m_log.debug("loading achievements data from slot");
    const TablePtr slot = m_slots.load_slot();
    const Value earned = slot ? slot->get("achievements") : Value();
    const Value counters = slot ? slot->get("achievement_counters") : Value();
    // A slot without the record, or no slot at all, starts with a fresh table. It belongs to the
    // engine alone until save puts it into the slot.
    m_earned = earned.is_table() ? earned.as_table() : Table::make();
    m_counters[AchievementPeriod::lifetime] = counters.is_table() ? counters.as_table() : Table::make();
    m_dirty = false;
}

void AchievementsEngine::save() {
    m_log.debug("saving achievements data to slot. dirty:%s", m_dirty ? "true" : "false");
    if (!m_dirty) return;
    const TablePtr slot = m_slots.load_slot();
    // With no active slot the dirty mark stays, so a later save can still write the changes.
    if (!slot) return;
    // Sets both tables again each time, since one made by load or the constructor is not yet part
    // of the slot.
    slot->set("achievements", Value(m_earned));
    slot->set("achievement_counters", Value(m_counters[AchievementPeriod::lifetime]));
    m_slots.save_slot(slot);
    m_dirty = false;
}

const AchievementRow* AchievementsEngine::get_data(std::string_view id) {
    const auto it = m_by_name.find(id);
    if (it != m_by_name.end()) return &m_rows[it->second];
    // Towers of the classic set and the stages name a few achievements the
    // table does not have: one line per name, not one per call.
    if (m_unknown_logged.insert(std::string(id)).second) m_log.warning("achievement with id %s not found", id);
    return nullptr;
}

// The common first step of the checks: finds the row, then the table of its period, then the
// value, 0 when unset. An unknown name gives none, so the callers stop without storing anything.
// The table pointer is for use at once; a reset puts another table in its place.
std::optional<AchievementsEngine::Counter> AchievementsEngine::counter(std::string_view id) {
    const AchievementRow* row = get_data(id);
    if (!row) return std::nullopt;
    // A reference, so that a table made below lands in the map and not in a local copy.
    TablePtr& table = m_counters[row->period];
    // A level, wave or power row before its first stage counts in a table of its own.
    if (!table) table = Table::make();
    return Counter{row, table.get(), table->get(id).number_or(0)};
}

void AchievementsEngine::store_value(const Counter& c, double v) {
    c.table->set(c.row->name, v);
    m_dirty = true;
}

std::optional<double> AchievementsEngine::get_count(std::string_view id) {
    const std::optional<Counter> c = counter(id);
    return c ? std::optional<double>(c->value) : std::nullopt;
}

// Looks at the earned set alone, so a name without a row is simply not earned and logs no warning.
bool AchievementsEngine::have(std::string_view id) const { return m_earned->get(id).truthy(); }

void AchievementsEngine::got(std::string_view id) {
    // An unknown name is turned away before it could enter the slot.
    if (!get_data(id)) return;
    if (have(id)) {
        m_log.debug("already got achievement %s", id);
        return;
    }
    m_log.debug("got achievement %s", id);
    m_earned->set(id, true);
    m_dirty = true;
    // The slot holds the grant before anyone hears of it.
    save();
    const Value name{std::string(id)};
    // Comes last, so a listener that asks have gets true. The span points at a local value, which
    // is gone after this call.
    m_bus.emit("got-achievement", std::span<const Value>(&name, 1));
}

std::optional<AchievementCheck> AchievementsEngine::flag(std::string_view id, std::optional<double> flag) {
    if (!flag) {
        m_log.error("flag value missing for %s", id);
        return std::nullopt;
    }
    const std::optional<Counter> c = counter(id);
    if (!c) return std::nullopt;
    // Setting a bit twice is harmless: 5 with 2 gives 7, and 7 with 2 stays 7.
    const double v = static_cast<double>(bits(c->value) | bits(*flag));
    store_value(*c, v);
    return AchievementCheck{v, c->row};
}

std::optional<AchievementCheck> AchievementsEngine::flag_check(std::string_view id, std::optional<double> f) {
    const std::optional<AchievementCheck> r = flag(id, f);
    // With goal 7, the flags 1, 2 and 4 lead through 1 and 3 to 7, in any order. A bit outside the
    // goal spoils the match: 8 on top gives 15, and since bits are only added, it then stays
    // unequal until the counter is emptied.
    if (r && r->row->goal && r->value == *r->row->goal) got(id);
    return r;
}

std::optional<AchievementCheck> AchievementsEngine::inc(std::string_view id, double value) {
    const std::optional<Counter> c = counter(id);
    if (!c) return std::nullopt;
    store_value(*c, c->value + value);
    return AchievementCheck{c->value + value, c->row};
}

std::optional<AchievementCheck> AchievementsEngine::inc_check(std::string_view id, double value) {
    const std::optional<AchievementCheck> r = inc(id, value);
    // The second half asks whether the value before this step was still below the goal. With goal
    // 100, a step of 5 from 98 gives 103 and grants; the next step starts at 103 and does not.
    // This matters for steps larger than 1, which may jump over the goal.
    if (r && r->row->goal && r->value >= *r->row->goal && r->value - value < *r->row->goal) got(id);
    return r;
}

std::optional<AchievementCheck> AchievementsEngine::ge_check(std::string_view id, std::optional<double> value) {
    if (!value) {
        m_log.error("value missing for %s", id);
        return std::nullopt;
    }
    const AchievementRow* row = get_data(id);
    // An unknown name and a value below the goal both give none, so an answer always means that
    // got was called.
    if (!row || *value < row->goal.value_or(1)) return std::nullopt;
    got(id);
    return AchievementCheck{*value, row};
}

std::optional<AchievementCheck> AchievementsEngine::high(std::string_view id, std::optional<double> value) {
    if (!value) {
        m_log.error("value missing for %s", id);
        return std::nullopt;
    }
    const std::optional<Counter> c = counter(id);
    // An equal value is no new high. As an unset counter reads 0, a first value of 0 or less is
    // not stored either.
    if (!c || !(c->value < *value)) return std::nullopt;
    store_value(*c, *value);
    return AchievementCheck{*value, c->row};
}

std::optional<AchievementCheck> AchievementsEngine::high_check(std::string_view id, std::optional<double> value) {
    const std::optional<AchievementCheck> r = high(id, value);
    // Each new high beyond the goal comes here again; got stops at an achievement already earned.
    if (r && r->row->goal && r->value >= *r->row->goal) got(id);
    return r;
}

std::optional<AchievementCheck> AchievementsEngine::lap_start(std::string_view id, std::optional<double> ts) {
    const std::optional<Counter> c = counter(id);
    if (!c) return std::nullopt;
    // The start time takes the place of the count in the row's counter, so a row used for laps
    // cannot count anything else. Without a stage the clock reads 0.
    const double at = ts.value_or(m_store ? m_store->tick_ts : 0);
    store_value(*c, at);
    return AchievementCheck{at, c->row};
}

std::optional<AchievementCheck> AchievementsEngine::lap_check(std::string_view id, std::optional<double> ts) {
    const std::optional<Counter> c = counter(id);
    if (!c) return std::nullopt;
    // Asks the table itself, because counter gives 0 for an unset value, which would look like a
    // lap begun at time 0.
    if (!c->table->get(id).is_number()) {
        m_log.debug("no start_ts value for %s", id);
        return std::nullopt;
    }
    const double at = ts.value_or(m_store ? m_store->tick_ts : 0);
    // With goal 10 and a start at 42, a check at 50 grants (8 passed) and one at 52 does not, as
    // 10 is not less than 10. The start stays stored, so later checks measure from it until the
    // next lap_start.
    if (c->row->goal && at - c->value < *c->row->goal) got(id);
    return AchievementCheck{at, c->row};
}

int AchievementsEngine::count_active_mods(std::string_view mod_template,
                                          const std::function<bool(const Entity&)>& filter) {
    if (!m_store) return 0;
    std::unordered_set<EntityId> counted;
    for (const auto& [eid, e] : m_store->entities) {
        if (!e || e->pending_removal || !e->modifier || e->template_name != mod_template) continue;
        const std::optional<EntityId> target = e->modifier->target_id;
        // Two modifiers of this template on one target count once; one without a target is
        // skipped.
        if (!target || counted.contains(*target)) continue;
        if (filter && !filter(*e)) continue;
        // Marked only after the filter passed, so a target whose first modifier was refused can
        // still count through another one.
        counted.insert(*target);
    }
    return static_cast<int>(counted.size());
}

// Puts a new table in place instead of emptying the old one, so a table shared with the slot keeps
// its entries.
void AchievementsEngine::reset_counters(AchievementPeriod period) { m_counters[period] = Table::make(); }

}  // namespace zq
