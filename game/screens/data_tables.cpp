#include "game/screens/data_tables.hpp"

#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"

namespace zq {

LoadedTable load_data_table(const std::filesystem::path& file) {
    LoadedTable out;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out.error = file.string() + ": cannot be read";
        return out;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    ReadResult r = read_notation(ss.str(), NotationMode::data);
    if (!r.ok()) {
        out.error = file.string() + ":" + std::to_string(r.error->line) + ":" + std::to_string(r.error->column) + ": " +
                    r.error->message;
        return out;
    }
    if (!r.value.is_table()) {
        out.error = file.string() + ": not a table";
        return out;
    }
    out.table = r.value.as_table();
    return out;
}

}  // namespace zq
