#pragma once
// One table file read whole with the strict reader: the shell's data tables
// and the services' tests read the game's files through it.

#include <filesystem>
#include <string>

#include "framework/core/notation.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// A table file read with the strict reader, or why it was refused
/// ("file:line:column: message", "file: cannot be read", "file: not a table").
struct TableFileRead {
    TablePtr table;
    std::string error;
    bool ok() const { return table != nullptr; }
};

/// Reads one table file (a data table of the game, a feature table, locale
/// texts) in `mode`.
TableFileRead read_table_file(const std::filesystem::path& file, NotationMode mode = NotationMode::data);

}  // namespace zq
