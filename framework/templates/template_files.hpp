#pragma once
// The game's templates as data: a file in the nested-table notation (data
// mode) holds templates by name, each naming its base, the components it
// adds, field values by property path and hooks by "entry.hook", bound
// exactly as the builder binds them. Tuning numbers are written as balance
// references, `{b = "towers.archers.price[1]"}`, and resolved at load through
// the lookup the caller passes in, since the framework does not know the
// game's balance table.
//
//   return {
//       arrow_1 = {
//           base = "arrow",
//           comps = {"tween"},
//           set = {
//               ["bullet.damage_min"] = {b = "towers.archers.damage_min[1]"},
//               ["render.sprites[1].name"] = "arrow_1",
//           },
//           extra = {["bullet.fixed_height"] = 50},
//           main_script = {"arrow.insert", "arrow.update"},
//       },
//   }
//
// Nothing is half made: a template with any problem is not registered.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {

/// The value of a balance key path ("towers.archers.price[1]"); nothing when
/// the table has no such key.
using BalanceLookup = std::function<std::optional<Value>(std::string_view path)>;

/// One thing a template file got wrong, where it stands.
struct TemplateFileProblem {
    std::string file;
    int line = 0;          ///< 0 when the file as a whole is at fault
    std::string message;   ///< names the template and the path or key at fault

    /// "FILE:LINE: message".
    std::string text() const;
};

/// What one load did: the templates registered, in registration order, and
/// every problem, in file order.
struct TemplateFileLoad {
    std::vector<std::string> registered;
    std::vector<TemplateFileProblem> problems;

    bool ok() const { return problems.empty(); }
    /// Every problem's text, one a line.
    std::string report() const;
};

/// Registers the templates of one file's text on `db`. A base is a template
/// registered before (earlier files, the framework's) or one of the same
/// text, which is then registered first. `balance` may be empty when the
/// text holds no balance reference.
TemplateFileLoad load_template_text(EntityDb& db, std::string_view text, std::string_view file_name,
                                    const BalanceLookup& balance);

/// The same for a file; an unreadable file is one problem without a line.
TemplateFileLoad load_template_file(EntityDb& db, const std::filesystem::path& file, const BalanceLookup& balance);

/// Loads the files in order, as a registration step: throws
/// std::runtime_error listing every problem of every file, so the registry's
/// load fails with them.
void register_template_files(EntityDb& db, std::span<const std::filesystem::path> files,
                             const BalanceLookup& balance);

}  // namespace zq
