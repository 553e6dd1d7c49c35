/*
 * Reads the debug enemy pages, their titles and the default page of each level or terrain from a
 * data text. Loading a file hands its text to the parser, which fills the result section by
 * section. A syntax error or a root that is no table ends the read, while a bad entry only adds an
 * error and the rest is kept. Page numbers start at 1 throughout, so the vectors are indexed by
 * page - 1.
 */
#include "game/balance/debug_pages.hpp"

#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

// The keys q to p spawn entries 1 to 10.
constexpr std::size_t k_spawn_keys = 10;

// An absent section is allowed and leaves the map empty; any other value that is no table is an
// error. A bad entry is reported and skipped, so a page of 0 or 2.5 is left out while its
// neighbours are still stored.
void read_page_map(const Value& v, std::map<int, int>& out, const std::string& what, std::vector<std::string>& errors) {
    const Table* t = v.if_table();
    if (!t) {
        if (!v.is_nil()) errors.push_back(what + " is not a table");
        return;
    }
    t->for_each([&](const Key& k, const Value& page) {
        const double* p = page.if_number();
        if (!k.is_number() || !is_integral(k.number()) || !p || !is_integral(*p) || *p < 1) {
            errors.push_back(what + " holds an entry that is no page number");
            return;
        }
        out[static_cast<int>(k.number())] = static_cast<int>(*p);
    });
}

}  // namespace

// A level's own entry wins over that of its terrain, and page 1 serves when neither is listed.
int DebugEnemyPages::default_page(int level_idx, int terrain_style) const {
    if (auto it = page_for_level.find(level_idx); it != page_for_level.end()) return it->second;
    if (auto it = page_for_terrain.find(terrain_style); it != page_for_terrain.end()) return it->second;
    return 1;
}

std::string DebugEnemyPages::title(int page) const {
    // Testing for 1 or more first keeps a zero or negative page from wrapping to a huge index in
    // the cast. With two titles, page 2 gives titles[1] and page 3 gives "3".
    if (page >= 1 && static_cast<std::size_t>(page) <= titles.size()) return titles[static_cast<std::size_t>(page) - 1];
    return std::to_string(page);
}

DebugPagesRead read_debug_pages(std::string_view text, std::string_view file_name) {
    DebugPagesRead out;
    const std::string file(file_name);
    std::vector<std::string> errors;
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
    read_page_map(root->get("default_page_for_level"), out.pages.page_for_level, "default_page_for_level", errors);
    read_page_map(root->get("default_page_for_terrain"), out.pages.page_for_terrain, "default_page_for_terrain",
                  errors);
    // An entry that is no string becomes an empty title instead of being skipped, so the titles
    // after it stay with their pages.
    if (const Table* names = root->get("enemy_page_names").if_table())
        for (const Value& v : names->array()) out.pages.titles.push_back(std::string(v.string_or("")));
    if (const Table* pages = root->get("enemy_pages").if_table()) {
        for (std::size_t i = 1; i <= pages->length(); ++i) {
            std::vector<std::string> page;
            const Table* list = pages->at(i).if_table();
            if (!list) {
                errors.push_back("page " + std::to_string(i) + " is not a list");
            } else {
                for (const Value& v : list->array()) {
                    if (v.is_string())
                        page.push_back(v.as_string());
                    else
                        errors.push_back("page " + std::to_string(i) + " holds an entry that is no name");
                }
                // Counted after the entries that are no names were dropped. A page of 12 names is
                // reported and keeps its first 10, since the rest would have no key.
                if (page.size() > k_spawn_keys) {
                    errors.push_back("page " + std::to_string(i) + " has more entries than spawn keys");
                    page.resize(k_spawn_keys);
                }
            }
            // Pushed even when the page was no list, as an empty page, so later pages keep their
            // numbers.
            out.pages.pages.push_back(std::move(page));
        }
    }
    // The section errors were gathered without the file name; it is put in front of all of them
    // here.
    for (auto& e : errors) out.errors.push_back(file + ": " + e);
    return out;
}

// A file that cannot be opened comes back as an error with empty pages, not as an exception, so
// callers look at `errors` in either case.
DebugPagesRead load_debug_pages(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        DebugPagesRead out;
        out.errors.push_back(file.string() + ": cannot be read");
        return out;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return read_debug_pages(ss.str(), file.string());
}

}  // namespace zq
