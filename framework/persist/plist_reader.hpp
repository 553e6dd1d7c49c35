#pragma once
// Property lists (their XML text) read into nested tables, for the import of
// earlier editions' preferences.

#include <cstddef>
#include <string_view>

#include "framework/core/value.hpp"

namespace zq {

/// The table an XML property list holds (dictionaries by key, arrays from 1,
/// data as text); none when it does not parse, is not a dictionary, or nests
/// deeper than `max_depth`. Binary lists are refused.
TablePtr read_plist(std::string_view text, std::size_t max_depth = 48);

}  // namespace zq
