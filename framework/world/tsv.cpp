/*
 * Splits text into rows of cells and reads whole files under a size limit. load_tsv chains the
 * two: read_text_file gives the text or nothing, and parse_tsv splits it.
 */
#include "framework/world/tsv.hpp"

#include <fstream>
#include <system_error>

namespace zq {

TsvRows parse_tsv(std::string_view text) {
    TsvRows rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Without a final line feed, the last row ends where the text does.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        TsvRow& row = rows.emplace_back();
        std::size_t cell = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', cell);
            if (tab == std::string_view::npos) {
                // After a trailing tab, cell equals the line's length, and substr still gives an
                // empty cell.
                row.emplace_back(line.substr(cell));
                break;
            }
            row.emplace_back(line.substr(cell, tab - cell));
            cell = tab + 1;
        }
        start = end + 1;
    }
    return rows;
}

std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > max_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (in.bad()) return std::nullopt;
    // A file that shrank since file_size reads short; gcount drops the unread zero bytes.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::optional<TsvRows> load_tsv(const std::filesystem::path& file) {
    const auto text = read_text_file(file, tsv_max_bytes);
    if (!text) return std::nullopt;
    return parse_tsv(*text);
}

}  // namespace zq
