#pragma once
// Text of values: number display, printf-style formatting of log lines and
// messages, and reading numbers from data texts.

#include "framework/core/value.hpp"

#include <array>
#include <concepts>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zq {

/// Thrown by format_strict when a format and its arguments do not match.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A number as "%.14g" writes it: "5", "-3", "0.1", "1e+15", "inf", "-inf", "nan".
std::string format_number(double d);

/// A string in double quotes with \" \\ \n \r \t escaped and other control
/// bytes written as \ddd, as the nested-table notation writes strings.
std::string quote_string(std::string_view s);

/// A value as messages show it: "nil", "true", numbers by format_number,
/// strings unchanged, tables as a short one-line dump such as {1, 2, x = 3}.
std::string to_display(const Value& v);

/// printf-style formatting: %s %d %i %f %F %e %E %g %G %a %A %x %X %o %c %q
/// and %%, with flags - + space # 0, width and precision of up to two digits.
/// Never throws on a bad format: a missing argument shows as "<missing>", a
/// wrong one as "<bad %d: string>", an unknown directive as "<bad directive %k>".
std::string format(std::string_view fmt, std::span<const Value> args);

/// As format, with each argument converted to a Value.
template <typename... A>
    requires(std::constructible_from<Value, const A&> && ...)
std::string format(std::string_view fmt, const A&... args) {
    const std::array<Value, sizeof...(A)> values{Value(args)...};
    return format(fmt, std::span<const Value>(values));
}

/// As format, but throws FormatError on the first mismatch instead of marking it.
std::string format_strict(std::string_view fmt, std::span<const Value> args);

/// Reads a number of a data text: optional surrounding whitespace, optional
/// sign, then a decimal integer or real with optional exponent, or a
/// hexadecimal integer 0x...; nothing else. Too large a real reads as infinity.
std::optional<double> parse_number(std::string_view text);

}  // namespace zq
