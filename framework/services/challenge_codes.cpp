/*
 * Packs a stage setup into a short string of hex digits and turns such a string back into stage
 * settings, restrictions and rewards. Encoding goes from a field table through serialize and, if
 * asked for, ofuscate, which runs RC4 and writes the bytes as hex after an "O". Decoding goes the
 * other way: decode_acid undoes that, checks the form with validate_plain and calls parse, and
 * decode_acid_for_game then tests the values against this game and looks them up in the lock
 * tables. The field tables drive writing and reading alike, so their order and widths are the
 * format itself. run_tests takes fixed codes through these steps.
 */
#include "framework/services/challenge_codes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "framework/core/hex_digit.hpp"
#include "framework/core/notation.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

// One entry of the code's layout. Moving an entry or changing its width makes codes already handed
// out read differently; a new field needs a new layout version in since.
struct Field {
    const char* name;
    // Counted in hex digits, so a width of 2 holds 0 to 255.
    int width;
    int since;  // the first layout version holding it
};

// The main fields in code order; the reward part follows its "R".
constexpr Field k_fields[] = {
    {"spec_version", 1, 1}, {"game_id", 1, 1},       {"level_idx", 2, 1},     {"game_mode", 1, 1},
    {"difficulty", 1, 1},   {"upgrade_level", 1, 2}, {"tower_count", 2, 1},   {"tower_1_level", 1, 1},
    {"tower_2_level", 1, 1}, {"tower_3_level", 1, 1}, {"tower_4_level", 1, 1}, {"tower_5_level", 1, 1},
    {"hero1", 2, 1},        {"hero1_level", 1, 3},   {"hero2", 2, 1},         {"hero2_level", 1, 3},
    {"pow1", 1, 1},         {"pow2", 1, 1},          {"pow3", 1, 1},          {"items", 1, 1},
};
// "R00a1100" reads as 10 gems, 1 dynamite, 1 freeze, 0 hearts and 0 coins.
constexpr Field k_reward_fields[] = {{"gems", 3, 1}, {"dynamite", 1, 1}, {"freeze", 1, 1}, {"hearts", 1, 1}, {"coins", 1, 1}};
// The "R", three digits of gems and four single digits, 8 in all. Written out by hand, so it has
// to change together with k_reward_fields.
constexpr int k_reward_length = 1 + 3 + 4;
// The most a too-wide value is written as: 12 hex digits, never a cast out of range.
constexpr double k_widest_value = 281474976710655.0;

int main_length(int version) {
    int n = 0;
    for (const Field& f : k_fields)
        if (f.since <= version) n += f.width;
    return n;
}

// None as soon as a character is not a hex digit; an empty view gives 0. There is no overflow
// check, which holds because the widest field passed in has 3 digits.
std::optional<int> hex_number(std::string_view s) {
    int n = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        n = n * 16 + d;
    }
    return n;
}

// --- the per-game tables (rows for game 2 only) --------------------------------

using Names = std::vector<std::string>;

// The order carries meaning: item value k from 1 to 6 leaves the name at position k - 1 unlocked,
// so reordering changes what codes do.
const std::vector<std::string>& item_names() {
    static const Names names{"coins", "hearts", "freeze", "dynamite", "atomic_freeze", "atomic_bomb"};
    return names;
}

// game id -> item value -> locked items; an entry may exist and hold nothing.
const std::map<int, std::map<int, Names>>& item_locks() {
    static const std::map<int, std::map<int, Names>> t = [] {
        std::map<int, Names> two;
        // Value 0 locks all six items.
        two[0] = item_names();
        // Values 1 to 6 leave a single item free: 1 frees coins, 3 frees freeze, and the other
        // five names go into the row.
        for (int keep = 1; keep <= 6; ++keep) {
            Names row;
            for (int i = 0; i < 6; ++i)
                if (i != keep - 1) row.push_back(item_names()[static_cast<std::size_t>(i)]);
            two[keep] = row;
        }
        // Value 10 leaves freeze and dynamite free. A value with no row, such as 7, makes
        // decode_acid_for_game leave locked_items out.
        two[10] = {"coins", "hearts", "atomic_freeze", "atomic_bomb"};
        return std::map<int, std::map<int, Names>>{{1, {}}, {2, two}, {3, {}}};
    }();
    return t;
}

// A hero's code is its place in the list counted from 1: 1 is hero_alric, 16 is hero_dracolich.
// New names belong at the end, or existing codes would force another hero. The empty lists of
// games 1 and 3 refuse every hero code but 0 and 255.
const std::map<int, Names>& hero_codes() {
    static const std::map<int, Names> t{
        {1, {}},
        {2,
         {"hero_alric", "hero_mirage", "hero_beastmaster", "hero_voodoo_witch", "hero_pirate", "hero_wizard",
          "hero_priest", "hero_giant", "hero_alien", "hero_crab", "hero_monk", "hero_van_helsing", "hero_minotaur",
          "hero_monkey_god", "hero_dragon", "hero_dracolich"}},
        {3, {}}};
    return t;
}

// Held hero level 1..10 -> skill level.
std::optional<int> hero_skill_level(int game_id, int level) {
    if (game_id != 2 && game_id != 3) return std::nullopt;
    if (level < 1 || level > 10) return std::nullopt;
    // Levels 1 and 2 give 0, 3 to 6 give 1, 7 to 9 give 2, and 10 gives 3.
    return level <= 2 ? 0 : level <= 6 ? 1 : level <= 9 ? 2 : 3;
}

// A tower kind's templates: build, level 2, level 3, first and second special.
using Kind = std::array<const char*, 5>;

// Kind 5 of game 2 has an entry without templates: the lookup succeeds and nothing is locked.
// Games 1 and 3 have no kinds at all, so decode_acid_for_game refuses their codes at kind 1.
const std::map<int, std::map<int, std::optional<Kind>>>& tower_locks() {
    static const std::map<int, std::map<int, std::optional<Kind>>> t{
        {1, {}},
        {2,
         {{1, Kind{"tower_build_archer", "tower_archer_2", "tower_archer_3", "tower_totem", "tower_crossbow"}},
          {2, Kind{"tower_build_barrack", "tower_barrack_2", "tower_barrack_3", "tower_assassin", "tower_templar"}},
          {3, Kind{"tower_build_engineer", "tower_engineer_2", "tower_engineer_3", "tower_virura", "tower_mech"}},
          {4, Kind{"tower_build_mage", "tower_mage_2", "tower_mage_3", "tower_archmage", "tower_necromancer"}},
          {5, std::nullopt}}},
        {3, {}}};
    return t;
}

// The positions of a kind's templates a tower value locks; none: no row.
std::optional<std::vector<int>> tower_row(int value) {
    // Positions index a Kind. Value 1 locks level 2 and both specials; 7 keeps the first special
    // and locks the second, 8 the reverse. The empty row of 15 locks nothing but still counts as a
    // known value, unlike none.
    switch (value) {
        case 0: return std::vector<int>{0, 3, 4};
        case 1: return std::vector<int>{1, 3, 4};
        case 2: return std::vector<int>{2, 3, 4};
        case 3: case 4: case 5: case 6: return std::vector<int>{3, 4};
        case 7: return std::vector<int>{4};
        case 8: return std::vector<int>{3};
        case 15: return std::vector<int>{};
        default: return std::nullopt;
    }
}

// An absent field and a stored 0 look the same here unless the caller passes another fallback.
double num(const Table& t, const char* name, double fallback = 0) { return t.get(name).number_or(fallback); }

TablePtr names_list(const Names& names) {
    TablePtr t = Table::make();
    for (const std::string& n : names) t->push(Value(n));
    return t;
}

}  // namespace

// The same call enciphers and deciphers, since the key stream is XORed onto the data, and the
// length does not change. The state is local, so the stream starts afresh on each call and codes
// can be read in any order.
std::string rc4(std::string_view key, std::string_view data) {
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    // An empty key would make key[i % key.size()] divide by zero, so the key mixing is skipped for
    // it.
    if (!key.empty()) {
        unsigned j = 0;
        for (unsigned i = 0; i < 256; ++i) {
            j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
            std::swap(s[i], s[j]);
        }
    }
    std::string out(data);
    unsigned i = 0, j = 0;
    for (char& c : out) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

std::optional<ChallengeCodes> make_challenge_codes(std::string_view game_name, const Value& settings, Logger log,
                                                  std::optional<ChallengeLimits> limits) {
    // The game number is the third character of the name, so a name ending in "2" after two
    // letters gives 2. A shorter name or no digit there gives 0, which has no row in the lock
    // tables.
    const int game_id = game_name.size() >= 3 && game_name[2] >= '0' && game_name[2] <= '9' ? game_name[2] - '0' : 0;
    const std::string key = service_setting("challenges_key", settings, "");
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    // Accepts characters from 0x20 to 0x7e. The error line leaves the key itself out of the log.
    if (key.size() != 16 || !printable) {
        log.error("the challenges key is not 16 printable characters: no challenge codes");
        return std::nullopt;
    }
    return ChallengeCodes(game_id, key, std::move(log), limits);
}

ChallengeCodes::ChallengeCodes(int game_id, std::string key, Logger log, std::optional<ChallengeLimits> limits)
    : m_game_id(game_id), m_key(std::move(key)), m_log(std::move(log)), m_limits(limits) {}

int ChallengeCodes::get_format_length(int version, bool with_optionals) {
    // An unknown version has length 0. The main part takes 21, 22 and 24 digits in versions 1, 2
    // and 3; with the reward part that makes 29, 30 and 32.
    if (version < 1 || version > spec_version) return 0;
    return main_length(version) + (with_optionals ? k_reward_length : 0);
}

std::string ChallengeCodes::ofuscate(std::string_view acid) const {
    // A second pass would encipher the hex text itself, and one deofuscate would no longer give
    // the code back, so such a string is returned as it came.
    if (is_ofuscated(acid)) {
        m_log.error("already ofuscated: %s", std::string(acid));
        return std::string(acid);
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    const std::string bytes = rc4(m_key, acid);
    // Each byte becomes two hex digits after the "O": a plain code of 24 characters comes out 49
    // long.
    std::string out = "O";
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index k_hex out of
        // range; the cast prevents that.
        const auto b = static_cast<unsigned char>(c);
        out += k_hex[b >> 4];
        out += k_hex[b & 0xf];
    }
    return out;
}

std::string ChallengeCodes::plain_after_o(std::string_view oacid, bool* hex_ok) const {
    // The text must hold at least the leading character, since substr(1) throws on an empty view;
    // deofuscate tests for the mark before calling.
    const std::string_view body = oacid.substr(1);
    *hex_ok = body.size() % 2 == 0;
    std::string bytes;
    // A body of odd length never enters the loop, so body[i + 1] exists whenever it is read.
    for (std::size_t i = 0; *hex_ok && i + 1 < body.size() + 1 && i < body.size(); i += 2) {
        const int hi = hex_digit(body[i]), lo = hex_digit(body[i + 1]);
        if (hi < 0 || lo < 0) {
            *hex_ok = false;
            break;
        }
        bytes += static_cast<char>(hi * 16 + lo);
    }
    // Bad hex and a bare "O" both give empty text; hex_ok is what tells them apart.
    return *hex_ok ? rc4(m_key, bytes) : std::string();
}

std::string ChallengeCodes::deofuscate(std::string_view oacid) const {
    if (!is_ofuscated(oacid)) {
        m_log.error("not ofuscated: %s", std::string(oacid));
        return std::string(oacid);
    }
    bool ok = false;
    const std::string plain = plain_after_o(oacid, &ok);
    // Broken hex gives empty text, which validate_plain refuses, whereas text without the mark was
    // handed back unchanged above.
    return ok ? plain : std::string();
}

// Checks the form alone: version, length and characters. Whether the values suit this game is left
// to decode_acid_for_game.
bool ChallengeCodes::validate_plain(std::string_view plain) const {
    if (plain.empty()) return false;
    const int version = plain[0] == '1' ? 1 : plain[0] == '2' ? 2 : plain[0] == '3' ? 3 : 0;
    if (!version) return false;
    // An "R" anywhere selects the longer length, but it is accepted at the marker position alone.
    // In a version 3 code with rewards that is index 24 of 32 characters; elsewhere it fails the
    // hex check.
    const bool rewards = plain.find('R') != std::string_view::npos;
    if (static_cast<int>(plain.size()) != get_format_length(version, rewards)) return false;
    const std::size_t marker = static_cast<std::size_t>(main_length(version));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (rewards && i == marker) {
            if (plain[i] != 'R') return false;
        } else if (hex_digit(plain[i]) < 0) {
            return false;
        }
    }
    return true;
}

// A plain code can pass too, because deofuscate returns it unchanged after logging an error.
bool ChallengeCodes::validate(std::string_view oacid) const { return validate_plain(deofuscate(oacid)); }

// Besides being the default code's content, this fills the gaps when parse migrates an older code.
// 255 for tower_count and 15 for the upgrade and hero levels stand for no restriction in
// decode_acid_for_game, while 0 for a hero or a power locks it.
TablePtr ChallengeCodes::get_default_data(bool with_rewards) const {
    TablePtr d = Table::make_record({{"spec_version", spec_version},
                                     {"game_id", m_game_id},
                                     {"level_idx", 2},
                                     {"game_mode", 1},
                                     {"difficulty", 1},
                                     {"tower_count", 255},
                                     {"hero1", 0},
                                     {"hero2", 0},
                                     {"pow1", 0},
                                     {"pow2", 0},
                                     {"pow3", 0},
                                     {"items", 0}});
    for (int k = 1; k <= 5; ++k) d->set("tower_" + std::to_string(k) + "_level", 0);
    if (spec_version >= 2) d->set("upgrade_level", 15);
    if (spec_version >= 3) {
        d->set("hero1_level", 15);
        d->set("hero2_level", 15);
    }
    if (with_rewards) {
        // The presence of "gems" is what serialize and parse use to tell whether a table has a
        // reward part.
        d->set("gems", 10);
        d->set("dynamite", 1);
        d->set("freeze", 1);
        d->set("hearts", 0);
        d->set("coins", 0);
    }
    return d;
}

// Reads the fields in table order, moving pos by each width. "32023310a321f001100ff001" gives
// version 3, game 2, stage 2, mode 3, difficulty 3, upgrade level 1, tower count 0x0a = 10, tower
// values 3, 2, 1, 15 and 0, then hero1 = 1 at level 1. Null when a field is cut off or not hex.
TablePtr ChallengeCodes::parse(std::string_view acid) const {
    if (acid.empty()) return nullptr;
    const std::optional<int> version = hex_number(acid.substr(0, 1));
    if (!version || *version < 1 || *version > spec_version) return nullptr;
    TablePtr d = Table::make();
    std::size_t pos = 0;
    auto read = [&](const Field& f) {
        m_log.paranoid("parsing %s at pos:%s of len:%s", f.name, static_cast<double>(pos + 1),
                       static_cast<double>(f.width));
        // The length is tested before substr, which would quietly shorten the last field and let a
        // cut-off code read as a smaller number.
        const std::optional<int> n = pos + f.width <= acid.size() ? hex_number(acid.substr(pos, f.width)) : std::nullopt;
        if (n) d->set(f.name, *n);
        pos += static_cast<std::size_t>(f.width);
        return n.has_value();
    };
    for (const Field& f : k_fields) {
        // Skipped without moving pos, because an older code has no digits for the field.
        if (f.since > *version) continue;
        if (!read(f)) return nullptr;
    }
    m_log.paranoid("parsing optional part at pos:%s", static_cast<double>(pos + 1));
    // Other trailing text is ignored here; decode_acid has already refused it through
    // validate_plain.
    if (pos < acid.size() && acid[pos] == 'R') {
        ++pos;
        for (const Field& f : k_reward_fields)
            if (!read(f)) return nullptr;
    }
    // A version 1 code gains upgrade_level and both hero levels as 15, so it plays without those
    // limits. Fields that were read win over defaults, so spec_version keeps its old number, and
    // reward defaults are taken only when the code had rewards.
    if (*version < spec_version) {
        const TablePtr defaults = get_default_data(d->has("gems"));
        defaults->for_each([&](const Key& k, const Value& v) {
            if (d->has(k)) return;
            m_log.info("migrating acid:%s : adding %s=%s", std::string(acid), k.string(), v);
            d->set(k, v);
        });
    }
    return d;
}

// Writes the current layout, whatever version the data came from: spec_version and game_id are
// taken from the class and the object, not from the table. For games below 5 the missing fifth
// tower and second hero are added to the caller's own table.
std::string ChallengeCodes::serialize(Table& data) const {
    if (m_game_id < 5) {
        if (!data.has("tower_5_level")) data.set("tower_5_level", 0);
        if (!data.has("hero2")) data.set("hero2", 0);
        if (spec_version >= 3 && !data.has("hero2_level")) data.set("hero2_level", 0);
    }
    std::string out;
    auto write = [&](const Field& f, double value) {
        // A field holds a whole number from 0; below that (or no number) it
        // is written as 0, and a value too wide is written long, so the code
        // fails its check. Both are logged, and nothing is cast out of range.
        double v = std::floor(value);
        // Negated so that NaN, for which every comparison is false, is caught here as well; v < 0
        // would let it through.
        if (!(v >= 0)) {
            m_log.error("acid field %s: %s is below 0, written as 0", f.name, value);
            v = 0;
        } else if (v >= std::ldexp(1.0, 4 * f.width)) {
            // The limit is 16 to the power of the width: one digit holds up to 15, so 16 is
            // written as "10" and the code grows by a digit.
            m_log.error("acid field %s: %s does not fit %s hex digits", f.name, value, static_cast<double>(f.width));
            // The cap is 2^48 - 1, which a double holds exactly, and its 12 digits fit in buf.
            v = std::min(v, k_widest_value);
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*llx", f.width, static_cast<unsigned long long>(v));
        out += buf;
    };
    for (const Field& f : k_fields) {
        if (f.since > spec_version) continue;
        const std::string_view name = f.name;
        write(f, name == "spec_version" ? spec_version : name == "game_id" ? m_game_id : num(data, f.name));
    }
    // Without "gems" the other reward fields are not written, even if set; with it, those missing
    // go out as 0.
    if (data.has("gems")) {
        out += 'R';
        for (const Field& f : k_reward_fields) write(f, num(data, f.name));
    }
    // A failed check is logged and the string is returned all the same, so the return value does
    // not tell the caller of it.
    if (!validate_plain(out)) m_log.error("acid did not validate:%s for data:\n%s", out, write_notation(Value(data.deep_copy()), WriteStyle::multi_line));
    return out;
}

std::string ChallengeCodes::encode(Table& data, bool ofuscate_it) const {
    const std::string plain = serialize(data);
    return ofuscate_it ? ofuscate(plain) : plain;
}

std::string ChallengeCodes::get_default_acid(bool with_rewards) const {
    TablePtr d = get_default_data(with_rewards);
    return encode(*d, true);
}

void ChallengeCodes::strip_rewards(Table& data) const {
    // Every reward field goes, whatever the game's own reward names: a code
    // that travelled through a link never pays.
    for (const Field& f : k_reward_fields) data.set(f.name, Value());
}

TablePtr ChallengeCodes::decode_acid(std::string_view oacid) const {
    std::string plain(oacid);
    // Tested first because deofuscate logs an error for a plain code, and both kinds are accepted
    // here.
    if (is_ofuscated(oacid)) plain = deofuscate(oacid);
    // Has to come before parse, which checks neither the total length nor what follows the last
    // field.
    if (!validate_plain(plain)) return nullptr;
    TablePtr d = parse(plain);
    if (!d) return nullptr;
    // Both keep the string as it was given, ofuscated or plain, not the deciphered text.
    d->set("id", std::string(oacid));
    d->set("acid", std::string(oacid));
    return d;
}

// Turns a code into the record a stage starts from. Null means the code is refused as a whole; an
// older layout version draws no more than a warning, since parse has already filled its gaps.
TablePtr ChallengeCodes::decode_acid_for_game(std::string_view acid) const {
    const TablePtr d = decode_acid(acid);
    if (!d) return nullptr;
    const int version = static_cast<int>(num(*d, "spec_version"));
    if (version != spec_version) m_log.warning("spec_version %s is older than current", static_cast<double>(version));
    const int code_game = static_cast<int>(num(*d, "game_id"));
    // Hero, item and tower values are looked up by this game's id, so a code of another game would
    // name the wrong things.
    if (code_game != m_game_id) {
        m_log.error("game_id %s is not compatible with wirrent ZQ_GAME:%s", static_cast<double>(code_game),
                    static_cast<double>(m_game_id));
        return nullptr;
    }
    const double stage = num(*d, "level_idx");
    // Stage 0 is refused even without limits; the upper bound applies only when limits are given
    // and last_stage is above 0.
    if (stage < 1 || (m_limits && m_limits->last_stage > 0 && stage > m_limits->last_stage)) {
        m_log.error("acid names stage %s, which this game does not have", stage);
        return nullptr;
    }
    TablePtr g = Table::make_record({{"id", std::string(acid)},
                                     {"acid", std::string(acid)},
                                     {"level_idx", d->get("level_idx")},
                                     {"game_mode", d->get("game_mode")},
                                     {"difficulty", d->get("difficulty")}});
    const auto items = item_locks().find(m_game_id);
    if (items == item_locks().end()) {
        m_log.error("could not find item_locks for game_id:%s", static_cast<double>(m_game_id));
        return nullptr;
    }
    // A missing row is no error, unlike a missing game: locked_items is then left out of the
    // restrictions.
    const auto item_row = items->second.find(static_cast<int>(num(*d, "items")));
    // Heroes 1 and 2: locked, forced to a template (or false), held level.
    struct HeroCode {
        bool locked = false;
        Value forced = Value(false);
        std::optional<int> level;
    };
    HeroCode heroes[2];
    for (int h = 0; h < 2; ++h) {
        const std::string field = "hero" + std::to_string(h + 1);
        const int code = static_cast<int>(num(*d, field.c_str()));
        // 0 locks the hero and 255 leaves the choice open; other values are a place in the hero
        // list, so 1 forces hero_alric.
        heroes[h].locked = code == 0;
        const Value& lv = d->get(field + "_level");
        // 15 means no held level, which is also what parse fills in for codes older than version
        // 3.
        if (lv.is_number() && lv.as_number() != 15) heroes[h].level = static_cast<int>(lv.as_number());
        if (code == 0 || code == 255) continue;
        const auto list = hero_codes().find(m_game_id);
        if (list == hero_codes().end()) {
            m_log.error("could not find hero_codes for game_id:%s", static_cast<double>(m_game_id));
            return nullptr;
        }
        if (code < 1 || code > static_cast<int>(list->second.size())) {
            m_log.error("could not find hero_codes for hero index:%s", static_cast<double>(code));
            return nullptr;
        }
        heroes[h].forced = Value(list->second[static_cast<std::size_t>(code - 1)]);
    }
    TablePtr locked_towers = Table::make();
    const auto towers = tower_locks().find(m_game_id);
    for (int kind = 1; kind <= 5; ++kind) {
        if (towers == tower_locks().end()) {
            m_log.error("could not find tower_locks for game_id:%s", static_cast<double>(m_game_id));
            return nullptr;
        }
        const auto entry = towers->second.find(kind);
        if (entry == towers->second.end()) {
            m_log.error("could not find tower_locks for tower:%s", static_cast<double>(kind));
            return nullptr;
        }
        const std::string field = "tower_" + std::to_string(kind) + "_level";
        // No templates means no row, so the dereference of entry->second in the loop below is
        // reached only when templates exist. In game 2, value 2 for kind 2 locks tower_barrack_3,
        // tower_assassin and tower_templar.
        const std::optional<std::vector<int>> row =
            entry->second ? tower_row(static_cast<int>(num(*d, field.c_str()))) : std::nullopt;
        if (kind == 5 && m_game_id > 3 && !row) {
            m_log.error("could not find tower_locks for %s", field);
            return nullptr;
        }
        if (row)
            for (int i : *row) locked_towers->push(Value(std::string((*entry->second)[static_cast<std::size_t>(i)])));
    }
    TablePtr r = Table::make();
    // Values that do not restrict are left out: tower_count appears below 255 and upgrade_level
    // below 15, so a code with 0a and 1 sets 10 and 1.
    if (num(*d, "tower_count", 255) < 255) r->set("tower_count", d->get("tower_count"));
    if (d->has("upgrade_level") && num(*d, "upgrade_level") < 15) r->set("upgrade_level", d->get("upgrade_level"));
    r->set("locked_towers", locked_towers);
    // Only 0 locks a power; another digit, such as f, leaves it free.
    r->set("locked_powers", Table::make({Value(num(*d, "pow1") == 0), Value(num(*d, "pow2") == 0),
                                         Value(num(*d, "pow3") == 0)}));
    if (item_row != items->second.end()) r->set("locked_items", names_list(item_row->second));
    // Games up to 3 get single-hero keys and report the first hero alone; later ones get lists of
    // two. compare_test_g makes the same split, so the two must change together.
    if (m_game_id <= 3) {
        r->set("locked_hero", heroes[0].locked);
        r->set("forced_hero", heroes[0].forced);
        if (heroes[0].level) {
            // A held level of 7 sets forced_hero_level to 7 and the skills level to 2. Levels
            // outside 1 to 10, and those in game 1, set no skills level.
            r->set("forced_hero_level", *heroes[0].level);
            if (const std::optional<int> skills = hero_skill_level(m_game_id, *heroes[0].level))
                r->set("forced_hero_skills_level", *skills);
        }
    } else {
        r->set("locked_heroes", Table::make({Value(heroes[0].locked), Value(heroes[1].locked)}));
        r->set("forced_heroes", Table::make({heroes[0].forced, heroes[1].forced}));
        TablePtr levels = Table::make();
        // false keeps the place of a hero without a held level, so positions still match the
        // heroes.
        for (const HeroCode& h : heroes) levels->push(h.level ? Value(*h.level) : Value(false));
        r->set("forced_hero_levels", levels);
    }
    g->set("restrictions", r);
    if (d->has("gems")) {
        // Without limits there is nothing to measure rewards against, so they are dropped while
        // the stage itself stays playable.
        if (!m_limits) {
            m_log.info("no reward limits for game_id:%s: the acid's rewards are dropped", static_cast<double>(m_game_id));
            return g;
        }
        TablePtr rewards = Table::make();
        for (const Field& f : k_reward_fields) {
            // Gems have their own ceiling and the other four share one. One reward above its
            // ceiling refuses the whole code instead of being cut down, while a value equal to it
            // passes.
            const double most = std::string_view(f.name) == "gems" ? m_limits->most_gems : m_limits->most_item_count;
            if (num(*d, f.name) > most) {
                m_log.error("acid reward %s=%s is above this game's %s", f.name, d->get(f.name), most);
                return nullptr;
            }
            rewards->set(f.name, d->get(f.name));
        }
        g->set("rewards", rewards);
    }
    return g;
}

// --- the self-check --------------------------------------------------------------

namespace {

// A fixed code together with what is needed to build the record it should decode to.
struct Sample {
    const char* code;
    bool all_locked;  // samples 1, 3, 5; else 2, 4, 6
    std::optional<int> upgrade_level;
};
// The second digit is 2, so run_tests passes only on an object made for game 2. The odd samples
// also carry 10 gems, 1 dynamite and 1 freeze, which must lie within the limits if those are set.
constexpr Sample k_samples[] = {
    {"120211ff3000000000000R00a1100", true, {}},  {"1202330a321f00100f001", false, {}},
    {"220211fff3000000000000R00a1100", true, {}}, {"22023310a321f00100f001", false, 1},
    {"320211fff3000000f00f0000R00a1100", true, {}}, {"32023310a321f001100ff001", false, 1},
};

TablePtr expected_record(const Sample& s) {
    TablePtr r = Table::make();
    if (s.all_locked) {
        // Tower values 3, 0, 0, 0, 0: the first kind loses its two specials, the next three also
        // their build template, which makes 11 names. Kind 5 has no templates in game 2 and adds
        // none.
        r->set("locked_towers",
               Table::make({Value("tower_totem"), Value("tower_crossbow"), Value("tower_build_barrack"),
                            Value("tower_assassin"), Value("tower_templar"), Value("tower_build_engineer"),
                            Value("tower_virura"), Value("tower_mech"), Value("tower_build_mage"),
                            Value("tower_archmage"), Value("tower_necromancer")}));
        r->set("locked_hero", true);
        r->set("forced_hero", false);
        r->set("locked_powers", Table::make({Value(true), Value(true), Value(true)}));
        r->set("locked_items", names_list(item_names()));
    } else {
        // Tower values 3, 2, 1, f, 0 give 2, 3 and 3 names; f locks nothing and kind 5 has no
        // templates.
        r->set("locked_towers", Table::make({Value("tower_totem"), Value("tower_crossbow"), Value("tower_barrack_3"),
                                             Value("tower_assassin"), Value("tower_templar"),
                                             Value("tower_engineer_2"), Value("tower_virura"), Value("tower_mech")}));
        r->set("tower_count", 10);
        r->set("locked_hero", false);
        r->set("forced_hero", "hero_alric");
        r->set("locked_powers", Table::make({Value(false), Value(true), Value(true)}));
        r->set("locked_items", names_list({"hearts", "freeze", "dynamite", "atomic_freeze", "atomic_bomb"}));
    }
    // Samples 3 and 5 hold f, meaning no limit, and version 1 has no such field, so the key is
    // expected in samples 4 and 6 alone.
    if (s.upgrade_level) r->set("upgrade_level", *s.upgrade_level);
    const bool three = !s.all_locked;  // samples 2, 4 and 6 play mode 3 on difficulty 3
    return Table::make_record({{"level_idx", 2},
                               {"game_mode", three ? 3 : 1},
                               {"difficulty", three ? 3 : 1},
                               {"restrictions", r}});
}

// Comparing as sets ignores order and repeats. A value that is not a table gives an empty set.
std::set<std::string> text_set(const Value& v) {
    std::set<std::string> out;
    if (const Table* t = v.if_table())
        for (const Value& e : t->array())
            if (e.is_string()) out.insert(std::string(e.as_string()));
    return out;
}

}  // namespace

// Goes on after a difference, so one run logs the mismatches of a sample together. Rewards are not
// compared.
bool ChallengeCodes::compare_test_g(const Table& actual, const Table& expected, std::string_view label) const {
    bool ok = true;
    const std::string l(label);
    auto plain = [&](const Table& a, const Table& e, const char* field) {
        if (!(a.get(field) == e.get(field))) {
            m_log.error("  TEST %s failed comparing %s", l, field);
            ok = false;
        }
    };
    for (const char* f : {"level_idx", "game_mode", "difficulty"}) plain(actual, expected, f);
    static const Table empty;
    const Table* ar = actual.get("restrictions").if_table();
    const Table* er = expected.get("restrictions").if_table();
    const Table& a = ar ? *ar : empty;
    const Table& e = er ? *er : empty;
    const std::set<std::string> at = text_set(a.get("locked_towers")), et = text_set(e.get("locked_towers"));
    // The two loops look in both directions, so the log names a tower that is missing as well as
    // one too many.
    for (const std::string& t : et)
        if (!at.count(t)) m_log.error("  TEST %s failed. Set %s does not have %s", l, "actual", t), ok = false;
    for (const std::string& t : at)
        if (!et.count(t)) m_log.error("  TEST %s failed. Set %s does not have %s", l, "expected", t), ok = false;
    auto elements = [&](const char* field) {
        const Table* av = a.get(field).if_table();
        const Table* ev = e.get(field).if_table();
        // at() is used with positions counted from 1 here, hence the start and the <= in the loop.
        for (std::size_t i = 1; av && i <= av->length(); ++i) {
            if (!ev || !(av->at(i) == ev->at(i))) {
                m_log.error("  TEST %s failed. Array items %s at %s differ", l, field, static_cast<double>(i));
                ok = false;
            }
        }
    };
    elements("locked_powers");
    if (m_game_id <= 3) {
        plain(a, e, "locked_hero");
        plain(a, e, "forced_hero");
    } else {
        elements("locked_heroes");
        elements("forced_heroes");
    }
    plain(a, e, "tower_count");
    plain(a, e, "upgrade_level");
    if (a.get("locked_items").is_table()) {
        if (text_set(a.get("locked_items")) != text_set(e.get("locked_items"))) {
            m_log.error("  TEST %s failed comparing %s", l, "locked_items");
            ok = false;
        }
    } else {
        plain(a, e, "locked_items");
    }
    return ok;
}

// Stops with false at the first sample that fails. A sample of a layout newer than spec_version is
// logged and skipped, and does not fail the run.
bool ChallengeCodes::run_tests() const {
    int idx = 0;
    for (const Sample& s : k_samples) {
        ++idx;
        const int version = s.code[0] - '0';
        if (version > spec_version) {
            m_log.error("version %s not supported!", static_cast<double>(version));
            continue;
        }
        // serialize writes the current layout only, so an older code could not come back as the
        // same text; those samples are tested by decoding alone.
        if (version == spec_version) {
            TablePtr d = parse(s.code);
            if (!d || serialize(*d) != s.code) {
                m_log.error("TEST acid->data->acid failed for %s", std::string(s.code));
                return false;
            }
        }
        const TablePtr g = decode_acid_for_game(s.code);
        if (!g || !compare_test_g(*g, *expected_record(s), std::to_string(idx))) {
            m_log.error("TEST decode_acid_for_game failed for %s", std::string(s.code));
            return false;
        }
    }
    m_log.info("all tests passed");
    return true;
}

}  // namespace zq
