/*
 * Reads and writes values by a textual path. The path is parsed into steps, the walk goes through
 * all steps but the last to find a parent node, and the last step is then read or assigned on that
 * parent. A node is either a plain table or a typed record with its schema, and names the schema
 * does not declare are looked up in the record's table of free fields. Writing a table over a
 * table refills the old one, so whoever holds it sees the new content.
 */
#include "framework/core/property_path.hpp"

#include <cctype>

namespace zq {

namespace {

// std::isalpha is undefined for negative values other than EOF, which bytes from 0x80 up become
// where char is signed, hence the cast.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Rebuilds the path up to and including step `upto` for error messages: for a.b[2].c and 1 it
// gives a.b[2].
std::string step_text(const std::vector<PathStep>& steps, std::size_t upto) {
    std::string out;
    for (std::size_t i = 0; i <= upto && i < steps.size(); ++i) {
        if (i) out += '.';
        out += steps[i].name;
        if (steps[i].index) {
            out += '[';
            out += std::to_string(*steps[i].index);
            out += ']';
        }
    }
    return out;
}

// The value a table node holds under a step, or nil.
const Value& table_step(const Table& t, const PathStep& step) {
    // Static because the function returns a reference, and a local nil would be gone by the time
    // the caller reads it.
    static const Value nil;
    const Value& v = t.get(step.name);
    if (!step.index) return v;
    const Table* inner = v.if_table();
    return inner ? inner->get(Key(static_cast<double>(*step.index))) : nil;
}

// Answers a node with nothing in it when the step leads to no record or table; resolve_parent
// turns that into an error.
Node descend(const Node& node, const PathStep& step) {
    if (node.table) {
        return Node{nullptr, nullptr, table_step(*node.table, step).if_table()};
    }
    const FieldInfo* f = node.schema->find(step.name);
    if (!f) {
        // Not declared: a free field of the record.
        const Table* extra = node.schema->extra(node.record).table();
        // A record may have no table of free fields yet. Looking does not create one; that is left
        // to set_property, which calls ensure().
        if (!extra) return Node{};
        return Node{nullptr, nullptr, table_step(*extra, step).if_table()};
    }
    // Either function may be unset, for a field that cannot be entered that way, so both are
    // tested before the call.
    if (step.index) return f->index_descend ? f->index_descend(node.record, *step.index) : Node{};
    return f->descend ? f->descend(node.record) : Node{};
}

bool resolve_parent(Node root, const std::vector<PathStep>& steps, Node& parent, std::string& error) {
    parent = root;
    // Stops before the last step, so a path of one step leaves the root as parent. For
    // render.sprites[1].name it enters render and sprites[1], and a failure at the second reads
    // "no record at render.sprites[1]".
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        parent = descend(parent, steps[i]);
        if (!parent.valid()) {
            error = "no record at " + step_text(steps, i);
            return false;
        }
    }
    return true;
}

// Empties a table and copies the keys of another into it, keeping its identity.
void refill(Table& to, const Table& from) {
    // The two must be different tables, since clearing first would otherwise empty the source.
    // Both callers compare the pointers beforehand.
    to.clear();
    from.for_each([&](const Key& k, const Value& v) { to.set(k, v); });
}

bool set_in_table(Table& t, const PathStep& step, const Value& v, std::string& error) {
    Table* holder = &t;
    Key key(step.name);
    if (step.index) {
        // An index needs an existing list: the table under the name is looked up, never created.
        holder = t.get(step.name).if_table();
        if (!holder) {
            error = "no list at " + step.name;
            return false;
        }
        key = Key(static_cast<double>(*step.index));
    }
    // Two different tables mean a refill that keeps the current one in place. In other cases, such
    // as a number over a table or the same table again, the value is simply set.
    Table* current = holder->get(key).if_table();
    const Table* incoming = v.if_table();
    if (current && incoming && current != incoming) {
        refill(*current, *incoming);
    } else {
        holder->set(key, v);
    }
    return true;
}

}  // namespace

std::optional<std::vector<PathStep>> parse_property_path(std::string_view path, std::string& error) {
    std::vector<PathStep> steps;
    std::size_t i = 0;
    const auto fail = [&](const std::string& why) {
        error = "bad property path '" + std::string(path) + "': " + why;
        return std::nullopt;
    };
    for (;;) {
        // Also catches an empty path and a trailing dot: after "a." the index stands at the end
        // and no name follows.
        if (i >= path.size() || !is_name_start(path[i])) return fail("field name expected");
        PathStep step;
        const std::size_t start = i;
        while (i < path.size() && is_name_char(path[i])) ++i;
        step.name.assign(path.substr(start, i - start));
        if (i < path.size() && path[i] == '[') {
            ++i;
            std::size_t n = 0;
            std::size_t digits = 0;
            while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) {
                // Nine digits keep n at 999999999 or below, so it cannot overflow and converts to
                // double exactly. Leading zeros count as digits too.
                if (++digits > 9) return fail("index too large");
                n = n * 10 + static_cast<std::size_t>(path[i++] - '0');
            }
            if (digits == 0 || i >= path.size() || path[i] != ']') return fail("whole-number index expected");
            if (n == 0) return fail("indexes start at 1");
            ++i;
            step.index = n;
        }
        steps.push_back(std::move(step));
        // The one successful exit comes after a pushed step, so the result holds at least one and
        // callers may use back().
        if (i == path.size()) return steps;
        if (path[i] != '.') return fail("'.' expected");
        ++i;
    }
}

Value get_property(Node root, std::string_view path, std::string* error) {
    // Errors go to a local first because the caller may pass no error string.
    std::string err;
    auto steps = parse_property_path(path, err);
    Node parent;
    if (!steps || !resolve_parent(root, *steps, parent, err)) {
        if (error) *error = err;
        return Value();
    }
    const PathStep& last = steps->back();
    if (parent.table) return table_step(*parent.table, last);
    const FieldInfo* f = parent.schema->find(last.name);
    if (!f) {
        const Table* extra = parent.schema->extra(parent.record).table();
        return extra ? table_step(*extra, last) : Value();
    }
    if (last.index) return f->index_get ? f->index_get(parent.record, *last.index) : Value();
    return f->get(parent.record);
}

bool set_property(Node root, std::string_view path, const Value& v, std::string& error) {
    auto steps = parse_property_path(path, error);
    if (!steps) return false;
    Node parent;
    if (!resolve_parent(root, *steps, parent, error)) return false;
    const PathStep& last = steps->back();
    if (parent.table) return set_in_table(*parent.table, last, v, error);
    const FieldInfo* f = parent.schema->find(last.name);
    if (!f) return set_in_table(parent.schema->extra(parent.record).ensure(), last, v, error);
    std::string why;
    bool ok = false;
    if (last.index) {
        // A field without an indexed setter is refused here, before anything is written.
        if (!f->index_set) {
            error = std::string(last.name) + " is not a list";
            return false;
        }
        ok = f->index_set(parent.record, *last.index, v, why);
    } else {
        // A dynamic table field keeps its identity when given a table.
        Node inner = f->descend && !f->record_schema ? f->descend(parent.record) : Node{};
        // Fields with a record schema skip this and go through their setter, as do a missing
        // table, a value that is not a table, and the table the field already holds.
        if (inner.table && v.if_table() && inner.table != v.if_table()) {
            refill(*inner.table, *v.if_table());
            return true;
        }
        ok = f->set(parent.record, v, why);
    }
    if (!ok) error = std::string(path) + ": " + why;
    return ok;
}

}  // namespace zq
