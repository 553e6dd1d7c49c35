/*
 * Runs a file through the strict reader in data mode and moves out its table and error text.
 */
#include "game/screens/data_tables.hpp"

#include "framework/core/table_file.hpp"

namespace zq {

LoadedTable load_data_table(const std::filesystem::path& file) {
    TableFileRead r = read_table_file(file, NotationMode::data);
    return LoadedTable{std::move(r.table), std::move(r.error)};
}

}  // namespace zq
