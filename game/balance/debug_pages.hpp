#pragma once
// The developer pages of the debug spawner and the cheat panel: template
// names grouped into numbered pages (ten spawn keys, so ten names at most),
// their titles, and the page a stage starts on.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

/// The pages as loaded; page numbers are 1-based.
struct DebugEnemyPages {
    std::vector<std::vector<std::string>> pages;
    std::vector<std::string> titles;
    std::map<int, int> page_for_level;    ///< stage number -> page
    std::map<int, int> page_for_terrain;  ///< terrain style -> page

    /// The page a stage starts on: the stage's own, else its terrain's, else 1.
    int default_page(int level_idx, int terrain_style) const;
    /// A page's title: its entry in the title list, else its number.
    std::string title(int page) const;
};

/// The pages read from a text, and why parts of it were refused.
struct DebugPagesRead {
    DebugEnemyPages pages;
    std::vector<std::string> errors;  ///< "FILE: message"
};

/// Reads the pages in data mode; a page of more than ten names, or an entry
/// that is no name, is an error and left out.
DebugPagesRead read_debug_pages(std::string_view text, std::string_view file_name);
/// Reads the pages from a file.
DebugPagesRead load_debug_pages(const std::filesystem::path& file);

}  // namespace zq
