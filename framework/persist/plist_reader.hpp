#pragma once
// Property lists (XML or binary) read into nested tables, for the import of
// earlier editions' preferences.

#include <cstddef>
#include <string_view>

#include "framework/core/value.hpp"

namespace zq {

/// The table a property list holds (dictionaries by key, arrays from 1,
/// dates and data as text); none when it does not parse, is not a
/// dictionary, or nests deeper than `max_depth`.
TablePtr read_plist(std::string_view text, std::size_t max_depth = 48);

}  // namespace zq
