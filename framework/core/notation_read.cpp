#include "framework/core/notation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/data_env.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/entry_lines_again.hpp"

namespace zq {

namespace {

constexpr std::uint8_t k_name_start = 1;
constexpr std::uint8_t k_name_char = 2;
// A blank, or the '-' that may open a comment: skipping starts only at these.
constexpr std::uint8_t k_skip_start = 4;
// A byte that ends a plain run of a string's contents.
constexpr std::uint8_t k_string_stop = 8;
// Punctuation that is a whole token by itself.
constexpr std::uint8_t k_punctuation = 16;
constexpr std::array<std::uint8_t, 256> k_char_class = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        const bool skip = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '-';
        const bool stop = c == '"' || c == '\\' || c == '\n' || c == '\r';
        const bool punctuation = std::string_view("{}[](),;").find(static_cast<char>(c)) != std::string_view::npos;
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((letter ? k_name_start : 0) | (letter || digit ? k_name_char : 0) |
                                                                    (skip ? k_skip_start : 0) | (stop ? k_string_stop : 0) |
                                                                    (punctuation ? k_punctuation : 0));
    }
    return t;
}();

// Equality with a literal of known length, compared without a call.
template <std::size_t N>
bool spelled(std::string_view s, const char (&literal)[N]) {
    return s.size() == N - 1 && std::memcmp(s.data(), literal, N - 1) == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return k_char_class[static_cast<unsigned char>(c)] & k_name_start; }
bool is_name_char(char c) { return k_char_class[static_cast<unsigned char>(c)] & k_name_char; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A view of bytes the lexer has already bounded, without substr's check.
std::string_view view(std::string_view text, std::size_t at, std::size_t n) { return {text.data() + at, n}; }

// The first byte at or after `run` that ends a plain run of a string's
// contents, or the text's size: sixteen bytes compared at once where the
// text has them (the template files' strings, names and paths, run some
// thirty bytes).
[[gnu::always_inline]] inline std::size_t string_stop(std::string_view text, std::size_t run) {
    using Bytes = char __attribute__((vector_size(16)));
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + run;
    while (end - p >= 16) {
        Bytes b;
        std::memcpy(&b, p, sizeof b);
        const auto stops = (b == '"') | (b == '\\') | (b == '\n') | (b == '\r');
        std::uint64_t halves[2];
        static_assert(sizeof stops == sizeof halves);
        std::memcpy(halves, &stops, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            const int bit = halves[0] != 0 ? std::countr_zero(halves[0]) : 64 + std::countr_zero(halves[1]);
            return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(bit / 8);
        }
        p += 16;
    }
    while (p < end && !(k_char_class[static_cast<unsigned char>(*p)] & k_string_stop)) ++p;
    return static_cast<std::size_t>(p - begin);
}

// The digits (up to eight) that open the eight bytes at `p`: how many, and
// their value. Eight bytes are read at once where the text has them, as
// most numbers are short and a loop's end is the costly part.
struct DigitRun {
    std::size_t count;
    std::uint64_t value;
};
[[gnu::always_inline]] inline DigitRun leading_digits(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t k_high = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr std::uint64_t k_zeros = 0x3030303030303030ULL;
    // A byte is a digit when it and it plus 6 both have 3 as their high half;
    // a carry out of a byte past 0xF9 reaches only bytes after that non-digit.
    const std::uint64_t other = ((w & k_high) ^ k_zeros) | (((w + 0x0606060606060606ULL) & k_high) ^ k_zeros);
    const std::size_t count = other ? static_cast<std::size_t>(std::countr_zero(other)) / 8 : 8;
    if (count == 0) return {0, 0};
    // The digits moved to the top, behind leading zeros, then summed in pairs, fours and eights.
    std::uint64_t d = (w - k_zeros) << (8 * (8 - count));
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((d >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    return {count, d};
}

// Reads digits from `end` up to `limit` into `whole`.
[[gnu::always_inline]] inline void take_digits(std::string_view text, std::size_t& end, std::size_t limit, std::uint64_t& whole) {
    if constexpr (std::endian::native == std::endian::little) {
        static constexpr std::uint64_t k_scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        while (end + 8 <= limit) {
            const DigitRun run = leading_digits(text.data() + end);
            whole = whole * k_scale[run.count] + run.value;
            end += run.count;
            if (run.count < 8) return;
        }
    }
    while (end < limit && text[end] >= '0' && text[end] <= '9') whole = whole * 10 + static_cast<std::uint64_t>(text[end++] - '0');
}

struct Pos {
    int line = 1;
    int column = 1;
};

int clamp_int(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// Where a token starts; its column is worked out only when asked for.
struct Place {
    int line = 1;
    std::size_t line_start = 0;  // offset of the first byte of its line
    std::size_t offset = 0;
    Pos pos() const { return Pos{line, clamp_int(offset - line_start + 1)}; }
};

// Unwinds the descent at the first error; caught once in read_notation.
struct ReadFailure {
    NotationError error;
};

enum class TokenKind { end, name, number, string, symbol };

struct Token {
    TokenKind kind = TokenKind::end;
    Place place;
    std::string_view text;  // the token's bytes in the source
    char symbol = 0;        // a one-byte symbol's byte; 0 for every other token
    bool reserved = false;  // a name that is a reserved word
    double number = 0;
    // A string token's contents: with escapes, decoded here; else they are
    // its bytes between the quotes, copied only by whoever takes them.
    bool escaped = false;
    std::string string;
};

// Symbols of the wider language that the notation never accepts; they are
// lexed whole only so that messages name them as written.
constexpr std::array<std::string_view, 10> k_long_symbols{"...", "==", "~=", "<=", ">=", "..", "::", "//", "<<", ">>"};
constexpr std::string_view k_short_symbols = "{}[]()=,;+-*/%^#<>~&|:.";
// Whether a symbol is an operator of the wider language (for messages).
bool is_operator(std::string_view symbol) {
    return symbol != "=" && std::string_view("+-*/%^#<>~&|.=()").find(symbol[0]) != std::string_view::npos;
}

class Reader {
public:
    Reader(std::string_view text, NotationMode mode, const ReadLimits& limits, const BuildTarget& target,
           EntryLines* lines)
        : m_text(text), m_data(mode == NotationMode::data), m_limits(limits), m_target(target), m_lines(lines) {
        m_scratch.swap(t_spare_scratch);
    }
    ~Reader() { give_back_scratch(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Value read_text();

private:
    // Lexer.
    // Made inline at every call: each place then predicts its own next token.
    [[gnu::always_inline]] void advance() {
        // Punctuation right after the last token is the commonest token.
        if (m_pos < m_text.size() && (k_char_class[static_cast<unsigned char>(m_text[m_pos])] & k_punctuation)) {
            m_tok.place = Place{m_line, m_line_start, m_pos};
            m_tok.reserved = false;
            m_tok.kind = TokenKind::symbol;
            m_tok.text = view(m_text, m_pos, 1);
            m_tok.symbol = m_text[m_pos];
            ++m_pos;
            return;
        }
        advance_other();
    }
    void advance_other();
    void skip_space();
    // Most gaps are one space: stepped over without the general loop.
    void skip_blanks() {
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == ' ' &&
            !(k_char_class[static_cast<unsigned char>(m_text[m_pos + 1])] & k_skip_start)) {
            ++m_pos;
            return;
        }
        skip_space();
    }
    void lex_name();
    void lex_number();
    bool lex_plain_decimal(std::size_t end);
    // Whether a run of digits ending at `end` ends there as a plain number:
    // by the text's end or punctuation other than a dot.
    bool number_ends_at(std::size_t end) const {
        return end == m_text.size() || (!is_name_char(m_text[end]) && m_text[end] != '.');
    }
    void lex_string();
    // The contents of the string token, as a key or a value.
    template <typename T>
    T take_string() {
        if (m_tok.escaped) return T(std::move(m_tok.string));
        return T(view(m_tok.text, 1, m_tok.text.size() - 2));
    }
    void lex_symbol();
    double number_value(std::string_view s) const;
    bool next_is_single_equals() const;
    // The first byte of the token after this one, past the blanks and
    // comments of data mode, without moving the lexer; 0 at the end.
    char next_byte() const {
        // Most tokens are followed right away by punctuation.
        if (m_pos < m_text.size() && (k_char_class[static_cast<unsigned char>(m_text[m_pos])] & k_punctuation)) {
            return m_text[m_pos];
        }
        return next_byte_past_blanks();
    }
    char next_byte_past_blanks() const;
    bool token_ends_entry() const {
        const char c = next_byte();
        return c == ',' || c == '}' || c == ';';
    }
    Pos pos_at(std::size_t offset) const;

    // Parser.
    Value parse_table();
    void parse_entry(TableBuilder& t, double& next_position);
    Key parse_bracket_key();
    Value parse_value();
    Value parse_literal_value();
    Value parse_additive();
    Value parse_multiplicative();
    Value parse_unary();
    Value parse_power();
    Value parse_primary();
    Value parse_name();
    Value parse_call(const std::string& name, Pos at);

    void enter(Pos at);
    void leave() { --m_depth; }
    void check_height(const Value& v, Pos at) const;
    void expect_symbol(char symbol, std::string_view context);
    [[noreturn]] void fail_after_entry() const;
    [[noreturn]] void fail_expected_value() const;

    bool is_symbol(char c) const { return m_tok.symbol == c; }
    template <std::size_t N>
    bool is_word(const char (&w)[N]) const { return m_tok.kind == TokenKind::name && spelled(m_tok.text, w); }
    std::string describe() const;
    [[noreturn]] static void fail(Pos at, std::string message) {
        throw ReadFailure{NotationError{at.line, at.column, std::move(message)}};
    }

    std::string_view m_text;
    bool m_data;
    ReadLimits m_limits;
    const BuildTarget& m_target;
    EntryLines* m_lines;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::size_t m_line_start = 0;
    std::size_t m_depth = 0;
    Token m_tok;
    std::string m_decoded;  // a string with escapes, decoded
    // One scratch per nesting level, so a table's blocks are allocated once at their size.
    std::deque<TableBuilder::Scratch> m_scratch;

    // Kept between the reads of a thread, so reading many files grows no
    // buffers again; a read within a read finds none and makes its own.
    static thread_local std::deque<TableBuilder::Scratch> t_spare_scratch;
    void give_back_scratch() noexcept;
};

thread_local std::deque<TableBuilder::Scratch> Reader::t_spare_scratch;

void Reader::give_back_scratch() noexcept {
    // A failed read leaves entries behind; a huge table's room is not kept.
    constexpr std::size_t k_kept_entries = std::size_t{1} << 16;
    for (TableBuilder::Scratch& s : m_scratch) {
        if (s.array.capacity() > k_kept_entries) s.array = {};
        if (s.slots.capacity() > 2 * k_kept_entries) s.slots = {};
        s.array.clear();
        s.keyed = {};
        s.slots.clear();
    }
    t_spare_scratch.swap(m_scratch);
}

Pos Reader::pos_at(std::size_t offset) const { return Place{m_line, m_line_start, offset}.pos(); }

void Reader::skip_space() {
    const char* const begin = m_text.data();
    const char* const end = begin + m_text.size();
    const char* p = begin + m_pos;
    for (;;) {
        // Indentation comes in runs of spaces: eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t other = word ^ 0x2020202020202020ULL;
            if (other != 0) {
                p += std::countr_zero(other) / 8;
                break;
            }
            p += 8;
        }
        if (p == end) break;
        const char c = *p;
        if (c == ' ') {
            ++p;
        } else if (c == '\n') {
            ++p;
            if (m_line < INT_MAX) ++m_line;
            m_line_start = static_cast<std::size_t>(p - begin);
        } else if (is_space(c)) {
            ++p;
        } else if (c == '-' && end - p > 1 && p[1] == '-') {
            if (!m_data) fail(pos_at(static_cast<std::size_t>(p - begin)), "unexpected '--' (comments are not allowed in literal mode)");
            while (p < end && *p != '\n') ++p;
        } else {
            break;
        }
    }
    m_pos = static_cast<std::size_t>(p - begin);
}

void Reader::advance_other() {
    // Compact texts put most tokens right after the last one.
    if (m_pos < m_text.size() && (k_char_class[static_cast<unsigned char>(m_text[m_pos])] & k_skip_start)) skip_blanks();
    m_tok.place = Place{m_line, m_line_start, m_pos};
    m_tok.reserved = false;
    m_tok.symbol = 0;
    if (m_pos >= m_text.size()) {
        m_tok.kind = TokenKind::end;
        m_tok.text = {};
        return;
    }
    const char c = m_text[m_pos];
    if (is_name_start(c)) {
        lex_name();
    } else if (is_digit(c) || (c == '.' && m_pos + 1 < m_text.size() && is_digit(m_text[m_pos + 1]))) {
        lex_number();
    } else if (c == '"') {
        lex_string();
    } else {
        lex_symbol();
    }
}

void Reader::lex_name() {
    std::size_t end = m_pos + 1;
    while (end < m_text.size() && is_name_char(m_text[end])) ++end;
    m_tok.kind = TokenKind::name;
    m_tok.text = view(m_text, m_pos, end - m_pos);
    m_tok.reserved = is_reserved_word(m_tok.text);
    m_pos = end;
}

void Reader::lex_number() {
    m_tok.kind = TokenKind::number;
    // Most numbers are digits, perhaps with a fraction, ended by punctuation:
    // read as they are scanned. Up to 2^53 the digits are an exact double, as
    // is the power of ten, so the one division rounds as from_chars does; 19
    // bytes hold no more digits than 64 bits take.
    {
        const std::size_t limit = std::min(m_text.size(), m_pos + 19);
        std::size_t end = m_pos;
        std::uint64_t whole = 0;
        take_digits(m_text, end, limit, whole);
        std::size_t fraction = 0;
        if (end > m_pos && end + 1 < limit && m_text[end] == '.' && is_digit(m_text[end + 1])) {
            const std::size_t dot = ++end;
            take_digits(m_text, end, limit, whole);
            fraction = end - dot;
        }
        constexpr std::uint64_t k_exact = std::uint64_t{1} << 53;
        const bool plain = end > m_pos && number_ends_at(end);
        if (plain && whole <= k_exact) {
            static constexpr double k_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
            m_tok.text = view(m_text, m_pos, end - m_pos);
            m_tok.number = fraction ? static_cast<double>(whole) / k_powers[fraction] : static_cast<double>(whole);
            m_pos = end;
            return;
        }
        // More digits than 2^53 (a ratio's 17): the scan saw the whole
        // number unless it stopped at its limit.
        if (plain && (end < limit || end == m_text.size()) && lex_plain_decimal(end)) return;
    }
    // Longer plain decimals go straight to the conversion too.
    {
        std::size_t end = m_pos;
        while (end < m_text.size() && is_digit(m_text[end])) ++end;
        if (end > m_pos && end + 1 < m_text.size() && m_text[end] == '.' && is_digit(m_text[end + 1])) {
            end += 2;
            while (end < m_text.size() && is_digit(m_text[end])) ++end;
        }
        if (end > m_pos && number_ends_at(end) && lex_plain_decimal(end)) return;
    }
    // Take the whole run a number could be confused with, so "12abc" and
    // "0x1F" are one malformed number rather than a number and a name.
    std::size_t end = m_pos;
    while (end < m_text.size()) {
        const char c = m_text[end];
        const bool exponent_sign = (c == '+' || c == '-') && (m_text[end - 1] == 'e' || m_text[end - 1] == 'E');
        if (!is_name_char(c) && c != '.' && !exponent_sign) break;
        ++end;
    }
    m_tok.text = view(m_text, m_pos, end - m_pos);
    m_tok.number = number_value(m_tok.text);
    m_pos = end;
}

bool Reader::lex_plain_decimal(std::size_t end) {
    // digits[.digits] as number_value gives them to from_chars; a failure
    // (overflow) is left to number_value.
    const char* const last = m_text.data() + end;
    double d = 0;
    const auto [ptr, ec] = std::from_chars(m_text.data() + m_pos, last, d, std::chars_format::general);
    if (ec != std::errc{} || ptr != last) return false;
    m_tok.text = view(m_text, m_pos, end - m_pos);
    m_tok.number = d;
    m_pos = end;
    return true;
}

double Reader::number_value(std::string_view s) const {
    // Plain whole numbers of up to 15 digits are exact in a double.
    if (s.size() <= 15) {
        std::uint64_t whole = 0;
        std::size_t digits = 0;
        while (digits < s.size() && is_digit(s[digits])) whole = whole * 10 + static_cast<std::uint64_t>(s[digits++] - '0');
        if (digits == s.size()) return static_cast<double>(whole);
        // digits.digits with at most 15 in all: both parts are exact doubles
        // and the division rounds once, as from_chars does.
        if (digits > 0 && digits + 1 < s.size() && s[digits] == '.') {
            static constexpr double k_powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            std::size_t i = digits + 1;
            while (i < s.size() && is_digit(s[i])) whole = whole * 10 + static_cast<std::uint64_t>(s[i++] - '0');
            if (i == s.size()) return static_cast<double>(whole) / k_powers[s.size() - digits - 1];
        }
    }
    // digits [. digits] [e [+-] digits], with at least one mantissa digit.
    std::size_t i = 0;
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    // Place of the first significant digit, for telling overflow from underflow.
    long long leading_exponent = 0;
    bool significant = false;
    while (i < s.size() && is_digit(s[i])) {
        if (s[i] != '0' && !significant) significant = true;
        if (significant) ++leading_exponent;
        ++i;
        ++int_digits;
    }
    if (significant) --leading_exponent;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            ++frac_digits;
            if (!significant) {
                --leading_exponent;
                significant = s[i] != '0';
            }
            ++i;
        }
    }
    bool valid = int_digits + frac_digits > 0;
    long long exponent = 0;
    if (valid && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
            ++exp_digits;
        }
        valid = exp_digits > 0;
        if (negative) exponent = -exponent;
    }
    if (!valid || i != s.size()) fail(m_tok.place.pos(), "malformed number '" + std::string(s) + "'");

    double d = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, the writer's form of it (1e999).
        return leading_exponent + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (ec != std::errc{} || ptr != s.data() + s.size()) fail(m_tok.place.pos(), "malformed number '" + std::string(s) + "'");
    return d;
}

std::string byte_text(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b < 0x7f) return std::string("'") + c + "'";
    static constexpr char k_hex[] = "0123456789abcdef";
    return std::string("byte 0x") + k_hex[b >> 4] + k_hex[b & 15];
}

void Reader::lex_string() {
    m_tok.kind = TokenKind::string;
    const std::size_t start = m_pos;
    std::size_t i = m_pos + 1;
    std::size_t run = string_stop(m_text, i);
    if (run < m_text.size() && m_text[run] == '"') {
        // No escapes: the usual case, copied once where it is taken.
        m_tok.escaped = false;
        m_tok.text = view(m_text, start, run + 1 - start);
        m_pos = run + 1;
        return;
    }
    // Decoded into a buffer the reader keeps, which has long stopped
    // growing; the token's string, which the last value took, is then made
    // once at its size.
    std::string& out = m_decoded;
    out.clear();
    for (;; run = i) {
        run = string_stop(m_text, run);
        out.append(m_text.data() + i, run - i);
        i = run;
        if (i >= m_text.size() || m_text[i] == '\n' || m_text[i] == '\r') fail(m_tok.place.pos(), "unterminated string");
        if (m_text[i] == '"') {
            ++i;
            break;
        }
        // A backslash.
        if (i + 1 >= m_text.size()) fail(m_tok.place.pos(), "unterminated string");
        const char e = m_text[i + 1];
        // Only a failure needs the place.
        const auto escape_pos = [this, i] { return pos_at(i); };
        switch (e) {
            case '"': out += '"'; i += 2; continue;
            case '\\': out += '\\'; i += 2; continue;
            case 'n': out += '\n'; i += 2; continue;
            case 'r': out += '\r'; i += 2; continue;
            case 't': out += '\t'; i += 2; continue;
            default: break;
        }
        if (!is_digit(e)) {
            if (e == '\n' || e == '\r') fail(escape_pos(), "invalid escape at the end of a line in a string");
            const auto b = static_cast<unsigned char>(e);
            if (b >= 0x21 && b < 0x7f) fail(escape_pos(), std::string("invalid escape '\\") + e + "' in string");
            fail(escape_pos(), "invalid escape (a backslash and " + byte_text(e) + ") in string");
        }
        int code = 0;
        std::size_t j = i + 1;
        for (int n = 0; n < 3 && j < m_text.size() && is_digit(m_text[j]); ++n, ++j) code = code * 10 + (m_text[j] - '0');
        if (code > 255) {
            fail(escape_pos(), "decimal escape '\\" + std::string(m_text.substr(i + 1, j - i - 1)) + "' is larger than 255");
        }
        out += static_cast<char>(code);
        i = j;
    }
    m_tok.escaped = true;
    m_tok.string.assign(out);
    m_tok.text = view(m_text, start, i - start);
    m_pos = i;
}

void Reader::lex_symbol() {
    const std::string_view rest = view(m_text, m_pos, m_text.size() - m_pos);
    // These start no longer symbol.
    switch (rest[0]) {
        case '{': case '}': case '[': case ']': case '(': case ')': case ',': case ';':
        case '-': case '+': case '*': case '%': case '^': case '#': case '&': case '|':
            m_tok.kind = TokenKind::symbol;
            m_tok.text = view(rest, 0, 1);
            m_tok.symbol = rest[0];
            ++m_pos;
            return;
        case '=':
            if (rest.size() > 1 && rest[1] == '=') break;
            m_tok.kind = TokenKind::symbol;
            m_tok.text = view(rest, 0, 1);
            m_tok.symbol = '=';
            ++m_pos;
            return;
        default: break;
    }
    for (std::string_view s : k_long_symbols) {
        if (rest.starts_with(s)) {
            m_tok.kind = TokenKind::symbol;
            m_tok.text = view(rest, 0, s.size());
            m_pos += s.size();
            return;
        }
    }
    const char c = rest[0];
    if (k_short_symbols.find(c) == std::string_view::npos) {
        if (c == '\'') fail(m_tok.place.pos(), "unexpected character ''' (strings take double quotes)");
        fail(m_tok.place.pos(), "unexpected character " + byte_text(c));
    }
    m_tok.kind = TokenKind::symbol;
    m_tok.text = view(rest, 0, 1);
    m_tok.symbol = c;
    ++m_pos;
}

char Reader::next_byte_past_blanks() const {
    const char* p = m_text.data() + m_pos;
    const char* const end = m_text.data() + m_text.size();
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (end - p < 2 || p[0] != '-' || p[1] != '-') break;
        const void* line_end = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        p = line_end ? static_cast<const char*>(line_end) : end;
    }
    return p < end ? *p : '\0';
}

bool Reader::next_is_single_equals() const {
    // Looks past the current token without moving the lexer; a comment before
    // the "=" is possible in data mode only.
    std::size_t i = m_pos;
    // Most names are followed by " =" or "=".
    if (i < m_text.size() && m_text[i] == ' ') ++i;
    if (i < m_text.size() && m_text[i] == '=') return i + 1 >= m_text.size() || m_text[i + 1] != '=';
    while (i < m_text.size()) {
        if (is_space(m_text[i])) {
            ++i;
        } else if (m_data && m_text.substr(i).starts_with("--")) {
            while (i < m_text.size() && m_text[i] != '\n') ++i;
        } else {
            break;
        }
    }
    return i < m_text.size() && m_text[i] == '=' && (i + 1 >= m_text.size() || m_text[i + 1] != '=');
}

std::string Reader::describe() const {
    switch (m_tok.kind) {
        case TokenKind::end: return "end of text";
        case TokenKind::name:
            if (m_tok.reserved) return "'" + std::string(m_tok.text) + "'";
            return "name '" + std::string(m_tok.text) + "'";
        case TokenKind::number: return "number " + std::string(m_tok.text);
        case TokenKind::string: {
            constexpr std::size_t k_shown = 24;
            if (m_tok.text.size() <= k_shown) return "string " + std::string(m_tok.text);
            return "string " + std::string(m_tok.text.substr(0, k_shown)) + "...";
        }
        case TokenKind::symbol: return "'" + std::string(m_tok.text) + "'";
    }
    return "end of text";
}

void Reader::enter(Pos at) {
    if (m_depth >= m_limits.max_depth) {
        fail(at, "nesting deeper than " + std::to_string(m_limits.max_depth) + " levels");
    }
    ++m_depth;
}

// Whether a table reaches deeper than `budget` levels; stops at the budget,
// so neither a deep nor a cyclic table can run it away.
bool deeper_than(const Table& t, std::size_t budget) {
    if (budget == 0) return true;
    bool deeper = false;
    t.for_each([&](const Key&, const Value& v) {
        if (!deeper) {
            if (const Table* child = v.if_table()) deeper = deeper_than(*child, budget - 1);
        }
    });
    return deeper;
}

void Reader::check_height(const Value& v, Pos at) const {
    // A call or a constant can give a table built elsewhere; it must not
    // take the text deeper than a constructor could.
    const Table* t = v.if_table();
    if (t && deeper_than(*t, m_limits.max_depth - m_depth)) {
        fail(at, "nesting deeper than " + std::to_string(m_limits.max_depth) + " levels");
    }
}

void Reader::expect_symbol(char symbol, std::string_view context) {
    if (!is_symbol(symbol)) {
        fail(m_tok.place.pos(), "expected '" + std::string(1, symbol) + "' " + std::string(context) + " but found " + describe());
    }
    advance();
}

Value Reader::read_text() {
    if (m_text.size() > m_limits.max_bytes) {
        fail(Pos{}, "text is larger than the limit of " + std::to_string(m_limits.max_bytes) + " bytes");
    }
    // Hand-edited data files may start with a byte order mark.
    if (m_data && m_text.starts_with("\xEF\xBB\xBF")) m_pos = m_line_start = 3;
    advance();
    if (m_tok.kind == TokenKind::end) fail(m_tok.place.pos(), "empty text (expected 'return' and a table)");
    if (!is_word("return")) fail(m_tok.place.pos(), "expected 'return' at the start of the text but found " + describe());
    advance();
    if (!is_symbol('{')) fail(m_tok.place.pos(), "expected a table after 'return'");
    Value v = parse_table();
    if (m_tok.kind != TokenKind::end) fail(m_tok.place.pos(), "unexpected " + describe() + " after the table");
    return v;
}

Value Reader::parse_table() {
    const Pos open = m_tok.place.pos();
    enter(open);
    if (m_scratch.size() < m_depth) m_scratch.resize(m_depth);
    TableBuilder t(m_scratch[m_depth - 1]);
    double next_position = 1;
    advance();
    while (!is_symbol('}')) {
        if (m_tok.kind == TokenKind::end) {
            fail(m_tok.place.pos(), "unexpected end of text (the table opened at line " + std::to_string(open.line) +
                                ", column " + std::to_string(open.column) + " is not closed)");
        }
        parse_entry(t, next_position);
        if (is_symbol(',') || (m_data && is_symbol(';'))) {
            advance();
        } else if (!is_symbol('}')) {
            fail_after_entry();
        }
    }
    leave();
    advance();
    return Value(t.finish());
}

std::string key_text(const Key& k) {
    if (k.is_string()) {
        return write_notation(k.to_value());
    }
    // Appended, not joined with "+": g++ 12 at -O2 warns falsely about the joined form here.
    std::string out = "[";
    out += write_notation(k.to_value());
    out += ']';
    return out;
}

void Reader::parse_entry(TableBuilder& t, double& next_position) {
    const Place at = m_tok.place;
    std::optional<Key> key;
    std::string_view name;  // a name key's text, made a key only when added
    bool named = false;     // keyed by `name`, which a bracketed text may leave empty
    if (is_symbol('[')) {
        advance();
        // A text without escapes right before the ']' (the template files'
        // paths) is a name as its bytes stand, as parse_bracket_key takes it.
        if (m_tok.kind == TokenKind::string && !m_tok.escaped && (!m_data || next_byte() == ']')) {
            name = take_string<std::string_view>();
            named = true;
            advance();
        } else {
            key = parse_bracket_key();
        }
        expect_symbol(']', "after the key");
        expect_symbol('=', "after the key");
    } else if (m_tok.kind == TokenKind::name && next_is_single_equals()) {
        if (m_tok.reserved) {
            fail(at.pos(), "'" + std::string(m_tok.text) + "' is a reserved word and cannot be a key name (write [\"" +
                         std::string(m_tok.text) + "\"] = ...)");
        }
        name = m_tok.text;
        named = true;
        // The "=" is known to follow; step over it without making it a token.
        skip_blanks();
        ++m_pos;
        advance();
    }
    Value v = parse_value();
    const bool positional = !key && !named;
    const double position = next_position;
    if (positional) next_position += 1;
    if (v.is_nil()) return;
    const auto made_key = [&]() -> const Key& {
        if (!key) key = positional ? Key(position) : Key(name);
        return *key;
    };
    if (!m_lines) {
        const bool added = key          ? t.add(std::move(*key), std::move(v))
                           : positional ? t.add_position(position, std::move(v))
                                        : t.add_name(name, std::move(v));
        if (added) return;
    } else {
        // Recorded first, so the key is looked up once.
        m_lines->add(t.table(), made_key(), at.line);
        if (t.add(std::move(*key), std::move(v))) return;
    }
    // A duplicate fails the whole read, unless the later one is to stand; a
    // refused key is left as it was.
    if (m_limits.later_duplicate_wins && t.replace(made_key(), std::move(v))) return;
    fail(at.pos(), "duplicate key " + key_text(made_key()));
}

Key Reader::parse_bracket_key() {
    const Pos at = m_tok.place.pos();
    if (!m_data) {
        if (m_tok.kind == TokenKind::string) {
            Key k = take_string<Key>();
            advance();
            return k;
        }
        double sign = 1;
        if (is_symbol('-')) {
            sign = -1;
            advance();
        }
        if (m_tok.kind != TokenKind::number) fail(at, "expected a string or a number as the key in brackets");
        Key k(sign * m_tok.number);
        advance();
        return k;
    }
    // A text or a number right before the ']' is the key as it stands.
    if ((m_tok.kind == TokenKind::string || m_tok.kind == TokenKind::number) && next_byte() == ']') {
        Key k = m_tok.kind == TokenKind::string ? take_string<Key>() : Key(m_tok.number);
        advance();
        return k;
    }
    const Value v = parse_additive();
    if (v.is_nil()) fail(at, "table key is nil");
    if (!v.is_number() && !v.is_string()) {
        fail(at, "table key must be a number or a string, got " + std::string(v.type_name()));
    }
    return Key::from(v);
}

void Reader::fail_after_entry() const {
    if (!m_data && m_tok.kind == TokenKind::symbol) {
        if (spelled(m_tok.text, ";")) fail(m_tok.place.pos(), "unexpected ';' (entries are separated by ',' in literal mode)");
        if (is_operator(m_tok.text)) {
            fail(m_tok.place.pos(), "unexpected " + describe() + " (operators are not allowed in literal mode)");
        }
    }
    fail(m_tok.place.pos(), "expected ',' or '}' after the entry but found " + describe());
}

void Reader::fail_expected_value() const {
    if (m_tok.kind == TokenKind::name && m_tok.reserved) fail(m_tok.place.pos(), "unexpected " + describe());
    fail(m_tok.place.pos(), "expected a value but found " + describe());
}

Value Reader::parse_value() {
    if (!m_data) return parse_literal_value();
    // Most values of data files are plain literals. A text or a number ends
    // its entry when the byte after it says so, and is otherwise an
    // expression from where it stands; a table that ends its entry is taken
    // as read, any other is read again from its start as an expression.
    if (m_tok.kind == TokenKind::string || m_tok.kind == TokenKind::number) {
        if (!token_ends_entry()) return parse_additive();
        Value v = m_tok.kind == TokenKind::string ? take_string<Value>() : Value(m_tok.number);
        advance();
        return v;
    }
    if (is_symbol('{')) {
        const Place start = m_tok.place;
        Value v = parse_table();
        if (is_symbol(',') || is_symbol('}') || is_symbol(';')) return v;
        m_pos = start.offset;
        m_line = start.line;
        m_line_start = start.line_start;
        advance();
    }
    return parse_additive();
}

Value Reader::parse_literal_value() {
    switch (m_tok.kind) {
        case TokenKind::string: {
            Value v = take_string<Value>();
            advance();
            return v;
        }
        case TokenKind::number: {
            Value v(m_tok.number);
            advance();
            return v;
        }
        case TokenKind::name:
            if (spelled(m_tok.text, "true") || spelled(m_tok.text, "false")) {
                Value v(spelled(m_tok.text, "true"));
                advance();
                return v;
            }
            if (spelled(m_tok.text, "nil")) fail(m_tok.place.pos(), "unexpected 'nil' (nil is not allowed in literal mode)");
            if (!m_tok.reserved) {
                fail(m_tok.place.pos(), "unexpected " + describe() + " (names are not allowed in literal mode)");
            }
            fail_expected_value();
        case TokenKind::symbol:
            if (is_symbol('{')) return parse_table();
            if (is_symbol('-')) {
                const Pos minus = m_tok.place.pos();
                advance();
                if (m_tok.kind != TokenKind::number) fail(minus, "expected a number after '-'");
                Value v(-m_tok.number);
                advance();
                return v;
            }
            if (is_operator(m_tok.text)) {
                fail(m_tok.place.pos(), "unexpected " + describe() + " (operators are not allowed in literal mode)");
            }
            fail_expected_value();
        case TokenKind::end: break;
    }
    fail_expected_value();
}

[[noreturn]] void fail_operand(Pos at, std::string_view op, const Value& v) {
    throw ReadFailure{NotationError{at.line, at.column,
                                    "operator '" + std::string(op) + "' needs numbers, got " + std::string(v.type_name())}};
}

double floored_mod(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0 && (m < 0) != (b < 0)) m += b;
    return m;
}

Value arithmetic(char op, const Value& a, const Value& b, Pos at) {
    const std::string_view name(&op, 1);
    if (!a.is_number()) fail_operand(at, name, a);
    if (!b.is_number()) fail_operand(at, name, b);
    const double x = *a.if_number();
    const double y = *b.if_number();
    double r = 0;
    switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        case '/': r = x / y; break;
        case '%': r = floored_mod(x, y); break;
        default: r = std::pow(x, y); break;
    }
    // Data never holds NaN: the writer could not write it back.
    if (std::isnan(r)) {
        throw ReadFailure{NotationError{at.line, at.column, "operator '" + std::string(name) + "' gives NaN for these operands"}};
    }
    return Value(r);
}

Value negate(Value v, std::size_t count, Pos at) {
    if (count == 0) return v;
    if (!v.is_number()) fail_operand(at, "-", v);
    return count % 2 ? Value(-*v.if_number()) : v;
}

Value Reader::parse_additive() {
    Value left = parse_multiplicative();
    while (is_symbol('+') || is_symbol('-')) {
        const char op = m_tok.text[0];
        const Pos at = m_tok.place.pos();
        advance();
        left = arithmetic(op, left, parse_multiplicative(), at);
    }
    return left;
}

Value Reader::parse_multiplicative() {
    Value left = parse_unary();
    while (is_symbol('*') || is_symbol('/') || is_symbol('%')) {
        const char op = m_tok.text[0];
        const Pos at = m_tok.place.pos();
        advance();
        left = arithmetic(op, left, parse_unary(), at);
    }
    return left;
}

Value Reader::parse_unary() {
    // Minus signs are counted, not recursed into, so "- - - ... 1" costs no stack.
    const Pos at = m_tok.place.pos();
    std::size_t minus_count = 0;
    while (is_symbol('-')) {
        ++minus_count;
        advance();
    }
    return negate(parse_power(), minus_count, at);
}

Value Reader::parse_power() {
    // "^" binds tighter than unary minus on its left and is right-associative:
    // -a ^ -b ^ c is -(a ^ (-(b ^ c))). The chain is folded from the right in a
    // loop so a long chain costs no stack.
    Value base = parse_primary();
    if (!is_symbol('^')) return base;
    struct Operand {
        Value value;
        std::size_t minus_count;
        Pos minus_pos;
        Pos op_pos;
    };
    std::vector<Operand> chain;
    while (is_symbol('^')) {
        Operand o{Value(), 0, Pos{}, m_tok.place.pos()};
        advance();
        o.minus_pos = m_tok.place.pos();
        while (is_symbol('-')) {
            ++o.minus_count;
            advance();
        }
        o.value = parse_primary();
        chain.push_back(std::move(o));
    }
    Value acc = chain.back().value;
    for (std::size_t i = chain.size(); i-- > 0;) {
        acc = negate(std::move(acc), chain[i].minus_count, chain[i].minus_pos);
        acc = arithmetic('^', i == 0 ? base : chain[i - 1].value, acc, chain[i].op_pos);
    }
    return acc;
}

Value Reader::parse_primary() {
    switch (m_tok.kind) {
        case TokenKind::string:
        case TokenKind::number: return parse_literal_value();
        case TokenKind::name:
            if (spelled(m_tok.text, "true") || spelled(m_tok.text, "false")) return parse_literal_value();
            if (spelled(m_tok.text, "nil")) {
                advance();
                return Value();
            }
            if (m_tok.reserved) fail_expected_value();
            return parse_name();
        case TokenKind::symbol:
            if (is_symbol('{')) return parse_table();
            if (is_symbol('(')) {
                enter(m_tok.place.pos());
                advance();
                Value v = parse_additive();
                expect_symbol(')', "to close the parenthesis");
                leave();
                return v;
            }
            break;
        case TokenKind::end: break;
    }
    fail_expected_value();
}

Value Reader::parse_name() {
    const Pos at = m_tok.place.pos();
    std::string name(m_tok.text);
    advance();
    while (is_symbol('.')) {
        advance();
        if (m_tok.kind != TokenKind::name || m_tok.reserved) fail(m_tok.place.pos(), "expected a name after '.' but found " + describe());
        name += '.';
        name += m_tok.text;
        advance();
    }
    if (is_symbol('(')) return parse_call(name, at);
    std::optional<Value> v = data_name_value(name);
    if (!v) fail(at, "unknown name '" + name + "'");
    check_height(*v, at);
    return std::move(*v);
}

Value Reader::parse_call(const std::string& name, Pos at) {
    if (!is_data_function(name)) fail(at, "call to '" + name + "' is not allowed");
    enter(m_tok.place.pos());
    advance();
    std::vector<Value> args;
    std::vector<Pos> arg_pos;
    if (!is_symbol(')')) {
        for (;;) {
            arg_pos.push_back(m_tok.place.pos());
            args.push_back(parse_additive());
            if (!is_symbol(',')) break;
            advance();
        }
    }
    expect_symbol(')', "after the arguments of '" + name + "'");
    leave();
    DataCallResult r = call_data_function(name, args, m_target);
    if (!r.ok()) {
        const Pos where = r.error->argument && *r.error->argument < arg_pos.size() ? arg_pos[*r.error->argument] : at;
        fail(where, std::move(r.error->message));
    }
    check_height(r.value, at);
    return std::move(r.value);
}

}  // namespace

bool is_reserved_word(std::string_view word) {
    // Most names are not reserved: one comparison with the words of the same
    // length and first letter settles it.
    switch (word.size()) {
        case 2: return spelled(word, "do") || spelled(word, "if") || spelled(word, "in") || spelled(word, "or");
        case 3:
            switch (word[0]) {
                case 'a': return spelled(word, "and");
                case 'e': return spelled(word, "end");
                case 'f': return spelled(word, "for");
                case 'n': return spelled(word, "nil") || spelled(word, "not");
                default: return false;
            }
        case 4:
            switch (word[0]) {
                case 'e': return spelled(word, "else");
                case 'g': return spelled(word, "goto");
                case 't': return spelled(word, "then") || spelled(word, "true");
                default: return false;
            }
        case 5:
            switch (word[0]) {
                case 'b': return spelled(word, "break");
                case 'f': return spelled(word, "false");
                case 'l': return spelled(word, "local");
                case 'u': return spelled(word, "until");
                case 'w': return spelled(word, "while");
                default: return false;
            }
        case 6:
            switch (word[0]) {
                case 'e': return spelled(word, "elseif");
                case 'r': return spelled(word, "repeat") || spelled(word, "return");
                default: return false;
            }
        case 8: return spelled(word, "function");
        default: return false;
    }
}

ReadResult read_notation(std::string_view text, NotationMode mode, const ReadLimits& limits) {
    return read_notation(text, mode, data_target(), limits);
}

namespace {

std::size_t line_slot(const void* table, const Key& key, unsigned shift) {
    const std::size_t h = key.is_number() ? std::hash<double>()(key.number()) : std::hash<std::string_view>()(key.string());
    return static_cast<std::size_t>(((h ^ reinterpret_cast<std::uintptr_t>(table)) * 0x9e3779b97f4a7c15ull) >> shift);
}

}  // namespace

void EntryLines::index_new() const {
    if (m_indexed == m_lines.size()) return;
    if (m_slots.size() < 2 * m_lines.size()) {
        m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, 4 * m_lines.size())), 0);
        m_indexed = 0;
    }
    const auto shift = static_cast<unsigned>(64 - std::countr_zero(m_slots.size()));
    const std::size_t mask = m_slots.size() - 1;
    for (; m_indexed < m_lines.size(); ++m_indexed) {
        const Line& l = m_lines[m_indexed];
        std::size_t s = line_slot(l.table, l.key, shift);
        while (m_slots[s] != 0) {
            const Line& held = m_lines[m_slots[s] - 1];
            if (held.table == l.table && held.key == l.key) break;  // the later record stands
            s = (s + 1) & mask;
        }
        m_slots[s] = static_cast<std::uint32_t>(m_indexed + 1);
    }
}

int EntryLines::line_of(const Table& t, const Key& key) const {
    index_new();
    if (m_slots.empty()) return 0;
    const auto shift = static_cast<unsigned>(64 - std::countr_zero(m_slots.size()));
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = line_slot(&t, key, shift); m_slots[s] != 0; s = (s + 1) & mask) {
        const Line& l = m_lines[m_slots[s] - 1];
        if (l.table == &t && l.key == key) return l.line;
    }
    return 0;
}

namespace {
thread_local KeptReads* t_kept = nullptr;
}  // namespace

KeptReads::KeptReads() : m_outer(std::exchange(t_kept, this)) {}

KeptReads::~KeptReads() { t_kept = m_outer; }

namespace {

// Tables read twice from one text stand in the same places: `again`'s lines
// are those of `first`.
void add_lines_of(const Table& first, const Table& again, const EntryLines& lines, EntryLines& into) {
    first.for_each([&](const Key& k, const Value& v) {
        if (const int line = lines.line_of(again, k); line > 0) into.add(first, k, line);
        const Table* inner = v.if_table();
        const Table* inner_again = again.get(k).if_table();
        if (inner && inner_again) add_lines_of(*inner, *inner_again, lines, into);
    });
}

}  // namespace

void add_entry_lines(std::string_view text, NotationMode mode, const BuildTarget& target, const Value& value,
                     EntryLines& into) {
    const Table* first = value.if_table();
    if (!first) return;
    EntryLines lines;
    Value again;
    try {
        // Not through read_notation: a kept read of the same text must stay kept.
        Reader reader(text, mode, ReadLimits{}, target, &lines);
        again = reader.read_text();
    } catch (ReadFailure&) {
        return;
    }
    if (const Table* t = again.if_table()) add_lines_of(*first, *t, lines, into);
}

int LinesOnAsk::line_of(const Table& t, const Key& key) const {
    if (!m_lines) add_entry_lines(m_text, m_mode, data_target(), m_root, m_lines.emplace());
    return m_lines->line_of(t, key);
}

std::optional<NotationError> KeptReads::check(std::string_view text, NotationMode mode) {
    Kept kept{std::string(text), mode, Value()};
    // Read with no scope kept, so the check never takes an earlier one. No
    // lines are recorded: a read that asks for them has them made again.
    KeptReads* const current = std::exchange(t_kept, nullptr);
    ReadResult read = read_notation(text, mode, data_target(), ReadLimits{});
    t_kept = current;
    if (!read.ok()) return std::move(read.error);
    kept.value = std::move(read.value);
    m_kept.push_back(std::move(kept));
    return std::nullopt;
}

bool KeptReads::take(std::string_view text, NotationMode mode, const BuildTarget& target, const ReadLimits& limits,
                     EntryLines* lines, Value& value) {
    KeptReads* const scope = t_kept;
    if (!scope || scope->m_kept.empty()) return false;
    const ReadLimits plain;
    if (limits.max_depth != plain.max_depth || limits.max_bytes != plain.max_bytes) return false;
    // Checks read for the program's target, so only a read for it takes one.
    if (!same_target(target, data_target())) return false;
    const auto it = std::find_if(scope->m_kept.begin(), scope->m_kept.end(),
                                 [&](const Kept& k) { return k.mode == mode && k.text == text; });
    if (it == scope->m_kept.end()) return false;
    value = std::move(it->value);
    if (lines) add_entry_lines(text, mode, target, value, *lines);
    scope->m_kept.erase(it);
    return true;
}

ReadResult read_notation(std::string_view text, NotationMode mode, const BuildTarget& target,
                         const ReadLimits& limits, EntryLines* lines) {
    if (Value kept; KeptReads::take(text, mode, target, limits, lines, kept)) return ReadResult{std::move(kept), std::nullopt};
    try {
        Reader reader(text, mode, limits, target, lines);
        return ReadResult{reader.read_text(), std::nullopt};
    } catch (ReadFailure& f) {
        return ReadResult{Value(), std::move(f.error)};
    }
}

std::optional<TablePtr> deserialize_table(std::string_view text, std::string* error) {
    if (std::all_of(text.begin(), text.end(), is_space)) return std::nullopt;
    ReadResult r = read_notation(text, NotationMode::literal);
    if (!r.ok()) {
        if (error) *error = std::to_string(r.error->line) + ":" + std::to_string(r.error->column) + ": " + r.error->message;
        return std::nullopt;
    }
    return r.value.as_table();
}

}  // namespace zq
