/*
 * Reads the table that chains screens, games and comics, and answers which item follows another
 * and which loading image a stage gets. The file reader hands its text to read_screen_flow, which
 * parses it, lets FlowReader check one row at a time and then checks the links between rows.
 * Faults in single entries become warnings and the rest is kept. Text that cannot be read or
 * parsed, or that has no item_props table, returns before a flow is set.
 */
#include "framework/shell/screen_flow.hpp"

#include <fstream>
#include <sstream>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {

const FlowRow* ScreenFlow::row(std::string_view item) const {
    auto it = rows.find(item);
    return it == rows.end() ? nullptr : &it->second;
}

// Follows `next` from row to row, passing over those whose skip check returns true. If A leads to
// B, B to C, and B's check passes, the successor of A is C. An unknown item or a row without a
// next has no successor.
std::optional<std::string> ScreenFlow::successor(std::string_view item, const SkipChecks& checks,
                                                 const Logger& log) const {
    const FlowRow* current = row(item);
    // Each step moves to another row; the bound stops a loop of skipped rows.
    for (std::size_t steps = 0; current && !current->next.empty() && steps <= rows.size(); ++steps) {
        const std::string& next = current->next;
        const FlowRow* next_row = row(next);
        // A next without a row is still returned; the reader has only warned of it.
        if (!next_row || next_row->skip_check.empty()) return next;
        auto check = checks.find(next_row->skip_check);
        // An item is shown unless its check is known, callable and true, so an unregistered check
        // never hides a screen.
        if (check == checks.end() || !check->second || !check->second()) return next;
        log.debug("skipping screen %s. %s passed", next, next_row->skip_check);
        // The walk goes on from the skipped row, so that row's own next decides what follows.
        current = next_row;
    }
    // Two rows that skip to each other end here after three steps, as the count may reach the
    // number of rows.
    return std::nullopt;
}

const std::string& ScreenFlow::loading_image(std::optional<int> stage) const {
    if (stage) {
        // The first entry that lists the stage wins, so the order in the data matters.
        for (const auto& [image, stages] : loading_images) {
            for (int s : stages) {
                if (s == *stage) return image;
            }
        }
    }
    return default_loading_image;
}

namespace {

// Borrows the caller's line table and warning list, so it must not outlive the read that made it.
struct FlowReader {
    std::string_view name;
    const EntryLines& lines;
    std::vector<std::string>& warnings;

    void warn(const Table& t, const Key& key, std::string_view what) {
        warnings.push_back(format("%s:%s: %s", name, lines.line_of(t, key), what));
    }

    // Gives no row for an unknown type or a screen without a src. A field of the wrong kind only
    // warns and keeps its default.
    std::optional<FlowRow> read_row(const std::string& item, const Table& t) {
        FlowRow row;
        const std::string_view type = t.get("type").string_or("");
        if (type == "screen") row.type = FlowItemType::screen;
        else if (type == "game") row.type = FlowItemType::game;
        else if (type == "comic") row.type = FlowItemType::comic;
        else return std::nullopt;
        t.for_each([&](const Key& k, const Value& v) {
            const std::string key = k.is_string() ? k.string() : format("%s", k.to_value());
            auto text = [&](std::string& out) {
                if (v.is_string()) out = v.as_string();
                else warn(t, k, format("%s.%s must be a text", item, key));
            };
            auto flag = [&](bool& out) {
                if (v.is_bool()) out = v.as_bool();
                else warn(t, k, format("%s.%s must be true or false", item, key));
            };
            // Already read above; without this line it would be warned of as an unknown key.
            if (key == "type") return;
            if (key == "src") text(row.src);
            else if (key == "next") text(row.next);
            else if (key == "skip_check") text(row.skip_check);
            else if (key == "show_loading") flag(row.show_loading);
            else if (key == "developer") flag(row.developer);
            else if (key == "scissor") {
                if (v.is_bool()) row.scissor = v.as_bool();
                else warn(t, k, format("%s.scissor must be true or false", item));
            } else warn(t, k, format("unknown key %s in row %s", key, item));
        });
        // Checked after the loop, once every key was seen. A src that is not a text counts as
        // empty, so it warns and also loses the row.
        if (row.type == FlowItemType::screen && row.src.empty()) return std::nullopt;
        return row;
    }
};

}  // namespace

FlowRead read_screen_flow(std::string_view text, std::string_view name) {
    FlowRead out;
    EntryLines lines;
    ReadResult r = read_notation(text, NotationMode::data, data_target(), {}, &lines);
    if (!r.ok()) {
        out.warnings.push_back(format("%s:%s:%s: %s", name, r.error->line, r.error->column, r.error->message));
        return out;
    }
    const Table* top = r.value.if_table();
    const Table* props = top ? top->get("item_props").if_table() : nullptr;
    if (!props) {
        out.warnings.push_back(format("%s: no item_props table", name));
        return out;
    }
    FlowReader reader{name, lines, out.warnings};
    ScreenFlow flow;
    props->for_each([&](const Key& k, const Value& v) {
        const Table* t = v.if_table();
        if (!k.is_string() || !t) {
            reader.warn(*props, k, "a row is a table under an item name");
            return;
        }
        if (auto row = reader.read_row(k.string(), *t)) flow.rows.emplace(k.string(), std::move(*row));
        else reader.warn(*props, k, format("row %s left out: it needs a type screen (with src), game or comic", k.string()));
    });
    // Runs after all rows are in, since a row may name one that comes later.
    for (const auto& [item, row] : flow.rows) {
        if (!row.next.empty() && !flow.row(row.next)) {
            out.warnings.push_back(format("%s: row %s names next %s, which has no row", name, item, row.next));
        }
    }
    flow.start_item = std::string(top->get("start_item").string_or(flow.start_item));
    flow.fallback_item = std::string(top->get("fallback_item").string_or(flow.fallback_item));
    // Also covers the built-in names that stay when the data gives none.
    for (const std::string* item : {&flow.start_item, &flow.fallback_item}) {
        if (!flow.row(*item)) out.warnings.push_back(format("%s: item %s has no row", name, *item));
    }
    if (const Table* images = top->get("loading_image_name").if_table()) {
        flow.default_loading_image = std::string(images->get("default").string_or(""));
        if (const Table* list = images->get("list").if_table()) {
            for (const Value& entry : list->array()) {
                const Table* e = entry.if_table();
                // An entry such as {"name", {1, 2}} has its image at 1 and its stages at 2.
                const Table* stages = e ? e->get(Key(2)).if_table() : nullptr;
                if (!e || !e->get(Key(1)).is_string() || !stages) {
                    out.warnings.push_back(format("%s: a loading image entry is {image, {stages}}", name));
                    continue;
                }
                std::vector<int> numbers;
                for (const Value& s : stages->array()) {
                    // Entries that are not numbers are passed over silently, and a fraction is
                    // cut: 2.9 becomes 2.
                    if (s.is_number()) numbers.push_back(static_cast<int>(s.as_number()));
                }
                flow.loading_images.emplace_back(e->get(Key(1)).as_string(), std::move(numbers));
            }
        }
    }
    if (const Table* align = top->get("override_loding_image_align").if_table()) {
        // Pairs that are not text to text are ignored without a warning.
        align->for_each([&](const Key& k, const Value& v) {
            if (k.is_string() && v.is_string()) flow.loading_image_align[k.string()] = v.as_string();
        });
    }
    out.flow = std::move(flow);
    return out;
}

FlowRead read_screen_flow_file(const std::filesystem::path& file) {
    // Binary mode hands the bytes to the parser as they are, without line ending conversion on
    // Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        FlowRead out;
        out.warnings.push_back(format("%s: cannot be read", file.string()));
        return out;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return read_screen_flow(text.str(), file.string());
}

}  // namespace zq
