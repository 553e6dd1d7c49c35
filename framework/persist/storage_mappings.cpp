/*
 * Converts a legacy save table into the layout of the current slot and global tables, driven by
 * rows that name a source path, a destination path, an optional transform and its argument. The
 * constructor builds the row lists once from the game and platform. append_slot and
 * append_pp_token hand the rows to do_row, which reads the source value, creates missing tables on
 * the way to the destination and stores the value or what transform makes of it. Rows run in list
 * order and some share a destination, so later ones see what earlier ones stored. A row that fails
 * is logged and the others still run.
 */
#include "framework/persist/storage_mappings.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "framework/core/constants.hpp"

namespace zq {

namespace {

struct HeroCode {
    int code;
    std::string_view name;
};

// Codes have gaps (12 is followed by 20, 35 by 60), so a code is searched for and never used as an
// index. The array size must match the number of rows: a larger size would add entries with code 0
// and an empty name.
constexpr std::array<HeroCode, 44> k_hero_codes = {{
    {1, "hero_zudova"},        {2, "hero_veduzez"},       {3, "hero_vizoz"},     {4, "hero_ravere"},
    {5, "hero_roziz"},         {6, "hero_ignus"},         {7, "hero_dazir"},     {8, "hero_vozez"},
    {9, "hero_ingvar"},        {10, "hero_oni"},          {11, "hero_hacksaw"},  {12, "hero_thor"},
    {20, "hero_alric"},        {21, "hero_mirage"},       {22, "hero_pirate"},   {23, "hero_priest"},
    {24, "hero_beastmaster"},  {25, "hero_giant"},        {26, "hero_wizard"},   {27, "hero_alien"},
    {28, "hero_dragon"},       {29, "hero_crab"},         {30, "hero_monk"},     {31, "hero_van_helsing"},
    {32, "hero_dracolich"},    {33, "hero_voodoo_witch"}, {34, "hero_minotaur"}, {35, "hero_monkey_god"},
    {60, "hero_elves_archer"}, {61, "hero_arivan"},       {62, "hero_catha"},    {63, "hero_roravi"},
    {64, "hero_elves_dazir"},  {65, "hero_bravebark"},    {66, "hero_dazazad"},  {67, "hero_vuduva"},
    {71, "hero_xin"},          {72, "hero_rag"},          {73, "hero_phoenix"},  {75, "hero_durax"},
    {76, "hero_lynn"},         {77, "hero_bruce"},        {78, "hero_lilith"},   {79, "hero_wilbur"},
}};

// Builds plain copy rows without a transform. The pair sporeCount and SPORE becomes a row from
// achievements.sporeCount to achievement_counters.SPORE.
std::vector<MappingRow> achievement_rows(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    std::vector<MappingRow> out;
    for (const auto& [counter, id] : rows) {
        out.push_back({"achievements." + std::string(counter), "achievement_counters." + std::string(id), "", {}});
    }
    return out;
}

// Counter names differ per game, so each game has its own list. A game without one, such as zq5,
// gets no rows here and relies on the common rows.
std::vector<MappingRow> edition_rows(std::string_view game) {
    if (game == "zq1") {
        return achievement_rows({{"armyOfOneCounter", "ARMY_OF_ONE"},
                                 {"dineInHellCounter", "WE_DINE_IN_HELL"},
                                 {"holyChorusCount", "HOLY_CHORUS"},
                                 {"sporeCount", "SPORE"},
                                 {"stillCountsAsOneCount", "STILL_COUNTS_AS_ONE"},
                                 {"wereratKillCount", "RATATOUILLE"},
                                 {"acdcKills", "ACDC"},
                                 {"mageBeamMeUpEnemies", "BEAM_ME_UP"},
                                 {"clustersFire", "CLUSTERED"},
                                 {"coolRunningKilledTrolls", "DEFEAT_COOL_RUNNING"},
                                 {"desintegrateKills", "DUST_TO_DUST"},
                                 {"earlyWavesCalled", "DARING"},
                                 {"fireballKills", "DEATH_FROM_ABOVE"},
                                 {"missilesFire", "ROCKETEER"},
                                 {"paladinHeals", "MEDIC"},
                                 {"poisonKills", "TOXICITY"},
                                 {"polymorphKills", "SHEPARD"},
                                 {"rallyChanges", "TACTICIAN"},
                                 {"sellTowers", "REAL_STATE"},
                                 {"sheepsKilled", "SHEEP_KILLER"},
                                 {"sniperKills", "SNIPER"},
                                 {"soldiersKilled", "CANNON_FODDER"},
                                 {"soldiersRegeneration", "DIE_HARD"}});
    }
    if (game == "zq2") {
        auto rows = achievement_rows({{"svAlienKilledCount", "COLONIALMARINE"},
                                      {"svAssassinDodgeCount", "DODGETHIS"},
                                      {"svCleanedHoldersCount", "LANDMANAGER"},
                                      {"svDeviltideSharksKilledCounter", "JAWS"},
                                      {"svEnemiesFallenCount", "ISTHATWILHELM"},
                                      {"svEnemiesSilencedCount", "SILENCEPLEASE"},
                                      {"svEnemyGunboatsKilledCounter", "INTHENAVY"},
                                      {"svEnemyKilledBySnapvineCount", "FEEDMESEYMOUR"},
                                      {"svEnemyKilledWithPirateCannonCount", "THEBLACKPEARL"},
                                      {"svHiredMercenariesCount", "MONEYTALKS"},
                                      {"svPerfectStormBluegaleKilledCounter", "PERFECTSTORM"},
                                      {"svTribalZombiesKilledCount", "THEWALKINGDEAD"},
                                      {"svWantPieceOfMeCount", "WANT_PIECE_OF_ME"},
                                      {"svWaterworldEnemiesKilledCount", "WATERWORLD"},
                                      {"svWeakenedEnemiesCount", "NOCOUNTRYFORWEAKMAN"},
                                      {"svWhirlwindsPerformedCount", "TWISTANDSHOUT"}});
        // Two legacy flags share one counter, each with its own bit. With both found, the first
        // row stores 0 | 1 = 1 and the second 1 | 2 = 3; a plain copy would let the second row
        // overwrite the first.
        rows.push_back(
            {"achievements.svPredator1Found", "achievement_counters.YOUAREONEUGLYMOTHERFUCKER", "set_flag", 1});
        rows.push_back(
            {"achievements.svPredator2Found", "achievement_counters.YOUAREONEUGLYMOTHERFUCKER", "set_flag", 2});
        return rows;
    }
    if (game == "zq3") {
        return achievement_rows({{"elvesBoljarkCounter", "BOLJARK"},
                                 {"elvesCollateralDamageCount", "COLLATERAL_DAMAGE"},
                                 {"elvesComeAndGetThemCount", "COME_AND_GET_THEM"},
                                 {"elvesCounterMasterCount", "COUNTER_MASTER"},
                                 {"elvesDandDCount", "DND"},
                                 {"elvesDoesntCountCounter", "DOESNT_COUNT"},
                                 {"elvesDogFightCount", "DOGFIGHT_ACE"},
                                 {"elvesEldritchDoomCount", "ELDRITCH_DOOM"},
                                 {"elvesFrozenCount", "FROZEN"},
                                 {"elvesGloomicideCount", "GLOOMICIDE"}});
    }
    return {};
}

// Two rows per stage and difficulty: the best wave and the best score of
// the leaderboard `ids[d - 1]` of endless stage `stage`.
void add_endless(std::vector<MappingRow>& rows, int stage, const std::array<std::string, 3>& ids) {
    for (int d = 1; d <= 3; ++d) {
        const std::string& id = ids[static_cast<std::size_t>(d - 1)];
        // An id with a dot must be written as a quoted bracket step, because parse_source_path
        // would otherwise split it into two keys. The id grp.endless_desert_casual gives
        // leaderboards.savedScores["grp.endless_desert_casual"].maxWave.
        const std::string step = id.find('.') != std::string::npos ? "[\"" + id + "\"]" : "." + id;
        // For stage 81 and the first id this gives levels[81][1]. as the prefix, which do_row
        // later splits into the keys levels, 81 and 1.
        const std::string dst = "levels[" + std::to_string(stage) + "][" + std::to_string(d) + "].";
        rows.push_back({"leaderboards.savedScores" + step + ".maxWave", dst + "waves_survived", "", {}});
        rows.push_back({"leaderboards.savedScores" + step + ".score", dst + "high_score", "", {}});
    }
}

// The order of the names fixes the difficulty index in add_endless: casual becomes 1, normal 2 and
// veteran 3. The prefix endless_orcs_ with the suffix _iphone starts with
// endless_orcs_casual_iphone.
std::array<std::string, 3> ids_of(std::string_view prefix, std::string_view suffix) {
    std::array<std::string, 3> out;
    const std::array<std::string_view, 3> diffs = {"casual", "normal", "veteran"};
    for (std::size_t i = 0; i < 3; ++i) out[i] = std::string(prefix) + std::string(diffs[i]) + std::string(suffix);
    return out;
}

// The leaderboard ids of the Android editions are not known here, so those
// platforms import no endless scores.
std::vector<MappingRow> endless_rows(std::string_view game, LegacyPlatform platform) {
    std::vector<MappingRow> rows;
    const bool phone = platform == LegacyPlatform::ios_phone;
    if (platform != LegacyPlatform::ios_phone && platform != LegacyPlatform::ios_tablet) return rows;
    // Phone and tablet scores are kept under different ids in zq1 and zq3; the zq2 ids are the
    // same on both and ignore this suffix.
    const std::string_view suffix = phone ? "_iphone" : "";
    if (game == "zq1") {
        add_endless(rows, 81, ids_of("endless_orcs_", suffix));
    } else if (game == "zq2") {
        add_endless(rows, 81, ids_of("grp.endless_desert_", ""));
        add_endless(rows, 82, ids_of("grp.endless_jungle_", ""));
    } else if (game == "zq3") {
        add_endless(rows, 81, ids_of("endless_gnolls_", suffix));
        add_endless(rows, 82, ids_of("endless_twilight_", suffix));
    }
    return rows;
}

std::vector<MappingRow> common_rows(std::string_view game) {
    // These two games store the engineers and rain upgrade levels under the names rocks and
    // thunder; the source keys stay the same.
    const bool third_or_fifth = game == "zq3" || game == "zq5";
    // The first two rows both write to levels. That works because their transforms extend the
    // table already there instead of replacing it, one using keys from 1 up and the other keys
    // from 81 up.
    return {
        {"campaign_levels", "levels", "parse_levels", {}},
        {"endless_levels", "levels", "parse_endless_levels", {}},
        {"heroes_selected", "heroes.selected", "hero_code_to_name", {}},
        {"selectedDifficulty", "difficulty", "map_difficulty", {}},
        {"backPack.currentGems", "gems", "", {}},
        {"backPack.currentAtomicBombs", "bag.atomic_bomb", "", {}},
        {"backPack.currentAtomicFreeze", "bag.atomic_freeze", "", {}},
        {"backPack.currentDynamites", "bag.dynamite", "", {}},
        {"backPack.currentExtraGold", "bag.coins", "", {}},
        {"backPack.currentFreeze", "bag.freeze", "", {}},
        {"backPack.currentHearts", "bag.hearts", "", {}},
        {"backPack.currentWrathOfElynia", "bag.wrath_of_elynia", "", {}},
        {"backPack.currentTeleportScrolls", "bag.teleport_scroll", "", {}},
        {"backPack.currentHornsHeroism", "bag.horn_heroism", "", {}},
        {"backPack.currentTimewarp", "bag.gem_timewarp", "", {}},
        {"backPack.currentRodDragonFire", "bag.rod_dragon_fire", "", {}},
        {"backPack.currentHandOfMidas", "bag.hand_midas", "", {}},
        {"upgrades.archersUpLevel", "upgrades.archers", "", {}},
        {"upgrades.barracksUpLevel", "upgrades.barracks", "", {}},
        {"upgrades.engineersUpLevel", third_or_fifth ? "upgrades.rocks" : "upgrades.engineers", "", {}},
        {"upgrades.magesUpLevel", "upgrades.mages", "", {}},
        {"upgrades.rainUpLevel", third_or_fifth ? "upgrades.thunder" : "upgrades.rain", "", {}},
        {"upgrades.reinforcementLevel", "upgrades.reinforcements", "", {}},
        {"inAppHelpShow", "seen.shop_help", "", {}},
        {"heroRoomFirstTimeSelect", "seen.hero_room_sel_help", "", {}},
        {"heroRoomHelpShown", "seen.hero_room_help", "", {}},
        {"alreadyShowedHeroLevelUpBalloon", "seen.map_balloon_level_up_view", "", {}},
        {"endlessStageUnlockedShown", "seen.map_balloon_endless_view", "", {}},
        {"challengeTipShowedNew", "seen.TIP_UPGRADES", "", {}},
        {"endlessHelpShowed", "seen.TIP_SURVIVAL", "", {}},
    };
}

// Splits a source path into its steps; none, with the reason, when a
// bracketed step is not a closed quoted string.
std::optional<std::vector<std::string>> parse_source_path(std::string_view path, std::string& why) {
    std::vector<std::string> steps;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '[') {
            if (i + 1 >= path.size() || path[i + 1] != '"') {
                why = "expected a quoted key after [";
                return std::nullopt;
            }
            // Everything up to the closing quote and bracket belongs to the key, dots included.
            // The search starts after the opening quote so that quote cannot be taken for the
            // closing one.
            const std::size_t close = path.find("\"]", i + 2);
            if (close == std::string_view::npos) {
                why = "unclosed bracket";
                return std::nullopt;
            }
            steps.emplace_back(path.substr(i + 2, close - i - 2));
            i = close + 2;
            // The dot after a bracket is a separator; left in place, it would make the next round
            // find an empty step.
            if (i < path.size() && path[i] == '.') ++i;
            continue;
        }
        std::size_t end = path.find_first_of(".[", i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(i, end - i);
        // Reached by a leading dot or by two dots in a row. A single dot at the very end is
        // accepted, as it is skipped after the last name.
        if (name.empty()) {
            why = "empty step";
            return std::nullopt;
        }
        for (char c : name) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (!ok) {
                why = "unexpected character in a name";
                return std::nullopt;
            }
        }
        steps.emplace_back(name);
        i = end;
        if (i < path.size() && path[i] == '.') ++i;
    }
    if (steps.empty()) {
        why = "empty path";
        return std::nullopt;
    }
    return steps;
}

// Accepts a number or a text that is a number from start to end: "81" gives 81, while "81a" and
// other value types give nothing. do_row uses it to tell index keys from names.
std::optional<double> read_number(const Value& v) {
    if (const double* d = v.if_number()) return *d;
    if (const std::string* s = v.if_string()) {
        // Without this check an empty text would pass as 0, since strtod stops at its start, which
        // is also its end.
        if (s->empty()) return std::nullopt;
        char* end = nullptr;
        const double d = std::strtod(s->c_str(), &end);
        // strtod also understands words such as "inf" and "nan"; the finite check keeps them from
        // becoming numbers.
        if (end == s->c_str() + s->size() && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

bool present(const Value& v) {
    return v.truthy();
}

}  // namespace

// Scans the list for an exact match, so a fraction such as 1.5 or a code in a gap such as 13 gives
// an empty name, which callers treat as unknown.
std::string_view hero_name_of_code(double code) {
    for (const HeroCode& h : k_hero_codes) {
        if (static_cast<double>(h.code) == code) return h.name;
    }
    return {};
}

// Without settings an empty table stands in, so transform can look up its limits without a null
// check and falls back to 24 campaign levels and no endless ones.
StorageMappings::StorageMappings(LogHub& hub, TablePtr game_settings, std::string game, LegacyPlatform platform)
    : m_log(hub, "storage_mappings"), m_settings(game_settings ? std::move(game_settings) : Table::make()) {
    for (const char* k : {"deviceId", "bundleId", "age", "birthdate", "dateOfConsent"}) {
        m_pp_token.push_back({k, std::string("privacy_policy_token.") + k, "", {}});
    }
    m_common = common_rows(game);
    m_edition = edition_rows(game);
    m_endless = endless_rows(game, platform);
}

// Gives the value to store for one row. `current` is what the destination holds now. The
// transforms that build on a table change it in place and return the same table, so the
// destination can already be altered before do_row stores the result.
Value StorageMappings::transform(std::string_view name, const Value& src, const Value& current,
                                 const Value& arg) const {
    if (name == "map_difficulty") {
        const double* d = src.if_number();
        if (!d) return {};
        // The legacy codes do not run from easy to hard: 0 is normal and 1 is easy. Other codes
        // and values that are not numbers give nil.
        if (*d == 0) return DIFFICULTY_NORMAL;
        if (*d == 1) return DIFFICULTY_EASY;
        if (*d == 2) return DIFFICULTY_HARD;
        return {};
    }
    if (name == "parse_levels") {
        TablePtr out = current.is_table() ? current.as_table() : Table::make();
        const Table* list = src.if_table();
        const double last = m_settings->get("last_level").number_or(24);
        // Visits each level number up to the limit, even where the legacy list is shorter or
        // absent; such levels are cleared from the result.
        for (double i = 1; i <= last; ++i) {
            const Table* l = list ? list->get(Key(i)).if_table() : nullptr;
            const double state = l ? l->get(Key(12)).number_or(0) : 0;
            if (!l || state < 1) {
                out->set(Key(i), Value());
                continue;
            }
            // States 1 and 2 give an empty table, which marks the level as present without any
            // result.
            if (state < 3) {
                out->set(Key(i), Table::make());
                continue;
            }
            TablePtr e = Table::make();
            for (int m = 1; m <= 3; ++m) {
                if (present(l->get(Key(m)))) {
                    // The difficulty of mode m is stored five places further on, so modes 1 to 3
                    // read entries 6 to 8. With entry 1 set and entry 6 holding 2, key 1 becomes
                    // DIFFICULTY_HARD.
                    e->set(Key(m), transform("map_difficulty", l->get(Key(m + 5)), {}, {}));
                }
            }
            const double stars = l->get(Key(9)).number_or(0);
            if (stars > 0) e->set("stars", stars);
            // A level with a result for mode 1 has at least one star, even when the legacy entry
            // records none.
            if (e->has(Key(1)) && !e->has("stars")) e->set("stars", 1);
            // Without a result for mode 1 nothing is stored, and `levels` keeps what it had for
            // this number.
            if (e->has(Key(1))) out->set(Key(i), e);
        }
        return out;
    }
    if (name == "parse_endless_levels") {
        TablePtr out = current.is_table() ? current.as_table() : Table::make();
        const Table* list = src.if_table();
        const double count = m_settings->get("endless_levels_count").number_or(0);
        for (double i = 1; i <= count; ++i) {
            const Table* l = list ? list->get(Key(i)).if_table() : nullptr;
            if (!l || l->get(Key(1)).number_or(0) < 1) {
                // Endless stage i lives at key 80 + i, so the first is 81, the stage number that
                // endless_rows uses for its scores.
                out->set(Key(80 + i), Value());
            } else if (!out->get(Key(80 + i)).is_table()) {
                // Made only when no table is there, so scores already stored for the stage are
                // kept.
                out->set(Key(80 + i), Table::make());
            }
        }
        return out;
    }
    if (name == "set_flag") {
        const auto cur = static_cast<std::int64_t>(current.number_or(0));
        const double* s = src.if_number();
        // Adds the bits of the argument to those already set, so the order of rows sharing a
        // counter does not matter. A source of zero or below leaves the bits as they are.
        if (s && *s > 0) return static_cast<double>(cur | static_cast<std::int64_t>(arg.number_or(0)));
        return static_cast<double>(cur);
    }
    if (name == "bool") {
        if (!present(src)) return {};
        if (src.is_bool()) return src;
        // Numbers and numeric texts count as true unless they are zero: "1" gives true, while "0"
        // and "abc" give nil, not false.
        const auto n = read_number(src);
        if (!n || *n == 0) return {};
        return true;
    }
    if (name == "add") return src.number_or(0) + arg.number_or(0);
    if (name == "table_append") {
        TablePtr out = current.is_table() ? current.as_table() : Table::make();
        if (!src.is_nil()) out->push(arg);
        return out;
    }
    if (name == "hero_code_to_name") {
        const double* code = src.if_number();
        const std::string_view hero = code ? hero_name_of_code(*code) : std::string_view();
        if (hero.empty()) return {};
        return hero;
    }
    m_log.error("unknown transform %s", name);
    // Handing back the current value means a misspelled transform name leaves the destination
    // value unchanged.
    return current;
}

// Applies one row. The source is resolved completely before `dst` is touched, so a missing or
// false source value creates no empty tables on the destination side.
void StorageMappings::do_row(const MappingRow& row, const Table& src, Table& dst) const {
    if (row.src.empty() || row.dst.empty()) {
        m_log.error("src_k or dst_k are nil");
        return;
    }
    std::string why;
    const auto steps = parse_source_path(row.src, why);
    if (!steps) {
        m_log.error("error: parsing src_k. err:%s src_k:%s", why, row.src);
        return;
    }
    const Table* at = &src;
    Value found;
    for (std::size_t i = 0; i < steps->size(); ++i) {
        // A step before the last one gave no table, so there is nothing to look the next key up
        // in. A missing parent is thus logged as an error, while a missing last key is only
        // skipped below.
        if (!at) {
            m_log.error("error evaluating source key %s expresion %s", row.src, "return src." + row.src);
            return;
        }
        found = at->get((*steps)[i]);
        at = found.if_table();
    }
    if (!present(found)) {
        m_log.debug("source key %s is nil, skipping.", row.src);
        return;
    }
    // Turns brackets into dots so one split handles both forms: levels[81][1].high_score becomes
    // levels.81.1.high_score.
    std::string flat;
    for (char c : row.dst) {
        if (c == ']') continue;
        flat += c == '[' ? '.' : c;
    }
    std::vector<std::string> parts;
    // The loop also runs with i equal to the size, which is harmless because empty pieces are
    // dropped; moving i past `end` is what finishes it after the last part.
    for (std::size_t i = 0; i <= flat.size();) {
        const std::size_t end = std::min(flat.find('.', i), flat.size());
        if (end > i) parts.push_back(flat.substr(i, end - i));
        i = end + 1;
    }
    if (parts.empty()) {
        m_log.error("error splitting dest key %s", row.dst);
        return;
    }
    Table* t = &dst;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& p = parts[i];
        // Numeric parts must become number keys, or levels[81] would miss the entry that
        // parse_endless_levels stores under the number 81.
        const auto n = read_number(Value(p));
        const Key k = n ? Key(*n) : Key(p);
        const Value& next = t->get(k);
        if (next.is_nil()) {
            m_log.debug("  creating table tree key %s", p);
            t->set(k, Table::make());
        } else if (!next.is_table()) {
            // Never overwrite a value the player has with a tree.
            m_log.error("error walking dest key %s at %s", row.dst, p);
            return;
        }
        // Looked up again because the table may have been created just above. It cannot be null
        // here, as a value that is not a table has already ended the row.
        t = t->get(k).if_table();
    }
    const std::string& last = parts.back();
    Value result = row.transform.empty() ? found : transform(row.transform, found, t->get(last), row.arg);
    m_log.debug("  setting last table tree value %s", row.dst);
    // A nil result is stored as well: an unknown hero code sets heroes.selected to nil instead of
    // keeping the earlier hero.
    t->set(last, std::move(result));
}

void StorageMappings::append_slot(const Table& legacy, Table& slot) const {
    // The common rows must come before the endless ones. parse_endless_levels clears stages the
    // legacy save does not have open, and would wipe scores that had been stored first.
    for (const auto* rows : {&m_common, &m_edition, &m_endless}) {
        for (const MappingRow& row : *rows) do_row(row, legacy, slot);
    }
}

// Works on the global table, not a slot. The sources are top-level legacy keys, so age ends up at
// privacy_policy_token.age.
void StorageMappings::append_pp_token(const Table& legacy, Table& global) const {
    for (const MappingRow& row : m_pp_token) do_row(row, legacy, global);
}

}  // namespace zq
