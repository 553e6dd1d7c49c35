#pragma once
// The layout template database: template files by name in an ordered list
// of folders (the first that holds a name wins), evaluated anew for every
// request against the caller's context, with conditions (WHEN, UNLESS) and
// includes (template_name) resolved from the root down. Each request gives
// a tree of its own.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/ui/zui_reader.hpp"

namespace zq {

/// Template files by name.
class ZuiDb {
public:
    /// File suffix of template files.
    static constexpr std::string_view k_suffix = ".zui";

    /// Lines go to the logger "zui_db"; selectors choose by `target`.
    explicit ZuiDb(LogHub& logs, BuildTarget target = {});

    /// The folders, as one text with ";" between them; with `debug`, files
    /// are read again on every request (edited layouts show at once).
    void init(std::string_view folder_list, bool debug);
    /// The folders, in order.
    void set_folders(std::vector<std::filesystem::path> folders) { m_folders = std::move(folders); }
    /// A template held in memory (tools, tests); it wins over the folders.
    void add_text(std::string name, std::string text) { m_texts[std::move(name)] = std::move(text); }

    /// The layout tree of template `name` for `ctx`; none when no folder
    /// holds it or its text is refused (logged with file and line).
    std::optional<TablePtr> get_table(std::string_view name, const Value& ctx = {});
    /// The error of the last refused text in the last request; none.
    const std::optional<ZuiError>& last_error() const { return m_last_error; }
    /// Includes followed at most, in depth and in all for one request, so
    /// neither a cycle nor a template that includes itself twice runs away.
    int max_include_depth = 16;
    int max_includes = 256;

private:
    std::optional<std::string> source(std::string_view name, std::string* file);
    std::optional<TablePtr> evaluate(std::string_view name, const Value& ctx, int depth);
    void resolve(Table& node, const Value& ctx, int depth);
    void resolve_children(Table& node, const Value& ctx, int depth);

    Logger m_log;
    BuildTarget m_target;
    std::vector<std::filesystem::path> m_folders;
    bool m_debug = false;
    std::map<std::string, std::string, std::less<>> m_texts;
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> m_file_cache;
    std::optional<ZuiError> m_last_error;
    int m_includes = 0;
};

/// Whether a template name may become a file name: letters, digits, "_",
/// "-" and "." only, not "." or "..".
bool is_plain_template_name(std::string_view name);

/// Whether a tree is a bundle: a record of named root nodes, itself no node.
bool is_zui_bundle(const Table& tree);

}  // namespace zq
