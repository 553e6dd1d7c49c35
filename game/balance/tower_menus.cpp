/*
 * Turns the stored menu text into a TowerMenuTable and answers questions about it. The text is
 * parsed as data, then walked key by key, menu by menu and item by item; an ItemReader fills each
 * item and check_item tests it as a whole, both adding to one error list. Only a text that doesn't
 * parse or isn't a table stops the load; other faults are reported and the walk goes on. The
 * remaining functions work on a finished table: they find menus, place buttons on the ring, make
 * entries inert and order a tower's powers.
 */
#include "game/balance/tower_menus.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {
namespace {

// An action outside this list is reported, yet the item stays in its menu with the action as
// written.
constexpr std::array<std::string_view, 13> k_actions = {
    "tw_upgrade",         "tw_sell",       "tw_rally",          "upgrade_power",  "tw_change_mode",
    "tw_repair",          "tw_unblock",    "tw_prevent_timed_destroy", "tw_buy_attack", "tw_custom_close",
    "tw_custom_no_close", "tw_free_action", "tw_none",
};

// A new field needs its name here as well as a line in read(), or it is reported as unknown.
// Insert it before the last six, which read() addresses by position.
constexpr std::array<std::string_view, 23> k_fields = {
    "action",        "action_arg",      "type",           "preview",        "image",          "image_modes",
    "halo",          "check",           "place",          "shared_places",  "sounds",         "dynamic_rally",
    "disableable",   "tt_title",        "tt_desc",        "tt_phrase",      "tt_list",        "tt_title_mode0",
    "tt_desc_mode0", "tt_phrase_mode0", "tt_title_mode1", "tt_desc_mode1",  "tt_phrase_mode1",
};

// The last six fields: the title, description and phrase of mode 0, then of mode 1.
constexpr std::size_t k_mode_tips_at = k_fields.size() - 6;
// Holds the layout in place: with 23 names the mode fields start at index 17, and a name added
// after them or among them stops the build here instead of shifting the mode texts.
static_assert(k_fields[k_mode_tips_at] == "tt_title_mode0" && k_fields[k_mode_tips_at + 5] == "tt_phrase_mode1");

// The stored pairs of the ring; offsets are these times the ring scale.
constexpr double k_ring_scale = 0.52;
// Place n is entry n - 1. Some places share a spot: 1 and 10, 2 and 11, 5 and 9 hold the same
// pair.
constexpr std::array<std::array<double, 2>, 19> k_ring_pairs = {{
    {-92, -146}, {92, -146}, {-153, 31}, {153, 31}, {0, 155},    {-124, -123}, {124, -123},
    {149, 75},   {0, 155},   {-92, -146}, {92, -146}, {0, -155}, {-145, 78},   {-124, 123},
    {124, 123},  {-145, -78}, {145, -78}, {170, -10}, {-170, -10},
}};

bool contains(auto& list, std::string_view s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// Reads one item and reports under its number. It keeps references to the error list, the lookup
// and the menu's name, so it must not outlive the loop step that makes it.
class ItemReader {
public:
    /// Reads item `item` of the menu `menu_where` names; the item's own
    /// name is spelled out only for an error.
    ItemReader(std::vector<std::string>& errors, const MenuTextLookup& lookup, const std::string& menu_where,
               std::size_t item)
        : m_errors(errors), m_lookup(lookup), m_menu_where(menu_where), m_item(item) {}

    // Doesn't stop at the first fault: an item can add several errors and is still returned, with
    // the faulty texts and place left at their defaults.
    TowerMenuItem read(const Table& t) {
        TowerMenuItem it;
        t.for_each([&](const Key& k, const Value&) {
            if (!k.is_string() || !contains(k_fields, k.string())) fail("unknown field " + to_display(k.to_value()));
        });
        it.action = text(t, "action");
        if (!contains(k_actions, it.action)) fail("unknown action '" + it.action + "'");
        it.action_arg = t.get("action_arg");
        // Nil passes, since a mode switch or a sale may carry no argument; 1.5 is refused. The
        // value stays in the item even when it is refused.
        if (!it.action_arg.is_nil() && !it.action_arg.is_string() &&
            !(it.action_arg.is_number() && is_integral(it.action_arg.as_number())))
            fail("action_arg is neither a text nor a whole number");
        it.image = text(t, "image");
        if (it.image.empty()) fail("no image");
        it.halo = text(t, "halo");
        it.check = text(t, "check");
        it.type = text(t, "type");
        it.preview = text(t, "preview");
        // A missing place is no error at this point, because build items have none. A place that
        // isn't a number reads as 0 and so fails the range test; a refused one leaves 0 in the
        // item.
        if (const Value& p = t.get("place"); !p.is_nil()) {
            const double d = p.number_or(0);
            if (!is_integral(d) || d < 1 || d > 19) fail("place " + to_display(p) + " is not a ring place");
            else it.place = static_cast<int>(d);
        }
        it.sounds = texts(t, "sounds");
        it.image_modes = texts(t, "image_modes");
        if (const Table* places = t.get("shared_places").if_table())
            for (const Value& v : places->array()) it.shared_places.push_back(static_cast<int>(v.number_or(0)));
        it.tt_title = tip(t, "tt_title");
        it.tt_desc = tip(t, "tt_desc");
        it.tt_phrase = tip(t, "tt_phrase");
        if (const Table* list = t.get("tt_list").if_table()) {
            for (const Value& v : list->array()) {
                const Table* r = v.if_table();
                if (!r) {
                    fail("a tt_list entry is not a record");
                    continue;
                }
                it.tt_list.push_back({tip(*r, "tt_title"), tip(*r, "tt_desc")});
            }
        }
        for (int m = 0; m < 2; ++m) {
            // Mode 0 takes the names at 17, 18 and 19, mode 1 those at 20, 21 and 22: title,
            // description, phrase.
            const auto* keys = &k_fields[k_mode_tips_at + 3 * static_cast<std::size_t>(m)];
            it.mode_tips[m] = {tip(t, keys[0]), tip(t, keys[1])};
            it.mode_phrases[m] = tip(t, keys[2]);
        }
        it.disableable = t.get("disableable").bool_or(false);
        it.dynamic_rally = t.get("dynamic_rally").bool_or(false);
        return it;
    }

    // Public because check_item and the menu loop report through it too, so their errors carry the
    // same prefix.
    void fail(const std::string& message) {
        m_errors.push_back(m_menu_where + " item " + std::to_string(m_item) + ": " + message);
    }

private:
    // A missing field is simply empty; a value of another type is an error and also reads as
    // empty.
    std::string text(const Table& t, std::string_view key) {
        const Value& v = t.get(key);
        if (v.is_nil()) return {};
        if (!v.is_string()) {
            fail(std::string(key) + " is not a text");
            return {};
        }
        return v.as_string();
    }
    // An empty text is not passed to the lookup, so a field left out stays empty. Without a lookup
    // the key itself is the text.
    std::string tip(const Table& t, std::string_view key) {
        std::string k = text(t, key);
        if (k.empty() || !m_lookup) return k;
        return m_lookup(k);
    }
    // An entry that is not a text becomes an empty one rather than being skipped, so the entries
    // after it keep their index; image_modes is indexed by mode.
    std::vector<std::string> texts(const Table& t, std::string_view key) {
        std::vector<std::string> out;
        if (const Table* list = t.get(key).if_table())
            for (const Value& v : list->array()) out.push_back(std::string(v.string_or("")));
        return out;
    }

    std::vector<std::string>& m_errors;
    const MenuTextLookup& m_lookup;
    const std::string& m_menu_where;
    std::size_t m_item;
};

// What a whole item must hold beyond its fields' own types.
void check_item(const TowerMenuItem& it, const Table& stored, bool build_menu, ItemReader& r) {
    // For type "owl" the preview must be "owl" and the argument "tower_build_owl". The early
    // return spares build items the place test below.
    if (build_menu) {
        if (it.action != "tw_upgrade" || it.type.empty() || it.preview != it.type ||
            it.action_arg != Value("tower_build_" + it.type))
            r.fail("a build item names its type in type, preview and action_arg");
        return;
    }
    // Looks at the stored record, not at it.place: a place of 20 has already been reported and
    // left 0 there, and would otherwise count as missing too.
    if (stored.get("place").is_nil()) r.fail("no place");
    if (it.action == "upgrade_power" && (!it.action_arg.is_string() || it.tt_list.empty()))
        r.fail("a power item names its power and has one tip per level");
    if (it.action == "tw_change_mode" && it.image_modes.size() != 2) r.fail("a mode switch has two images");
}

}  // namespace

const std::vector<TowerMenu>* TowerMenuTable::find(std::string_view key) const {
    auto it = menus.find(key);
    return it == menus.end() ? nullptr : &it->second;
}

// The level is tested against 1 before the cast, as a negative one would turn into a huge index.
// Level 4 reads entry 3. The pointer belongs to the table and is valid while that menu list is
// unchanged.
const TowerMenu* TowerMenuTable::menu(std::string_view key, int level) const {
    const auto* list = find(key);
    if (!list || level < 1 || static_cast<std::size_t>(level) > list->size()) return nullptr;
    return &(*list)[static_cast<std::size_t>(level) - 1];
}

// The table is handed over at the very end, so a caller that finds none knows the text as a whole
// was refused; a table can still come with errors.
TowerMenusRead read_tower_menus(std::string_view text, std::string_view file_name, const MenuTextLookup& lookup) {
    TowerMenusRead out;
    const std::string file(file_name);
    ReadResult r = read_notation(text, NotationMode::data);
    if (!r.ok()) {
        out.errors.push_back(file + ":" + std::to_string(r.error->line) + ":" + std::to_string(r.error->column) + ": " +
                             r.error->message);
        return out;
    }
    const Table* root = r.value.if_table();
    if (!root) {
        out.errors.push_back(file + ": not a table");
        return out;
    }
    TowerMenuTable table;
    root->for_each([&](const Key& key, const Value& lists) {
        if (!key.is_string()) {
            out.errors.push_back(file + ": a menu key is not a name");
            return;
        }
        const Table* list = lists.if_table();
        // The two counts differ when the table holds more than its list part, such as named
        // fields. An empty table passes.
        if (!list || list->length() != list->size()) {
            out.errors.push_back(file + ": " + key.string() + ": not a list of menus");
            return;
        }
        // Makes the entry even for an empty list, so find() tells a key without menus from an
        // unknown key.
        auto& menus = table.menus[key.string()];
        for (std::size_t m = 1; m <= list->length(); ++m) {
            const Table* menu = list->at(m).if_table();
            const std::string where = file + ": " + key.string() + " menu " + std::to_string(m);
            if (!menu) {
                out.errors.push_back(where + ": not a list of items");
                // An empty menu takes the bad one's slot: if menu 2 is faulty, menu 3 must still
                // answer for tower level 3.
                menus.emplace_back();
                continue;
            }
            TowerMenu items;
            items.reserve(menu->length());
            for (std::size_t i = 1; i <= menu->length(); ++i) {
                ItemReader reader(out.errors, lookup, where, i);
                const Table* t = menu->at(i).if_table();
                if (!t) {
                    reader.fail("not a record");
                    // The item is dropped, so those after it move up in the menu, while error
                    // messages keep counting by stored position.
                    continue;
                }
                items.push_back(reader.read(*t));
                check_item(items.back(), *t, key.string() == "holder", reader);
            }
            menus.push_back(std::move(items));
        }
    });
    out.table = std::move(table);
    return out;
}

TowerMenusRead load_tower_menus(const std::filesystem::path& file, const MenuTextLookup& lookup) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        TowerMenusRead out;
        out.errors.push_back(file.string() + ": cannot be read");
        return out;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return read_tower_menus(ss.str(), file.string(), lookup);
}

std::optional<RingOffset> tower_menu_place_offset(int place) {
    if (place < 1 || place > static_cast<int>(k_ring_pairs.size())) return std::nullopt;
    const auto& p = k_ring_pairs[static_cast<std::size_t>(place) - 1];
    return RingOffset{p[0] * k_ring_scale, p[1] * k_ring_scale};
}

// An argument that isn't a text is compared as an empty one, so an entry with a number or no
// argument goes inert unless the list holds an empty text.
TowerMenuTable menus_with_live_entries(const TowerMenuTable& menus, const std::vector<std::string>& live_args) {
    TowerMenuTable copy = menus;
    for (auto& [key, levels] : copy.menus) {
        for (TowerMenu& menu : levels) {
            for (TowerMenuItem& item : menu) {
                const std::string arg(item.action_arg.string_or(""));
                if (std::find(live_args.begin(), live_args.end(), arg) == live_args.end()) item.action = "tw_none";
            }
        }
    }
    return copy;
}

// No value and an empty list differ: the first leaves the shared menus in play, while an empty
// list passed to menus_with_live_entries makes every entry inert.
std::optional<std::vector<std::string>> live_menu_entries(const Value& value) {
    if (const std::string* one = value.if_string()) return std::vector<std::string>{*one};
    const Table* list = value.if_table();
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const Value& v : list->array())
        if (const std::string* s = v.if_string()) out.push_back(*s);
    return out;
}

std::vector<std::string> tower_power_order(const TowerMenuTable& table, std::string_view type) {
    const auto* menus = table.find(type);
    if (!menus) return {};
    std::vector<std::pair<double, std::string>> found;
    for (const TowerMenu& menu : *menus) {
        for (const TowerMenuItem& it : menu) {
            if (it.action != "upgrade_power" || !it.action_arg.is_string()) continue;
            const auto offset = tower_menu_place_offset(it.place);
            if (!offset) continue;
            const std::string& power = it.action_arg.as_string();
            // A power offered again at a later level keeps the x of its first item.
            const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == power; });
            if (!seen) found.emplace_back(offset->x, power);
        }
    }
    // Pairs compare by x, then by name. The knights' level 4 has skill_b at place 16 (x -75.4),
    // skill_a at 12 (0) and skill_c at 17 (75.4), which gives b, a, c.
    std::stable_sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

}  // namespace zq
