/*
 * Reads the figure tables and answers which look an image takes. read passes each .tbl file to
 * read_text, which stores looks, rules and portrait entries and notes each name they refer to;
 * finish then checks those names and copies base fields down. Lookups such as resolve, find and
 * ground_for rely on that last step having run. Problems are gathered as "file:line: message"
 * strings and reading goes on. The looks handed out are pointers into the book's own map, so they
 * last no longer than its entries.
 */
#include "framework/art/figure_book.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/notation.hpp"

namespace zq::art {

// The view points into this look's own words, or is the caller's fallback, so it must not outlive
// whichever it came from.
std::string_view Look::word(std::string_view field, std::string_view fallback) const {
    const auto it = words.find(field);
    return it == words.end() ? fallback : std::string_view(it->second);
}

double Look::number(std::string_view field, double fallback) const {
    const auto it = numbers.find(field);
    return it == numbers.end() ? fallback : it->second;
}

Colour Look::colour(std::string_view field, const Colour& fallback) const {
    const auto it = colours.find(field);
    return it == colours.end() ? fallback : it->second;
}

// Changes A to Z alone and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Finds `word` where a word starts in `name`: at the front, after a character that is no letter,
// or at a capital that follows a small letter. So "mage" is found in "dark_mage" and "darkMage"
// but not in "image". `word` must be lower case already, since only the name's letters are folded.
// The end is not checked: "mage" is also found in "mages".
bool has_word(std::string_view name, std::string_view word) {
    if (word.empty() || word.size() > name.size()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto small = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    for (std::size_t at = 0; at + word.size() <= name.size(); ++at) {
        std::size_t i = 0;
        while (i < word.size() && small(name[at + i]) == word[i]) ++i;
        if (i < word.size()) continue;
        // A word that begins with an underscore brings its own boundary, so it matches wherever it
        // stands.
        if (word[0] == '_' || at == 0 || !alpha(name[at - 1])) return true;
        if (name[at] >= 'A' && name[at] <= 'Z' && name[at - 1] >= 'a' && name[at - 1] <= 'z') return true;
    }
    return false;
}

// Drops a five-character frame ending from an animated image's name: "goblin_walk_0002" becomes
// "goblin_walk". Only the underscore is tested, not the four characters after it, and an image
// with frame 0 keeps its full name. The result is a view into image.name and must not outlive it.
std::string_view sheet_of(const ArtImage& image) {
    std::string_view s = image.name;
    if (image.frame > 0 && s.size() > 5 && s[s.size() - 5] == '_') s.remove_suffix(5);
    return s;
}

namespace {

// Decides how read_text checks a field and where it stores it. A ref is kept among the words like
// a plain word, but its target is also checked in finish.
enum class FieldType { word, number, colour, ref, numbers };

struct Field {
    std::string_view name;
    FieldType type;
    std::vector<std::string_view> words;  ///< allowed words of a word field (empty: any)
    std::string_view ref_kind = {};        ///< the kind a ref names
};

// The fields one table file may use. The file name picks the schema, and `kind` becomes the first
// half of each look's "kind.name" key.
struct TableSchema {
    std::string_view file;  ///< "units.tbl"
    std::string_view kind;  ///< "unit"
    std::vector<Field> fields;
};

// The symbols an icon, or a tab, can carry.
const std::vector<std::string_view> k_symbols = {"heart", "coin", "skull", "star", "gem", "lock", "upgrade", "sell", "flag", "sword", "shield", "bow", "wand", "hammer", "bomb", "pause", "speed", "gear", "cross", "check", "plus", "bolt", "fire", "snow", "leaf", "book", "bag", "hero", "clock", "question", "eye", "paw", "play", "home", "music", "sound", "restart", "minus", "back", "trash", "quill", "link", "tower", "warning", "chevron", "gamepad", "swap", "lion", "notch", "henge", "dot", "previous"};

// Built on the first call, which copies k_symbols, so that list must be initialised by then. A
// field or word added here is accepted by read_text and appears in its error messages with no
// other change in this code.
const std::vector<TableSchema>& schemas() {
    using F = FieldType;
    static const std::vector<TableSchema> all = {
        {"palettes.tbl", "palette",
         {{"skin", F::colour, {}}, {"cloth", F::colour, {}}, {"metal", F::colour, {}}, {"trim", F::colour, {}},
          {"eye", F::colour, {}}, {"dark", F::colour, {}}}},
        {"units.tbl", "unit",
         {{"base", F::ref, {}, "unit"},
          {"palette", F::ref, {}, "palette"},
          {"body", F::word, {"humanoid", "bulky", "slim", "robe", "beast", "bird", "spider", "blob", "insect", "skeleton", "horse_rider", "sheep"}},
          {"head", F::word, {"round", "long_ears", "tusks", "skull", "horns", "beak", "snout", "hood", "mandibles", "none"}},
          {"headgear", F::word, {"none", "helmet", "horned_helmet", "hood", "crown", "wizard_hat", "bandana", "plume", "antlers", "mask"}},
          {"weapon", F::word, {"none", "sword", "axe", "dagger", "club", "spear", "bow", "crossbow", "staff", "hammer", "claws", "scythe", "gun"}},
          {"shield", F::word, {"none", "round", "kite", "tower"}},
          {"wings", F::word, {"none", "bat", "feather"}},
          {"coat", F::word, {"plain", "patches"}},
          {"cloak", F::colour, {}},
          {"skin", F::colour, {}},
          {"cloth", F::colour, {}},
          {"metal", F::colour, {}},
          {"trim", F::colour, {}},
          {"size", F::number, {}}}},
        {"towers.tbl", "tower",
         {{"base", F::ref, {}, "tower"},
          {"shape", F::word, {"keep", "spire", "hall", "fort", "treehouse", "dome", "workshop"}},
          {"wall", F::colour, {}},
          {"roof", F::colour, {}},
          {"trim", F::colour, {}},
          {"emblem", F::word, {"bow", "star", "sword", "bomb", "leaf", "sun", "cross", "gear", "flask", "hammer", "paw", "eye", "skull", "none"}},
          {"deck", F::number, {}}}},
        {"shots.tbl", "shot",
         {{"shape", F::word, {"arrow", "bolt", "bomb", "fireball", "orb", "rock", "ray", "spear", "blade", "bullet"}},
          {"colour", F::colour, {}},
          {"glow", F::colour, {}},
          {"length", F::number, {}}}},
        {"effects.tbl", "effect",
         {{"shape", F::word, {"burst", "spark", "splat", "ring", "smoke", "mark", "shadow", "trail", "dot", "flame", "cross", "cloud", "shard", "zap", "veil"}},
          {"colour", F::colour, {}},
          {"glow", F::colour, {}},
          {"width", F::number, {}},
          {"height", F::number, {}},
          {"spots", F::numbers, {}}}},
        {"objects.tbl", "object",
         {{"shape", F::word, {"plinth", "door", "flag", "gate", "wall", "bell", "cart", "cauldron", "tree", "rock", "house", "crate", "statue", "portal", "pillar", "animal", "fish", "cage", "boat", "egg", "book", "pine", "bush", "cactus", "reeds", "fence", "lamp", "lighthouse", "owl_tree", "oak", "great_gate"}},
          {"colour", F::colour, {}},
          {"trim", F::colour, {}},
          {"corrupt", F::colour, {}},
          {"figure", F::ref, {}, "unit"},
          {"width", F::number, {}},
          {"height", F::number, {}}}},
        {"icons.tbl", "icon",
         {{"symbol", F::word, k_symbols},
          {"colour", F::colour, {}},
          {"back", F::colour, {}}}},
        {"gui.tbl", "gui",
         {{"shape", F::word, {"panel", "button", "bar", "frame", "slot", "badge", "portrait", "cover", "hud", "tab", "check",
                              "slider", "star", "padlock", "stage_flag", "path_dot", "alert_dot", "scene", "logo",
                              "world_map", "vignette", "clouds", "pointer", "hex", "ledge", "focus_ring"}},
          {"face", F::colour, {}},
          {"edge", F::colour, {}},
          {"symbol", F::word, k_symbols},
          {"width", F::number, {}},
          {"height", F::number, {}}}},
        {"map_decos.tbl", "deco",
         {{"shape", F::word, {"object", "unit", "building", "effect", "crane_mast", "crane_arm", "rampart", "rubble", "cliff", "glint",
                              "wave", "beam", "pool", "dead_tree", "spire", "tent", "eyes", "mote", "banner"}},
          {"object", F::ref, {}, "object"},
          {"unit", F::ref, {}, "unit"},
          {"building", F::ref, {}, "tower"},
          {"effect", F::ref, {}, "effect"},
          {"level", F::number, {}},
          {"colour", F::colour, {}},
          {"trim", F::colour, {}},
          {"width", F::number, {}},
          {"height", F::number, {}}}},
        {"grounds.tbl", "ground",
         {{"stages", F::numbers, {}},
          {"style", F::word, {"grass", "snow", "sand", "stone", "swamp"}},
          {"field", F::colour, {}},
          {"speck", F::colour, {}},
          {"road", F::colour, {}},
          {"edge", F::colour, {}},
          {"tree", F::ref, {}, "object"},
          {"plant", F::ref, {}, "object"},
          {"stone", F::ref, {}, "object"},
          {"scenery", F::number, {}},
          {"border", F::number, {}},
          {"from_x", F::number, {}},
          {"from_y", F::number, {}},
          {"to_x", F::number, {}},
          {"to_y", F::number, {}},
          {"feather", F::number, {}}}},
    };
    return all;
}

constexpr std::string_view k_looks_file = "looks.tbl";
constexpr std::string_view k_portraits_file = "portraits.tbl";
// The family names that rules and fallbacks may use. resolve compares them with art_family_name,
// so the spelling must agree with what that returns.
constexpr std::string_view k_families[] = {"unit", "tower", "bullet", "decal", "gui"};

std::string join(const std::vector<std::string_view>& words) {
    std::string out;
    for (std::string_view w : words) out += (out.empty() ? "" : ", ") + std::string(w);
    return out;
}

// The strings of a list field; false (and an error) on anything else.
bool string_list(const Value& v, std::vector<std::string>& out) {
    // A single string stands for a list of one. Words are lowered here because has_word folds the
    // case of the name but not of the word.
    if (const std::string* s = v.if_string()) {
        out.push_back(ascii_lower(*s));
        return true;
    }
    const Table* t = v.if_table();
    // Refuses a table with named entries. An empty table passes and adds nothing, which resolve
    // treats like a field left out.
    if (!t || !t->keyed().empty()) return false;
    for (const Value& e : t->array()) {
        // Words read before a bad entry stay in `out`, so the caller has to discard its result on
        // false, as read_text does by dropping the rule.
        if (!e.is_string()) return false;
        out.push_back(ascii_lower(e.as_string()));
    }
    return true;
}

}  // namespace

// Loads the .tbl files directly inside `folder`, without going into subfolders, and returns the
// problems found; an empty list means none. A folder that cannot be opened adds an error, and
// finish still runs and reports the missing fallbacks.
std::vector<std::string> FigureBook::read(const std::filesystem::path& folder) {
    std::vector<std::string> errors;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".tbl") files.push_back(e.path());
    }
    if (ec) errors.push_back(folder.string() + ": " + ec.message());
    // Directory order is unspecified. Sorting makes the errors come out in the same order each
    // time, and settles which definition wins should a name be defined twice.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        read_text(f.string(), s.str(), errors);
    }
    // Has to wait for the last file, because tables refer forward: looks.tbl is read before
    // units.tbl, yet its rules may name units.
    finish(errors);
    return errors;
}

// Reads one table from memory; only the last part of `file` decides how it is read. Text that does
// not parse adds one error and stores nothing. After that, a bad entry or field is reported and
// skipped while the rest is kept. Names are noted in m_pending_refs and not checked until finish.
void FigureBook::read_text(std::string_view file, std::string_view text, std::vector<std::string>& errors) {
    const std::string base = std::filesystem::path(file).filename().string();
    EntryLines lines;
    const ReadResult r = read_notation(text, NotationMode::data, data_target(), {}, &lines);
    const std::string at = std::string(file) + ":";
    if (!r.ok()) {
        errors.push_back(at + std::to_string(r.error->line) + ": " + r.error->message);
        return;
    }
    const Table* top = r.value.if_table();
    if (!top) {
        errors.push_back(at + "1: not a table");
        return;
    }
    // Gives the "file:line" of an entry. The table passed must be the one that directly holds the
    // key, as lines are recorded per table and key.
    const auto where = [&](const Table& t, const Key& k) { return at + std::to_string(lines.line_of(t, k)); };

    if (base == k_looks_file) {
        for (const auto& [key, value] : top->keyed()) {
            // A key that is no string becomes "?", which none of the branches below accepts, so it
            // ends as an unknown entry.
            const std::string k = key.is_string() ? key.string() : "?";
            if (k == "fallbacks" && value.is_table()) {
                for (const auto& [fk, fv] : value.as_table()->keyed()) {
                    const std::string fam = fk.is_string() ? fk.string() : "?";
                    if (std::find(std::begin(k_families), std::end(k_families), fam) == std::end(k_families) ||
                        !fv.is_string()) {
                        errors.push_back(where(*value.as_table(), fk) + ": fallback '" + fam +
                                         "' is no family with a look (unit, tower, bullet, decal, gui)");
                        continue;
                    }
                    m_fallbacks[fam] = fv.as_string();
                    // The look may stand in a file not read yet, so its name is kept with its
                    // position and checked in finish.
                    m_pending_refs.emplace_back(where(*value.as_table(), fk), fv.as_string());
                }
            } else if (k == "rules" && value.is_table()) {
                const Table& rules = *value.as_table();
                for (std::size_t i = 0; i < rules.array().size(); ++i) {
                    // List keys count from 1 while the array counts from 0: the first rule, i = 0,
                    // is looked up under key 1.
                    const Key ik(static_cast<double>(i + 1));
                    const Table* rt = rules.array()[i].if_table();
                    const std::string rwhere = where(rules, ik);
                    if (!rt) {
                        errors.push_back(rwhere + ": a rule is a table");
                        continue;
                    }
                    LookRule rule;
                    rule.where = rwhere;
                    // One bad field drops the whole rule, since a rule missing a condition would
                    // match more images than intended. The loop still goes on, so each bad field
                    // is reported in one run.
                    bool ok = true;
                    for (const auto& [fk, fv] : rt->keyed()) {
                        const std::string f = fk.is_string() ? fk.string() : "?";
                        const std::string fwhere = where(*rt, fk);
                        if (f == "match" || f == "unless" || f == "all") {
                            // Picks the list the words go to; the three fields share one format.
                            if (!string_list(fv, f == "match" ? rule.match : f == "all" ? rule.all : rule.unless)) {
                                errors.push_back(fwhere + ": '" + f + "' is a word or a list of words");
                                ok = false;
                            }
                        } else if (f == "group" && fv.is_string()) {
                            rule.group = fv.as_string();
                        } else if (f == "family" && fv.is_string() &&
                                   std::find(std::begin(k_families), std::end(k_families), fv.as_string()) != std::end(k_families)) {
                            rule.family = fv.as_string();
                        } else if (f == "look" && fv.is_string()) {
                            rule.look = fv.as_string();
                        } else if (f == "scale" && fv.is_number() && fv.as_number() > 0) {
                            rule.scale = fv.as_number();
                        } else if (f == "state" && fv.is_string() &&
                                   (fv.as_string() == "on" || fv.as_string() == "off" || fv.as_string() == "focus" ||
                                    fv.as_string() == "plain")) {
                            rule.state = fv.as_string();
                        } else if (f == "fallback" && fv.is_bool()) {
                            rule.fallback = fv.as_bool();
                        } else {
                            errors.push_back(fwhere + ": unknown or bad rule field '" + f +
                                             "' (fields: match, all, unless, group, family, look, scale, state: on, off, focus or plain, fallback)");
                            ok = false;
                        }
                    }
                    // Family and unless can narrow a rule but do not suffice alone: without match,
                    // all or group it would take nearly any image of a family.
                    if (rule.look.empty() || (rule.match.empty() && rule.all.empty() && rule.group.empty())) {
                        errors.push_back(rwhere + ": a rule needs a look and a match or a group");
                        ok = false;
                    }
                    if (ok) {
                        // The order of the table is kept, because resolve takes the first rule
                        // that fits.
                        m_pending_refs.emplace_back(rwhere, rule.look);
                        m_rules.push_back(std::move(rule));
                    }
                }
            } else {
                errors.push_back(where(*top, key) + ": unknown entry '" + k + "' (entries: rules, fallbacks)");
            }
        }
        return;
    }

    if (base == k_portraits_file) {
        for (const auto& [key, value] : top->keyed()) {
            const std::string k = key.is_string() ? key.string() : "?";
            if (k == "hero" && value.is_string()) {
                m_plain_hero = value.as_string();
                m_pending_refs.emplace_back(where(*top, key), m_plain_hero);
            } else if ((k == "notifications" || k == "towers") && value.is_table()) {
                // Row (or entry) -> a look of one kind.
                const std::string kind = k == "towers" ? "tower" : "unit";
                // Both tables share the loop below; `kind` and `into` are all that differ, so a
                // notification can show only a unit and a tower entry only a tower.
                auto& into = k == "towers" ? m_tower_figures : m_notification_figures;
                for (const auto& [nk, nv] : value.as_table()->keyed()) {
                    const std::string row = nk.is_string() ? nk.string() : "?";
                    if (!nv.is_string() || !nv.as_string().starts_with(kind + ".")) {
                        errors.push_back(where(*value.as_table(), nk) + ": '" + row + "' shows a " + kind + " (\"" + kind + ".name\")");
                        continue;
                    }
                    into[row] = nv.as_string();
                    m_pending_refs.emplace_back(where(*value.as_table(), nk), nv.as_string());
                }
            } else if (k == "skills" && value.is_table() && value.as_table()->keyed().empty()) {
                for (const Value& icon : value.as_table()->array()) {
                    if (!icon.is_string() || !icon.as_string().starts_with("icon.")) {
                        errors.push_back(where(*top, key) + ": every skill shows an icon (\"icon.name\")");
                        continue;
                    }
                    // Icons keep their list order. A refused entry leaves no gap, so the ones
                    // after it move up by one.
                    m_skill_icons.push_back(icon.as_string());
                    m_pending_refs.emplace_back(where(*top, key), icon.as_string());
                }
            } else {
                errors.push_back(where(*top, key) + ": unknown or bad entry '" + k + "' (entries: hero, notifications, towers, skills)");
            }
        }
        return;
    }

    // The name must match exactly; any other .tbl file in the folder is reported and not read as
    // looks.
    const auto schema = std::find_if(schemas().begin(), schemas().end(),
                                     [&](const TableSchema& s) { return s.file == base; });
    if (schema == schemas().end()) {
        std::vector<std::string_view> names{k_looks_file, k_portraits_file};
        for (const TableSchema& s : schemas()) names.push_back(s.file);
        errors.push_back(at + "1: unknown figure table (tables: " + join(names) + ")");
        return;
    }
    for (const auto& [key, value] : top->keyed()) {
        const std::string name = key.is_string() ? key.string() : "?";
        const Table* t = value.if_table();
        if (!t) {
            errors.push_back(where(*top, key) + ": '" + name + "' is a table of fields");
            continue;
        }
        // Unlike a rule, a look survives a bad field. The field is left out, so a base may still
        // fill it, or the fallback given to word, number or colour applies.
        Look look;
        look.kind = schema->kind;
        look.name = name;
        for (const auto& [fk, fv] : t->keyed()) {
            const std::string f = fk.is_string() ? fk.string() : "?";
            const std::string fwhere = where(*t, fk);
            const auto field = std::find_if(schema->fields.begin(), schema->fields.end(),
                                            [&](const Field& d) { return d.name == f; });
            if (field == schema->fields.end()) {
                std::vector<std::string_view> names;
                for (const Field& d : schema->fields) names.push_back(d.name);
                errors.push_back(fwhere + ": unknown field '" + f + "' of " + std::string(schema->kind) + " '" + name +
                                 "' (fields: " + join(names) + ")");
                continue;
            }
            switch (field->type) {
                case FieldType::word:
                case FieldType::ref:
                    if (!fv.is_string()) {
                        errors.push_back(fwhere + ": '" + f + "' is a word");
                    } else if (!field->words.empty() &&
                               std::find(field->words.begin(), field->words.end(), fv.as_string()) == field->words.end()) {
                        errors.push_back(fwhere + ": '" + fv.as_string() + "' is no " + f + " (" + join(field->words) + ")");
                    } else {
                        // Stored without its kind, while the pending name gets it from the schema:
                        // palette "moss" is kept as "moss" and checked as "palette.moss".
                        look.words[f] = fv.as_string();
                        if (field->type == FieldType::ref)
                            m_pending_refs.emplace_back(fwhere, std::string(field->ref_kind) + "." + fv.as_string());
                    }
                    break;
                case FieldType::number:
                    if (!fv.is_number()) errors.push_back(fwhere + ": '" + f + "' is a number");
                    else look.numbers[f] = fv.as_number();
                    break;
                case FieldType::colour: {
                    bool ok = false;
                    // For a value that is no string, colour_from_hex is not called and `ok` stays
                    // false, so both kinds of mistake reach the same message.
                    const Colour c = fv.is_string() ? colour_from_hex(fv.as_string(), ok) : Colour{};
                    if (!ok) errors.push_back(fwhere + ": '" + f + "' is a colour \"#rrggbb\" or \"#rrggbbaa\"");
                    else look.colours[f] = c;
                    break;
                }
                case FieldType::numbers: {
                    const Table* l = fv.if_table();
                    // When the value is no table, `ok` is false and the loop that would follow the
                    // null pointer is skipped.
                    bool ok = l && l->keyed().empty();
                    if (ok) {
                        // Numbers go to the look's one list without their field name, so a kind
                        // can have just one field of this type: spots for effects, stages for
                        // grounds. Good numbers stay even if another entry is refused.
                        for (const Value& e : l->array()) {
                            if (!e.is_number()) ok = false;
                            else look.list.push_back(e.as_number());
                        }
                    }
                    if (!ok) errors.push_back(fwhere + ": '" + f + "' is a list of numbers");
                    break;
                }
            }
        }
        // A later definition with the same kind and name replaces the earlier one whole; the two
        // are not merged.
        m_looks[look.kind + "." + name] = std::move(look);
    }
}

// Completes the book once the tables are read: checks the noted names, copies fields from bases,
// then checks the fallbacks. Errors are only reported and the entries concerned stay, which is why
// the lookups still allow for a name that leads nowhere.
void FigureBook::finish(std::vector<std::string>& errors) {
    for (const auto& [where, ref] : m_pending_refs) {
        if (!m_looks.contains(ref)) errors.push_back(where + ": no " + ref);
    }
    // Emptied so that another call does not report the same names twice.
    m_pending_refs.clear();
    // A base's fields fill what a definition leaves out; a ring of bases is refused.
    std::set<std::string> done;
    // Fills a look from its base after completing the base itself. If c is based on b and b on a,
    // then b first takes from a, and c gets the fields of both from b. It is a std::function
    // because the lambda calls itself.
    std::function<void(Look&, int)> inherit = [&](Look& look, int depth) {
        const std::string key = look.kind + "." + look.name;
        if (done.contains(key)) return;
        const auto base = look.words.find("base");
        if (base != look.words.end()) {
            const auto it = m_looks.find(look.kind + "." + base->second);
            // The depth limit ends a ring: with a based on b and b on a, the calls alternate until
            // depth 16, where the error is added and the recursion unwinds. A missing base is
            // passed over, as the name check above has reported it.
            if (it != m_looks.end() && depth < 16) {
                inherit(it->second, depth + 1);
                // try_emplace adds a field only where the look has none, so its own values win
                // over its base's. The number list is not copied; the kinds that have a base,
                // units and towers, have no such field.
                for (const auto& [k, v] : it->second.words) look.words.try_emplace(k, v);
                for (const auto& [k, v] : it->second.numbers) look.numbers.try_emplace(k, v);
                for (const auto& [k, v] : it->second.colours) look.colours.try_emplace(k, v);
            } else if (depth >= 16) {
                errors.push_back(key + ": its bases make a ring");
            }
        }
        done.insert(key);
    };
    for (auto& [key, look] : m_looks) inherit(look, 0);
    // resolve turns to these when no rule fits, so a family without one could give an image no
    // look.
    for (std::string_view fam : k_families) {
        if (!m_fallbacks.contains(fam)) errors.push_back(std::string(k_looks_file) + ": no fallback for " + std::string(fam));
    }
}

// Null both when the key has no entry and when its entry names a look that does not exist;
// tower_figure does the same.
const Look* FigureBook::notification_figure(std::string_view key) const {
    const auto it = m_notification_figures.find(key);
    return it == m_notification_figures.end() ? nullptr : find(it->second);
}

// Finds the figure a portrait shows, in three steps: an entry for the image name in m_subjects,
// then a unit recognised in the name, then the plain hero. An image without an entry whose look is
// not a gui look of shape "portrait" gives null.
const Look* FigureBook::portrait_subject(const ArtImage& image, const Resolved& look) const {
    if (const auto it = m_subjects.find(image.name); it != m_subjects.end()) return find(it->second);
    if (!look.look || look.look->kind != "gui" || look.look->word("shape", "") != "portrait") return nullptr;
    // A hero's portrait names its hero ("portraits_hero_zudova").
    const Resolved named = resolve(image.name, image.group, ArtFamily::unit);
    // A fallback result says nothing about the name, so it is passed over in favour of the plain
    // hero.
    if (named.look && !named.fallback && named.look->kind == "unit") return named.look;
    return find(m_plain_hero);
}

const Look* FigureBook::tower_figure(std::string_view entry) const {
    const auto it = m_tower_figures.find(entry);
    return it == m_tower_figures.end() ? nullptr : find(it->second);
}

// Without an entry the result is null and 0. With one, the look may still be null while the number
// is the stored one, so callers should test the pointer.
std::pair<const Look*, int> FigureBook::bound(std::string_view image) const {
    const auto it = m_bound.find(image);
    return it == m_bound.end() ? std::pair<const Look*, int>{nullptr, 0} : std::pair{find(it->second.first), it->second.second};
}

// Takes the full "kind.name", such as "unit.goblin"; a bare name finds nothing. The pointer leads
// into m_looks, so replacing that look changes what it shows.
const Look* FigureBook::find(std::string_view qualified) const {
    const auto it = m_looks.find(qualified);
    return it == m_looks.end() ? nullptr : &it->second;
}

// Goes through the rules in table order and returns the first that fits, so a narrow rule must
// stand before a broad one. An empty condition lets anything pass. With match "archer" and unless
// "tower", "elf_archer" fits, while "tower_archer" is passed over and goes on to later rules.
Resolved FigureBook::resolve(std::string_view sheet, std::string_view group, ArtFamily family) const {
    // Words, not letters: "mage" is not found in "image".
    const auto has = [&](const std::string& w) { return has_word(sheet, w); };
    const std::string_view fam = art_family_name(family);
    for (const LookRule& rule : m_rules) {
        // The group is compared as a prefix and with its case, unlike the words, so a rule for
        // "boss" also takes the group "bosses".
        if (!rule.group.empty() && !group.starts_with(rule.group)) continue;
        if (!rule.family.empty() && rule.family != fam) continue;
        // One word of match is enough, each word of all is needed, and a single word of unless
        // rules the image out.
        if (!rule.match.empty() && std::none_of(rule.match.begin(), rule.match.end(), has)) continue;
        if (!std::all_of(rule.all.begin(), rule.all.end(), has)) continue;
        if (std::any_of(rule.unless.begin(), rule.unless.end(), has)) continue;
        // A rule whose look does not exist is skipped and the search goes on. A rule may itself
        // mark its result as a fallback, which makes portrait_subject ignore it. The result points
        // at the rule inside m_rules.
        if (const Look* look = find(rule.look)) return {look, rule.scale, rule.fallback, &rule};
    }
    // No rule fitted: the family's default look at scale 1, marked as a fallback and without a
    // rule. The look is null if the family has no usable entry.
    const auto fb = m_fallbacks.find(art_family_name(family));
    return {fb == m_fallbacks.end() ? nullptr : find(fb->second), 1, true, nullptr};
}

// Takes the unit's own colour, then its palette's, then `fallback`. Since finish copies a base's
// colours into the unit, they count as its own and outrank its palette: a unit that changes only
// its palette keeps a skin colour set directly on its base.
Colour FigureBook::unit_colour(const Look& unit, std::string_view part, const Colour& fallback) const {
    if (const auto it = unit.colours.find(part); it != unit.colours.end()) return it->second;
    if (const Look* p = find("palette." + std::string(unit.word("palette", "")))) return p->colour(part, fallback);
    return fallback;
}

// Returns the ground that lists the stage, or else the first ground met, or null if there is none.
// When two grounds list the same stage, the one earlier in the map's order is taken.
const Look* FigureBook::ground_for(int stage) const {
    const Look* first = nullptr;
    for (const auto& [key, look] : m_looks) {
        if (look.kind != "ground" || look.numbers.contains("from_x")) continue;  // a region's mask is no stage's ground
        if (!first) first = &look;
        // The list holds doubles, and a whole stage number converts to one exactly, so comparing
        // for equality works here.
        if (std::find(look.list.begin(), look.list.end(), static_cast<double>(stage)) != look.list.end()) return &look;
    }
    return first;
}

}  // namespace zq::art
