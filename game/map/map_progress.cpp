// A victory taken into the slot's stage records, and what it opened.
#include "game/map/map_progress.hpp"

#include <algorithm>
#include <string>

#include "framework/core/constants.hpp"

namespace zq {

namespace {

// Returns the table under the key, or puts a new one there. A value that is not a table is
// replaced. The result is shared with the parent, so writes through it land in the slot without
// being set again.
TablePtr child_table(Table& t, const Key& key) {
    if (const Value& v = t.get(key); v.is_table()) return v.as_table();
    TablePtr made = Table::make();
    t.set(key, Value(made));
    return made;
}

}  // namespace

// Built on the first call and kept for the program's life, so callers may hold the reference.
const std::vector<double>& all_completion_modes() {
    static const std::vector<double> modes{GAME_MODE_CAMPAIGN,     GAME_MODE_IRON,  GAME_MODE_NO_HEROES,
                                           GAME_MODE_EXTRA_HEROES, GAME_MODE_BLITZ, GAME_MODE_ZQ1};
    return modes;
}

// Reads the rules leniently: without gs the defaults of MapRules stand, without map_data no mode
// is blocked, and malformed entries are passed over.
MapRules MapRules::from(const Table* gs, const Table* map_data) {
    MapRules r;
    if (gs) {
        r.last_level = static_cast<int>(gs->get("last_level").number_or(24));
        r.ranges.clear();
        if (const Table* ranges = gs->get("level_ranges").if_table()) {
            for (const Value& v : ranges->array()) {
                const Table* span = v.if_table();
                if (!span || span->length() < 2) continue;
                r.ranges.emplace_back(static_cast<int>(span->array()[0].number_or(1)),
                                      static_cast<int>(span->array()[1].number_or(1)));
            }
        }
        // There is at least one range after this, so with no usable spans and a last level of 24
        // the whole map is the single range 1 to 24.
        if (r.ranges.empty()) r.ranges.emplace_back(1, r.last_level);
        // Each later range opens on the campaign win of its stage; a range
        // without its own entry takes the default.
        const Table* names = gs->get("level_range_names").if_table();
        const Table* unlock = gs->get("expansions_unlock_level").if_table();
        for (std::size_t i = 1; i < r.ranges.size(); ++i) {
            // For a range that starts at 17, the opening stage is 16 unless the unlock table has a
            // default, and an entry under the range's own name goes before both. The loop starts
            // at 1, so the result for range i is stored at index i - 1.
            double at = unlock ? unlock->get("default").number_or(r.ranges[i].first - 1) : r.ranges[i].first - 1;
            if (names && unlock && i < names->length()) {
                if (const std::string* n = names->array()[i].if_string()) at = unlock->get(*n).number_or(at);
            }
            r.range_opened_by.push_back(static_cast<int>(at));
        }
    }
    // One list more than there are stages, so a stage number is used directly as the index and
    // entry 0 stays empty. This runs after last_level is settled and also when gs is null.
    r.blocked_modes.assign(static_cast<std::size_t>(r.last_level) + 1, {});
    if (const Table* blocked = map_data ? map_data->get("blocked_level_modes").if_table() : nullptr) {
        for (int i = 1; i <= r.last_level; ++i) {
            const Table* list = blocked->get(Key(static_cast<double>(i))).if_table();
            if (!list) continue;
            for (const Value& m : list->array()) {
                if (m.is_number()) r.blocked_modes[i].push_back(m.as_number());
            }
        }
    }
    return r;
}

// A stage outside the table counts as having nothing blocked, so it gets the full list.
std::vector<double> MapRules::completion_modes(int stage) const {
    std::vector<double> out;
    const std::vector<double>* blocked =
        stage >= 0 && static_cast<std::size_t>(stage) < blocked_modes.size() ? &blocked_modes[stage] : nullptr;
    for (double m : all_completion_modes()) {
        if (!blocked || std::find(blocked->begin(), blocked->end(), m) == blocked->end()) out.push_back(m);
    }
    return out;
}

// Null when the slot, its levels or the stage's entry is missing. A stage that is open but not yet
// won has an empty table, so a record that is not null means open, not won.
const Table* stage_record(const Table* slot, int stage) {
    const Table* levels = slot ? slot->get("levels").if_table() : nullptr;
    return levels ? levels->get(Key(static_cast<double>(stage))).if_table() : nullptr;
}

bool has_mode(const Table* record, double mode) { return record && record->has(Key(mode)); }

// Steps through the mode numbers one by one, which works only while the modes are consecutive
// whole numbers from campaign to ZQ1.
bool has_any_result(const Table* record) {
    if (!record) return false;
    for (double m = GAME_MODE_CAMPAIGN; m <= GAME_MODE_ZQ1; ++m) {
        if (has_mode(record, m)) return true;
    }
    return false;
}

// Needs three stars and an entry for each mode not blocked on this stage. With iron blocked, for
// example, a stage can be complete without an iron win.
bool stage_complete(const Table* record, int stage, const MapRules& rules) {
    if (!record || record->get("stars").number_or(0) < 3) return false;
    for (double m : rules.completion_modes(stage)) {
        if (!has_mode(record, m)) return false;
    }
    return true;
}

// Moves the pending victory into the stage's record and returns what the map has to show for it.
// The victory is consumed: a second call finds none and returns empty data.
UnlockData apply_last_victory(Table& slot, const MapRules& rules) {
    UnlockData u;
    const Table* lv = slot.get("last_victory").if_table();
    if (!lv) return u;
    const Value idx = lv->get("level_idx");
    const double mode = lv->get("level_mode").number_or(GAME_MODE_CAMPAIGN);
    const double difficulty = lv->get("level_difficulty").number_or(DIFFICULTY_NORMAL);
    const double stars = std::clamp(lv->get("stars").number_or(0), 0.0, 3.0);
    // Everything needed was copied out above, because clearing the entry may free the table lv
    // points to. It is cleared before the checks, so a victory with a bad stage number is dropped
    // and not tried again on the next visit.
    slot.set("last_victory", Value());
    if (!idx.is_number()) return u;
    const int stage = static_cast<int>(idx.as_number());
    if (stage < 1 || stage > rules.last_level) return u;

    TablePtr levels = child_table(slot, Key("levels"));
    TablePtr record = child_table(*levels, Key(static_cast<double>(stage)));
    // Both states have to be taken before the record is written; afterwards the victory itself
    // would make the stage look won already.
    const bool was_complete = stage_complete(record.get(), stage, rules);
    const bool first_campaign_win = !has_mode(record.get(), GAME_MODE_CAMPAIGN);
    // A mode keeps the hardest difficulty it was won at.
    const double had = record->get(Key(mode)).number_or(0);
    record->set(Key(mode), std::max(had, difficulty));
    if (mode == GAME_MODE_CAMPAIGN) {
        const double before = record->get("stars").number_or(0);
        // Going from 2 stars to 3 shows the stars with 2 as the count before; winning again with 3
        // shows nothing. A first win is shown from 0 whatever its stars.
        if (stars > before || first_campaign_win) {
            u.show_stars_level = stage;
            u.star_count_before = first_campaign_win ? 0 : static_cast<int>(before);
        }
        record->set("stars", std::max(before, stars));
    }
    // A mode without an entry read as 0 above, so this holds for its first win and not for a later
    // one at a harder difficulty.
    if (mode == GAME_MODE_IRON && had == 0) u.iron_level = stage;
    if (mode == GAME_MODE_HEROIC && had == 0) u.heroic_level = stage;
    // Reported only by the victory that completes the stage, in whichever mode that was.
    if (!was_complete && stage_complete(record.get(), stage, rules)) u.mode_level = stage;

    if (mode == GAME_MODE_CAMPAIGN && first_campaign_win) {
        std::vector<int> opens;
        for (const auto& [first, last] : rules.ranges) {
            // The last stage of a range opens nothing here: in a range 1 to 16, stage 15 opens 16,
            // while 16 leaves the next range to the loop below.
            if (stage >= first && stage < last) opens.push_back(stage + 1);
        }
        // Entry i belongs to range i + 1, as the first range needs no opening. If entry 0 is 16
        // and the second range starts at 17, winning 16 opens 17. The second bound keeps ranges[i
        // + 1] valid.
        for (std::size_t i = 0; i < rules.range_opened_by.size() && i + 1 < rules.ranges.size(); ++i) {
            if (rules.range_opened_by[i] == stage) opens.push_back(rules.ranges[i + 1].first);
        }
        std::sort(opens.begin(), opens.end());
        for (int s : opens) {
            // Stages that already have a record keep it and are not announced. This also drops a
            // stage listed twice, since the first pass has given it a table.
            if (s > rules.last_level || levels->get(Key(static_cast<double>(s))).is_table()) continue;
            levels->set(Key(static_cast<double>(s)), Value(Table::make()));
            u.unlocked_levels.push_back(s);
            // Only the stage right after the won one is the new level; a range that starts
            // elsewhere appears in unlocked_levels alone.
            if (s == stage + 1) u.new_level = s;
        }
    }
    return u;
}

}  // namespace zq
