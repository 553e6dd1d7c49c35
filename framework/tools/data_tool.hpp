#pragma once
// The zq6-data command: checks data files of the nested-table notation and
// prints them in canonical form.

#include <iosfwd>
#include <span>
#include <string_view>

namespace zq {

/// Runs zq6-data with its arguments (without the program name), writing
/// results to `out` and diagnostics to `err`; returns the exit status:
/// 0 success, 1 a file failed, 2 a usage error.
int run_data_tool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace zq
