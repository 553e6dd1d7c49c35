#pragma once
// The text codecs the HTTP client offers the services: header text, JSON
// into values, and the local-time date text the services exchange.

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// Response header names (lower case) to values.
using HttpHeaderMap = std::map<std::string, std::string>;

/// Header lines to a map: names lower case and trimmed, values trimmed, a
/// later line replacing an earlier one; lines without a colon are skipped.
/// No text: an error line and an empty map.
HttpHeaderMap string_to_header(const std::optional<std::string>& text, const Logger& log);
/// A map to header text: "name:value" lines joined by "\n", no final break.
std::string header_to_string(const std::map<std::string, std::string>& headers);

/// A JSON text as a value, or why it was refused.
struct JsonRead {
    bool ok = false;
    Value value;
    std::string error;
};
/// Reads JSON: objects become records, arrays lists (a null leaves a hole),
/// nesting beyond 200 levels is refused. A failure logs "invalid json: %s".
JsonRead parse_json(std::string_view text, const Logger& log);

/// The calendar fields of the first "YYYY-MM-DD[T][hh][:][mm][:ss]" in a
/// text; none when there is none.
std::optional<std::tm> date_fields(std::string_view text);
/// The first "YYYY-MM-DD[T][hh][:][mm]" in a text as local time; the current
/// time, with an error line, when there is none.
std::time_t date_to_time(std::string_view text, const Logger& log);
/// Local time as "YYYY-MM-DDThh:mm:ssZ" (the Z although the time is local:
/// date_to_time reads it back as local time).
std::string time_to_date(std::time_t time);
/// UTC time as "YYYY-MM-DDThh:mm:ssZ", the Z meaning what it says.
std::string time_to_utc_date(std::time_t time);

/// A value as JSON text: a table with only a non-empty array part is a list,
/// any other table an object (number keys written as their text); none for
/// a table holding both parts, itself, or a number that is not finite.
/// Whole numbers are written without a fraction.
std::optional<std::string> encode_json(const Value& value);
/// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);
/// The 20 raw bytes of HMAC-SHA1 of `message` under `key`.
std::string hmac_sha1(std::string_view key, std::string_view message);
/// An address fit for the log: the value of every "key=" (and "token=",
/// "secret=", "sig=") query parameter is replaced with "***".
std::string scrub_url(std::string_view url);
/// Headers fit for the log: the values of key, signature and authorisation
/// headers replaced with "***".
std::map<std::string, std::string> scrub_headers(const std::map<std::string, std::string>& headers);

}  // namespace zq
