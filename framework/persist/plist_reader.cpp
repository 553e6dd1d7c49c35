/*
 * Turns XML property list text into nested tables with libplist. read_plist turns away unsuitable
 * text first, using nesting_within to bound the depth, then parses and lets to_value walk the node
 * tree recursively. A refusal at any depth travels up as nullopt and ends as a null table, so
 * callers never get a partly filled one.
 */
#include "framework/persist/plist_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <plist/plist.h>

namespace zq {

namespace {

// Lets a unique_ptr release the tree; freeing the root frees its child nodes too, so to_value must
// copy what it keeps.
struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

// Two results look alike but differ: nullopt means too deep and abandons the whole conversion,
// while a nil Value is an ordinary result for a node type not handled here.
std::optional<Value> to_value(plist_t node, std::size_t depth, std::size_t max_depth) {
    if (depth > max_depth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Negative integers arrive as their two's complement.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                // For example, -3 arrives as 18446744073709551613; the signed cast brings back -3
                // before the change to double.
                return Value(static_cast<double>(static_cast<std::int64_t>(u)));
            }
            return Value(static_cast<double>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            std::string text = s ? s : "";
            // libplist hands out an allocated copy, which the caller must free once the text is
            // taken.
            std::free(s);
            return Value(std::move(text));
        }
        case PLIST_DATA: {
            char* s = nullptr;
            std::uint64_t n = 0;
            plist_get_data_val(node, &s, &n);
            // Built with the explicit length because data may contain zero bytes, where a plain C
            // string would stop.
            std::string text = s ? std::string(s, static_cast<std::size_t>(n)) : std::string();
            std::free(s);
            return Value(std::move(text));
        }
        case PLIST_ARRAY: {
            TablePtr t = Table::make();
            const std::uint32_t n = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < n; ++i) {
                auto v = to_value(plist_array_get_item(node, i), depth + 1, max_depth);
                // Array nodes are borrowed from the tree, so returning early leaks nothing.
                if (!v) return std::nullopt;
                // A nil element would end the list early; keep the positions.
                t->set(Key(static_cast<double>(i + 1)), v->is_nil() ? Value(false) : *v);
            }
            return Value(t);
        }
        case PLIST_DICT: {
            TablePtr t = Table::make();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null item marks the end of the dictionary.
                if (!item) {
                    std::free(key);
                    break;
                }
                std::string k = key ? key : "";
                std::free(key);
                auto v = to_value(item, depth + 1, max_depth);
                if (!v) {
                    ok = false;
                    // Leaves the loop instead of returning, so that the iterator is still freed
                    // below.
                    break;
                }
                t->set(k, *v);
            }
            std::free(it);
            if (!ok) return std::nullopt;
            return Value(t);
        }
        default:
            return Value();
    }
}

// The nesting of the XML text, counted before the parser sees it: the
// parser recurses once per level, so a hostile file could exhaust the stack.
bool nesting_within(std::string_view text, std::size_t max_depth) {
    // Counts open containers only. With max_depth 48, 48 nested ones pass and the 49th is refused;
    // to_value starts at 0, so the innermost container sits at depth 47 and its scalars at 48,
    // just within its own limit.
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        const bool opens = rest.starts_with("dict") || rest.starts_with("array");
        const bool closes = rest.starts_with("/dict") || rest.starts_with("/array");
        if (opens) {
            const std::size_t end = rest.find('>');
            // For "<dict/>", rest is "dict/>", end is 5 and rest[4] is the slash: nothing stays
            // open, so depth is unchanged.
            if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/') continue;  // <dict/>
            if (++depth > max_depth) return false;
        } else if (closes && depth > 0) {
            // Reached only above zero, as a stray closing tag would otherwise wrap the unsigned
            // depth round to a huge value.
            --depth;
        }
    }
    return true;
}

}  // namespace

TablePtr read_plist(std::string_view text, std::size_t max_depth) {
    // The parser takes a 32-bit length, so longer text is refused before the cast below could
    // shorten it.
    if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    // Only the text form: the preferences arrive as XML, and its nesting can
    // be checked before parsing.
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '<') return nullptr;
    if (!nesting_within(text, max_depth)) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    if (!root) return nullptr;
    // Owns the tree from here on, covering every return below.
    std::unique_ptr<void, PlistFree> guard(root);
    if (plist_get_node_type(root) != PLIST_DICT) return nullptr;
    auto v = to_value(root, 0, max_depth);
    if (!v || !v->is_table()) return nullptr;
    return v->as_table();
}

}  // namespace zq
