/*
 * Turns header text, JSON and dates into the program's own values and back, makes Base64 and
 * HMAC-SHA1, and masks values with secret-looking names before they are logged. The functions
 * share no changing state and can be called in any order. Input that cannot be read is reported by
 * the result: parse_json leaves ok unset and fills error, encode_json returns none, and
 * date_to_time falls back to the current time. Both JSON directions walk nested values recursively
 * under one depth limit.
 */
#include "framework/services/http_codecs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <regex>

namespace zq {
namespace {

// Strips spaces and tabs only; a text of nothing else becomes empty.
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The outermost value has depth 0, so a value at depth 200 still passes and one at 201 is refused.
// This bounds the recursion in both directions.
constexpr int k_max_json_depth = 200;

Value to_value(const nlohmann::json& j, int depth) {
    // Caught in parse_json, which turns it into an ordinary read error.
    if (depth > k_max_json_depth) throw std::runtime_error("nesting deeper than 200");
    switch (j.type()) {
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            // Integers become doubles as well, so beyond 2^53 they may lose their last digits.
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            auto t = Table::make();
            // Lists count from 1: [7,8] becomes 7 under key 1 and 8 under key 2. A null element
            // still uses up its index.
            double i = 1;
            for (const auto& e : j) t->set(Key(i++), to_value(e, depth + 1));
            return t;
        }
        case nlohmann::json::value_t::object: {
            auto t = Table::make();
            for (const auto& [k, e] : j.items()) t->set(k, to_value(e, depth + 1));
            return t;
        }
        // JSON null ends here and becomes nil.
        default:
            return {};
    }
}

}  // namespace

HttpHeaderMap string_to_header(const std::optional<std::string>& text, const Logger& log) {
    HttpHeaderMap out;
    // Only a missing text is an error; an empty one gives an empty map without a log line.
    if (!text) {
        log.error("header string is nil");
        return out;
    }
    std::size_t start = 0;
    // The bound includes the size itself so that start can stand just past a final newline. The
    // last line sets start to size + 1, which ends the loop.
    while (start <= text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        start = end + 1;
        // Splits at the first colon only, so "Host: a:80" gives the value "a:80". Lines without a
        // colon, such as a status line, are skipped.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = trim(std::string_view(line).substr(0, colon));
        if (name.empty()) continue;
        // Callers must look names up in lower case.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // When a name occurs twice, the later value replaces the earlier one.
        out[name] = trim(std::string_view(line).substr(colon + 1));
    }
    return out;
}

// Puts a newline between entries and none after the last; the order is that of the sorted map.
std::string header_to_string(const std::map<std::string, std::string>& headers) {
    std::string out;
    for (const auto& [name, value] : headers) {
        if (!out.empty()) out += '\n';
        out += name + ":" + value;
    }
    return out;
}

JsonRead parse_json(std::string_view text, const Logger& log) {
    JsonRead r;
    // Covers both malformed text and the depth limit. In either case ok keeps its initial state
    // and the value is not filled.
    try {
        r.value = to_value(nlohmann::json::parse(text), 0);
        r.ok = true;
    } catch (const std::exception& e) {
        r.error = e.what();
        log.error("invalid json: %s", r.error);
    }
    return r;
}

// Searches, so the date may stand anywhere in the text. "2024-05-06T07:08" gives tm_year 124,
// tm_mon 4, tm_mday 6, hour 7 and minute 8. Ranges are not checked here; a text without a date
// gives none.
std::optional<std::tm> date_fields(std::string_view text) {
    static const std::regex k_date(R"((\d{4})-(\d{2})-(\d{2})T?(\d{0,2}):?(\d{0,2})(?::(\d{2}))?)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(text.begin(), text.end(), m, k_date)) return std::nullopt;
    // Groups that are absent or matched nothing count as 0, so a date alone means midnight.
    auto num = [&](int i) { return m[i].length() ? std::stoi(m[i].str()) : 0; };
    std::tm tm{};
    tm.tm_year = num(1) - 1900;
    tm.tm_mon = num(2) - 1;
    tm.tm_mday = num(3);
    tm.tm_hour = num(4);
    tm.tm_min = num(5);
    tm.tm_sec = num(6);
    return tm;
}

std::time_t date_to_time(std::string_view text, const Logger& log) {
    std::optional<std::tm> fields = date_fields(text);
    if (!fields) {
        log.error("invalid input date:%s. fallback to current date", text);
        return std::time(nullptr);
    }
    std::tm tm = *fields;
    tm.tm_sec = 0;  // seconds are not read
    // The fields are read as local time, and -1 leaves it to mktime to find out whether daylight
    // saving applies.
    tm.tm_isdst = -1;
    // mktime rewrites its argument, while the year is needed unchanged further down.
    std::tm copy = tm;
    std::time_t t = std::mktime(&copy);
    if (t == static_cast<std::time_t>(-1)) {
        // Beyond what the time type holds: the nearest end of its range.
        const int year = tm.tm_year + 1900;
        // Reached only when mktime has failed. A year of 2040 then becomes 1 January 2038, and
        // 1890 becomes 1 January 1902.
        if (year >= 2038 || year <= 1902) {
            std::tm edge{};
            edge.tm_year = (year >= 2038 ? 2038 : 1902) - 1900;
            edge.tm_mday = 1;
            edge.tm_isdst = -1;
            t = std::mktime(&edge);
        }
        // Last resort when the edge cannot be expressed either, or the year was not out of range.
        if (t == static_cast<std::time_t>(-1)) t = std::time(nullptr);
    }
    return t;
}

namespace {
std::string date_text(const std::tm& tm) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}
}  // namespace

// Uses the local time zone, as date_to_time does when reading. The _r call fills the local tm
// instead of a buffer shared between threads.
std::string time_to_date(std::time_t time) {
    std::tm tm{};
    localtime_r(&time, &tm);
    return date_text(tm);
}

std::string time_to_utc_date(std::time_t time) {
    std::tm tm{};
    gmtime_r(&time, &tm);
    return date_text(tm);
}

namespace {

// Returns none for a value JSON cannot hold. Each level passes that on, so one bad value deep
// inside refuses the whole document.
std::optional<nlohmann::json> to_json(const Value& value, int depth) {
    if (depth > k_max_json_depth) return std::nullopt;
    switch (value.type()) {
        case Value::Type::nil: return nlohmann::json(nullptr);
        case Value::Type::boolean: return nlohmann::json(value.as_bool());
        case Value::Type::number: {
            const double d = value.as_number();
            // JSON has no way to write infinity or NaN.
            if (!std::isfinite(d)) return std::nullopt;
            // Whole numbers as integers, so that 5 reads "5" and not "5.0".
            if (d == std::floor(d) && std::fabs(d) < 9.0e15) return nlohmann::json(static_cast<std::int64_t>(d));
            return nlohmann::json(d);
        }
        case Value::Type::string: return nlohmann::json(value.as_string());
        case Value::Type::table: {
            const Table& t = *value.as_table();
            // A table with both list entries and keyed ones fits neither a JSON array nor an
            // object.
            if (t.length() > 0 && !t.keyed().empty()) return std::nullopt;
            if (t.length() > 0) {
                nlohmann::json list = nlohmann::json::array();
                for (const Value& v : t.array()) {
                    auto j = to_json(v, depth + 1);
                    if (!j) return std::nullopt;
                    list.push_back(std::move(*j));
                }
                return list;
            }
            // An empty table gets here too and is written as {} and not as [].
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [k, v] : t.keyed()) {
                auto j = to_json(v, depth + 1);
                if (!j) return std::nullopt;
                // JSON keys must be strings, so a numeric key is written as its number text: 5
                // becomes "5".
                object[k.is_string() ? k.string() : *encode_json(Value(k.number()))] = std::move(*j);
            }
            return object;
        }
        default: return std::nullopt;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The "key" test looks only at the ending, so "api_key" matches and so does "monkey". A token has
// to be the whole name or follow an underscore, as in "page_token".
bool is_secret_query_name(std::string_view name) {
    const std::string n = lower(name);
    return n.ends_with("key") || n == "token" || n.ends_with("_token") || n == "secret" || n == "sig" ||
           n == "signature";
}

bool is_secret_header_name(std::string_view name) {
    const std::string n = lower(name);
    // Matched anywhere in the name, so "X-Api-Key" is caught by "key". The parts must be in lower
    // case because the name has been lowered.
    for (const char* part : {"key", "checksum", "signature", "authorization", "token", "secret", "device-id"})
        if (n.find(part) != std::string::npos) return true;
    return false;
}

// SHA-1 as published (FIPS 180-4): 512-bit blocks, 80 rounds.
std::string sha1(std::string_view data) {
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::string msg(data);
    // Taken before padding, since the length written at the end is that of the message alone.
    const std::uint64_t bit_length = static_cast<std::uint64_t>(data.size()) * 8u;
    msg.push_back(static_cast<char>(0x80));
    while (msg.size() % 64 != 56) msg.push_back('\0');
    // The length fills the last 8 bytes, highest byte first. A message of 3 bytes takes 1 marker,
    // 52 zeros and 8 length bytes, 64 in all; one of 56 bytes no longer fits and grows to 128.
    for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((bit_length >> (i * 8)) & 0xFFu));
    const auto rol = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < msg.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int b = 0; b < 4; ++b)
                w[i] = (w[i] << 8) | static_cast<unsigned char>(msg[block + static_cast<std::size_t>(i * 4 + b)]);
        }
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f = 0, k = 0;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
            else f = b ^ c ^ d, k = 0xCA62C1D6u;
            const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
            // The order matters: each variable hands its old value on before it is overwritten,
            // and a comes last.
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    // The result is 20 raw bytes, not hex text, and may contain zero bytes.
    std::string out;
    for (std::uint32_t word : h)
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((word >> (i * 8)) & 0xFFu));
    return out;
}

}  // namespace

std::optional<std::string> encode_json(const Value& value) {
    auto j = to_json(value, 0);
    if (!j) return std::nullopt;
    // Writes everything on one line. Invalid UTF-8 is replaced by a substitute character; the
    // default handler would throw.
    return j->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over their
        // neighbours.
        const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(k_alphabet[(n >> s) & 63u]);
    }
    // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(k_alphabet[(n >> 18) & 63u]);
        out.push_back(k_alphabet[(n >> 12) & 63u]);
        out.push_back(i + 1 < bytes.size() ? k_alphabet[(n >> 6) & 63u] : '=');
        out.push_back('=');
    }
    return out;
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
    // A key over 64 bytes is replaced by its 20-byte hash; a shorter one is used as it is. Either
    // way it is then filled with zeros to the block size of 64.
    std::string k = key.size() > 64 ? sha1(key) : std::string(key);
    k.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (std::size_t i = 0; i < 64; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    // Returns 20 raw bytes, which need encoding, for example with base64_encode, before they can
    // go into text.
    return sha1(outer + sha1(inner + std::string(message)));
}

// Masks values only and keeps the names, so "/a?page=2&api_key=xyz#top" becomes
// "/a?page=2&api_key=***#top". An address without a query is returned unchanged.
std::string scrub_url(std::string_view url) {
    const auto query = url.find('?');
    if (query == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, query + 1));
    std::string_view rest = url.substr(query + 1);
    std::string_view fragment;
    // The fragment is cut off first; otherwise it would count as part of the last value and vanish
    // with it when masked.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    bool first = true;
    while (true) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        // Written before each pair but the first, which also preserves empty pairs: "?a=1&" keeps
        // its last ampersand.
        if (!first) out.push_back('&');
        first = false;
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && is_secret_query_name(pair.substr(0, eq)))
            out.append(pair.substr(0, eq + 1)).append("***");
        else
            out.append(pair);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    out.append(fragment);
    return out;
}

// Builds a new map and leaves the given one intact, so the real headers can still be sent.
std::map<std::string, std::string> scrub_headers(const std::map<std::string, std::string>& headers) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : headers) out[name] = is_secret_header_name(name) ? "***" : value;
    return out;
}

}  // namespace zq
