#include "framework/core/notation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zq {

namespace {

// Deeper tables would be refused by the reader with its default limits, so
// the writer refuses them too; this also bounds the writer's recursion.
constexpr std::size_t k_max_write_depth = ReadLimits{}.max_depth;

// Whole numbers below this magnitude are exact and print as integers.
constexpr double k_exact_integer_limit = 9007199254740992.0;  // 2^53

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
    };
    if (s[0] >= '0' && s[0] <= '9') return false;
    return std::all_of(s.begin(), s.end(), name_char) && !is_reserved_word(s);
}

// A table met at two places of one value is written at both places: the text
// has no way to say "the same table", and saved records are trees anyway, so
// reading back gives two equal tables. Only a table that contains itself,
// which would never end, is refused.
class Writer {
public:
    Writer(std::string& out, WriteStyle style) : m_out(out), m_multi_line(style == WriteStyle::multi_line) {}

    void value(const Value& v) {
        switch (v.type()) {
            case Value::Type::nil: throw NotationWriteError("nil cannot be written");
            case Value::Type::boolean: m_out += *v.if_bool() ? "true" : "false"; return;
            case Value::Type::number: number(*v.if_number()); return;
            case Value::Type::string: string(*v.if_string()); return;
            case Value::Type::table: table(*v.if_table()); return;
        }
    }

    void table(const Table& t) {
        if (std::find(m_path.begin(), m_path.end(), &t) != m_path.end()) {
            throw NotationWriteError("a table that contains itself cannot be written");
        }
        if (m_path.size() >= k_max_write_depth) {
            throw NotationWriteError("nesting deeper than " + std::to_string(k_max_write_depth) + " levels");
        }
        if (t.empty()) {
            m_out += "{}";
            return;
        }
        m_path.push_back(&t);
        const std::size_t indent = m_path.size();
        m_out += '{';
        bool first = true;
        const auto begin_entry = [&] {
            if (m_multi_line) {
                newline(indent);
            } else if (!first) {
                m_out += ',';
            }
            first = false;
        };
        for (const Value& v : t.array()) {
            begin_entry();
            value(v);
            if (m_multi_line) m_out += ',';
        }
        for (const auto& [k, v] : t.keyed()) {
            begin_entry();
            key(k);
            m_out += m_multi_line ? " = " : "=";
            value(v);
            if (m_multi_line) m_out += ',';
        }
        if (m_multi_line) newline(indent - 1);
        m_out += '}';
        m_path.pop_back();
    }

private:
    void newline(std::size_t indent) {
        m_out += '\n';
        m_out.append(indent * 4, ' ');
    }

    void number(double d) { append_notation_number(m_out, d); }

    void string(std::string_view s) { append_notation_string(m_out, s); }

    void key(const Key& k) {
        if (k.is_string() && is_identifier(k.string())) {
            m_out += k.string();
            return;
        }
        m_out += '[';
        if (k.is_string()) {
            string(k.string());
        } else {
            number(k.number());
        }
        m_out += ']';
    }

    std::string& m_out;
    bool m_multi_line;
    std::vector<const Table*> m_path;  // tables being written, outermost first
};

}  // namespace

std::string write_notation(const Value& v, WriteStyle style) {
    std::string out;
    Writer(out, style).value(v);
    return out;
}

std::string serialize_table(const Table& t) {
    std::string out = "return ";
    Writer(out, WriteStyle::compact).table(t);
    return out;
}

void append_notation_number(std::string& out, double d) {
    if (std::isnan(d)) throw NotationWriteError("NaN cannot be written");
    if (std::isinf(d)) {
        // Overflows to infinity when read back.
        out += d > 0 ? "1e999" : "-1e999";
        return;
    }
    char buf[32];
    const auto r = std::fabs(d) < k_exact_integer_limit && is_integral(d)
                       ? std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d))
                       : std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void append_notation_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size()) {
            const auto b = static_cast<unsigned char>(s[run]);
            if (b < 0x20 || b == 0x7f || b == '"' || b == '\\') break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        if (run == s.size()) break;
        const auto b = static_cast<unsigned char>(s[run]);
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // Always three digits, so a digit that follows is not taken into the code.
                const char code[] = {'\\', static_cast<char>('0' + b / 100), static_cast<char>('0' + b / 10 % 10),
                                     static_cast<char>('0' + b % 10)};
                out.append(code, sizeof code);
            }
        }
        i = run + 1;
    }
    out += '"';
}

}  // namespace zq
