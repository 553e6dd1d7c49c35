/*
 * Reads a file whole, parses its text as notation and returns either the table at its root or an
 * error text that starts with the file's path.
 */
#include "framework/core/table_file.hpp"

#include <fstream>
#include <sstream>

namespace zq {

TableFileRead read_table_file(const std::filesystem::path& file, NotationMode mode) {
    TableFileRead out;
    // Binary mode keeps line ends as they are in the file on every platform.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out.error = file.string() + ": cannot be read";
        return out;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const ReadResult r = read_notation(text.str(), mode);
    if (!r.ok()) {
        out.error = file.string() + ":" + std::to_string(r.error->line) + ":" + std::to_string(r.error->column) +
                    ": " + r.error->message;
    } else if (r.value.is_table()) {
        out.table = r.value.as_table();
    } else {
        out.error = file.string() + ": not a table";
    }
    return out;
}

}  // namespace zq
