/*
 * Reads the text of a save file into a table, giving none for blank text and none with a reason in
 * error for rejected text. The checks run from cheap to costly: blankness, size, parsing, then the
 * type of the result.
 */
#include "framework/persist/saved_text.hpp"

#include "framework/core/notation.hpp"

namespace zq {

std::optional<TablePtr> read_saved_text(std::string_view text, const SaveLimits& limits, std::string* error) {
    // Returns before fail is reached, leaving error untouched, so a caller can tell blank from
    // rejected.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    auto fail = [&](std::string why) -> std::optional<TablePtr> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (text.size() > limits.max_bytes) return fail("text longer than " + std::to_string(limits.max_bytes) + " bytes");
    ReadLimits rl;
    rl.max_depth = limits.max_depth;
    rl.max_bytes = limits.max_bytes;
    const ReadResult r = read_notation(text, NotationMode::literal, rl);
    if (!r.ok()) {
        // The reason starts with the position, as in "3:14: " and then the parser's message.
        return fail(std::to_string(r.error->line) + ":" + std::to_string(r.error->column) + ": " + r.error->message);
    }
    if (!r.value.is_table()) return fail("not a table");
    return r.value.as_table();
}

}  // namespace zq
