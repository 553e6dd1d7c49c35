#pragma once
// The game's fixed data tables (map, credits, shop) are data files read
// once with the strict reader in data mode; readers keep the table and
// never change it.

#include <filesystem>
#include <string>

#include "framework/core/value.hpp"

namespace zq {

/// A data table read whole, or why it was not.
struct LoadedTable {
    TablePtr table;     ///< null when the file was refused
    std::string error;  ///< "FILE:LINE:COLUMN: message" or "FILE: cannot be read"
};

/// Reads one data file in data mode.
LoadedTable load_data_table(const std::filesystem::path& file);

}  // namespace zq
