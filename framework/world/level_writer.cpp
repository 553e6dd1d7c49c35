// The editor's writer of level data: multi-line notation with the keys in
// the order the editor's files keep them, so a saved stage diffs cleanly.

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/world/level_files.hpp"

namespace zq {
namespace {

constexpr std::string_view skipped_keys[] = {"_before_ov", "_id", "_idx", "frames", "locations"};
constexpr std::size_t max_depth = ReadLimits{}.max_depth;

bool skipped(const Key& k) {
    return k.is_string() &&
           std::find(std::begin(skipped_keys), std::end(skipped_keys), k.string()) != std::end(skipped_keys);
}

bool identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9') || is_reserved_word(s)) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A value of an entity item, written either as a nested record or as a dotted key.
Value item_value(const Table& item, std::string_view record, std::string_view field) {
    const Value& dotted = item.get(std::string(record) + "." + std::string(field));
    if (!dotted.is_nil()) return dotted;
    const Table* r = item.get(record).if_table();
    return r ? r->get(field) : Value();
}

// Where an entity item goes among the items of its list: template, then
// rising y and x, then game mode, then tunnel name; the list position last,
// so the order is total and items that tie keep theirs.
struct ItemOrder {
    std::string tmpl;
    bool no_pos = true;
    double y = 0, x = 0;
    bool no_mode = true;
    double mode = 0;
    bool no_tunnel = true;
    std::string tunnel;
    std::size_t index = 0;

    auto tie() const { return std::tie(tmpl, no_pos, y, x, no_mode, mode, no_tunnel, tunnel, index); }
    friend bool operator<(const ItemOrder& a, const ItemOrder& b) { return a.tie() < b.tie(); }
};

std::optional<ItemOrder> item_order(const Value& v, std::size_t index) {
    const Table* item = v.if_table();
    const std::string* tmpl = item ? item->get("template").if_string() : nullptr;
    if (!tmpl) return std::nullopt;
    ItemOrder o;
    o.tmpl = *tmpl;
    o.index = index;
    if (const Table* pos = item->get("pos").if_table()) {
        o.no_pos = false;
        o.y = pos->get("y").number_or(0);
        o.x = pos->get("x").number_or(0);
    }
    // The values are kept in locals: a pointer into a temporary would dangle
    // inside the branch.
    const Value mode = item_value(*item, "editor", "game_mode");
    if (const double* m = mode.if_number()) {
        o.no_mode = false;
        o.mode = *m;
    }
    const Value tunnel = item_value(*item, "tunnel", "name");
    if (const std::string* name = tunnel.if_string()) {
        o.no_tunnel = false;
        o.tunnel = *name;
    }
    return o;
}

class LevelWriter {
public:
    explicit LevelWriter(std::string& out) : m_out(out) {}

    void value(const Value& v, std::size_t depth) {
        switch (v.type()) {
            case Value::Type::nil:
                throw NotationWriteError("nil cannot be written");
            case Value::Type::boolean:
                m_out += *v.if_bool() ? "true" : "false";
                return;
            case Value::Type::number:
                append_notation_number(m_out, *v.if_number());
                return;
            case Value::Type::string:
                append_notation_string(m_out, *v.if_string());
                return;
            case Value::Type::table:
                table(*v.if_table(), depth + 1);
                return;
        }
    }

    void table(const Table& t, std::size_t depth) {
        if (depth > max_depth) throw NotationWriteError("nesting deeper than " + std::to_string(max_depth) + " levels");
        // A list of entity items is written in item order; any other array in its own.
        std::vector<const Value*> items;
        std::vector<ItemOrder> order;
        for (std::size_t i = 0; i < t.array().size(); ++i) {
            std::optional<ItemOrder> o = item_order(t.array()[i], i);
            if (!o) break;
            order.push_back(std::move(*o));
        }
        if (!t.array().empty() && order.size() == t.array().size()) {
            std::sort(order.begin(), order.end());
            for (const ItemOrder& o : order) items.push_back(&t.array()[o.index]);
        } else {
            for (const Value& v : t.array()) items.push_back(&v);
        }
        // Keyed part: numbers first, then "template", then the other texts.
        std::vector<std::pair<const Key*, const Value*>> keyed;
        for (const auto& [k, v] : t.keyed()) {
            if (!skipped(k)) keyed.emplace_back(&k, &v);
        }
        std::stable_partition(keyed.begin(), keyed.end(),
                              [](const auto& e) { return e.first->is_number() || e.first->string() == "template"; });
        std::stable_partition(keyed.begin(), keyed.end(),
                              [](const auto& e) { return e.first->is_string() && e.first->string() == "template"; });
        if (items.empty() && keyed.empty()) {
            m_out += "{}";
            return;
        }
        m_out += '{';
        for (const auto& [k, v] : keyed) {
            if (!k->is_string() || k->string() != "template") continue;
            entry(k, *v, depth);
        }
        for (const Value* v : items) {
            newline(depth);
            value(*v, depth);
            m_out += ',';
        }
        for (const auto& [k, v] : keyed) {
            if (k->is_string() && k->string() == "template") continue;
            entry(k, *v, depth);
        }
        newline(depth - 1);
        m_out += '}';
    }

private:
    void entry(const Key* k, const Value& v, std::size_t depth) {
        newline(depth);
        if (k->is_string() && identifier(k->string())) {
            m_out += k->string();
        } else {
            m_out += '[';
            if (k->is_string()) {
                append_notation_string(m_out, k->string());
            } else {
                append_notation_number(m_out, k->number());
            }
            m_out += ']';
        }
        m_out += " = ";
        // An invalid range's flags read back by the name of the one node flag they are.
        if (k->is_string() && k->string() == "flags" && v.is_number()) {
            for (const NodeFlagInfo& f : NF_LIST) {
                if (static_cast<double>(f.value) == v.as_number()) {
                    m_out += f.name;
                    m_out += ',';
                    return;
                }
            }
        }
        value(v, depth);
        m_out += ',';
    }

    void newline(std::size_t depth) {
        m_out += '\n';
        m_out.append(depth * 4, ' ');
    }

    std::string& m_out;
};

}  // namespace

std::string level_data_text(const Table& data) {
    std::string out = "return ";
    LevelWriter(out).table(data, 1);
    out += '\n';
    return out;
}

}  // namespace zq
