/*
 * Answers the map screen's questions from one loaded table. Lookups return pointers into that
 * table, null where a record is missing, and the list builders pass over entries they cannot use.
 * The accessors keep no state besides the table and change nothing in it, so they may be called in
 * any order. The branch swap is different: it takes an upgrade group as an argument and edits the
 * caller's bought list in place.
 */
#include "game/screens/map_data.hpp"

#include <algorithm>

#include "framework/core/constants.hpp"

namespace zq {

namespace {

constexpr int k_last_panel_slot = 5;

bool contains(const Table& list, std::string_view id) {
    return std::any_of(list.array().begin(), list.array().end(), [&](const Value& v) { return v.string_or("") == id; });
}

// Removes the first match only and returns at once, because the removal shifts the later entries
// and shortens the list being walked. Positions count from 1.
void remove_id(Table& list, std::string_view id) {
    for (std::size_t i = 1; i <= list.length(); ++i)
        if (list.at(i).string_or("") == id) {
            list.remove_at(i);
            return;
        }
}

// Accepts a null table, so callers can hand over a `sub` result unchecked.
const Table* stage_entry(const Table* t, int stage) { return t ? t->get(Key(stage)).if_table() : nullptr; }

}  // namespace

TooltipPlace tooltip_place(const Table& node) {
    TooltipPlace p;
    // The form is kept as read, even outside 1 to 5: index 7 gives form 7, yet it opens 90 units
    // above just as form 5 does.
    p.form = static_cast<int>(node.get("tooltip_index").number_or(5));
    if (p.form == 1 || p.form == 2) {
        p.dx = 100;
    } else if (p.form == 3 || p.form == 4) {
        p.dx = -100;
    } else {
        p.above = 90;
    }
    return p;
}

std::vector<HeroRosterRow> MapData::hero_roster() const {
    std::vector<HeroRosterRow> out;
    const Table* rows = sub("hero_data_free");
    const Table* order = sub("hero_order_free");
    if (!rows || !order) return out;
    for (const Value& name : order->array()) {
        // The order list decides who appears: a name without a row is skipped here, and a row the
        // list does not name is left out.
        const Table* r = name.is_string() ? rows->get(name.as_string()).if_table() : nullptr;
        if (!r) continue;
        HeroRosterRow row;
        row.hero = name.as_string();
        row.icon_idx = static_cast<int>(r->get("icon_idx").number_or(0));
        if (const double* s = r->get("available_at_stage").if_number()) row.available_at_stage = static_cast<int>(*s);
        row.coming_soon = r->get("coming_soon").truthy();
        out.push_back(row);
    }
    return out;
}

// The copy is deep so that changes inside a hero's row stay out of the shared table too. Without
// hero data the caller gets an empty table, not null.
TablePtr MapData::hero_data_copy() const {
    const Table* rows = sub("hero_data_free");
    return rows ? rows->deep_copy() : Table::make();
}

const Table* MapData::upgrade_group(std::string_view group) const {
    const Table* g = sub("data_upgrades");
    return g ? g->get(group).if_table() : nullptr;
}

const Table* MapData::upgrade_node(std::string_view group, std::string_view node) const {
    // An id starting with a question mark is a decision point and is refused before the group is
    // searched.
    if (node.starts_with("?")) return nullptr;
    const Table* g = upgrade_group(group);
    return g ? g->get(node).if_table() : nullptr;
}

double MapData::points_spent(std::string_view group, const Table& bought, bool hero_room, const Logger& log) const {
    double spent = 0;
    for (const Value& id : bought.array()) {
        const Table* n = id.is_string() ? upgrade_node(group, id.as_string()) : nullptr;
        // Entries that are not strings end up here as well. A node that has a record but no
        // numeric cost adds 0 and is not logged.
        if (!n) {
            log.error(hero_room ? "skill %s from slot missing in hero %s template."
                                : "skill %s from slot missing in tower %s template.",
                      id, group);
            continue;
        }
        spent += n->get("cost").number_or(0);
    }
    return spent;
}

std::vector<PanelEntry> MapData::info_panel(InfoPanel panel, const Table& bought) const {
    const Table* show = sub(panel == InfoPanel::hero ? "hero_info_panel_upgrade_show" : "power_info_panel_upgrade_show");
    const Table* tiers = panel == InfoPanel::hero ? sub("hero_info_panel_upgrade_tiers") : nullptr;
    std::map<int, PanelEntry> slots;
    if (!show) return {};
    for (const Value& id : bought.array()) {
        const std::string* node = id.if_string();
        const double* listed = node ? show->get(*node).if_number() : nullptr;
        if (!listed) continue;
        int slot = static_cast<int>(*listed);
        // With a, b and c all listed for slot 2 and bought in that order, a takes 2, b moves to 3,
        // and c finds both taken and is dropped. A node listed for slot 5 has nowhere to move.
        if (slots.contains(slot)) {
            if (slot >= k_last_panel_slot || slots.contains(slot + 1)) continue;
            ++slot;
        }
        PanelEntry e{slot, *node, *node};
        // The tier list runs from low to high and the last bought entry wins, so with tiers t2 and
        // t3 a player holding t and t3 sees t3. The power panel has no tiers and shows the node
        // itself.
        if (const Table* higher = tiers ? tiers->get(*node).if_table() : nullptr)
            for (const Value& t : higher->array())
                if (t.is_string() && contains(bought, t.as_string())) e.shown = t.as_string();
        slots[slot] = e;
    }
    std::vector<PanelEntry> out;
    for (auto& [_, e] : slots) out.push_back(e);
    return out;
}

std::map<int, std::string> MapData::tower_info_panel(std::string_view group) const {
    std::map<int, std::string> out;
    const Table* show = sub("tower_info_panel_upgrade_show");
    const Table* g = upgrade_group(group);
    if (!show || !g) return out;
    show->for_each([&](const Key& k, const Value& v) {
        // The slot list covers all towers, so the group's own keys pick out the skills that belong
        // to this one.
        if (k.is_string() && g->has(k.string()) && v.is_number()) out[static_cast<int>(v.as_number())] = k.string();
    });
    return out;
}

bool MapData::is_mode_blocked(int stage, double mode) const {
    const Table* modes = stage_entry(sub("blocked_level_modes"), stage);
    if (!modes) return false;
    return std::any_of(modes->array().begin(), modes->array().end(),
                       [&](const Value& v) { return v.number_or(-1) == mode; });
}

int MapData::difficulty_rating(int stage, double mode) const {
    const Table* modes = stage_entry(sub("level_select_difficulties"), stage);
    const double r = modes ? modes->get(Key(mode)).number_or(2) : 2;
    // The range is tested before the cast: 0.5 falls back to 2, while 2.7 is cut to 2.
    return (r >= 1 && r <= 3) ? static_cast<int>(r) : 2;
}

bool MapData::stage_complete(int stage, const std::function<std::optional<int>(double mode)>& stars) const {
    for (double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_IRON, GAME_MODE_NO_HEROES, GAME_MODE_EXTRA_HEROES,
                        GAME_MODE_BLITZ, GAME_MODE_ZQ1}) {
        if (is_mode_blocked(stage, mode)) continue;
        // Asked for offered modes only, and not after the first failure. Outside the campaign any
        // result counts as won, whatever its stars.
        const auto won = stars(mode);
        if (!won) return false;
        if (mode == GAME_MODE_CAMPAIGN && *won < 3) return false;
    }
    return true;
}

const Table* MapData::tutorial(std::string_view id) const {
    const Table* t = sub("data_tutorials");
    return t ? t->get(id).if_table() : nullptr;
}

void swap_branch(Table& bought, const Table& group, std::string_view old_node, std::string_view new_node,
                 const Logger& log) {
    // The new node goes to the end of the list unless it is already there, so a repeated swap adds
    // no duplicate.
    if (!contains(bought, new_node)) bought.push(std::string(new_node));
    remove_id(bought, old_node);
    const Table* old_rec = group.get(old_node).if_table();
    const Table* new_rec = group.get(new_node).if_table();
    const Table* old_subs = old_rec ? old_rec->get("sub_decisions").if_table() : nullptr;
    const Table* new_subs = new_rec ? new_rec->get("sub_decisions").if_table() : nullptr;
    if (!old_subs) return;
    std::size_t removed = 0;
    for (const Value& s : old_subs->array())
        if (s.is_string() && contains(bought, s.as_string())) {
            remove_id(bought, s.as_string());
            ++removed;
        }
    if (!new_subs) {
        log.error("In swappable branches, both need sub-decision specifications");
        return;
    }
    for (const Value& s : new_subs->array()) {
        // A new sub-decision that is already bought is skipped without using up the count. If the
        // new list runs out first, the rest of the count lapses.
        if (removed == 0) break;
        if (!s.is_string() || contains(bought, s.as_string())) continue;
        bought.push(s);
        --removed;
    }
}

}  // namespace zq
