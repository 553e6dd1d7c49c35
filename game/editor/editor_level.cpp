/*
 * Loads a level's data, locations, paths and grid, offers their entities as one numbered list, and
 * writes changed parts back to files. Entities share item tables with the loaded data, so editing
 * one edits what is saved; while a patch is edited, changes to data entities go into its record
 * instead. Copies taken at load and after a save show what changed. Undo brings back data and
 * locations and rebuilds the entities, giving new ids. The text helpers keep entity order and
 * comments when the data is written.
 */
#include "game/editor/editor_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/notation.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/path_curves.hpp"

namespace zq {
namespace {

// Stands for the entity list inside the data text until the list is written
// in its own order (the data writer would sort it, renumbering the stage's
// entities).
constexpr std::string_view k_list_mark = "\x01entities_list\x01";

// Whether a value can name a patch's change (a key of the notation).
bool keyable(const Value& v) {
    // NaN is refused because it is not equal to itself and so cannot be found again as a key.
    return v.is_string() || (v.is_number() && !std::isnan(v.as_number()));
}

// Only the top level is new; tables inside are shared with the original. Setting a field on the
// copy leaves the original alone, but a change inside a nested table would reach both.
TablePtr shallow_copy(const Table& t) {
    TablePtr copy = Table::make();
    t.for_each([&](const Key& k, const Value& v) { copy->set(k, v); });
    return copy;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
    // A file that is missing, too large or unreadable comes back as no text; the reason for it is
    // not passed on.
    SizedRead r = read_file_by_size(file, ReadLimits{}.max_bytes);
    return r.text;
}

// The comment lines before a file's "return": kept when the editor writes it.
std::string header_of(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
        // Stops at the start of the first line that begins with "return", so the header keeps its
        // last line break. A text without such a line is returned whole.
        if (line.starts_with("return")) break;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return text.substr(0, at);
}

std::string where(const std::string& file, const NotationError& e) {
    return file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

// The carriage return is stripped with the blanks, so files with either kind of line ending give
// the same lines.
std::string_view trimmed(std::string_view line) {
    const std::size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    const std::size_t b = line.find_last_not_of(" \t\r");
    return line.substr(a, b - a + 1);
}

// A text that ends in a line break yields a last empty line: "a\nb\n" gives "a", "b" and "".
// with_comments needs that to join the lines back unchanged. The views point into text, which must
// outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, (end == std::string_view::npos ? text.size() : end) - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

// The outermost entry that starts first at or after `line`, as keys down from `t`.
void entry_from(const Table& t, const EntryLines& lines, int line, std::vector<std::pair<Key, Value>>& path,
                std::vector<std::pair<Key, Value>>& best, int& best_line) {
    // path is the stack of steps down to the current entry, and best receives a copy of it
    // whenever an earlier start is found.
    t.for_each([&](const Key& k, const Value& v) {
        const int at = lines.line_of(t, k);
        // Tables are copied in depth, so the step remembers the contents as they were at loading,
        // whatever is edited later.
        path.emplace_back(k, v.is_table() ? Value(v.as_table()->deep_copy()) : v);
        // The strict comparison lets the outer entry win when it starts on the same line as its
        // first child, because the outer one is visited first.
        if (at >= line && (best_line == 0 || at < best_line)) {
            best_line = at;
            best = path;
        }
        if (const Table* sub = v.if_table(); sub && (at == 0 || at <= line || at < best_line || best_line == 0))
            entry_from(*sub, lines, line, path, best, best_line);
        path.pop_back();
    });
}

// The found entry of `path` in `t`, step by step: an entity is looked for by
// its contents first, so a comment stays with it when others come or go.
// The keys of the steps that were found.
std::vector<Key> resolve(const Table& t, const std::vector<std::pair<Key, Value>>& path) {
    // The keys may differ from the ones remembered: an entity that was number 5 and is now number
    // 3 gives key 3. The walk stops at the first step that is not found, so the result then ends
    // at the nearest entry above it.
    std::vector<Key> keys;
    const Table* at = &t;
    for (const auto& [key, was] : path) {
        if (!at) break;
        std::optional<Key> found;
        if (key.is_number() && was.is_table() && was.as_table()->get("template").is_string()) {
            // As it was, else moved (all but its place the same).
            const TablePtr placeless = was.as_table()->deep_copy();
            placeless->set("pos", Value());
            const auto& arr = at->array();
            // The first pass wants equal contents, the second ignores "pos" on both sides. An
            // exact match anywhere in the list therefore wins over one that merely moved, and
            // among equals the first is taken.
            for (int pass = 0; pass < 2 && !found; ++pass) {
                for (std::size_t i = 0; i < arr.size() && !found; ++i) {
                    const Table* item = arr[i].if_table();
                    if (!item) continue;
                    bool same = false;
                    if (pass == 0) {
                        same = item->deep_equals(*was.as_table());
                    } else {
                        const TablePtr other = item->deep_copy();
                        other->set("pos", Value());
                        same = other->deep_equals(*placeless);
                    }
                    if (same) found = Key(static_cast<double>(i + 1));
                }
            }
        }
        // An entity changed in other fields matches neither pass, so the old key is tried, as it
        // is for entries that are not entities.
        if (!found && !at->get(key).is_nil()) found = key;
        if (!found) break;
        keys.push_back(*found);
        at = at->get(*found).if_table();
    }
    return keys;
}

// The comment lines inside a data file's table, each block with the entry
// after it. The header before "return" is kept on its own.
std::vector<EditorComment> comments_of(std::string_view text, const Table& t, const EntryLines& lines) {
    std::vector<EditorComment> out;
    const std::vector<std::string_view> all = lines_of(text);
    bool body = false;
    std::vector<std::string> block;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string_view line = trimmed(all[i]);
        if (!body) {
            // Tests the untrimmed line, so an indented "return" does not open the body. Everything
            // up to and including that line belongs to the header.
            body = all[i].starts_with("return");
            continue;
        }
        if (line.starts_with("--")) {
            block.emplace_back(line);
            continue;
        }
        // Blank lines between a comment and its entry do not end the block.
        if (block.empty() || line.empty()) continue;
        EditorComment c;
        std::vector<std::pair<Key, Value>> path;
        int best_line = 0;
        // Lines are numbered from 1 here, hence i + 1. If the comment stands before a closing
        // brace, the next entry after it is taken; with none left, the path stays empty.
        entry_from(t, lines, static_cast<int>(i + 1), path, c.path, best_line);
        c.lines = std::move(block);
        // After the move the vector's contents are unspecified, so it is cleared before it gathers
        // the next block.
        block.clear();
        out.push_back(std::move(c));
    }
    // Comments after the last line of code have no entry to follow and get an empty path.
    if (!block.empty()) out.push_back({{}, std::move(block)});
    return out;
}

// `text` (a data file the editor wrote) with the comments put back, each
// before the line of its entry with that line's indent; a comment whose
// entry is gone goes before the nearest entry above it that is still there.
std::string with_comments(const std::string& text, const std::vector<EditorComment>& comments) {
    if (comments.empty()) return text;
    EntryLines lines;
    // The new text is read back to learn on which line each entry stands now. If it does not read
    // as a table, it is returned without the comments.
    const ReadResult read = read_notation(text, NotationMode::data, data_target(), ReadLimits{}, &lines);
    if (!read.ok() || !read.value.is_table()) return text;
    std::vector<std::string_view> all = lines_of(text);
    std::map<int, std::vector<const EditorComment*>> before;  // line (1-based) -> comments
    for (const EditorComment& c : comments) {
        const std::vector<Key> keys = resolve(*read.value.as_table(), c.path);
        int line = 0;
        const Table* at = read.value.as_table().get();
        // Goes down the found keys and keeps the line of the deepest one that has a line. line_of
        // needs the table that holds the key, so at moves along only after the question.
        for (const Key& k : keys) {
            if (const int l = lines.line_of(*at, k)) line = l;
            at = at->get(k).if_table();
            if (!at) break;
        }
        if (line == 0 && c.path.empty()) line = static_cast<int>(all.size());  // the file's last comments
        if (line == 0) line = 2;
        // Several blocks may land on one line; the vector keeps them in the order they had in the
        // file.
        before[line].push_back(&c);
    }
    std::string out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (const auto it = before.find(static_cast<int>(i + 1)); it != before.end()) {
            const std::size_t indent = all[i].find_first_not_of(' ');
            for (const EditorComment* c : it->second) {
                for (const std::string& l : c->lines) {
                    // The indent comes from the line that follows, so a comment moves in or out
                    // with its entry. A blank line counts as no indent.
                    out.append(indent == std::string_view::npos ? 0 : indent, ' ');
                    out += l;
                    out += '\n';
                }
            }
        }
        out += all[i];
        if (i + 1 < all.size()) out += '\n';
    }
    return out;
}

// One value on one line with blanks after commas and around "=", as the
// locations files are written.
void inline_value(std::string& out, const Value& v) {
    switch (v.type()) {
        case Value::Type::nil:
            // Inside a table there should be no nil to write. The throw is caught in save, which
            // then reports the error and writes no file.
            throw NotationWriteError("nil cannot be written");
        case Value::Type::boolean:
            out += *v.if_bool() ? "true" : "false";
            return;
        case Value::Type::number:
            append_notation_number(out, *v.if_number());
            return;
        case Value::Type::string:
            append_notation_string(out, *v.if_string());
            return;
        case Value::Type::table:
            break;
    }
    const Table& t = *v.if_table();
    out += '{';
    bool first = true;
    for (const Value& e : t.array()) {
        if (!first) out += ", ";
        first = false;
        inline_value(out, e);
    }
    // The file's own order: "id" and "style" before the positions.
    std::vector<const std::pair<Key, Value>*> keyed;
    // Pointers are rearranged, not the entries, so writing does not disturb the table. Within both
    // groups the table's own order stays.
    for (const auto& kv : t.keyed()) keyed.push_back(&kv);
    std::stable_partition(keyed.begin(), keyed.end(), [](auto* kv) {
        return kv->first.is_string() && (kv->first.string() == "id" || kv->first.string() == "style");
    });
    for (const auto* kv : keyed) {
        if (!first) out += ", ";
        first = false;
        // A key that is not a plain name needs brackets: "tower.default_rally_pos" has a dot in it
        // and is written quoted inside [ ].
        if (kv->first.is_string() && editor_identifier(kv->first.string())) {
            out += kv->first.string();
        } else {
            out += '[';
            if (kv->first.is_string()) append_notation_string(out, kv->first.string());
            else append_notation_number(out, kv->first.number());
            out += ']';
        }
        out += " = ";
        inline_value(out, kv->second);
    }
    out += '}';
}

bool is_item_list(const Table& t) {
    // An empty list, a table with any named key, or one with an item lacking a template does not
    // count; those are left to the data writer.
    if (t.array().empty() || !t.keyed().empty()) return false;
    return std::all_of(t.array().begin(), t.array().end(), [](const Value& v) {
        const Table* item = v.if_table();
        return item && item->get("template").is_string();
    });
}

// Replaces every entity list below `t` by a marker text, remembering the lists.
void mark_item_lists(Table& t, std::vector<std::pair<std::string, TablePtr>>& lists) {
    // The entries are gathered first, because t.set below changes the very table that would still
    // be walked.
    std::vector<std::pair<Key, Value>> entries;
    t.for_each([&](const Key& k, const Value& v) { entries.emplace_back(k, v); });
    for (auto& [k, v] : entries) {
        Table* sub = v.if_table();
        if (!sub) continue;
        if (is_item_list(*sub)) {
            // The number makes each mark unique: the first list found gets 0, the next 1.
            std::string mark = std::string(k_list_mark) + std::to_string(lists.size());
            lists.emplace_back(mark, v.as_table());
            t.set(k, Value(mark));
        } else {
            // Only tables that are not entity lists are searched further. Lists inside an entity
            // are handled when ordered_level_text is called for that entity.
            mark_item_lists(*sub, lists);
        }
    }
}

// The first line gets no blanks, as the caller has already written its indent.
std::string indent_lines(const std::string& text, std::size_t spaces) {
    std::string out;
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out.append(spaces, ' ');
    }
    return out;
}

}  // namespace

// The data writer's text, except that entity lists keep their order (the
// writer sorts them, which would renumber a stage's entities).
std::string ordered_level_text(const Table& t) {
    // Marking overwrites the lists with text, so it is done on a copy; the level keeps its own
    // tables.
    const TablePtr copy = t.deep_copy();
    std::vector<std::pair<std::string, TablePtr>> lists;
    mark_item_lists(*copy, lists);
    std::string text = level_data_text(*copy);
    for (const auto& [mark, list] : lists) {
        std::string quoted;
        append_notation_string(quoted, mark);
        // The mark is looked for in its quoted form. The closing quote also keeps mark 1 from
        // matching the start of mark 10. The search is repeated for each list because every
        // replacement shifts the text behind it.
        const std::size_t at = text.find(quoted);
        if (at == std::string::npos) continue;
        const std::size_t line = text.rfind('\n', at);
        std::size_t indent = 0;
        // Counts the blanks at the start of the mark's line. With an indent of 4 the entities
        // stand at 8 and the closing brace at 4.
        for (std::size_t i = line == std::string::npos ? 0 : line + 1; i < at && text[i] == ' '; ++i) ++indent;
        std::string items = "{\n";
        for (const Value& v : list->array()) {
            // Calls itself for each entity, so lists nested inside one keep their order too. The
            // writer's text has to start with "return ", which is cut off together with the last
            // line break.
            std::string one = ordered_level_text(*v.if_table());
            one = one.substr(std::string_view("return ").size());
            if (!one.empty() && one.back() == '\n') one.pop_back();
            items.append(indent + 4, ' ');
            items += indent_lines(one, indent + 4) + ",\n";
        }
        items.append(indent, ' ');
        items += '}';
        text.replace(at, quoted.size(), items);
    }
    return text;
}

namespace {

Value vec_value(Vec2 p) { return Value(Table::make_record({{"x", p.x}, {"y", p.y}})); }

// Both coordinates must be numbers; a record with x alone gives no position.
std::optional<Vec2> vec_in(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const double* x = t->get("x").if_number();
    const double* y = t->get("y").if_number();
    if (!x || !y) return std::nullopt;
    return Vec2{*x, *y};
}

bool same_table(const TablePtr& a, const TablePtr& b) {
    // Two missing tables are equal, and a missing one differs from any table that is there.
    if (!a || !b) return a == b;
    return a->deep_equals(*b);
}

Vec2 lerp(Vec2 a, Vec2 b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

}  // namespace

// Tells whether a name can stand bare before " = ". "emit_speed" passes, while "2x", "a.b", the
// empty text and reserved words do not. Writing keys and checking pasted field names both depend
// on it.
bool editor_identifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9') || is_reserved_word(s)) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Entries that are not strings are left out, and a value that is not a table gives an empty list.
std::vector<std::string> editor_strings(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) {
            if (const std::string* s = e.if_string()) out.push_back(*s);
        }
    }
    return out;
}

// Returns the table under the key itself, not a copy, so changes reach the parent. With make set,
// a value there that is not a table is replaced by a new empty one.
TablePtr editor_table_under(Table& parent, const Key& key, bool make) {
    const Value& v = parent.get(key);
    if (v.is_table()) return v.as_table();
    if (!make) return nullptr;
    TablePtr t = Table::make();
    parent.set(key, Value(t));
    return t;
}

std::optional<Vec2> EditorEntity::pos() const { return item ? vec_in(item->get("pos")) : std::nullopt; }

EditorLevel::EditorLevel(LogHub& logs, std::filesystem::path levels_dir, std::filesystem::path save_dir)
        : m_logs(logs), m_log(logs, "game_editor"), m_levels(std::move(levels_dir)), m_save(std::move(save_dir)) {
    // Without a folder of its own for saving, the level is written back to where it was read. The
    // members are tested because the arguments have been moved from.
    if (m_save.empty()) m_save = m_levels;
}

std::string EditorLevel::level_name() const {
    char name[32];
    // Pads to two digits and lets longer numbers grow: 7 gives level07 and 112 gives level112.
    std::snprintf(name, sizeof name, "level%02d", m_idx);
    return name;
}

// Only the data file is required. If it is missing or does not read, false is returned with the
// reason in m_load_error and the level in memory stays. Trouble in the other files is noted in
// m_unread and loading goes on.
bool EditorLevel::load(int idx, double mode) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "level%02d", idx);
    const std::string name = buf;
    const std::string data_file = name + "_data.tbl";
    const std::optional<std::string> data_text = read_text(m_levels / data_file);
    if (!data_text) {
        m_load_error = data_file + ": no such file in " + m_levels.string();
        m_log.error("level %s has no data file in %s", name, m_levels.string());
        return false;
    }
    EntryLines data_lines;
    ReadResult data = read_notation(*data_text, NotationMode::data, data_target(), ReadLimits{}, &data_lines);
    if (!data.ok() || !data.value.is_table()) {
        m_load_error = data.ok() ? data_file + ": not a table" : where(data_file, *data.error);
        m_log.error("level %s: the data file does not read: %s", name, m_load_error);
        return false;
    }
    // From here on the old level is replaced; each step that can refuse the load lies above.
    m_load_error.clear();
    m_unread.clear();
    m_idx = idx;
    m_mode = mode;
    m_data = data.value.as_table();
    m_data_header = header_of(*data_text);
    m_comments = comments_of(*data_text, *m_data, data_lines);
    // Three states are told apart: read (m_has_loc), present but unreadable (m_loc_unread) and no
    // file (neither). save uses them so as not to overwrite what it could not read.
    m_has_loc = m_loc_unread = false;
    m_loc = Table::make();
    const std::string loc_file = name + "_loc.tbl";
    if (std::optional<std::string> t = read_text(m_levels / loc_file)) {
        ReadResult loc = read_notation(*t, NotationMode::literal);
        if (loc.ok() && loc.value.is_table()) {
            m_loc = loc.value.as_table();
            m_has_loc = true;
        } else {
            m_loc_unread = true;
            m_unread.push_back(loc.ok() ? loc_file + ": not a table" : where(loc_file, *loc.error));
            m_log.error("level %s: the locations file does not read: %s", name, m_unread.back());
        }
    }
    m_has_paths = m_paths_unread = false;
    m_paths = PathFile{};
    const std::string paths_file = paths_file_name(name);
    if (std::optional<std::string> t = read_text(m_levels / paths_file)) {
        std::string error;
        if (std::optional<PathFile> p = read_paths_file(*t, error)) {
            m_paths = std::move(*p);
            m_has_paths = true;
        } else {
            m_paths_unread = true;
            m_unread.push_back(paths_file + ":" + error);
            m_log.error("level %s: the paths file does not read: %s", name, m_unread.back());
        }
    }
    m_grid = std::make_unique<TerrainGrid>(m_logs, GridFolders{m_levels, m_save}, true);
    const bool has_grid_file = std::filesystem::exists(m_levels / (name + "_grid.tbl"));
    // A grid that did not load is left out of both changed and save.
    m_has_grid = has_grid_file && m_grid->load(name);
    if (has_grid_file && !m_has_grid) m_unread.push_back(name + "_grid.tbl: does not read (the log says where)");
    // These have to be deep copies. Entities write straight into m_data and m_loc, so a shared
    // table would compare equal after any edit.
    m_data0 = m_data->deep_copy();
    m_loc0 = m_loc->deep_copy();
    m_paths0 = m_paths;
    m_grid0 = m_has_grid ? grid_text() : std::string();
    // Undo steps, emitters and the chosen patch belong to the level before. They must go before
    // build_entities, which reads both the patch and the emitters.
    m_undo.clear();
    m_emitters.clear();
    m_patch.reset();
    build_entities();
    return true;
}

TablePtr EditorLevel::list_of(const TablePtr& file, std::string_view key) const {
    if (!file) return nullptr;
    const Value& v = file->get(key);
    return v.is_table() ? v.as_table() : nullptr;
}

// Numbers the entities from 1 anew, so an id kept from before may name another one afterwards. The
// order is data items, additions of the edited patch, holders, exits, emitters.
void EditorLevel::build_entities() {
    m_entities.clear();
    m_refused.clear();
    m_next_id = 1;
    const TablePtr patch = patch_table();
    const Table* changes = patch ? patch->get("entities").if_table() : nullptr;
    const auto add = [&](const TablePtr& list, EditorSource source, const char* tmpl) {
        if (!list) return;
        for (const Value& v : list->array()) {
            if (!v.is_table()) continue;
            TablePtr item = v.as_table();
            Value key;
            // The edited patch's change of a data item shows over the item.
            if (changes && source == EditorSource::data && keyable(item->get("_patch_id"))) {
                const Table* c = changes->get(Key::from(item->get("_patch_id"))).if_table();
                // An item the patch removes is not listed; patch_removed_positions finds its place
                // from the base data.
                if (c && c->get("removed").truthy()) continue;
                if (c) {
                    key = item->get("_patch_id");
                    // The patch's values are laid over a copy, so showing a patch leaves the base
                    // item as it is. An item without a change stays the shared table.
                    item = shallow_copy(*item);
                    if (const Table* set = c->get("set").if_table())
                        set->for_each([&](const Key& k, const Value& x) { item->set(k, x); });
                }
            }
            std::string name = tmpl ? std::string(tmpl) : std::string(item->get("template").string_or(""));
            // An item without a template name gets no entity, though it stays in its list and is
            // written with it.
            if (name.empty()) continue;
            m_entities.push_back({m_next_id++, std::move(name), source, item, key});
        }
    };
    add(list_of(m_data, "entities_list"), EditorSource::data, nullptr);
    // Entities the edited patch adds: their item is the patch's own `add`.
    if (changes) {
        // The key under which the patch holds the addition becomes the entity's patch_key, so
        // later edits find the same record.
        changes->for_each([&](const Key& k, const Value& v) {
            const Table* c = v.if_table();
            const Value& a = c ? c->get("add") : Value();
            if (!a.is_table() || c->get("removed").truthy()) return;
            std::string name(a.as_table()->get("template").string_or(""));
            if (!name.empty())
                m_entities.push_back({m_next_id++, std::move(name), EditorSource::data, a.as_table(), k.to_value()});
        });
    }
    add(list_of(m_loc, "holders"), EditorSource::holder, "tower_holder");
    add(list_of(m_loc, "exits"), EditorSource::exit, "decal_defend_point");
    // Emitters are in no file, so m_emitters is what brings them back after a rebuild.
    for (const TablePtr& item : m_emitters) m_entities.push_back({m_next_id++, "ps_editor", EditorSource::emitter, item, Value()});
}

// Null means that the base level is being edited, and other methods test for it in that sense. It
// is also null when the chosen name has no table in level_patches.
TablePtr EditorLevel::patch_table() const {
    if (!m_patch || !m_data) return nullptr;
    const Table* patches = m_data->get("level_patches").if_table();
    const Value& p = patches ? patches->get(*m_patch) : Value();
    return p.is_table() ? p.as_table() : nullptr;
}

TablePtr EditorLevel::patch_change_table(const Value& k, bool make) const {
    const TablePtr patch = patch_table();
    if (!patch) return nullptr;
    // With make set, both the patch's "entities" table and the record for k are created if absent;
    // without it nothing is changed and a missing one gives null.
    const TablePtr changes = editor_table_under(*patch, Key("entities"), make);
    return changes ? editor_table_under(*changes, Key::from(k), make) : nullptr;
}

// Takes the highest numeric id among the base items and the changes of all patches, not just the
// edited one, so a new id does not fall on another patch's change. Ids 3 and 7.5 give 8, and a
// level without ids starts at 1. Text ids are ignored.
Value EditorLevel::free_patch_id() const {
    double top = 0;
    const auto see = [&](const Value& v) {
        if (const double* d = v.if_number()) top = std::max(top, std::floor(*d));
    };
    if (const TablePtr list = list_of(m_data, "entities_list")) {
        for (const Value& v : list->array()) {
            if (const Table* t = v.if_table()) see(t->get("_patch_id"));
        }
    }
    if (const Table* patches = m_data ? m_data->get("level_patches").if_table() : nullptr) {
        patches->for_each([&](const Key&, const Value& p) {
            const Table* c = p.if_table() ? p.as_table()->get("entities").if_table() : nullptr;
            if (c) c->for_each([&](const Key& k, const Value&) { see(k.to_value()); });
        });
    }
    return Value(top + 1);
}

// Used when a base item is deleted: a change that names it would have nothing left to apply to, so
// it is taken out of every patch that has one.
void EditorLevel::remove_patches_entity(const Table& item) {
    const Value& id = item.get("_patch_id");
    const Table* patches = m_data ? m_data->get("level_patches").if_table() : nullptr;
    if (!keyable(id) || !patches) return;
    patches->for_each([&](const Key& name, const Value& p) {
        const Table* rec = p.if_table();
        const Value& c = rec ? rec->get("entities") : Value();
        if (!c.is_table() || c.as_table()->get(Key::from(id)).is_nil()) return;
        c.as_table()->set(Key::from(id), Value());
        m_log.info("deleted entity _patch_id:%s was changed by patch %s, the change was removed", id, name.to_value());
        // An "entities" table that has become empty goes too. Only tables inside the patches are
        // altered while the patches are walked.
        if (c.as_table()->size() == 0) p.as_table()->set("entities", Value());
    });
}

void EditorLevel::set_patch(std::optional<std::string> name) {
    m_patch = std::move(name);
    // Which items are shown, and with which values, depends on the patch, so the list is rebuilt
    // and the entities get new ids.
    build_entities();
}

bool EditorLevel::patch_change(int id) const {
    const EditorEntity* e = entity(id);
    // A patch_key alone is not enough; the patch must really hold a record for it.
    return e && !e->patch_key.is_nil() && patch_change_table(e->patch_key, false) != nullptr;
}

std::vector<Vec2> EditorLevel::patch_removed_positions() const {
    std::vector<Vec2> out;
    const TablePtr patch = patch_table();
    const Table* changes = patch ? patch->get("entities").if_table() : nullptr;
    const TablePtr list = list_of(m_data, "entities_list");
    if (!changes || !list) return out;
    // Walks the base list because entities removed by the patch are missing from m_entities. Items
    // without a usable position are left out.
    for (const Value& v : list->array()) {
        const Table* item = v.if_table();
        if (!item || !keyable(item->get("_patch_id"))) continue;
        const Table* c = changes->get(Key::from(item->get("_patch_id"))).if_table();
        if (c && c->get("removed").truthy()) {
            if (const std::optional<Vec2> p = vec_in(item->get("pos"))) out.push_back(*p);
        }
    }
    return out;
}

// Sends one field to the right place: the shared item when the base level is edited, the patch's
// record otherwise. Emitters are written directly in both cases. False means an unknown id, or an
// entity outside the data's list while a patch is edited.
bool EditorLevel::set_entity_value(int id, const std::string& key, const Value& v) {
    const auto it = std::find_if(m_entities.begin(), m_entities.end(), [&](const EditorEntity& e) { return e.id == id; });
    if (it == m_entities.end()) return false;
    if (!m_patch || !patch_table() || it->source == EditorSource::emitter) {
        it->item->set(key, v);
        return true;
    }
    // The game's patches change only items of the data's entity list.
    if (it->source != EditorSource::data) {
        // Once per entity, not at every step of a drag.
        if (m_refused.insert(it->id).second)
            m_log.error("patch %s cannot change %s: it is not in the level data's entity list", *m_patch, it->template_name);
        return false;
    }
    if (it->patch_key.is_nil()) {
        // The first change of a base item: it gets a `_patch_id` to be named by.
        const TablePtr base = it->item;
        // The id goes onto the base item before the copy is made, so both carry it. build_entities
        // matches changes by this id and would not find the change without it.
        if (!keyable(base->get("_patch_id"))) base->set("_patch_id", free_patch_id());
        it->patch_key = base->get("_patch_id");
        // The entity leaves the shared table here. Writing on to that one would put the patch's
        // values into the base level.
        it->item = shallow_copy(*base);
        if (const TablePtr c = patch_change_table(it->patch_key, false)) {
            if (const Table* set = c->get("set").if_table())
                set->for_each([&](const Key& k, const Value& x) { it->item->set(k, x); });
        }
    }
    // The record is created if needed, so c is not null here: a patch is known to exist from the
    // test at the top.
    const TablePtr c = patch_change_table(it->patch_key, true);
    if (c->get("add").is_table()) {
        c->get("add").as_table()->set(key, v);  // `item` is this table
    } else {
        editor_table_under(*c, Key("set"), true)->set(key, v);
        // The value is written twice: into "set", which is saved, and into the entity's own copy,
        // which is shown.
        it->item->set(key, v);
    }
    return true;
}

// The fields table is taken as it is, not copied, so a caller must hand over one that nothing else
// edits. The item goes into both lists: m_entities for now, m_emitters for the next rebuild.
int EditorLevel::add_emitter(Vec2 p, TablePtr fields) {
    TablePtr item = Table::make_record({{"template", "ps_editor"}, {"pos", vec_value(p)}, {"particle_system", Value(fields)}});
    m_emitters.push_back(item);
    m_entities.push_back({m_next_id, "ps_editor", EditorSource::emitter, item, Value()});
    return m_next_id++;
}

// The pointer leads into the vector of entities and is good only until an entity is added or
// deleted or the list is rebuilt.
const EditorEntity* EditorLevel::entity(int id) const {
    for (const EditorEntity& e : m_entities) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

std::vector<int> EditorLevel::entities_at(Vec2 p, double size) const {
    std::vector<std::pair<double, int>> found;
    for (const EditorEntity& e : m_entities) {
        const std::optional<Vec2> at = e.pos();
        // size is the side of a square, not a radius: with 20, an entity up to 10 away on each
        // axis is found.
        if (!at || std::abs(at->x - p.x) > size / 2 || std::abs(at->y - p.y) > size / 2) continue;
        found.emplace_back(std::hypot(at->x - p.x, at->y - p.y), e.id);
    }
    // Sorts by distance and, where that is equal, by the lower id, so the nearest entity comes
    // first.
    std::sort(found.begin(), found.end());
    std::vector<int> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// Gives the field that holds the rally point, or an empty text if there is none. The dotted name
// is one key, not a path through nested tables.
std::string EditorLevel::rally_key(const EditorEntity& e) {
    if (e.source == EditorSource::holder) return "rally_pos";
    if (e.source == EditorSource::data && vec_in(e.item->get("tower.default_rally_pos"))) return "tower.default_rally_pos";
    return {};
}

bool EditorLevel::set_entity_pos(int id, Vec2 p) {
    const EditorEntity* e = entity(id);
    if (!e || !e->pos()) return false;
    // Positions in the files are whole units.
    const Vec2 to{std::round(p.x), std::round(p.y)};
    // The step and the old rally point are taken before "pos" is written, because e points at the
    // live entity. From (100, 200) to (110.4, 200) the target is (110, 200) and the step (10, 0),
    // so a rally point at (120, 240) goes to (130, 240).
    const Vec2 step = to - *e->pos();
    const std::string rally = rally_key(*e);
    const std::optional<Vec2> r = rally.empty() ? std::nullopt : vec_in(e->item->get(rally));
    // If the position is refused, as for a holder while a patch is edited, the rally point is left
    // alone too.
    if (!set_entity_value(id, "pos", vec_value(to))) return false;
    // The soldiers gather where they did, seen from the spot.
    if (r) set_entity_value(id, rally, vec_value({std::round(r->x + step.x), std::round(r->y + step.y)}));
    return true;
}

int EditorLevel::insert_entity(const std::string& tmpl, std::optional<Vec2> p) {
    if (patch_table()) {
        // Added by the edited patch: the base level does not have it.
        const Value key = free_patch_id();
        // The entity carries its id in play, so the patch finds it again.
        TablePtr item = Table::make_record({{"template", tmpl}, {"_patch_id", key}});
        if (p) item->set("pos", vec_value(*p));
        patch_change_table(key, true)->set("add", Value(item));
        m_entities.push_back({m_next_id, tmpl, EditorSource::data, item, key});
        return m_next_id++;
    }
    TablePtr list = list_of(m_data, "entities_list");
    if (!list) {
        list = Table::make();
        m_data->set("entities_list", Value(list));
    }
    TablePtr item = Table::make_record({{"template", tmpl}});
    if (p) item->set("pos", vec_value(*p));
    // The list and the entity hold the same table, so later edits of the entity reach the saved
    // data.
    list->push(Value(item));
    m_entities.push_back({m_next_id, tmpl, EditorSource::data, item, Value()});
    return m_next_id++;
}

// Has two ways to delete. With a patch in edit, a data item stays in the base list and the patch
// records its removal; otherwise the item itself leaves its list. Other kinds of entity go the
// second way in both cases.
bool EditorLevel::delete_entity(int id) {
    const auto it = std::find_if(m_entities.begin(), m_entities.end(), [&](const EditorEntity& e) { return e.id == id; });
    if (it == m_entities.end()) return false;
    if (patch_table() && it->source == EditorSource::data) {
        // The patch removes the item; one the patch added goes with its change.
        if (it->patch_key.is_nil()) {
            // The patch can name a base item only by its id, so one is given before the removal is
            // recorded.
            if (!keyable(it->item->get("_patch_id"))) it->item->set("_patch_id", free_patch_id());
            it->patch_key = it->item->get("_patch_id");
        }
        const TablePtr c = patch_change_table(it->patch_key, true);
        // An entity the patch added itself has nothing in the base level to remove. Its whole
        // record is dropped, and the "entities" table with it once that is empty.
        if (c->get("add").is_table()) {
            const TablePtr changes = patch_table()->get("entities").as_table();
            changes->set(Key::from(it->patch_key), Value());
            if (changes->size() == 0) patch_table()->set("entities", Value());
        } else {
            // Changed values mean nothing for a removed item, so "removed" alone is kept.
            c->set("set", Value());
            c->set("removed", true);
        }
        m_entities.erase(it);
        return true;
    }
    if (it->source == EditorSource::data && !patch_table()) remove_patches_entity(*it->item);
    if (it->source == EditorSource::emitter) std::erase(m_emitters, it->item);
    const TablePtr list = it->source == EditorSource::data     ? list_of(m_data, "entities_list")
                          : it->source == EditorSource::holder ? list_of(m_loc, "holders")
                          : it->source == EditorSource::exit   ? list_of(m_loc, "exits")
                                                               : nullptr;
    if (list) {
        for (std::size_t i = 0; i < list->length(); ++i) {
            // Compares addresses, not contents: two entities may be equal field by field, and just
            // the chosen one must go. Without a patch change the entity's item is the very table
            // in the list.
            if (list->at(i + 1).if_table() == it->item.get()) {
                list->remove_at(i + 1);
                break;
            }
        }
    }
    m_entities.erase(it);
    return true;
}

// --- paths -------------------------------------------------------------------

PathCurve* EditorLevel::curve(int pi) {
    // Path numbers start at 1 and the vector at 0. The pointer holds only until paths are added or
    // removed, and null stands for a number out of range.
    if (pi < 1 || pi > static_cast<int>(m_paths.curves.size())) return nullptr;
    return &m_paths.curves[static_cast<std::size_t>(pi - 1)];
}

bool EditorLevel::set_node_pos(int pi, int ni, Vec2 p) {
    PathCurve* c = curve(pi);
    if (!c || ni < 1 || ni > static_cast<int>(c->nodes.size())) return false;
    Vec2& at = c->nodes[static_cast<std::size_t>(ni - 1)];
    // The step is worked out before the point is overwritten, since at refers to the point itself.
    const Vec2 d{p.x - at.x, p.y - at.y};
    at = p;
    // A node carries its handles with it.
    if ((ni - 1) % 3 == 0) {
        // Node 4 takes handles 3 and 5 along. Node 1 has handle 2 alone, because 0 fails the range
        // test, and the last node likewise has one. A handle moves by itself.
        for (int h : {ni - 1, ni + 1}) {
            if (h >= 1 && h <= static_cast<int>(c->nodes.size())) {
                Vec2& hp = c->nodes[static_cast<std::size_t>(h - 1)];
                hp = {hp.x + d.x, hp.y + d.y};
            }
        }
    }
    return true;
}

// Adds a whole segment, two handles and a node, beyond the first or last point and returns the new
// node's number. Points in between and paths without a whole segment are refused.
std::optional<int> EditorLevel::extend_path(int pi, int ni, std::optional<Vec2> p) {
    PathCurve* c = curve(pi);
    if (!c || c->nodes.size() < 4) return std::nullopt;
    const int n = static_cast<int>(c->nodes.size());
    const bool at_start = ni == 1;
    if (!at_start && ni != n) return std::nullopt;
    const Vec2 end = at_start ? c->nodes.front() : c->nodes.back();
    const Vec2 inner = at_start ? c->nodes[1] : c->nodes[static_cast<std::size_t>(n - 2)];
    Vec2 d{end.x - inner.x, end.y - inner.y};
    // If the end lies on its handle there is no direction to go on in, and the division by len
    // would be by zero. The path then goes left from its start or right from its end.
    if (d.x == 0 && d.y == 0) d = {at_start ? -1.0 : 1.0, 0};
    const double len = std::hypot(d.x, d.y);
    // Without a point the path goes on 60 units in its own direction. An end at (612, 384) with
    // its handle at (545, 384) gives (672, 384), and the new handles stand at x 632 and 652.
    const Vec2 to = p.value_or(Vec2{end.x + d.x / len * 60, end.y + d.y / len * 60});
    const Vec2 h1 = lerp(end, to, 1.0 / 3), h2 = lerp(end, to, 2.0 / 3);
    const double w = c->widths.empty() ? PathDb::default_path_width : (at_start ? c->widths.front() : c->widths.back());
    if (at_start) {
        // At the start the three points go in reversed, new node first, so that h1 comes to lie
        // next to the old end. The new node is then number 1.
        c->nodes.insert(c->nodes.begin(), {to, h2, h1});
        c->widths.insert(c->widths.begin(), w);
        return 1;
    }
    c->nodes.insert(c->nodes.end(), {h1, h2, to});
    c->widths.push_back(w);
    return static_cast<int>(c->nodes.size());
}

std::optional<int> EditorLevel::subdivide_path(int pi, int ni, std::optional<Vec2> p) {
    PathCurve* c = curve(pi);
    // The last point starts no segment and is refused, so the four points read below exist.
    if (!c || c->nodes.size() < 4 || ni < 1 || ni >= static_cast<int>(c->nodes.size())) return std::nullopt;
    // A handle counts with the segment it lies in: ni 5 gives segment 1, whose points start at
    // index 3.
    const std::size_t seg = static_cast<std::size_t>((ni - 1) / 3);
    const std::size_t a = seg * 3;
    const Vec2 p0 = c->nodes[a], p1 = c->nodes[a + 1], p2 = c->nodes[a + 2], p3 = c->nodes[a + 3];
    // Split where the segment passes nearest the point (its middle without one).
    double t = 0.5;
    if (p) {
        double best = 1e300;
        // Tries t from 0.01 to 0.99. The ends are left out, so the split does not fall on a node
        // that is already there.
        for (int i = 1; i < 100; ++i) {
            const double ti = i / 100.0;
            const Vec2 q = bezier_point(p0, p1, p2, p3, ti);
            const double d = std::hypot(q.x - p->x, q.y - p->y);
            if (d < best) best = d, t = ti;
        }
    }
    // De Casteljau's construction: repeated interpolation at t yields the control points of both
    // halves. Without a given point the two new segments together draw the same curve as the old
    // one.
    const Vec2 a1 = lerp(p0, p1, t), m = lerp(p1, p2, t), b2 = lerp(p2, p3, t);
    const Vec2 a2 = lerp(a1, m, t), b1 = lerp(m, b2, t);
    Vec2 mid = lerp(a2, b1, t);
    Vec2 h_before = a2, h_after = b1;
    if (p) {
        // With a point, the new node is put exactly there and its two handles shift by the same
        // step, so the directions at the node stay.
        const Vec2 d{p->x - mid.x, p->y - mid.y};
        mid = *p;
        h_before = {h_before.x + d.x, h_before.y + d.y};
        h_after = {h_after.x + d.x, h_after.y + d.y};
    }
    c->nodes[a + 1] = a1;
    c->nodes[a + 2] = b2;
    // The outer handles were replaced above, so three points go between them. The order becomes
    // p0, a1, h_before, mid, h_after, b2, p3.
    c->nodes.insert(c->nodes.begin() + static_cast<std::ptrdiff_t>(a + 2), {h_before, mid, h_after});
    if (seg + 1 < c->widths.size()) {
        // The new node's width lies between its neighbours' in the same proportion: widths 40 and
        // 60 at t 0.5 give 50.
        const double w = c->widths[seg] + (c->widths[seg + 1] - c->widths[seg]) * t;
        c->widths.insert(c->widths.begin() + static_cast<std::ptrdiff_t>(seg + 1), w);
    } else {
        c->widths.push_back(c->widths.empty() ? PathDb::default_path_width : c->widths.back());
    }
    // The new node has index a + 3, so its number is a + 4; splitting the first segment returns 4.
    return static_cast<int>(a + 4);
}

// Takes out a node with two handles, so the pattern of node, handle, handle, node still holds. A
// chosen handle is put back in line instead, which also counts as success.
bool EditorLevel::remove_path_node(int pi, int ni) {
    PathCurve* c = curve(pi);
    if (!c || ni < 1 || ni > static_cast<int>(c->nodes.size())) return false;
    const std::size_t i = static_cast<std::size_t>(ni - 1);
    if (i % 3 != 0) {
        // A handle cannot go: it falls back onto the straight line of its segment.
        const std::size_t a = i / 3 * 3;
        // The handle next to the segment's first node goes to one third of the way, the other one
        // to two thirds.
        c->nodes[i] = lerp(c->nodes[a], c->nodes[a + 3], i == a + 1 ? 1.0 / 3 : 2.0 / 3);
        return true;
    }
    if (c->nodes.size() <= 4) return false;  // a path keeps one segment
    const std::size_t node = i / 3;
    // The first node goes with the two handles after it, the last with the two before it, and an
    // inner one with the handle on each side. From seven points, removing index 3 leaves 0, 1, 5
    // and 6, which make one segment.
    if (i == 0) c->nodes.erase(c->nodes.begin(), c->nodes.begin() + 3);
    else if (i + 1 == c->nodes.size()) c->nodes.erase(c->nodes.end() - 3, c->nodes.end());
    else c->nodes.erase(c->nodes.begin() + static_cast<std::ptrdiff_t>(i - 1), c->nodes.begin() + static_cast<std::ptrdiff_t>(i + 2));
    // Widths are kept one per node, so the removed node's width must go with it.
    if (node < c->widths.size()) c->widths.erase(c->widths.begin() + static_cast<std::ptrdiff_t>(node));
    return true;
}

int EditorLevel::create_path() {
    PathCurve c;
    // One straight segment, the least the other path methods work with, and one width for each of
    // its two nodes.
    c.nodes = {{412, 384}, {479, 384}, {545, 384}, {612, 384}};
    c.widths = {40, 40};
    m_paths.curves.push_back(std::move(c));
    const int pi = static_cast<int>(m_paths.curves.size());
    m_paths.active[pi] = true;
    return pi;
}

std::optional<int> EditorLevel::duplicate_path(int pi) {
    const PathCurve* c = curve(pi);
    if (!c) return std::nullopt;
    // Copied before the push_back, because the growing vector may move its curves and leave c
    // pointing at nothing.
    const PathCurve copy = *c;
    m_paths.curves.push_back(copy);
    const int npi = static_cast<int>(m_paths.curves.size());
    const auto it = m_paths.active.find(pi);
    // The copy takes over whether the path is active, with a missing entry meaning active. A
    // connection is not taken over.
    m_paths.active[npi] = it == m_paths.active.end() || it->second;
    return npi;
}

// The two paths swap places; those between them stay where they are. The active flags and both
// ends of the connections are renumbered to follow: swapping 1 and 2 turns a link from 1 to 3 into
// one from 2 to 3.
bool EditorLevel::change_path_idx(int from, int to) {
    if (!curve(from) || !curve(to) || from == to) return false;
    std::swap(m_paths.curves[static_cast<std::size_t>(from - 1)], m_paths.curves[static_cast<std::size_t>(to - 1)]);
    const auto swap_index = [&](int i) { return i == from ? to : i == to ? from : i; };
    std::map<int, bool> active;
    for (const auto& [k, v] : m_paths.active) active[swap_index(k)] = v;
    m_paths.active = std::move(active);
    std::map<int, int> links;
    for (const auto& [a, b] : m_paths.connections) links[swap_index(a)] = swap_index(b);
    m_paths.connections = std::move(links);
    return true;
}

// Node, handle, handle, node reads the same from both ends, so reversing the lists leaves a
// well-formed path. Its number, connection and active flag stay.
bool EditorLevel::flip_path(int pi) {
    PathCurve* c = curve(pi);
    if (!c) return false;
    std::reverse(c->nodes.begin(), c->nodes.end());
    std::reverse(c->widths.begin(), c->widths.end());
    return true;
}

// Returns true only when the links really changed. A target below 1 removes the link, and false
// then means there was none; setting the same target again is also false.
bool EditorLevel::set_path_connection(int pi, int target) {
    if (!curve(pi)) return false;
    if (target < 1) {
        return m_paths.connections.erase(pi) > 0;
    }
    if (!curve(target) || target == pi) return false;
    const auto it = m_paths.connections.find(pi);
    if (it != m_paths.connections.end() && it->second == target) return false;
    // The new link is tried on a copy, so a refused one leaves the stored connections untouched.
    std::map<int, int> links = m_paths.connections;
    links[pi] = target;
    std::string error;
    // A chain that runs back into itself would not load.
    if (!check_path_connections(links, static_cast<int>(m_paths.curves.size()), error)) {
        m_log.error("path %s cannot connect to %s: %s", pi, target, error);
        return false;
    }
    m_paths.connections = std::move(links);
    return true;
}

// Paths behind the removed one move down by a number, and flags and links have to follow. After
// removing 2, path 3 is 2 and a link from 1 to 3 leads from 1 to 2; links from or to 2 itself are
// dropped.
bool EditorLevel::remove_path(int pi) {
    if (!curve(pi)) return false;
    m_paths.curves.erase(m_paths.curves.begin() + (pi - 1));
    std::map<int, bool> active;
    for (const auto& [k, v] : m_paths.active) {
        if (k != pi) active[k > pi ? k - 1 : k] = v;
    }
    m_paths.active = std::move(active);
    std::map<int, int> links;
    for (const auto& [from, to] : m_paths.connections) {
        if (from == pi || to == pi) continue;
        links[from > pi ? from - 1 : from] = to > pi ? to - 1 : to;
    }
    m_paths.connections = std::move(links);
    return true;
}

bool EditorLevel::set_path_active(int pi, bool active) {
    if (!curve(pi)) return false;
    // Reports success even if the value was the same already; a caller that wants to know about a
    // change compares first.
    m_paths.active[pi] = active;
    return true;
}

// --- node flags ------------------------------------------------------------------

std::vector<std::uint32_t> EditorLevel::node_flags(int pi) const {
    // Works on the points of the path's first lane, not on the nodes of its curve. An empty result
    // means there are no lanes for this path; otherwise there is one entry per lane point, 0 where
    // no range covers it.
    if (!m_paths.paths || pi < 1 || pi > static_cast<int>(m_paths.paths->size())) return {};
    std::vector<std::uint32_t> flags((*m_paths.paths)[static_cast<std::size_t>(pi - 1)][0].size(), 0);
    const Table* ranges = m_data ? m_data->get("invalid_path_ranges").if_table() : nullptr;
    if (!ranges) return flags;
    for (const Value& v : ranges->array()) {
        const Table* r = v.if_table();
        if (!r || r->get("path_id").number_or(0) != pi) continue;
        // A range may leave out its limits and flags: it then starts at 1, ends at the last point
        // and carries NF_ALL. Limits beyond the lane are cut to it, and overlapping ranges add
        // their flags together.
        const int from = static_cast<int>(r->get("from").number_or(1));
        const int to = static_cast<int>(r->get("to").number_or(static_cast<double>(flags.size())));
        const auto f = static_cast<std::uint32_t>(r->get("flags").number_or(NF_ALL));
        for (int ni = std::max(from, 1); ni <= std::min(to, static_cast<int>(flags.size())); ++ni)
            flags[static_cast<std::size_t>(ni - 1)] |= f;
    }
    return flags;
}

bool EditorLevel::path_flags_paint(int pi, std::uint32_t flag, Vec2 p, double size, bool set) {
    std::vector<std::uint32_t> flags = node_flags(pi);
    if (flags.empty()) return false;
    // A non-empty flags already proves that the lanes exist and that pi is in range, so no further
    // test is needed.
    const Lane& lane = (*m_paths.paths)[static_cast<std::size_t>(pi - 1)][0];
    bool changed = false;
    for (std::size_t i = 0; i < lane.size(); ++i) {
        // size is a radius here, and a point exactly on it is still painted.
        if (std::hypot(lane[i].x - p.x, lane[i].y - p.y) > size) continue;
        const std::uint32_t now = set ? (flags[i] | flag) : (flags[i] & ~flag);
        changed = changed || now != flags[i];
        flags[i] = now;
    }
    // A stroke that changes nothing leaves the ranges as they are, even if they could be written
    // more briefly.
    if (!changed) return false;
    // The path's ranges anew: one per run of nodes with the same flags.
    TablePtr ranges = editor_table_under(*m_data, Key("invalid_path_ranges"), true);
    TablePtr kept = Table::make();
    // Entries of other paths are kept in their order; the ones of this path are dropped and
    // written again behind them.
    for (const Value& v : ranges->array()) {
        const Table* r = v.if_table();
        if (!r || r->get("path_id").number_or(0) != pi) kept->push(v);
    }
    for (std::size_t i = 0; i < flags.size();) {
        std::size_t j = i;
        while (j + 1 < flags.size() && flags[j + 1] == flags[i]) ++j;
        // Flags 0, 2, 2, 0, 4 give two ranges: 2 to 3 with flags 2 and 5 to 5 with flags 4. Runs
        // of 0 are not written, as a point outside all ranges has no flags anyway.
        if (flags[i] != 0) {
            kept->push(Value(Table::make_record({{"path_id", pi},
                                                 {"from", static_cast<double>(i + 1)},
                                                 {"to", static_cast<double>(j + 1)},
                                                 {"flags", static_cast<double>(flags[i])}})));
        }
        i = j + 1;
    }
    m_data->set("invalid_path_ranges", Value(kept));
    return true;
}

std::optional<std::pair<int, std::string>> EditorLevel::path_flags_at(int pi, Vec2 p, double size) const {
    const std::vector<std::uint32_t> flags = node_flags(pi);
    if (flags.empty()) return std::nullopt;
    const Lane& lane = (*m_paths.paths)[static_cast<std::size_t>(pi - 1)][0];
    std::optional<std::size_t> best;
    double best_d = size;
    for (std::size_t i = 0; i < lane.size(); ++i) {
        const double d = std::hypot(lane[i].x - p.x, lane[i].y - p.y);
        // best_d starts at size, so points farther away are not taken. Among equally near points
        // the later one wins.
        if (d <= best_d) best = i, best_d = d;
    }
    if (!best) return std::nullopt;
    std::string names;
    for (const NodeFlagInfo& f : NF_LIST) {
        if (!(flags[*best] & f.value)) continue;
        if (!names.empty()) names += ' ';
        names += f.name;
    }
    // The number counts from 1. The names are empty when the point carries no listed flag, which
    // differs from the empty result for no point in reach.
    return std::pair{static_cast<int>(*best + 1), names};
}

// --- texts and saving ----------------------------------------------------------

std::string EditorLevel::data_text() const {
    if (!m_data) return {};
    // The header is put in front last: with_comments counts lines in a text that begins with
    // "return".
    return m_data_header + with_comments(ordered_level_text(*m_data), m_comments);
}

// Writes the locations in their own layout: "holders" first, then the other named entries, then
// the numbered ones with their keys in brackets.
std::string EditorLevel::locations_text() const {
    std::string out = "return {\n";
    const auto block = [&](const Key& k, const Value& v) {
        out += "    ";
        if (k.is_string() && editor_identifier(k.string())) out += k.string();
        else {
            out += '[';
            if (k.is_string()) append_notation_string(out, k.string());
            else append_notation_number(out, k.number());
            out += ']';
        }
        out += " = ";
        const Table* t = v.if_table();
        // A plain list that is not empty gets one line per item; everything else goes on a single
        // line.
        if (t && t->keyed().empty() && t->length() > 0) {
            out += "{\n";
            for (const Value& e : t->array()) {
                out += "        ";
                inline_value(out, e);
                out += ",\n";
            }
            out += "    }";
        } else {
            inline_value(out, v);
        }
        out += ",\n";
    };
    if (m_loc->has("holders")) block(Key("holders"), m_loc->get("holders"));
    for (const auto& [k, v] : m_loc->keyed()) {
        if (k.is_string() && k.string() == "holders") continue;
        block(k, v);
    }
    for (std::size_t i = 0; i < m_loc->length(); ++i) block(Key(static_cast<double>(i + 1)), m_loc->at(i + 1));
    out += "}\n";
    return out;
}

std::string EditorLevel::grid_text() const {
    const auto main = m_grid->grids().find("default");
    if (main == m_grid->grids().end()) return {};
    // A copy, because the main grid is taken out of it and handed over on its own. Without a
    // "default" grid the text is empty.
    std::map<std::string, GridEntry> others = m_grid->grids();
    others.erase("default");
    return grid_file_text(main->second, others);
}

std::optional<std::string> EditorLevel::paths_text() const {
    PathFile file = m_paths;
    // Lanes are made anew only when the curves differ from the saved ones; otherwise the loaded
    // lanes are written as they were. The result goes into the copy, so m_paths keeps its lanes.
    // No text means that the lanes could not be made.
    const bool curves_changed = m_paths.curves != m_paths0.curves;
    if (curves_changed && !file.curves.empty()) {
        const Logger& log = m_log;
        std::optional<GeneratedPaths> lanes = generate_paths(file.curves, std::nullopt, &log);
        if (!lanes) return std::nullopt;
        file.paths = std::move(lanes->paths);
    }
    return paths_file_text(file);
}

// Compares with the copies from the last load or save, so an edit that is taken back counts as no
// change. The grid is compared by its text, and emitters do not count because they are in no file.
bool EditorLevel::changed() const {
    if (!m_data) return false;
    return !same_table(m_data, m_data0) || !same_table(m_loc, m_loc0) || !(m_paths == m_paths0) ||
           (m_has_grid && grid_text() != m_grid0);
}

std::filesystem::path backup_path_of(const std::filesystem::path& file) {
    std::filesystem::path b = file;
    // += adds to the name as it stands, while the extension stays: level07_data.tbl gives
    // level07_data.tbl.bak.
    b += ".bak";
    return b;
}

// Makes all the texts first and writes them afterwards, so a part that cannot be written as text
// stops the save before any file is touched. If a write fails midway, result.written names the
// files already done, and the level still counts as changed.
EditorSaveResult EditorLevel::save(bool all, std::optional<int> idx) {
    EditorSaveResult result;
    if (!m_data) {
        result.ok = false;
        result.error = "no level is loaded";
        return result;
    }
    // Another number gets every file; the loaded level's own stay unsaved.
    const bool other = idx && *idx != m_idx;
    // Under another number the files there may not exist yet, so changed or not, each part that
    // has a file is written.
    if (other) all = true;
    char buf[32];
    std::snprintf(buf, sizeof buf, "level%02d", idx.value_or(m_idx));
    const std::string name = buf;
    std::vector<std::pair<std::string, std::string>> files;
    std::string grid;  // the grid's text, written once and kept as the saved one
    try {
        if (all || !same_table(m_data, m_data0)) files.emplace_back(name + "_data.tbl", data_text());
        // A part whose file did not read is shown empty; writing it would wipe the file.
        if (m_loc_unread && !same_table(m_loc, m_loc0)) result.kept.push_back(name + "_loc.tbl");
        else if ((all && m_has_loc) || !same_table(m_loc, m_loc0)) files.emplace_back(name + "_loc.tbl", locations_text());
        if (m_paths_unread && !(m_paths == m_paths0)) {
            result.kept.push_back(paths_file_name(name));
        } else if ((all && m_has_paths) || !(m_paths == m_paths0)) {
            std::optional<std::string> text = paths_text();
            // No lanes came out of the curves. Nothing has been written at this point, so the
            // files on disk still fit together.
            if (!text) {
                result.ok = false;
                result.error = "the paths cannot make lanes: every path needs a whole segment and its widths";
                m_log.error("%s", result.error);
                return result;
            }
            files.emplace_back(paths_file_name(name), *text);
        }
        if (m_has_grid) {
            grid = grid_text();
            if (all || grid != m_grid0) files.emplace_back(name + "_grid.tbl", grid);
        }
    } catch (const NotationWriteError& e) {
        result.ok = false;
        result.error = e.what();
        m_log.error("level %s is not saved: %s", name, result.error);
        return result;
    }
    for (const auto& [file, text] : files) {
        // The file it replaces stays beside it, one copy deep: a designer's
        // slip in the editor is one rename from undone.
        const std::filesystem::path target = m_save / file;
        std::error_code ec;
        if (std::filesystem::is_regular_file(target, ec)) {
            const SizedRead old = read_file_by_size(target, ReadLimits{}.max_bytes);
            // An old file that cannot be read or copied stops the save here, before it is
            // replaced, so the only copy is not lost.
            const std::optional<std::string> error =
                old.text ? write_file_replacing(backup_path_of(target), *old.text) : std::optional(old.error);
            if (error) {
                result.ok = false;
                result.error = file + ": its old copy cannot be kept: " + *error;
                m_log.error("level %s is not saved: %s", name, result.error);
                return result;
            }
        }
        if (std::optional<std::string> error = write_file_replacing(target, text)) {
            result.ok = false;
            result.error = file + ": " + *error;
            m_log.error("level %s is not saved: %s", name, result.error);
            return result;
        }
        result.written.push_back(file);
        m_log.info("saved %s", (m_save / file).string());
    }
    for (const std::string& file : result.kept)
        m_log.error("%s is left as it is: it did not read, so the editor's changes to it are not saved", file);
    // The loaded level itself has not been saved under its own number, so its copies stay and it
    // still counts as changed.
    if (other) return result;
    m_data0 = m_data->deep_copy();
    // A part that was held back keeps its old copy, so changed goes on reporting the edits that
    // are not on disk.
    if (!m_loc_unread) m_loc0 = m_loc->deep_copy();
    if (!m_paths_unread) m_paths0 = m_paths;
    if (m_has_grid) m_grid0 = std::move(grid);
    return result;
}

// --- undo ----------------------------------------------------------------------

void EditorLevel::undo_push(bool tracking, const std::string& tag) {
    // Steps of one drag fold into one: three tracked pushes in a row with the same tag store only
    // the state before the first. To have that effect a push must come before the change it
    // guards.
    const bool fold = tracking && m_last_tracking && !m_undo.empty() && m_undo.back().tag == tag;
    m_last_tracking = tracking;
    if (fold || !m_data) return;
    // Data and locations are copied in depth because edits write into the live tables. Paths, grid
    // and emitters are not part of a step.
    m_undo.push_back({m_data->deep_copy(), m_loc->deep_copy(), tag});
    // A long session keeps its last steps only.
    if (m_undo.size() > 200) m_undo.erase(m_undo.begin());
}

bool EditorLevel::undo_pop() {
    // Ends a running drag, so the next tracked push stores a step of its own even with the same
    // tag.
    m_last_tracking = false;
    if (m_undo.empty()) return false;
    m_data = m_undo.back().data;
    m_loc = m_undo.back().loc;
    m_undo.pop_back();
    // The entities still point into the tables that were just replaced; without the rebuild, edits
    // would go into data that is no longer saved.
    build_entities();
    return true;
}

}  // namespace zq
