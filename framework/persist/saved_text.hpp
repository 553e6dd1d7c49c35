#pragma once
// The saved-table text every save file holds: "return" and one table
// constructor of literals, read within limits so a hostile file cannot
// exhaust the stack or memory.

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/persist/storage_io.hpp"

namespace zq {

/// The table a saved text holds. A blank text gives nothing and leaves
/// `error` empty; a rejected one (not literal, too deep, too long, not a
/// table) gives nothing and sets `error`.
std::optional<TablePtr> read_saved_text(std::string_view text, const SaveLimits& limits, std::string* error);

}  // namespace zq
