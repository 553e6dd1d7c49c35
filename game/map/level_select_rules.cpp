/*
 * Answers the level select's questions from a slot's tables: which modes are open, at what
 * difficulty, with which teams, and what a start carries. Apart from the fixed mode table the
 * functions keep no state; they read the Table, MapData or Storage handed in, and only
 * clamp_slot_difficulty and fill_mode_teams change a slot. mode_availability yields a key and
 * perhaps a number, which locked_text turns into words. A team has to be stored, as
 * fill_mode_teams does, before equip_refusal can accept a unit, because only positions the team
 * already fills count.
 */
#include "game/map/level_select_rules.hpp"

#include <algorithm>
#include <cstdio>

#include "framework/core/constants.hpp"
#include "framework/persist/storage.hpp"
#include "framework/world/level_entities.hpp"
#include "game/screens/map_data.hpp"

namespace zq {

namespace {

// Stage records are keyed by number, so the int becomes a double before the lookup. A missing
// slot, `levels` table or record all end in null, which callers read as "not won".
const Table* stage_record(const Table* slot, int stage) {
    const Table* levels = slot ? slot->get("levels").if_table() : nullptr;
    return levels ? levels->get(Key(static_cast<double>(stage))).if_table() : nullptr;
}

// Entries that are not strings are skipped, so later positions move up; a null table gives an
// empty list, which lets callers pass a failed lookup straight in.
std::vector<std::string> strings_in(const Table* t) {
    std::vector<std::string> out;
    if (!t) return out;
    for (const Value& v : t->array())
        if (const std::string* s = v.if_string()) out.push_back(*s);
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::find(list, name) != list.end();
}

const Table* teams_of(const Table* slot) { return slot ? slot->get("team_for_mode").if_table() : nullptr; }

}  // namespace

const std::vector<LevelSelectMode>& level_select_modes() {
    // Built once, on the first call, and never changed after, so the pointers the two lookups
    // below hand out stay valid. Toggle and tag are separate names: the toggle "blitz" has the tag
    // "bltz".
    static const std::vector<LevelSelectMode> modes{
        {GAME_MODE_CAMPAIGN, "campaign", "campaign", "CAMPAIGN", "", false, false},
        {GAME_MODE_IRON, "iron", "iron", "IRON", "image_badge_iron", false, true},
        {GAME_MODE_BLITZ, "blitz", "bltz", "BLITZ", "image_badge_blitz", true, true},
        {GAME_MODE_NO_HEROES, "towers_only", "tower_rush", "TOWER_RUSH", "image_badge_spell", true, true},
        {GAME_MODE_EXTRA_HEROES, "extra_heroes", "hero_party", "EXTRA_HEROES", "image_badge_hero", true, true},
        {GAME_MODE_ZQ1, "zq1", "zq1", "ZQ1", "image_badge_zq", true, true},
    };
    return modes;
}

const LevelSelectMode* level_select_mode(double mode) {
    for (const LevelSelectMode& m : level_select_modes())
        if (m.mode == mode) return &m;
    return nullptr;
}

const LevelSelectMode* level_select_mode_of_toggle(std::string_view toggle_id) {
    constexpr std::string_view prefix = "toggle_level_select_";
    if (!toggle_id.starts_with(prefix)) return nullptr;
    // A copy, because the suffix is cut out of it while the id itself is only a view.
    // "toggle_level_select_towers_only_disabled" becomes "towers_only", which is then matched
    // against the toggle, not the tag.
    std::string name(toggle_id.substr(prefix.size()));
    // A twin stands for its toggle's mode: every "_disabled" goes.
    for (std::size_t at = name.find("_disabled"); at != std::string::npos; at = name.find("_disabled"))
        name.erase(at, std::string_view("_disabled").size());
    for (const LevelSelectMode& m : level_select_modes())
        if (m.toggle == name) return &m;
    return nullptr;
}

ModeAvailability mode_availability(const MapData& map, int stage, double mode, const ModeProgress& progress) {
    const LevelSelectMode* m = level_select_mode(mode);
    // An unknown or blocked mode closes without a key, so locked_text falls back to its general
    // text.
    if (!m || map.is_mode_blocked(stage, mode)) return {false, "", std::nullopt};
    if (m->progression) {
        const Table* reward = nullptr;
        if (progress.progression_rewards) {
            for (const Value& r : progress.progression_rewards->array()) {
                const Table* t = r.if_table();
                // Matches a part of the name, so "reward_modes_unlock" counts. The search stops at
                // the first hit, and later rewards with such a name have no effect.
                if (t && t->get("name").string_or("").find("modes_unlock") != std::string_view::npos) {
                    reward = t;
                    break;
                }
            }
        }
        constexpr const char* key = "PLAYER_PROGRESSION_UNLOCK_STAR_NUMBER";
        // Without a reward there is no number to show, so the value stays empty and the mode is
        // closed whatever the star total.
        if (!reward) return {false, key, std::nullopt};
        const double stars = reward->get("stars").number_or(0);
        // Reaching the number is enough: with a reward at 10 stars, a total of 3 closes the mode
        // with the value 10, while a total of 10 passes on to the campaign check.
        if (progress.total_stars < stars) return {false, key, stars};
    }
    if (m->campaign_won) {
        const Table* record = stage_record(progress.slot, stage);
        // The presence of the campaign key counts, whatever value is stored under it.
        if (!record || !record->has(Key(GAME_MODE_CAMPAIGN)))
            return {false, "MODE_SELECTION_LOCKED_CAMPAIGN_VICTORY", std::nullopt};
    }
    return {};
}

std::string locked_text(const ModeAvailability& a, const std::function<std::string(std::string_view)>& text) {
    constexpr std::string_view general = "MAP_TOWER_ROOM_LOCKED";
    if (a.key.empty()) return text(general);
    const std::string t = text(a.key);
    if (t.find('%') == std::string::npos) return t;
    // The text wants a number that nobody supplied; the general text keeps a raw "%d" off the
    // screen.
    if (!a.value) return text(general);
    // The texts put the number with %d or %s; both take the whole number.
    std::string out;
    // Goes through a whole number type, since std::to_string on the double 10 would give
    // "10.000000".
    const std::string number = std::to_string(static_cast<long long>(*a.value));
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && (t[i + 1] == 'd' || t[i + 1] == 's' || t[i + 1] == 'i')) {
            out += number;
            // Steps over the letter after the percent sign. Without this, "GET %d STARS" would
            // come out as "GET 10d STARS".
            ++i;
        } else if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') {
            // A doubled percent sign is consumed as a pair, so "%%d" gives "%d" and takes no
            // number. Other percent signs are copied as they stand.
            out += '%';
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

int won_difficulty(const Table* slot, int stage, double mode) {
    const Table* record = stage_record(slot, stage);
    return record ? static_cast<int>(record->get(Key(mode)).number_or(0)) : 0;
}

std::optional<int> shown_difficulty(const Table* slot, int max_difficulty) {
    const Value& d = slot ? slot->get("difficulty") : Value();
    if (!d.is_number()) return std::nullopt;
    // The cap only lowers: a stored 4 with a cap of 3 gives 3, a stored 1 with a cap of 4 stays 1.
    // The slot is not touched.
    return std::min(static_cast<int>(d.as_number()), max_difficulty);
}

bool clamp_slot_difficulty(Storage& storage, int max_difficulty) {
    TablePtr slot = storage.load_slot();
    if (!slot) return false;
    const Value& d = slot->get("difficulty");
    // A slot without a stored number is left alone, so no difficulty is invented for it.
    if (!d.is_number() || d.as_number() <= max_difficulty) return false;
    slot->set("difficulty", static_cast<double>(max_difficulty));
    // The result is the save's own, so a change that could not be saved is not reported as made.
    return storage.save_slot(slot);
}

bool impossible_unlocked(Storage& storage, int last_stage) {
    if (TablePtr active = storage.load_slot(); active && active->get("difficulty").number_or(0) == DIFFICULTY_IMPOSSIBLE)
        return true;
    for (int i = 1; i <= 3; ++i) {
        const TablePtr slot = storage.load_slot(i);
        // A slot that does not load passes null here and counts as not won.
        if (won_difficulty(slot.get(), last_stage, GAME_MODE_CAMPAIGN) != 0) return true;
    }
    return false;
}

// Derived from team_size, so a new team mode needs its size there to be recognised here.
bool is_team_mode(double mode) { return team_size(mode) != 0; }

std::size_t team_size(double mode) {
    if (mode == GAME_MODE_NO_HEROES) return 3;
    if (mode == GAME_MODE_EXTRA_HEROES) return 4;
    if (mode == GAME_MODE_ZQ1) return 1;
    return 0;
}

// Answers "heroes" for modes without a team too, so check is_team_mode first, as equip_refusal
// does.
std::string_view team_group(double mode) { return mode == GAME_MODE_NO_HEROES ? "powers" : "heroes"; }

std::vector<std::string> mode_team(const Table* slot, double mode) {
    const Table* teams = teams_of(slot);
    return strings_in(teams ? teams->get(Key(mode)).if_table() : nullptr);
}

std::vector<std::string> power_order(const Table* slot) {
    const Table* powers = slot ? slot->get("powers").if_table() : nullptr;
    std::vector<std::string> out = strings_in(powers ? powers->get("selected").if_table() : nullptr);
    std::vector<std::string> rest;
    if (const Table* status = powers ? powers->get("status").if_table() : nullptr)
        status->for_each([&](const Key& k, const Value&) {
            if (k.is_string() && !contains(out, k.string())) rest.push_back(k.string());
        });
    // Sorting makes the result independent of the order in which the table hands out its keys. The
    // selected powers stay ahead, in their own order.
    std::ranges::sort(rest);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

bool fill_mode_teams(Table& slot, const std::vector<std::string>& hero_order) {
    // Has to come before the reference below is taken, since it replaces whatever was stored
    // there. A new table lacks all three teams, so the loop then fills them and reports a change.
    if (!slot.get("team_for_mode").is_table()) slot.set("team_for_mode", Table::make());
    Table& teams = *slot.get("team_for_mode").as_table();
    const Table* heroes = slot.get("heroes").if_table();
    // The selected hero first, then the rest of the campaign's team.
    std::vector<std::string> campaign_heroes;
    const Value& selected = heroes ? heroes->get("selected") : Value();
    if (selected.is_string()) campaign_heroes.emplace_back(selected.as_string());
    for (std::string& h : strings_in(heroes ? heroes->get("team").if_table() : nullptr))
        if (!contains(campaign_heroes, h)) campaign_heroes.push_back(std::move(h));
    bool changed = false;
    for (double mode : {GAME_MODE_NO_HEROES, GAME_MODE_EXTRA_HEROES, GAME_MODE_ZQ1}) {
        // A stored team is kept as it is, even when it holds fewer units than the mode allows.
        if (teams.get(Key(mode)).is_table()) continue;
        std::vector<std::string> pool = mode == GAME_MODE_NO_HEROES ? power_order(&slot) : campaign_heroes;
        if (mode != GAME_MODE_NO_HEROES)
            for (const std::string& h : hero_order)
                if (!contains(pool, h)) pool.push_back(h);
        TablePtr team = Table::make();
        // Stops at whichever ends first, the pool or the team size, so a short pool gives a short
        // team rather than blank entries.
        for (std::size_t i = 0; i < pool.size() && i < team_size(mode); ++i) team->push(Value(pool[i]));
        teams.set(Key(mode), Value(team));
        changed = true;
    }
    return changed;
}

std::vector<std::string> roster_units(const std::vector<std::string>& order, const std::vector<std::string>& team,
                                      const std::function<bool(const std::string&)>& unlocked) {
    // Two lists filled in one pass keep the given order within each group. For a to f with c and f
    // in the team and b and d locked, the result is a, e, b, d.
    std::vector<std::string> open, closed;
    for (const std::string& u : order) {
        if (contains(team, u)) continue;
        (unlocked(u) ? open : closed).push_back(u);
    }
    open.insert(open.end(), closed.begin(), closed.end());
    return open;
}

std::string unit_full_name(std::string_view group, std::string_view unit) {
    return group == "powers" ? "power_" + std::string(unit) : std::string(unit);
}

// The first failing check decides the answer, so the order matters: a unit of the wrong kind is
// reported as unknown even when it is locked too. Nothing is written; storing the unit is left to
// the caller.
EquipRefusal equip_refusal(const Table* slot, double mode, bool mode_open, int index, std::string_view unit,
                           bool unlocked) {
    if (!is_team_mode(mode)) return EquipRefusal::not_team_mode;
    if (!mode_open) return EquipRefusal::mode_closed;
    const std::vector<std::string> team = mode_team(slot, mode);
    // The lower bound is tested on the signed value first: index 0 would pass the comparison with
    // the team size.
    if (index < 1 || static_cast<std::size_t>(index) > team.size()) return EquipRefusal::no_such_slot;
    const std::string_view group = team_group(mode);
    const Table* g = slot ? slot->get(group).if_table() : nullptr;
    const Table* status = g ? g->get("status").if_table() : nullptr;
    const bool hero = unit.starts_with("hero_");
    // Being listed in `status` is not enough: the "hero_" prefix must also agree with the mode's
    // group.
    if (!status || !status->has(unit) || hero != (group == "heroes")) return EquipRefusal::unknown_unit;
    if (contains(team, unit)) return EquipRefusal::not_in_roster;
    if (!unlocked) return EquipRefusal::locked;
    return EquipRefusal::none;
}

LevelStart level_start_of(const TablePtr& slot, int level, double mode, const TablePtr& settings) {
    LevelStart s;
    s.level = level;
    s.mode = mode;
    // A slot without a stored difficulty starts at normal, while no slot at all gives 0. No stage
    // cap is applied here, so clamp_slot_difficulty has to run before the slot is read.
    s.difficulty = slot ? static_cast<int>(slot->get("difficulty").number_or(DIFFICULTY_NORMAL)) : 0;
    Deck deck = deck_for_mode(slot, mode, std::nullopt, settings);
    s.heroes = std::move(deck.heroes);
    const Table* towers = slot ? slot->get("towers").if_table() : nullptr;
    // The mode's deck goes first, and a list it provides is used even if empty. The slot's
    // selected towers serve only when the deck names none; powers follow the same rule.
    s.towers = deck.towers ? *deck.towers : strings_in(towers ? towers->get("selected").if_table() : nullptr);
    const Table* powers = slot ? slot->get("powers").if_table() : nullptr;
    s.powers = deck.powers ? *deck.powers : strings_in(powers ? powers->get("selected").if_table() : nullptr);
    return s;
}

}  // namespace zq
