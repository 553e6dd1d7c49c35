#pragma once
// The reader of layout template texts: local definitions, then "return"
// and one value, evaluated against the load's context record. Expressions
// are numbers, strings, flags, tables, + - * / and unary minus, ==, and,
// or, not, field access and calls of the data reader's pure functions
// (v, r, rad, math.*, V.*, km.*) and of the target selectors (also written
// as ctx.OVT ...); any other call is refused with its file and line.
// Nothing in a text is ever run as code.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// Why a template text was refused.
struct ZuiError {
    std::string file;
    int line = 0, column = 0;
    std::string message;
    /// "file:line:column: message".
    std::string text() const;
};

/// The value of a template text, or why it has none.
struct ZuiRead {
    Value value;
    std::optional<ZuiError> error;
    bool ok() const { return !error.has_value(); }
};

/// Bounds that keep hostile texts from exhausting stack, memory or time.
struct ZuiReadLimits {
    std::size_t max_depth = 100;
    std::size_t max_bytes = 4u << 20;
    std::size_t max_locals = 4096;
};

/// Reads and evaluates a template text. `file` names it in errors; `ctx`
/// is the name `ctx` (nil when the host gives none); the selectors choose
/// by `target`. A key whose value is nil is absent; a key written twice
/// keeps its later value. `NaN` reads as 0, so anchors written with it sit
/// at the view's corner.
ZuiRead read_zui_text(std::string_view text, std::string_view file, const Value& ctx, const BuildTarget& target,
                      const ZuiReadLimits& limits = {});

}  // namespace zq
