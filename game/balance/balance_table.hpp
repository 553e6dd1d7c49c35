#pragma once
// The balance table: the game's tuning numbers, one nested record built from
// a file of assignments (`b.heroes.hero_zudova.speed = 55`). The reader is a
// small evaluator of exactly the value forms the file uses: literals, lists
// and records, the damage-type constants, `v`, `fts`, `sub_one`, `slow_calc`,
// backward references into `b` and + - * / over them. Nothing else is
// accepted and nothing in the text is ever run.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// One thing the reader found wrong, at a line of the file.
struct BalanceProblem {
    int line = 0;
    std::string message;
};

/// A balance table read from a text, or the syntax error that refused it.
struct BalanceRead {
    TablePtr root;                          ///< null only when the text was refused
    std::vector<BalanceProblem> problems;   ///< every error, in file order
    std::string file;                       ///< the name problems are told with

    /// Whether the table was built (it may still hold problems).
    bool ok() const { return root != nullptr; }
    /// "FILE:LINE: message" of problem i.
    std::string problem_text(std::size_t i) const;
};

/// Builds the table from a text. Syntax errors refuse the whole text; a
/// reference to a key not yet assigned, arithmetic on a non-number, or
/// `sub_one`/`slow_calc` of a value they cannot take is an error naming the
/// key and the line, and the file goes on (`sub_one`/`slow_calc` still give
/// -999 there, as readers of the display values expect). Every problem is
/// logged at error level on `log` when one is given.
BalanceRead read_balance_text(std::string_view text, std::string_view file_name, const Logger* log = nullptr);

/// Reads the table from a file; an unreadable file is refused with one problem.
BalanceRead load_balance_file(const std::filesystem::path& file, const Logger* log = nullptr);

/// The table of a file as `load_balance_file` reads it, parsed once and
/// shared while the file holds the same text: the registration steps of one
/// load (and later loads of the same folder) read it once. Keyed on the
/// absolute path and compared by text, so another folder or an edited file
/// is read anew. Callers must not change the table.
std::shared_ptr<const BalanceRead> shared_balance_file(const std::filesystem::path& file);

/// The shared table of the game's data folder (game_data_dir.hpp), for a
/// registration step `who`. Throws std::runtime_error naming `who` and the
/// file when it does not load.
std::shared_ptr<const BalanceRead> shared_game_balance(std::string_view who);

/// The value at a key path from the root ("heroes.common.mixed_attack_range",
/// "b.heroes.hero_zudova.skill_a.xp_gain[2]"; a leading "b." is dropped);
/// nullptr when a step is missing or runs into a value that is no record.
const Value* balance_find(const Table& root, std::string_view path);

/// A word of a text and what replaces it inside braces before filling.
struct BalanceWord {
    std::string_view word;
    std::string_view replacement;
};

/// Fills the table references of a localised text: `{path}` becomes the
/// number (14 significant digits) or text at path, `{path}%` the value times
/// 100 cut to its whole part and a `%`. A reference that finds nothing, false
/// or a record stays, without its "b." prefix. `words` are replaced inside
/// every pair of braces first (`upgrade_name` -> "upg_sa1").
std::string fill_balance_text(std::string_view text, const Table& root, std::span<const BalanceWord> words = {});

}  // namespace zq
