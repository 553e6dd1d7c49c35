/*
 * Reduces a slot table to comparable numbers without changing it. get_slot_progress does the main
 * work: it walks the stages up to the last level, adds a victory not yet recorded in them, and
 * clamps the sums to what the settings allow. The stats, the choice between two copies and the
 * star total shown to the player are built on its result, so a change to its counting reaches them
 * too.
 */
#include "framework/persist/slot_progress.hpp"
#include "framework/persist/slot_stars.hpp"

#include <algorithm>
#include <vector>

#include "framework/core/constants.hpp"

namespace zq {

namespace {

// Non-numbers in the list are skipped. A list that is present but empty means no counting modes;
// the heroic and iron pair stands in only when the setting is no table.
std::vector<double> star_counting_modes(const Table& gs) {
    std::vector<double> modes;
    if (const Table* list = gs.get("star_counting_modes").if_table()) {
        for (const Value& m : list->array()) {
            if (m.is_number()) modes.push_back(m.as_number());
        }
        return modes;
    }
    return {GAME_MODE_HEROIC, GAME_MODE_IRON};
}

double number_at(const Table* t, std::string_view key) {
    return t ? t->get(key).number_or(0) : 0;
}

}  // namespace

SlotProgress get_slot_progress(const Table* slot, const Table& gs, const Logger* log) {
    SlotProgress p;
    if (!slot) {
        if (log) log->paranoid("slot is nil");
        return p;
    }
    const std::vector<double> modes = star_counting_modes(gs);
    const double last_level = gs.get("last_level").number_or(24);
    double total = 0;
    double campaign = 0;
    std::map<double, double> counts;
    const Table* levels = slot->get("levels").if_table();
    if (levels) {
        // Stages are looked up by number, not walked, so entries above last_level, such as stage
        // 81 with a last level of 24, add nothing.
        for (double i = 1; i <= last_level; ++i) {
            const Table* e = levels->get(Key(i)).if_table();
            if (!e) continue;
            const double stars = e->get("stars").number_or(0);
            total += stars;
            campaign += stars;
            for (double m : modes) {
                // The presence of the mode's key marks the win; its value is not read. A stage
                // with 3 stars and one counting mode won gives 4.
                if (e->has(Key(m))) {
                    counts[m] += 1;
                    total += 1;
                }
            }
        }
    }
    if (const Table* lv = slot->get("last_victory").if_table()) {
        const Value& vi = lv->get("level_idx");
        const double vm = lv->get("level_mode").number_or(0);
        const double vs = lv->get("stars").number_or(0);
        const Table* e = (levels && vi.is_number()) ? levels->get(Key(vi.as_number())).if_table() : nullptr;
        // The stage already records this mode, so only a better campaign result adds anything: 2
        // stars recorded and 3 pending add 1.
        if (e && e->has(Key(vm))) {
            const double have = e->get("stars").number_or(0);
            if (vm == GAME_MODE_CAMPAIGN && have < vs) {
                total += vs - have;
                campaign += vs - have;
            }
        } else {
            // An unrecorded win adds its stars to the total in whatever mode it was won, but to a
            // mode's own count only for campaign and counting modes.
            total += vs;
            if (vm == GAME_MODE_CAMPAIGN) {
                campaign += vs;
            } else if (std::find(modes.begin(), modes.end(), vm) != modes.end()) {
                counts[vm] += vs;
            }
        }
    }
    double extra = last_level;
    if (const Table* only = gs.get("campaign_only_levels").if_table()) extra -= static_cast<double>(only->length());
    // With 24 levels, five counting modes and no campaign-only levels this is 72 + 120 = 192.
    const double max_total = last_level * 3 + extra * static_cast<double>(modes.size());
    p.total = std::clamp(total, 0.0, max_total);
    p.per_mode[GAME_MODE_CAMPAIGN] = std::clamp(campaign, 0.0, last_level * 3);
    // Indexing counts creates a 0 for a mode without wins, so per_mode has an entry for each
    // counting mode.
    for (double m : modes) p.per_mode[m] = std::clamp(counts[m], 0.0, extra);
    if (log) log->paranoid("slot progress %s", p.total);
    return p;
}

SlotStats get_slot_stats(const Table* slot, const Table& gs) {
    SlotStats s;
    if (!slot) return s;
    SlotProgress p = get_slot_progress(slot, gs);
    s.total = p.total;
    // A mode the settings do not count has no entry, and its number stays 0.
    if (auto it = p.per_mode.find(GAME_MODE_HEROIC); it != p.per_mode.end()) s.heroic = it->second;
    if (auto it = p.per_mode.find(GAME_MODE_IRON); it != p.per_mode.end()) s.iron = it->second;
    s.per_mode = std::move(p.per_mode);
    return s;
}

double get_challenge_progress(const Table* slot) {
    const Table* done = slot ? slot->get("challenges_completed").if_table() : nullptr;
    if (!done) return 0;
    double sum = 0;
    // A completed challenge that is no table, or has no stars, adds 0.
    done->for_each([&](const Key&, const Value& c) { sum += number_at(c.if_table(), "stars"); });
    return sum;
}

TablePtr get_best_slot(const TablePtr& a, const TablePtr& b, const Table& gs) {
    if (!a) return b;
    if (!b) return a;
    const std::array<double, 4> ka{get_slot_progress(a.get(), gs).total, get_challenge_progress(a.get()),
                                   number_at(a.get(), "gems"), number_at(a.get(), "crowns")};
    const std::array<double, 4> kb{get_slot_progress(b.get(), gs).total, get_challenge_progress(b.get()),
                                   number_at(b.get(), "gems"), number_at(b.get(), "crowns")};
    // The first differing number decides and later ones are not looked at, so one more progress
    // star outweighs any number of gems.
    for (std::size_t i = 0; i < ka.size(); ++i) {
        if (ka[i] != kb[i]) return ka[i] > kb[i] ? a : b;
    }
    return a;
}

double slot_total_stars(const Table* slot, const Table& game_settings) {
    return slot ? std::max(0.0, get_slot_progress(slot, game_settings).total) : 0;
}

}  // namespace zq
