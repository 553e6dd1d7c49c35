#pragma once
// The engine layer's reader of tab-separated text: rows split at line feeds,
// cells at tabs. Cells stay texts exactly as written (untrimmed, an empty
// cell an empty text, a carriage return left in a row's last cell); what a
// cell means is the reader's caller's business.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

/// One row: its cells, from cell 1 (spreadsheet column A) on.
using TsvRow = std::vector<std::string>;
/// Every row of a text, in order.
using TsvRows = std::vector<TsvRow>;

/// Texts above this size are refused: sheets are a few hundred rows, and a
/// downloaded one must not exhaust memory.
inline constexpr std::size_t tsv_max_bytes = 16u << 20;

/// The rows of a text. A line feed ends a row; the line after a final line
/// feed is not a row, so "a\tb\n" is one row and "" none. An empty line is a
/// row of one empty cell.
TsvRows parse_tsv(std::string_view text);

/// The rows of a file; none when it cannot be read or is larger than
/// tsv_max_bytes.
std::optional<TsvRows> load_tsv(const std::filesystem::path& file);

/// The whole text of a file; none when it cannot be read or is larger than `max_bytes`.
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes);

/// Cell `index` (from 1) of a row; nullptr when the row is shorter.
inline const std::string* tsv_cell(const TsvRow& row, std::size_t index) {
    return index >= 1 && index <= row.size() ? &row[index - 1] : nullptr;
}

}  // namespace zq
