#include "framework/services/http_codecs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <regex>

namespace zq {
namespace {

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

constexpr int k_max_json_depth = 200;

Value to_value(const nlohmann::json& j, int depth) {
    if (depth > k_max_json_depth) throw std::runtime_error("nesting deeper than 200");
    switch (j.type()) {
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            auto t = Table::make();
            double i = 1;
            for (const auto& e : j) t->set(Key(i++), to_value(e, depth + 1));
            return t;
        }
        case nlohmann::json::value_t::object: {
            auto t = Table::make();
            for (const auto& [k, e] : j.items()) t->set(k, to_value(e, depth + 1));
            return t;
        }
        default:
            return {};
    }
}

}  // namespace

HttpHeaderMap string_to_header(const std::optional<std::string>& text, const Logger& log) {
    HttpHeaderMap out;
    if (!text) {
        log.error("header string is nil");
        return out;
    }
    std::size_t start = 0;
    while (start <= text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        start = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = trim(std::string_view(line).substr(0, colon));
        if (name.empty()) continue;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        out[name] = trim(std::string_view(line).substr(colon + 1));
    }
    return out;
}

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
    try {
        r.value = to_value(nlohmann::json::parse(text), 0);
        r.ok = true;
    } catch (const std::exception& e) {
        r.error = e.what();
        log.error("invalid json: %s", r.error);
    }
    return r;
}

std::optional<std::tm> date_fields(std::string_view text) {
    static const std::regex k_date(R"((\d{4})-(\d{2})-(\d{2})T?(\d{0,2}):?(\d{0,2})(?::(\d{2}))?)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(text.begin(), text.end(), m, k_date)) return std::nullopt;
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
    tm.tm_isdst = -1;
    std::tm copy = tm;
    std::time_t t = std::mktime(&copy);
    if (t == static_cast<std::time_t>(-1)) {
        // Beyond what the time type holds: the nearest end of its range.
        const int year = tm.tm_year + 1900;
        if (year >= 2038 || year <= 1902) {
            std::tm edge{};
            edge.tm_year = (year >= 2038 ? 2038 : 1902) - 1900;
            edge.tm_mday = 1;
            edge.tm_isdst = -1;
            t = std::mktime(&edge);
        }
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

}  // namespace zq
