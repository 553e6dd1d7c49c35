/*
 * Turns a template name into a finished layout tree. A request clears the last error and the
 * include count, finds the text in memory, in the file cache or in the folders, reads it against
 * the context, and then walks the tree from the root, merging includes and dropping children by
 * their conditions. An include runs the same evaluation one level deeper, so the include count is
 * shared by the whole recursion and must be reset only where a request starts.
 */
#include "framework/ui/zui_db.hpp"

#include <fstream>
#include <sstream>

namespace zq {

// Without a slash or backslash a name can't climb out of its folder, so dots inside it are
// harmless: "a..b" passes, while "../a" fails at the slash. A name of 200 characters is the
// longest accepted.
bool is_plain_template_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Any of the three node keys, an empty record or a single value that is not a table rules a bundle
// out: { main_ui = {...} } is one, but adding id = "x" makes it a node.
bool is_zui_bundle(const Table& tree) {
    if (tree.has("class") || tree.has("children") || tree.has("template_name") || tree.keyed().empty()) return false;
    for (const auto& [k, v] : tree.keyed()) {
        if (!k.is_string() || !v.is_table()) return false;
    }
    return true;
}

ZuiDb::ZuiDb(LogHub& logs, BuildTarget target) : m_log(logs, "zui_db"), m_target(std::move(target)) {}

// Drops the cached files, since another folder list may give the same name another file; texts
// held in memory stay. Empty pieces are skipped, so "a;;b" gives two folders.
void ZuiDb::init(std::string_view folder_list, bool debug) {
    m_debug = debug;
    m_folders.clear();
    m_file_cache.clear();
    while (!folder_list.empty()) {
        const std::size_t semi = folder_list.find(';');
        const std::string_view one = folder_list.substr(0, semi);
        if (!one.empty()) m_folders.emplace_back(std::string(one));
        // The last piece has no ";" after it. Going on would add 1 to npos, which wraps to 0, and
        // the loop would never end.
        if (semi == std::string_view::npos) break;
        folder_list.remove_prefix(semi + 1);
    }
}

// `file` receives what errors will cite: the name itself for a text in memory, the path for a
// file. It is left alone when nothing is found.
std::optional<std::string> ZuiDb::source(std::string_view name, std::string* file) {
    if (auto it = m_texts.find(name); it != m_texts.end()) {
        *file = std::string(name);
        return it->second;
    }
    // Stands after the lookup in memory, so only names that would become file names are held to
    // this rule.
    if (!is_plain_template_name(name)) return std::nullopt;
    if (!m_debug) {
        if (auto it = m_file_cache.find(name); it != m_file_cache.end()) {
            *file = it->second.first;
            return it->second.second;
        }
    }
    for (const auto& folder : m_folders) {
        const std::filesystem::path p = folder / (std::string(name) + std::string(k_suffix));
        std::ifstream in(p, std::ios::binary);
        // A file that can't be opened counts as absent, and the next folder is tried. Misses are
        // not cached, so a file added later is found by the next request.
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        *file = p.string();
        m_file_cache[std::string(name)] = {*file, text.str()};
        return text.str();
    }
    return std::nullopt;
}

std::optional<TablePtr> ZuiDb::get_table(std::string_view name, const Value& ctx) {
    m_last_error.reset();
    m_includes = 0;
    return evaluate(name, ctx, 0);
}

std::optional<TablePtr> ZuiDb::evaluate(std::string_view name, const Value& ctx, int depth) {
    std::string file;
    const std::optional<std::string> text = source(name, &file);
    if (!text) return std::nullopt;
    ZuiRead r = read_zui_text(*text, file, ctx, m_target);
    if (!r.ok()) {
        m_log.error("template %s refused: %s", std::string(name), r.error->text());
        m_last_error = r.error;
        return std::nullopt;
    }
    if (!r.value.is_table()) {
        m_log.error("template %s does not return a table", std::string(name));
        return std::nullopt;
    }
    // Conditions on the root count only at depth 0. An included root's own are not tested, just
    // removed with the rest in `resolve`.
    TablePtr tree = r.value.as_table();
    // A layout whose root's condition fails yields nothing, as a dropped child does.
    if (depth == 0 && ((tree->has("WHEN") && !tree->get("WHEN").truthy()) || tree->get("UNLESS").truthy())) {
        return std::nullopt;
    }
    // Must be asked before `resolve`, which removes the template_name key that tells a node from a
    // bundle.
    if (is_zui_bundle(*tree)) {
        for (const auto& [k, v] : tree->keyed()) resolve(*v.as_table(), ctx, depth);
    } else {
        resolve(*tree, ctx, depth);
    }
    return tree;
}

void ZuiDb::resolve(Table& node, const Value& ctx, int depth) {
    // Copied out first because the next line removes the key; this also keeps a later walk over
    // the node from following the include again.
    const Value include = node.get("template_name");
    node.set("template_name", Value());
    node.set("WHEN", Value());
    node.set("UNLESS", Value());
    if (const std::string* name = include.if_string()) {
        // At depth 15 an include is still followed, at 16 no longer. The total catches wide trees
        // that stay shallow.
        if (depth >= max_include_depth || m_includes >= max_includes) {
            m_log.error("template %s included too deeply or too often; its node keeps its own keys", *name);
        } else {
            ++m_includes;
            if (std::optional<TablePtr> root = evaluate(*name, ctx, depth + 1)) {
                // The including node's keys win; the rest, children included, come from the root.
                for (const auto& [k, v] : (*root)->keyed()) {
                    if (!node.has(k)) node.set(k, v);
                }
            } else {
                m_log.warning("included template %s not found", *name);
            }
        }
    }
    // Comes after the merge so that children taken from the include are covered; those are already
    // resolved and hold no further includes.
    resolve_children(node, ctx, depth);
}

void ZuiDb::resolve_children(Table& node, const Value& ctx, int depth) {
    const Table* kids = node.get("children").if_table();
    if (!kids) return;
    auto kept = Table::make();
    for (const Value& c : kids->array()) {
        Table* child = c.if_table();
        if (!child) continue;
        // A dropped node's include is never read.
        const Value& when = child->get("WHEN");
        const Value& unless = child->get("UNLESS");
        // A missing WHEN keeps the child, one that is present but false drops it; a missing UNLESS
        // is not truthy and so keeps it.
        if (child->has("WHEN") && !when.truthy()) continue;
        if (unless.truthy()) continue;
        resolve(*child, ctx, depth);
        kept->push(c);
    }
    // The new list goes in only after the loop, which is still reading the old one.
    node.set("children", Value(kept));
}

}  // namespace zq
