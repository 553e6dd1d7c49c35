/*
 * Grades numbers against thresholds, fills text templates from records, builds balloon outlines
 * and answers small questions about progress, keeping no state between calls. The description
 * functions test from the highest threshold down and pass a key to the caller's `tr`, so the
 * wording itself lives outside. Records come in as loosely typed Value and Table objects, so
 * fields are tested for their type or read with a default before use. Both balloon builders share
 * `arc`, and their corner points must be appended in clockwise order. The list from
 * `gui_thresholds` has the form that `get_unit_level` takes.
 */
#include "game/widgets/gui_utils.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/text_case.hpp"
#include "framework/ui/view.hpp"

namespace zq {

namespace {

// The cast matters: std::isalnum is undefined for a negative char, which bytes of UTF-8 text can
// be. The underscore counts as a word character, so `tower_name` is one word to balance_format.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Appended one by one: g++ 12 warns falsely about insert of a list here at -O2.
void add_points(std::vector<double>& xy, std::initializer_list<double> values) {
    for (double d : values) xy.push_back(d);
}

// Appends a quarter turn about (cx, cy), starting at the offset (vx, vy): segments + 1 points,
// both ends included. With y growing downwards the turn is clockwise on screen; the offset (0, -6)
// at the top ends as (6, 0) at the right.
void arc(std::vector<double>& xy, double cx, double cy, double vx, double vy, int segments) {
    const double a = (std::acos(-1.0) / 2) / segments;
    xy.push_back(cx + vx);
    xy.push_back(cy + vy);
    for (int i = 1; i <= segments; ++i) {
        const double c = std::cos(i * a), s = std::sin(i * a);
        xy.push_back(cx + vx * c - vy * s);
        xy.push_back(cy + vx * s + vy * c);
    }
}

}  // namespace

std::string lives_desc(const Value& v, const GuiTr& tr) {
    if (!v.is_number()) return tr("None");
    // Anything below 2 takes the singular, so 0 gives "0 Life". The translated text is itself the
    // format string and has to keep its %d.
    return format(tr(v.as_number() < 2 ? "%d Life" : "%d Lives"), v);
}

std::string armor_value_desc(const Value& v, bool short_text, const GuiTr& tr) {
    const std::string prefix = short_text ? "CArmorSmall" : "CArmor";
    if (!v.is_number()) return tr(prefix + "0");
    const double x = v.as_number();
    // The rows run from the highest bound down and the first match wins. 1 and above has a key of
    // its own, 9, while 0.76 up to 1 gives 3.
    const char* d = x >= 1 ? "9" : x >= 0.76 ? "3" : x >= 0.31 ? "2" : x >= 0.01 ? "1" : "0";
    return tr(prefix + d);
}

int armor_value_descrete(const Value& v) {
    if (!v.is_number()) return 0;
    const double x = v.as_number();
    // The top grade starts at 0.75 here but at 0.76 in armor_value_desc, so 0.75 is grade 3 here
    // and key 2 there. Full armour has no separate grade.
    return x >= 0.75 ? 3 : x >= 0.31 ? 2 : x >= 0.01 ? 1 : 0;
}

std::string cooldown_value_desc(const Value& v, const GuiTr& tr) {
    if (!v.is_number()) return "-";
    const double x = v.as_number();
    // The key number falls as the cooldown grows, the reverse of the speed keys: 2 gives CReload0
    // and 0.49 gives CReload4.
    return tr(x >= 2 ? "CReload0" : x >= 1.5 ? "CReload1" : x >= 0.8 ? "CReload2" : x >= 0.5 ? "CReload3" : "CReload4");
}

std::string speed_value_desc(const Value& v, const GuiTr& tr) {
    if (!v.is_number()) return tr("None");
    const double x = v.as_number();
    return tr(x >= 45 ? "CSpeed2" : x >= 21 ? "CSpeed1" : "CSpeed0");
}

std::string range_value_desc(const Value& v, const GuiTr& tr, const Table* thresholds) {
    if (!v.is_number()) return tr("None");
    // The value is treated as a radius and doubled, because the thresholds are diameters: 160
    // becomes 320 and just reaches the first default.
    const double d = 2 * v.as_number();
    std::vector<double> t{320, 360, 400, 460};
    // An empty list keeps the defaults. A non-empty one replaces them entirely, and an entry that
    // is not a number becomes 0.
    if (thresholds && thresholds->length() > 0) {
        t.clear();
        for (const Value& x : thresholds->array()) t.push_back(x.number_or(0));
    }
    // Searches from the last threshold back, so k is the 1-based rank of the highest one reached:
    // 230 doubles to 460 and gives CRange4. The key number can therefore go as high as the list is
    // long.
    for (std::size_t k = t.size(); k >= 1; --k) {
        if (t[k - 1] <= d) return tr("CRange" + std::to_string(k));
    }
    return tr("CRange0");
}

std::string damage_value_desc(const Value& min, const Value& max, const GuiTr& tr) {
    if (!min.is_number() || !max.is_number() || max.as_number() <= 0) return tr("None");
    // %i drops the fraction instead of rounding, so 3.9 and 7.2 show as "3-7".
    return format(tr("%i-%i"), min, max);
}

std::optional<std::string> difficulty_desc(int i, const GuiTr& tr) {
    static constexpr const char* keys[] = {"LEVEL_SELECT_DIFFICULTY_CASUAL", "LEVEL_SELECT_DIFFICULTY_NORMAL",
                                           "LEVEL_SELECT_DIFFICULTY_VETERAN", "LEVEL_SELECT_DIFFICULTY_IMPOSSIBLE"};
    // The range check has to come before the lookup, since difficulties count from 1 and the array
    // from 0.
    if (i < 1 || i > 4) return std::nullopt;
    return tr(keys[i - 1]);
}

std::optional<std::string> difficulty_completed_desc(int i, bool short_version, const GuiTr& tr) {
    if (short_version) return difficulty_desc(i, tr);
    static constexpr const char* keys[] = {"C_DIFFICULTY_EASY", "C_DIFFICULTY_NORMAL", "C_DIFFICULTY_HARD",
                                           "C_DIFFICULTY_IMPOSSIBLE"};
    if (i < 1 || i > 4) return std::nullopt;
    return tr(keys[i - 1]);
}

std::string incoming_wave_report(const Table& group, std::optional<double> path_index, double game_mode, const GuiTr& tr,
                                 const GuiTemplateKey& key_of) {
    std::vector<std::string> order;
    std::map<std::string, double> counts;
    // The map sorts by name, so `order` separately remembers when each creep first appeared. Empty
    // names and counts of zero or less are dropped here, which keeps a spawn with `max` 0 out of
    // the report.
    auto add = [&](const std::string& name, double n) {
        if (n <= 0 || name.empty()) return;
        if (!counts.contains(name)) order.push_back(name);
        counts[name] += n;
    };
    if (const Table* waves = group.get("waves").if_table()) {
        for (const Value& w : waves->array()) {
            const Table* wave = w.if_table();
            // A wave without a path_index reads as -1, so a request for path 1 skips it, while a
            // request without a path takes it.
            if (!wave || (path_index && wave->get("path_index").number_or(-1) != *path_index)) continue;
            const Table* spawns = wave->get("spawns").if_table();
            if (!spawns) continue;
            for (const Value& s : spawns->array()) {
                const Table* sp = s.if_table();
                if (!sp) continue;
                const std::string creep(sp->get("creep").string_or(""));
                const std::string aux(sp->get("creep_aux").string_or(""));
                const double max = sp->get("max").number_or(0);
                const double same = sp->get("max_same").number_or(0);
                // Alternation needs both a second creep and a positive max_same. The latter also
                // makes the loop end, as each round takes something off `left`. With max 5 and
                // max_same 2 the blocks are 2, 2 and 1, so the creep gets 3 and the aux 2.
                if (!aux.empty() && same > 0) {
                    // Blocks of max_same, creep first, switching after each full block.
                    double left = max;
                    bool first = true;
                    while (left > 0) {
                        const double n = std::min(same, left);
                        add(first ? creep : aux, n);
                        left -= n;
                        first = !first;
                    }
                } else {
                    add(creep, max);
                }
            }
        }
    }
    std::vector<std::string> keys;
    std::map<std::string, double> by_key;
    // Second pass: templates that share a name key are merged into one line at the place of the
    // first of them. 3 of one and 2 of another under the same key become a single 5.
    for (const std::string& name : order) {
        // `key_of` may be an empty std::function, as it is by default, and calling that would
        // throw; hence the test.
        std::optional<std::string> k = key_of ? key_of(name) : std::nullopt;
        const std::string key = (k ? *k : ascii_upper(name)) + "_NAME";
        if (!by_key.contains(key)) keys.push_back(key);
        by_key[key] += counts[name];
    }
    std::string out;
    for (const std::string& k : keys) {
        if (!out.empty()) out += "\n";
        out += game_mode == GAME_MODE_IRON ? format("%s ??", tr(k)) : format("%s x %i", tr(k), by_key[k]);
    }
    return out;
}

// Lists the outline clockwise from a point on the top edge. The tip's y picks the shape: 0 puts a
// tip at tip.x on the bottom edge, any other value puts one on the right edge at that height, and
// no tip gives a tail in place of the bottom-right corner.
GuiPolygon rounded_rectangle(double x, double y, double w, double h, int segments, std::optional<Vec2> tip, double s) {
    GuiPolygon p;
    const double r = 6 * s;
    auto& xy = p.xy;
    if (tip && tip->y == 0) {
        add_points(xy, {x + tip->x, y});
    } else {
        add_points(xy, {x + w / 2, y});
    }
    arc(xy, x + w - r, y + r, 0, -r, segments);
    if (tip && tip->y != 0) {
        // The side tip belongs between the two right-hand arcs, top to bottom, to keep the outline
        // from crossing itself. It sticks out by 9 units times the scale.
        add_points(xy, {x + w, y + tip->y - 4 * s, x + w + 9 * s, y + tip->y, x + w, y + tip->y + 4 * s});
        arc(xy, x + w - r, y + h - r, r, 0, segments);
    } else if (tip) {
        arc(xy, x + w - r, y + h - r, r, 0, segments);
        // The bottom edge is walked from right to left, so the tip's right foot comes first.
        add_points(xy, {x + tip->x + 4 * s, y + h, x + tip->x, y + h + 9 * s, x + tip->x - 4 * s, y + h});
    } else {
        // The tail takes the place of the bottom-right arc. For a 100 by 50 balloon at scale 1 its
        // points are (100, 43), (103, 53) and (93, 50).
        add_points(xy, {x + w, y + h - 7 * s, x + w + 3 * s, y + h + 3 * s, x + w - 7 * s, y + h});
    }
    arc(xy, x + r, y + h - r, 0, r, segments);
    arc(xy, x + r, y + r, -r, 0, segments);
    return p;
}

// There is no starting point on the top edge here, so the outline has exactly 4 * (segments + 1)
// points.
GuiPolygon rounded_rectangle_tipless(double x, double y, double w, double h, int segments, double s) {
    GuiPolygon p;
    const double r = 6 * s;
    arc(p.xy, x + w - r, y + r, 0, -r, segments);
    arc(p.xy, x + w - r, y + h - r, r, 0, segments);
    arc(p.xy, x + r, y + h - r, 0, r, segments);
    arc(p.xy, x + r, y + r, -r, 0, segments);
    return p;
}

Vec2 get_base_scale(const ZView& view, Vec2 v) {
    for (const ZView* n = &view; n; n = n->parent()) v = {v.x * n->base_scale.x, v.y * n->base_scale.y};
    return v;
}

std::string balance_format(std::string_view s, const Table& b,
                           const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t open = s.find('{', i);
        const std::size_t close = open == std::string_view::npos ? open : s.find('}', open + 1);
        // An opening brace that is never closed is ordinary text: the rest is copied as it stands
        // and the scan ends.
        if (close == std::string_view::npos) {
            out += s.substr(i);
            break;
        }
        out += s.substr(i, open - i);
        std::string path(s.substr(open + 1, close - open - 1));
        // A percent sign right after the brace is consumed with the placeholder, because it
        // changes how the number is written.
        const bool percent = close + 1 < s.size() && s[close + 1] == '%';
        i = close + 1 + (percent ? 1 : 0);
        // Replacement keys are whole words inside the placeholder.
        for (const auto& [key, value] : replacements) {
            std::string next;
            for (std::size_t k = 0; k < path.size();) {
                // Both neighbours must be non-word characters or the ends of the path, so the key
                // `tower` leaves `tower_name` alone.
                if (path.compare(k, key.size(), key) == 0 && (k == 0 || !word_char(path[k - 1])) &&
                    (k + key.size() >= path.size() || !word_char(path[k + key.size()]))) {
                    next += value;
                    k += key.size();
                } else {
                    next += path[k++];
                }
            }
            path = std::move(next);
        }
        // The prefix goes only after the replacements, and a placeholder that stays unresolved is
        // written back without it: "{b.a.b}" becomes "{a.b}".
        if (path.starts_with("b.")) path.erase(0, 2);
        // Walks the record without copying it: `cur` holds the value reached, `at` its table.
        const Table* at = &b;
        Value cur;
        bool ok = true;
        for (std::size_t k = 0; k < path.size() && ok;) {
            if (word_char(path[k])) {
                std::size_t e = k;
                while (e < path.size() && word_char(path[e])) ++e;
                const Table* t = at;
                if (!t) {
                    ok = false;
                    break;
                }
                const std::string name = path.substr(k, e - k);
                cur = t->get(name);
                // The name is tried as a string key first. Only when that finds nothing, and the
                // name is all digits, is it tried as a numeric key.
                if (cur.is_nil()) {
                    const std::optional<double> n = parse_number(name);
                    if (n && name.find_first_not_of("0123456789") == std::string::npos) cur = t->get(Key(*n));
                }
                if (cur.is_nil()) ok = false;
                // Becomes null when the value reached is not a table, which makes any further name
                // or index in the path fail.
                at = cur.if_table();
                k = e;
            } else if (path[k] == '[') {
                std::size_t e = k + 1;
                while (e < path.size() && std::isdigit(static_cast<unsigned char>(path[e]))) ++e;
                const Table* t = at;
                if (!t || e == k + 1 || e >= path.size() || path[e] != ']') {
                    ok = false;
                    break;
                }
                // Indices count from 1 as in the records: [2] of {4, 8} is 8.
                cur = t->at(static_cast<std::size_t>(std::stoul(path.substr(k + 1, e - k - 1))));
                if (cur.is_nil()) ok = false;
                at = cur.if_table();
                k = e + 1;
            } else {
                // Other characters, dots among them, are merely separators and are stepped over.
                ++k;
            }
        }
        // A failed lookup, nil, false or a whole table leaves the placeholder visible in the text,
        // with its percent sign if it had one.
        if (!ok || cur.is_nil() || (cur.is_bool() && !cur.as_bool()) || cur.is_table()) {
            out += "{" + path + "}" + (percent ? "%" : "");
        } else if (percent && cur.is_number()) {
            // The product goes through text and back before the cut, so the truncation acts on the
            // number as it would be printed: 0.125 gives 12.5 and then 12%.
            const double p = *parse_number(format_number(cur.as_number() * 100));
            out += format_number(std::trunc(p)) + "%";
        } else {
            out += to_display(cur);
        }
    }
    return out;
}

void override_color(std::optional<Color> overrides, Color& c) {
    // Red must exceed both green and blue by more than 75. (200, 20, 30) qualifies; (150, 100, 50)
    // does not, as it leads green by only 50.
    if (c.r - c.g > 75 && c.r - c.b > 75) {
        const Color o = overrides.value_or(Color{0, 0, 0, 255});
        // Alpha is left as it was, even when the override brings its own.
        c.r = o.r, c.g = o.g, c.b = o.b;
    }
}

void disable_propagate_input(ZView& v) {
    v.propagate_on_click = v.propagate_on_enter = v.propagate_on_down = v.propagate_on_up = false;
    v.propagate_drag = v.propagate_on_touch_move = v.propagate_on_touch_down = false;
}

std::pair<int, double> get_unit_level(double xp, const std::vector<double>& t) {
    std::size_t reached = 0;
    while (reached < t.size() && xp >= t[reached]) ++reached;
    const int level = static_cast<int>(reached) + 1;
    // Must return before t[reached] is read, which would be past the end here. An empty list also
    // lands here and gives level 1 with full progress.
    if (reached == t.size()) return {level, 1.0};
    const double prev = reached == 0 ? 0 : t[reached - 1];
    // Progress is the share of the current step, the first step starting at 0. With thresholds
    // 1000 and 4000, 2500 is level 2 and (2500 - 1000) / 3000 = 0.5.
    return {level, (xp - prev) / (t[reached] - prev)};
}

std::vector<double> gui_thresholds(const Table& settings, std::string_view key) {
    std::vector<double> out;
    // A missing or non-table setting gives an empty list. The stored order is kept, so the setting
    // itself has to be ascending for get_unit_level.
    if (const Table* t = settings.get(key).if_table()) {
        for (const Value& v : t->array()) out.push_back(v.number_or(0));
    }
    return out;
}

bool has_claimable_achievements(const Table& achievements, const Table& slot) {
    const Table* done = slot.get("achievements").if_table();
    const Table* claimed = slot.get("achievements_claimed").if_table();
    if (!done) return false;
    for (const Value& a : achievements.array()) {
        const Table* rec = a.if_table();
        if (!rec || !rec->get("name").is_string()) continue;
        const Value& name = rec->get("name");
        // `achievements` is keyed by name, whereas `achievements_claimed` is a plain list of names
        // and has to be scanned.
        if (!done->get(name.as_string()).truthy()) continue;
        bool is_claimed = false;
        if (claimed) {
            for (const Value& c : claimed->array()) is_claimed = is_claimed || c == name;
        }
        if (!is_claimed) return true;
    }
    return false;
}

std::string get_damage_icon(double damage_type, std::string_view fmt, const Table* context, const Table& suffixes) {
    // Bits outside the base types are masked off first, so extra flags on the damage do not affect
    // which icon is chosen.
    std::uint32_t t = static_cast<std::uint32_t>(damage_type) & DAMAGE_BASE_TYPES;
    // A type without a string in `suffixes` falls back like no type at all: magical for a mage
    // tower's context, physical otherwise.
    if (t == DAMAGE_NONE || !suffixes.get(Key(static_cast<double>(t))).is_string()) {
        const bool mage = context && context->get("type").number_or(-1) == STATS_TYPE_TOWER_MAGE;
        t = mage ? DAMAGE_MAGICAL : DAMAGE_PHYSICAL;
    }
    return format(fmt, suffixes.get(Key(static_cast<double>(t))));
}

}  // namespace zq
