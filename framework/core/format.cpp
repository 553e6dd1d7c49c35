/*
 * Turns values into text, for display or through printf-like formats, and reads numbers from text.
 * Formatter walks a format once from left to right, copying literal text and giving the next
 * argument to each directive it can write. A problem becomes a marker in the output and the first
 * one is also kept as a message, so format returns the marked text while format_strict throws.
 * Table dumps recurse through append_table and append_display into one shared string, bounded by
 * depth and length. parse_number takes off blanks and sign, then hands the rest to the hex or the
 * decimal reader.
 */
#include "framework/core/format.hpp"

#include "framework/core/hex_digit.hpp"

#include "framework/core/notation.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace zq {

namespace {

// Tables longer than this are cut, so a log line stays one readable line.
constexpr std::size_t k_display_limit = 300;
// Nesting shown before "{...}"; also what stops a table that contains itself.
constexpr int k_display_depth = 3;
// Width and precision are read from at most this many digits, so a format
// cannot ask for a huge padding.
constexpr std::size_t k_max_spec_digits = 2;

// General notation drops trailing zeros and does not depend on the locale. The buffer is ample for
// the 14 digits format_number asks for: "-1.2345678901234e-308" takes 21 bytes.
std::string number_text(double d, int precision) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    return std::string(buf, res.ptr);
}

// Decides whether a table key is shown bare: hp_2 is, while 2hp goes quoted inside brackets.
bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0])) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Writes a table dump into out; gives up once out is past the display limit.
void append_display(std::string& out, const Value& v, int depth);

void append_table(std::string& out, const Table& t, int depth) {
    if (t.empty()) {
        out += "{}";
        return;
    }
    // The outermost table has depth 0, so three levels open and the fourth is elided: a table
    // holding only itself shows as {{{{...}}}}. Empty tables were handled above, so they show as
    // {} at any depth.
    if (depth >= k_display_depth) {
        out += "{...}";
        return;
    }
    out += '{';
    bool first = true;
    // Both loops share the flag, so a comma also falls between the array part and the first keyed
    // entry, as in {1, hp = 5}.
    const auto separate = [&] {
        if (!first) out += ", ";
        first = false;
    };
    for (const Value& item : t.array()) {
        // Leaving without the closing brace does no harm: the text is already past the limit, so
        // to_display cuts it and adds the dots.
        if (out.size() > k_display_limit) return;
        separate();
        append_display(out, item, depth + 1);
    }
    for (const auto& [key, item] : t.keyed()) {
        if (out.size() > k_display_limit) return;
        separate();
        if (key.is_number()) {
            out += '[' + format_number(key.number()) + ']';
        } else if (is_identifier(key.string())) {
            out += key.string();
        } else {
            out += '[' + quote_string(key.string()) + ']';
        }
        out += " = ";
        append_display(out, item, depth + 1);
    }
    out += '}';
}

void append_display(std::string& out, const Value& v, int depth) {
    if (const Table* t = v.if_table()) {
        // Nested tables must come here with their depth and not go through to_display, which
        // starts again at depth 0 and would recurse without end on a table that contains itself.
        append_table(out, *t, depth);
    } else if (v.is_string()) {
        out += quote_string(v.as_string());  // quoted inside a table, so "1" and 1 differ
    } else {
        out += to_display(v);
    }
}

// One directive as read from the format: %[flags][width][.precision]conversion.
struct Directive {
    std::string_view text;  // as written, for markers
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    bool has_modifiers = false;
    // -1 means not given, which keeps "%.f" (precision 0) apart from "%f" (printf's default
    // precision).
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

// Holds views only, so the format and the arguments must outlive it. Call run once, as it moves
// the output away, and first_error after it. Arguments left over at the end are not reported.
class Formatter {
public:
    Formatter(std::string_view fmt, std::span<const Value> args) : m_fmt(fmt), m_args(args) {}

    std::string run() {
        while (m_pos < m_fmt.size()) {
            const std::size_t pct = m_fmt.find('%', m_pos);
            if (pct == std::string_view::npos) {
                m_out.append(m_fmt.substr(m_pos));
                break;
            }
            m_out.append(m_fmt.substr(m_pos, pct - m_pos));
            m_pos = pct + 1;
            // Only a directly doubled percent sign is a literal one; "%5%" goes to directive and
            // is reported. So does a lone percent sign at the end of the format.
            if (m_pos < m_fmt.size() && m_fmt[m_pos] == '%') {
                m_out += '%';
                ++m_pos;
                continue;
            }
            directive(pct);
        }
        return std::move(m_out);
    }

    const std::string& first_error() const { return m_error; }

private:
    void fail(const std::string& marker, const std::string& message) {
        m_out += marker;
        // Later problems show only as markers. An empty m_error means none happened, so messages
        // must not be empty.
        if (m_error.empty()) m_error = message;
    }

    // No digits give 0 and true. A third digit gives false and stays unread: on "123" the position
    // stops at the 3.
    bool read_digits(int& into) {
        std::size_t n = 0;
        into = 0;
        while (m_pos < m_fmt.size() && m_fmt[m_pos] >= '0' && m_fmt[m_pos] <= '9') {
            if (++n > k_max_spec_digits) return false;
            into = into * 10 + (m_fmt[m_pos] - '0');
            ++m_pos;
        }
        return true;
    }

    // Reads the directive starting at the '%' at start, then writes it.
    void directive(std::size_t start) {
        Directive d;
        for (; m_pos < m_fmt.size(); ++m_pos) {
            const char c = m_fmt[m_pos];
            if (c == '-') d.left = true;
            else if (c == '+') d.plus = true;
            else if (c == ' ') d.space = true;
            else if (c == '#') d.alt = true;
            else if (c == '0') d.zero = true;
            else break;
            d.has_modifiers = true;
        }
        bool digits_ok = true;
        // A leading 0 was already taken as a flag, so "%05d" is zero padding with width 5.
        if (m_pos < m_fmt.size() && m_fmt[m_pos] >= '1' && m_fmt[m_pos] <= '9') {
            digits_ok = read_digits(d.width);
            d.has_modifiers = true;
        }
        if (digits_ok && m_pos < m_fmt.size() && m_fmt[m_pos] == '.') {
            ++m_pos;
            digits_ok = read_digits(d.precision);
            d.has_modifiers = true;
        }
        if (!digits_ok || m_pos >= m_fmt.size()) {
            // Skip the rest of an over-long width so the marker shows the whole directive.
            while (m_pos < m_fmt.size() && ((m_fmt[m_pos] >= '0' && m_fmt[m_pos] <= '9') || m_fmt[m_pos] == '.'))
                ++m_pos;
            // Takes the conversion letter too, so "%123d" is marked whole and no stray d is
            // printed as literal text.
            if (m_pos < m_fmt.size()) ++m_pos;
            bad_directive(m_fmt.substr(start, m_pos - start));
            return;
        }
        d.conversion = m_fmt[m_pos++];
        d.text = m_fmt.substr(start, m_pos - start);
        write(d);
    }

    void bad_directive(std::string_view text) {
        fail("<bad directive " + std::string(text) + ">", "unknown format directive '" + std::string(text) + "'");
    }

    const Value* next_arg(const Directive& d) {
        if (m_next >= m_args.size()) {
            fail("<missing>", "no argument for '" + std::string(d.text) + "' (argument " +
                                  std::to_string(m_next + 1) + ")");
            return nullptr;
        }
        // The argument is used up even if its type turns out wrong, so later directives still get
        // their own. After the step m_next is the one-based number of this argument, which bad_arg
        // prints.
        return &m_args[m_next++];
    }

    void bad_arg(const Directive& d, const Value& v, std::string_view what) {
        fail("<bad " + std::string(d.text) + ": " + std::string(what) + ">",
             "bad argument " + std::to_string(m_next) + " for '" + std::string(d.text) + "': " +
                 std::string(what) + " (" + std::string(v.type_name()) + ")");
    }

    void write(const Directive& d) {
        switch (d.conversion) {
            case 'd':
            case 'i':
            case 'x':
            case 'X':
            case 'o': write_integer(d); return;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': write_real(d); return;
            case 'c': write_char(d); return;
            case 's': write_string(d); return;
            case 'q': write_quoted(d); return;
            default: bad_directive(d.text); return;
        }
    }

    // The C directive built from checked pieces only; the caller's format text never reaches printf.
    static std::string c_spec(const Directive& d, std::string_view length) {
        // Flags come out once each and in fixed order, so "%0-5d" with length "ll" becomes
        // "%-05lld". Width and precision have at most two digits, and write has already checked
        // the conversion.
        std::string directive_text = "%";
        if (d.left) directive_text += '-';
        if (d.plus) directive_text += '+';
        if (d.space) directive_text += ' ';
        if (d.alt) directive_text += '#';
        if (d.zero) directive_text += '0';
        if (d.width >= 0) directive_text += std::to_string(d.width);
        if (d.precision >= 0) directive_text += '.' + std::to_string(d.precision);
        directive_text += length;
        directive_text += d.conversion;
        return directive_text;
    }

    // T must match the directive, since printf cannot check it: long long or unsigned long long
    // with "ll", double with no length.
    template <typename T>
    void append_c(const std::string& directive_text, T v) {
        char buf[128];
        const int n = std::snprintf(buf, sizeof buf, directive_text.c_str(), v);
        if (n < 0) return;
        const auto len = static_cast<std::size_t>(n);
        // snprintf returns the length needed without the terminator, so a result of exactly 128
        // was cut and must be redone. "%f" of 1e300 needs 308 bytes and takes the second way,
        // where one extra byte holds the terminator and is then dropped.
        if (len < sizeof buf) {
            m_out.append(buf, len);
            return;
        }
        const std::size_t old = m_out.size();
        m_out.resize(old + len + 1);
        std::snprintf(m_out.data() + old, len + 1, directive_text.c_str(), v);
        m_out.resize(old + len);
    }

    void pad(const Directive& d, std::string_view text) {
        const std::size_t width = d.width > 0 ? static_cast<std::size_t>(d.width) : 0;
        // The comparison comes first because an unsigned difference would wrap for text longer
        // than the width. Width counts bytes, so a two-byte UTF-8 character under "%5s" gets three
        // spaces.
        const std::size_t fill = width > text.size() ? width - text.size() : 0;
        if (!d.left) m_out.append(fill, ' ');
        m_out.append(text);
        if (d.left) m_out.append(fill, ' ');
    }

    // Whole number of a numeric argument, truncated toward zero.
    std::optional<long long> integer_arg(const Directive& d) {
        const Value* v = next_arg(d);
        if (!v) return std::nullopt;
        const double* n = v->if_number();
        if (!n) {
            bad_arg(d, *v, v->type_name());
            return std::nullopt;
        }
        // The range is checked before the cast, which is undefined for values that do not fit. The
        // test is written as a negation so that NaN, which fails both comparisons, is refused as
        // well. -3.7 gives -3.
        const double t = std::trunc(*n);
        // 2^63: the first value outside long long.
        if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
            bad_arg(d, *v, format_number(*n));
            return std::nullopt;
        }
        return static_cast<long long>(t);
    }

    void write_integer(const Directive& d) {
        const auto n = integer_arg(d);
        if (!n) return;
        // printf expects a signed value for d and i but an unsigned one for x, X and o; -1 under
        // "%x" gives sixteen f's.
        if (d.conversion == 'd' || d.conversion == 'i') {
            append_c(c_spec(d, "ll"), *n);
        } else {
            append_c(c_spec(d, "ll"), static_cast<unsigned long long>(*n));  // negatives as two's complement
        }
    }

    void write_real(const Directive& d) {
        const Value* v = next_arg(d);
        if (!v) return;
        const double* n = v->if_number();
        if (!n) {
            bad_arg(d, *v, v->type_name());
            return;
        }
        append_c(c_spec(d, ""), *n);
    }

    void write_char(const Directive& d) {
        const auto n = integer_arg(d);
        if (!n) return;
        // Keeps the low byte, so 321 gives the same A as 65. The view has length 1, so 0 adds a
        // real NUL byte.
        const char c = static_cast<char>(static_cast<unsigned char>(*n & 0xff));
        pad(d, std::string_view(&c, 1));
    }

    void write_string(const Directive& d) {
        const Value* v = next_arg(d);
        if (!v) return;
        std::string text = to_display(*v);
        // Precision cuts bytes, before padding: "%5.2s" of "hello" gives three spaces and "he".
        if (d.precision >= 0 && text.size() > static_cast<std::size_t>(d.precision))
            text.resize(static_cast<std::size_t>(d.precision));
        pad(d, text);
    }

    void write_quoted(const Directive& d) {
        // Refused before an argument is taken, so the next directive gets it instead.
        if (d.has_modifiers) {
            bad_directive(d.text);
            return;
        }
        const Value* v = next_arg(d);
        if (!v) return;
        if (const double* n = v->if_number()) {
            if (std::isnan(*n)) {
                bad_arg(d, *v, "nan");
            } else {
                append_notation_number(m_out, *n);  // the text the data reader reads back
            }
        } else if (v->is_table()) {
            bad_arg(d, *v, "table");
        } else if (v->is_string()) {
            m_out += quote_string(v->as_string());
        } else {
            m_out += to_display(*v);
        }
    }

    std::string_view m_fmt;
    std::span<const Value> m_args;
    std::size_t m_pos = 0;
    std::size_t m_next = 0;
    std::string m_out;
    std::string m_error;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> parse_hex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    double v = 0;
    for (char c : digits) {
        const int h = hex_digit(c);
        if (h < 0) return std::nullopt;
        // Summing in a double cannot wrap: "ff" gives 15, then 15 * 16 + 15 = 255. Past 2^53 low
        // digits are rounded away, and a few hundred digits reach infinity.
        v = v * 16 + h;
    }
    return v;
}

// Digits with perhaps a fraction, nearly every number of the data files:
// up to 2^53 the digits are an exact double, as is the power of ten, so the
// one division rounds as from_chars does. None for any other text.
std::optional<double> plain_decimal(std::string_view s) {
    static constexpr double k_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                          1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    // 19 digits hold no more than 64 bits take.
    if (s.empty() || s.size() > 20) return std::nullopt;
    // "12.50" gives whole 1250 and decimals 2, so 1250 / 100 = 12.5. Leading zeros count as digits
    // too.
    std::uint64_t whole = 0;
    int digits = 0;
    int decimals = -1;  // past the point; -1 before it
    for (const char c : s) {
        if (is_digit(c)) {
            // This limit keeps whole from wrapping and decimals within the table of powers.
            if (++digits > 19) return std::nullopt;
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            if (decimals >= 0) ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || whole > (std::uint64_t{1} << 53)) return std::nullopt;
    const auto d = static_cast<double>(whole);
    return decimals > 0 ? d / k_powers[decimals] : d;
}

// Unsigned decimal: digits [. digits] [e [sign] digits], at least one mantissa digit.
std::optional<double> parse_decimal(std::string_view s) {
    // None here only means the text is not plain; the full scan below decides whether it is a
    // number.
    if (const std::optional<double> plain = plain_decimal(s)) return plain;
    std::size_t i = 0;
    std::size_t int_digits = 0;   // significant digits before the point
    std::size_t frac_zeros = 0;   // zeros right after the point, before any other digit
    bool any_digit = false;
    bool leading = true;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        any_digit = true;
        if (s[i] != '0') leading = false;
        if (!leading) ++int_digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && is_digit(s[i]); ++i) {
            any_digit = true;
            if (s[i] != '0') leading = false;
            // Counts only while no other digit has come, so "0.00012" gives 3 and "1.0002" gives
            // 0.
            if (leading) ++frac_zeros;
        }
    }
    // from_chars alone would accept "inf", "nan" and a minus sign; requiring a digit first refuses
    // them, and so also a second sign after the one parse_number took.
    if (!any_digit) return std::nullopt;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        if (i >= s.size() || !is_digit(s[i])) return std::nullopt;
        // The value stops growing once it has six digits, so it cannot overflow, yet the remaining
        // digits are still consumed.
        for (; i < s.size() && is_digit(s[i]); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars leaves v untouched here. "1e999" has magnitude 999 + 1 = 1000 and gives infinity;
    // "0.001e-400" has -400 - 2 = -402 and gives zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Only the order of magnitude tells overflow from underflow.
        const long magnitude = exponent + (int_digits > 0 ? static_cast<long>(int_digits)
                                                           : -static_cast<long>(frac_zeros));
        return magnitude > 0 ? HUGE_VAL : 0.0;
    }
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string format_number(double d) {
    if (std::isnan(d)) return "nan";  // the sign of a NaN is noise
    // Fourteen digits hide binary noise, so 0.1 + 0.2 shows as 0.3; the text may therefore not
    // read back as the same double.
    return number_text(d, 14);
}

std::string quote_string(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_notation_string(out, s);
    return out;
}

std::string to_display(const Value& v) {
    switch (v.type()) {
        case Value::Type::nil: return "nil";
        case Value::Type::boolean: return v.as_bool() ? "true" : "false";
        case Value::Type::number: return format_number(v.as_number());
        case Value::Type::string: return v.as_string();
        case Value::Type::table: break;
    }
    std::string out;
    append_table(out, *v.if_table(), 0);
    if (out.size() > k_display_limit) {
        // out[cut] is the first byte dropped. If a two-byte character sits at 299 and 300, the cut
        // moves back to 299 and drops it whole.
        std::size_t cut = k_display_limit;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

std::string format(std::string_view fmt, std::span<const Value> args) {
    return Formatter(fmt, args).run();
}

std::string format_strict(std::string_view fmt, std::span<const Value> args) {
    Formatter f(fmt, args);
    // The error is known only once run has finished; on a throw the marked text is lost.
    std::string out = f.run();
    if (!f.first_error().empty()) throw FormatError(f.first_error());
    return out;
}

std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    bool negative = false;
    // Taken here for both readers, so "-0x10" gives -16 and "+5" works. Blanks are trimmed before
    // the sign but not after it, so "- 5" gives none.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::optional<double> v;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        v = parse_hex(text.substr(2));
    } else {
        v = parse_decimal(text);
    }
    // Negating the double rather than subtracting from zero keeps "-0" a negative zero.
    if (v && negative) *v = -*v;
    return v;
}

}  // namespace zq
