#pragma once
// The names and calls that data-mode texts may use, and nothing else: the
// named constants, math.pi and math.huge, point and rectangle makers, frame
// counts, the math functions, the point and arithmetic helpers (`V.*`,
// `km.*`) and the target selectors. Every call is a pure function of its
// arguments (and the build target): nothing random, nothing that acts.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"

namespace zq {

struct BuildTarget;

/// Why a data-mode call failed.
struct DataCallError {
    std::string message;
    /// 0-based index of the argument at fault, when one argument is.
    std::optional<std::size_t> argument;
};

/// The value a data-mode call gives, or why it gave none.
struct DataCallResult {
    Value value;
    std::optional<DataCallError> error;
    bool ok() const { return !error.has_value(); }
};

/// The value of a name a data text may use (a dotted name such as "math.pi"
/// is one name); nothing when no such name exists. A table is a fresh copy,
/// so the text's table never shares it with the constant.
std::optional<Value> data_name_value(std::string_view name);

/// Whether data texts may call a function of that (dotted) name.
bool is_data_function(std::string_view name);

/// Calls a function data texts may call, checking the count and types of the
/// arguments; the target selectors read `target`. A result that is NaN is an
/// error, so data never holds NaN.
DataCallResult call_data_function(std::string_view name, std::span<const Value> args, const BuildTarget& target);

/// The same for the program's target (`data_target`), as data files are read.
DataCallResult call_data_function(std::string_view name, std::span<const Value> args);

}  // namespace zq
