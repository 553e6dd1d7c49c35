/*
 * Answers progression questions from a save slot's level table and the game settings, and opens
 * levels by adding empty records to that same table. The range settings are first parsed into one
 * form, which both the search for the next level and the unlocking step work on. Lookups pass
 * through helpers that turn a missing or wrongly typed table into a null pointer, so incomplete
 * settings or slots mostly give zero, empty or fallback results. The two text formatters at the
 * end share no state with the rest.
 */
#include "framework/world/level_progress.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"

namespace zq {
namespace {

// Accepts null and returns null for an absent or non-table value, so lookups can be chained
// without a check at each step.
const Table* table_at(const Table* t, std::string_view key) {
    return t ? t->get(key).if_table() : nullptr;
}

const Table* level_record(const Table* levels, double index) {
    return levels && is_integral(index) ? levels->get(Key(index)).if_table() : nullptr;
}

// Looser than `level_record`: a value that is not a table still counts as an existing record, so
// unlocking does not overwrite it.
bool has_record(const Table* levels, double index) {
    return levels && is_integral(index) && !levels->get(Key(index)).is_nil();
}

bool won_in_campaign(const Table* levels, double index) {
    const Table* r = level_record(levels, index);
    return r && r->get(Key(GAME_MODE_CAMPAIGN)).truthy();
}

// One level range: its levels in order, or its bounds.
struct Range {
    // Selects which fields mean something: `levels` for a list range, `first` and `last` for a
    // pair. The accessors below hide the difference from callers.
    bool is_list = false;
    std::vector<double> levels;  // a list range's entries
    double first = 0;
    double last = 0;
    bool valid = false;

    double first_level() const { return is_list ? (levels.empty() ? 0 : levels.front()) : first; }
    std::optional<double> last_level() const {
        if (is_list) return levels.empty() ? std::nullopt : std::optional<double>(levels.back());
        return last;
    }
};

// Keeps the usable ranges in their order. A pair needs both numbers; a list needs at least one
// number, and its other entries are dropped. Callers can therefore rely on a kept range having a
// first and a last level.
std::vector<Range> ranges_of(const Value& v) {
    std::vector<Range> out;
    const Table* list = v.if_table();
    if (!list) return out;
    for (const Value& entry : list->array()) {
        const Table* t = entry.if_table();
        if (!t) continue;
        Range r;
        r.is_list = t->get("list").truthy();
        if (r.is_list) {
            for (const Value& l : t->array()) {
                if (l.is_number()) r.levels.push_back(l.as_number());
            }
            r.valid = !r.levels.empty();
        } else {
            r.valid = t->at(1).is_number() && t->at(2).is_number();
            r.first = t->at(1).number_or(0);
            r.last = t->at(2).number_or(0);
        }
        if (r.valid) out.push_back(std::move(r));
    }
    return out;
}

// Replaces whatever is stored under the index, so callers check `has_record` first; otherwise the
// wins and stars in an existing record would be lost.
void open_level(const TablePtr& levels, double index) {
    levels->set(Key(index), Table::make());
}

// A balance value as text; tables and missing steps give nothing.
std::string balance_value(const TablePtr& balance, std::string_view path, bool percent) {
    Value at = balance ? Value(balance) : Value();
    std::size_t i = 0;
    while (i < path.size()) {
        // Dots and brackets all just separate steps: "towers.archer.damage[2]" is read as towers,
        // archer, damage, 2.
        const std::size_t end = path.find_first_of(".[]", i);
        const std::string_view part = path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? path.size() : end + 1;
        // Two separators in a row leave an empty part, as between "]" and "." in "a[2].b"; it is
        // not a step.
        if (part.empty()) continue;
        const Table* t = at.if_table();
        if (!t) return {};
        const std::optional<double> n = parse_number(part);
        // A whole number is looked up as a numeric key, so "[2]" reaches the second array element
        // and not a field named "2".
        at = n && is_integral(*n) ? t->get(Key(*n)) : t->get(part);
    }
    if (at.is_nil() || at.is_table()) return {};
    if (const double* d = at.if_number()) return format_number(percent ? *d * 100 : *d);
    return to_display(at);
}

}  // namespace

StarCount count_stars(const std::optional<SlotProgress>& progress, const TablePtr& settings) {
    StarCount out;
    if (!progress) return out;
    const Table* s = settings.get();
    const double per_mode = s ? s->get("stars_per_mode").number_or(1) : 1;
    for (const auto& [mode, count] : *progress) {
        // With 10 campaign stars, heroic 2, iron 3 and `stars_per_mode` 2 the total is 10 + 4 + 6
        // = 20. The separate heroic and iron figures below stay unweighted at 2 and 3.
        out.total += mode == GAME_MODE_CAMPAIGN ? count : count * per_mode;
    }
    const auto mode_count = [&](double mode) {
        const auto it = progress->find(mode);
        return it == progress->end() ? 0.0 : it->second;
    };
    out.heroic = mode_count(GAME_MODE_HEROIC);
    out.iron = mode_count(GAME_MODE_IRON);
    return out;
}

std::vector<double> filter_level_indexes(const TablePtr& slot, const std::function<bool(const Table&)>& filter) {
    std::vector<double> out;
    const Table* levels = table_at(slot.get(), "levels");
    // An empty filter gives an empty result; calling it would throw std::bad_function_call.
    if (!levels || !filter) return out;
    levels->for_each([&](const Key& k, const Value& v) {
        const Table* record = v.if_table();
        if (k.is_number() && record && filter(*record)) out.push_back(k.number());
    });
    // Makes the ascending order independent of the order in which the table is walked.
    std::sort(out.begin(), out.end());
    return out;
}

// For the pair {1, 15} followed by the list {20, 22, 25}: 7 gives 8, 15 gives 20, 20 gives 22, and
// 25 gives 25 because nothing follows. A level in no range, such as 17, also gets that fallback of
// 25. Without any usable range the level itself is returned.
double find_next_level_in_ranges(const Value& ranges, double level) {
    const std::vector<Range> rs = ranges_of(ranges);
    if (rs.empty()) return level;
    const double fallback = rs.back().last_level().value_or(level);
    for (std::size_t i = 0; i < rs.size(); ++i) {
        const Range& r = rs[i];
        const bool has_next = i + 1 < rs.size();
        if (r.is_list) {
            const auto at = std::find(r.levels.begin(), r.levels.end(), level);
            if (at == r.levels.end()) continue;
            if (at + 1 != r.levels.end()) return *(at + 1);
            if (has_next) return rs[i + 1].first_level();
        } else {
            if (level == r.first || (r.first <= level && level < r.last)) return level + 1;
            if (level == r.last && has_next) return rs[i + 1].first_level();
        }
    }
    return fallback;
}

std::optional<double> get_expansion_index(const TablePtr& settings, std::string_view name, const Logger& log) {
    const Table* names = table_at(settings.get(), "level_range_names");
    double count = 0;
    if (names) {
        for (const Value& v : names->array()) {
            const std::string* s = v.if_string();
            // "base" is passed over before counting, so with the names {"base", "a", "b"} the
            // result for "b" is 2. An entry that is not a string still takes up a number, which
            // keeps later positions unchanged; asking for "base" itself finds nothing and is
            // logged.
            if (s && *s == "base") continue;
            ++count;
            if (s && *s == name) return count;
        }
    }
    log.error("error finding expansion with name %s", name);
    return std::nullopt;
}

bool unlock_next_levels_in_ranges(UnlockRecord& unlock, const TablePtr& levels, const TablePtr& settings,
                                  const Logger& log) {
    if (!levels) return false;
    const Table* s = settings.get();
    const std::vector<Range> rs = ranges_of(s ? s->get("level_ranges") : Value());
    const Table* names = table_at(s, "level_range_names");
    const Table* unlock_at = table_at(s, "expansions_unlock_level");
    const double main_levels = s ? s->get("main_campaign_levels").number_or(0) : 0;
    bool opened = false;

    // Starts at the second range, since the first one is not opened by a stage. `rs` counts from 0
    // and the names table from 1, so rs[1] takes its name from position 2.
    for (std::size_t i = 1; i < rs.size(); ++i) {
        const Value name = names ? names->at(i + 1) : Value();
        Value stage = unlock_at && name.is_string() ? unlock_at->get(name.as_string()) : Value();
        // The range's own entry comes first, then "default". `main_campaign_levels` stands in only
        // when the whole `expansions_unlock_level` table is absent; if the table is there without
        // either entry, the stage stays nil and this rule does not open the range.
        if (stage.is_nil()) stage = unlock_at ? unlock_at->get("default") : Value(main_levels);
        const double first = rs[i].first_level();
        // The record check keeps existing progress and makes repeated calls harmless: a range
        // already open is neither reset nor reported again.
        if (stage.is_number() && won_in_campaign(levels.get(), stage.as_number()) && !has_record(levels.get(), first)) {
            open_level(levels, first);
            unlock.unlocked_levels.push_back(first);
            opened = true;
        }
    }

    // Runs after the pass above, but the records created there are empty and so not won; a range
    // opened a moment ago does not advance to its second level in the same call.
    for (const Range& r : rs) {
        if (!r.last_level()) continue;
        std::optional<double> next;
        if (r.is_list) {
            for (std::size_t j = 1; j < r.levels.size() && !next; ++j) {
                if (won_in_campaign(levels.get(), r.levels[j - 1]) && !has_record(levels.get(), r.levels[j]))
                    next = r.levels[j];
            }
        } else {
            // Stops at the first gap. With 1 and 3 won and 2 and 4 missing in the pair {1, 5},
            // this call opens 2 and the next call opens 4. The loop ends before `last` because it
            // looks at l + 1.
            for (double l = r.first; l < r.last && !next; ++l) {
                if (won_in_campaign(levels.get(), l) && !has_record(levels.get(), l + 1)) next = l + 1;
            }
        }
        if (!next) continue;
        open_level(levels, *next);
        // Set once: later ranges, or a value the caller's record already holds, do not get
        // replaced, while `unlocked_levels` collects each opened level.
        if (!unlock.new_level) unlock.new_level = *next;
        unlock.unlocked_levels.push_back(*next);
        log.debug(">>> sanitizing : added level %s", *next);
        opened = true;
    }
    return opened;
}

double get_player_level(const TablePtr& slot, const TablePtr& settings) {
    const Table* levels = table_at(slot.get(), "levels");
    if (!levels) return 0;
    const Table* s = settings.get();
    const double main_levels = s ? s->get("main_campaign_levels").number_or(INFINITY) : INFINITY;
    double count = 0;
    levels->for_each([&](const Key& k, const Value&) {
        // The comparison is strict: with 15 main levels and 1 to 15 open, the result is 14. A
        // level counts once it has a record, won or not. Without the setting the limit is infinite
        // and all numbered records count.
        if (k.is_number() && k.number() < main_levels) ++count;
    });
    return count;
}

// For "#$a.b#$%" the two "$" are at 1 and 6, the path is "a.b" and the copy resumes at 7. The "%"
// therefore stays in the text, and a value of 0.25 reads "25%".
std::optional<std::string> balance_format(const std::optional<std::string>& text, const TablePtr& balance) {
    if (!text) return std::nullopt;
    const std::string& t = *text;
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t a = t.find('$', from);
        if (a == std::string::npos) break;
        const std::size_t b = t.find('$', a + 1);
        // A "$" without a partner is no placeholder; the rest of the text from `from` on is copied
        // unchanged after the loop.
        if (b == std::string::npos) break;
        // Each "$" has its marker character before it; the first one's may
        // not reach back into what an earlier placeholder replaced.
        const std::size_t start = a > from ? a - 1 : a;
        // The path ends one character before the second "$", where the marker sits. The comparison
        // comes first because for "$$" the unsigned length would wrap around; such short
        // placeholders get an empty path and are replaced by nothing.
        const std::string_view path =
            b - 1 > a + 1 ? std::string_view(t).substr(a + 1, b - 1 - (a + 1)) : std::string_view();
        const bool percent = b + 1 < t.size() && t[b + 1] == '%';
        out.append(t, from, start - from);
        out += balance_value(balance, path, percent);
        // The search goes on after the placeholder: a value holding "$" is never read as one.
        from = b + 1;
    }
    out.append(t, from, std::string::npos);
    return out;
}

std::string format_countdown_time(double seconds, bool hour_format, const TextLookup& text) {
    // NaN and infinities count as zero too, so the divisions below work on a finite number.
    const double r = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double days = std::floor(r / 86400);
    const double hours = std::floor(std::fmod(r, 86400) / 3600);
    const double minutes = std::floor(std::fmod(r, 3600) / 60);
    const double secs = std::floor(std::fmod(r, 60));
    if (hour_format) return format("%02d:%02d:%02d", hours, minutes, secs);
    // Without a lookup function the key itself is printed in place of the abbreviation.
    const auto abbr = [&](std::string_view key) { return text ? text(key) : std::string(key); };
    // The two largest units in use are shown and the rest is cut off, not rounded: 93784 seconds,
    // which is 1 day, 2 hours, 3 minutes and 4 seconds, shows 1 day and 02 hours.
    if (days > 0) return format("%d%s %02d%s", days, abbr("DAYS_ABBREVIATION"), hours, abbr("HOURS_ABBREVIATION"));
    if (hours > 0)
        return format("%d%s %02d%s", hours, abbr("HOURS_ABBREVIATION"), minutes, abbr("MINUTES_ABBREVIATION"));
    return format("%02d%s %02d%s", minutes, abbr("MINUTES_ABBREVIATION"), secs, abbr("SECONDS_ABBREVIATION"));
}

}  // namespace zq
