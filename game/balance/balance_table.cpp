#include "game/balance/balance_table.hpp"

#include "game/balance/game_data_dir.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/format.hpp"

namespace zq {
namespace {

// -999 is what display readers of the table have always seen for a value
// sub_one or slow_calc cannot take; keep it, but say so.
constexpr double k_bad_display_value = -999;

enum class Tok { end, name, number, string, symbol };

// The C locale's classes (nothing here sets another), one load a byte.
enum : std::uint8_t { k_alpha = 1, k_digit = 2, k_under = 4, k_space = 8, k_symbol = 16 };
constexpr std::array<std::uint8_t, 256> k_classes = [] {
    std::array<std::uint8_t, 256> c{};
    for (const char s : std::string_view("=.,{}[]()+-*/")) c[static_cast<unsigned char>(s)] = k_symbol;
    for (int i = 'a'; i <= 'z'; ++i) c[static_cast<std::size_t>(i)] = k_alpha;
    for (int i = 'A'; i <= 'Z'; ++i) c[static_cast<std::size_t>(i)] = k_alpha;
    for (int i = '0'; i <= '9'; ++i) c[static_cast<std::size_t>(i)] = k_digit;
    c['_'] = k_under;
    c[' '] = k_space;
    for (int i = '\t'; i <= '\r'; ++i) c[static_cast<std::size_t>(i)] = k_space;
    return c;
}();
constexpr std::uint8_t class_of(char c) { return k_classes[static_cast<unsigned char>(c)]; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_word_char(char c) { return class_of(c) & (k_alpha | k_digit | k_under); }

// A token's text views the file, or for a string with escapes the lexer's
// store of decoded strings, so tokens copy without allocating.
struct Token {
    Tok kind = Tok::end;
    std::string_view text;
    double number = 0;
    int line = 1;
};

struct SyntaxError {
    int line;
    std::string message;
};

class Lexer {
public:
    Lexer(std::string_view text, std::deque<std::string>& decoded) : m_text(text), m_decoded(&decoded) {}

    // Reads the next token into `t`; its number is kept unless it is one.
    [[gnu::always_inline]] void next(Token& t) {
        // Past blanks and comments, counting lines; the class of the byte
        // that ends them is the token's.
        const char* const end = m_text.data() + m_text.size();
        const char* p = m_text.data() + m_pos;
        std::uint8_t cls = 0;
        while (true) {
            if (p >= end) {
                m_pos = m_text.size();
                t.kind = Tok::end;
                t.text = {};
                t.line = m_line;
                return;
            }
            cls = class_of(*p);
            if (cls & k_space) {
                if (*p == '\n') ++m_line;
                ++p;
            } else if (*p == '-' && p + 1 < end && p[1] == '-') {
                p = line_end(p, end);
            } else {
                break;
            }
        }
        m_pos = static_cast<std::size_t>(p - m_text.data());
        // Each kind below sets the token's text.
        t.line = m_line;
        const char c = *p;
        // Symbols first: every other token comes with one or two of them.
        if ((cls & k_symbol) && !(c == '.' && m_pos + 1 < m_text.size() && is_digit(m_text[m_pos + 1]))) {
            t.kind = Tok::symbol;
            t.text = std::string_view(m_text.data() + m_pos, 1);
            ++m_pos;
            return;
        }
        if (cls & (k_alpha | k_under)) {
            const char* const start = p;
            ++p;
            while (p < end && is_word_char(*p)) ++p;
            m_pos = static_cast<std::size_t>(p - m_text.data());
            t.kind = Tok::name;
            t.text = std::string_view(start, static_cast<std::size_t>(p - start));
            return;
        }
        if (cls & (k_digit | k_symbol)) {
            number(t);
            return;
        }
        if (c == '"') {
            string(t);
            return;
        }
        throw SyntaxError{m_line, std::string("unexpected character '") + c + "'"};
    }

    /// Takes the next token when it is '=' and says so; any other next
    /// token, or an error lexing it, is left to the next read.
    bool take_equals() {
        const char* const end = m_text.data() + m_text.size();
        int lines = 0;
        const char* p = skip_blank(m_text.data() + m_pos, end, &lines);
        if (p >= end || *p != '=') return false;
        m_pos = static_cast<std::size_t>(p + 1 - m_text.data());
        m_line += lines;
        return true;
    }

    /// Takes the name that starts right where the lexer stands, with no
    /// blank before it, as `next` would lex it; empty, taking nothing, when
    /// no name starts there. Key paths are written without blanks, so their
    /// steps skip the general token read.
    std::string_view take_adjacent_name() {
        const char* const begin = m_text.data() + m_pos;
        const char* const end = m_text.data() + m_text.size();
        if (begin >= end || !(class_of(*begin) & (k_alpha | k_under))) return {};
        const char* p = begin + 1;
        while (p < end && is_word_char(*p)) ++p;
        m_pos = static_cast<std::size_t>(p - m_text.data());
        return {begin, static_cast<std::size_t>(p - begin)};
    }

    /// Takes a '.' that stands right where the lexer does and has a name
    /// right after it, as `next` would lex the '.'; false, taking nothing,
    /// otherwise.
    bool take_dot_before_name() {
        if (m_pos + 1 >= m_text.size() || m_text[m_pos] != '.' ||
            !(class_of(m_text[m_pos + 1]) & (k_alpha | k_under)))
            return false;
        ++m_pos;
        return true;
    }

private:
    static const char* line_end(const char* p, const char* end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        return nl ? static_cast<const char*>(nl) : end;
    }

    // Past blanks and comments; counts the lines passed where asked.
    static const char* skip_blank(const char* p, const char* end, int* lines) {
        while (p < end) {
            const char c = *p;
            if (c == '\n') {
                if (lines) ++*lines;
                ++p;
            } else if (class_of(c) & k_space) {
                ++p;
            } else if (c == '-' && p + 1 < end && p[1] == '-') {
                p = line_end(p, end);
            } else {
                break;
            }
        }
        return p;
    }

    void number(Token& t) {
        const std::size_t start = m_pos;
        // Up to 15 digits and nothing else is a whole number below 2^53,
        // exact as a double: what the conversion would give, without it.
        // Longer runs wrap the sum, which is then not used.
        std::uint64_t whole = 0;
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
            whole = whole * 10 + static_cast<std::uint64_t>(m_text[m_pos] - '0');
            ++m_pos;
        }
        const std::size_t digits_end = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            const bool exp_sign = (c == '+' || c == '-') && m_pos > start &&
                                  (m_text[m_pos - 1] == 'e' || m_text[m_pos - 1] == 'E');
            if (is_digit(c) || c == '.' || c == 'e' || c == 'E' || exp_sign)
                ++m_pos;
            else
                break;
        }
        const auto text = m_text.substr(start, m_pos - start);
        t.kind = Tok::number;
        t.text = text;
        if (m_pos == digits_end && text.size() <= 15) {
            t.number = static_cast<double>(whole);
            return;
        }
        const auto d = parse_number(text);
        if (!d) throw SyntaxError{m_line, "malformed number '" + std::string(text) + "'"};
        t.number = *d;
    }

    void string(Token& t) {
        ++m_pos;
        const std::size_t start = m_pos;
        std::string out;
        bool escaped = false;
        while (true) {
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n') throw SyntaxError{t.line, "unfinished string"};
            const char c = m_text[m_pos++];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            escaped = true;
            if (m_pos >= m_text.size()) throw SyntaxError{t.line, "unfinished string"};
            const char e = m_text[m_pos++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                default: throw SyntaxError{m_line, std::string("unknown escape '\\") + e + "'"};
            }
        }
        t.kind = Tok::string;
        if (escaped) {
            t.text = m_decoded->emplace_back(std::move(out));
        } else {
            t.text = m_text.substr(start, m_pos - 1 - start);
        }
    }

    std::string_view m_text;
    std::deque<std::string>* m_decoded;
    std::size_t m_pos = 0;
    int m_line = 1;
};

// One selector step of a key path: a name or a 1-based list index.
struct Step {
    std::optional<std::string_view> name;
    double index = 0;
};

std::string path_text(const std::vector<Step>& steps) {
    std::string out = "b";
    for (const auto& s : steps) {
        if (s.name) {
            out += '.';
            out += *s.name;
        } else {
            out += '[';
            out += format_number(s.index);
            out += ']';
        }
    }
    return out;
}

Key step_key(const Step& s) { return s.name ? Key(std::string(*s.name)) : Key(s.index); }

// A step looked up without making its key.
const Value& step_value(const Table& t, const Step& s) { return s.name ? t.get(*s.name) : t.get(Key(s.index)); }

// The damage-type constants are the only names a value may use.
std::optional<double> constant_value(std::string_view name) {
    struct Named {
        std::string_view name;
        std::uint32_t value;
    };
    static constexpr Named k_constants[] = {
        {"DAMAGE_PHYSICAL", DAMAGE_PHYSICAL},   {"DAMAGE_MAGICAL", DAMAGE_MAGICAL},
        {"DAMAGE_TRUE", DAMAGE_TRUE},           {"DAMAGE_EXPLOSION", DAMAGE_EXPLOSION},
        {"DAMAGE_INSTAKILL", DAMAGE_INSTAKILL}, {"DAMAGE_EAT", DAMAGE_EAT},
    };
    for (const auto& c : k_constants)
        if (c.name == name) return static_cast<double>(c.value);
    return std::nullopt;
}

// Each value form writes its value into the Value it is given and says
// whether it made one: false when an error was already told.
class Evaluator {
public:
    Evaluator(std::string_view text, BalanceRead& out) : m_lex(text, m_decoded), m_out(out) { advance(); }

    void run() {
        m_out.root = Table::make();
        while (m_tok.kind != Tok::end) statement();
    }

private:
    void advance() { m_lex.next(m_tok); }
    // Every symbol is one byte.
    bool is(char sym) const { return m_tok.kind == Tok::symbol && m_tok.text[0] == sym; }
    void expect(char sym) {
        if (!is(sym)) throw SyntaxError{m_tok.line, "expected '" + std::string(1, sym) + "' " + near()};
        advance();
    }
    std::string near() const {
        if (m_tok.kind == Tok::end) return "at the end of the file";
        return "near '" + std::string(m_tok.text) + "'";
    }
    void problem(int line, std::string message) { m_out.problems.push_back({line, std::move(message)}); }
    // The key of the statement being evaluated, for messages only.
    std::string key() const { return path_text(m_target); }

    // The selectors after `b`: .name or [number].
    void selectors(std::vector<Step>& steps) {
        steps.clear();
        while (true) {
            if (is('.')) {
                // The lexer stands just past the '.': steps that touch it and
                // each other are taken straight from the text.
                if (const std::string_view name = m_lex.take_adjacent_name(); !name.empty()) {
                    steps.push_back({name, 0});
                    while (m_lex.take_dot_before_name()) steps.push_back({m_lex.take_adjacent_name(), 0});
                    advance();
                    continue;
                }
                advance();
                if (m_tok.kind != Tok::name) throw SyntaxError{m_tok.line, "expected a key after '.' " + near()};
                steps.push_back({m_tok.text, 0});
                advance();
            } else if (is('[')) {
                advance();
                if (m_tok.kind != Tok::number || !is_integral(m_tok.number) || m_tok.number < 1)
                    throw SyntaxError{m_tok.line, "expected a list position of 1 or more " + near()};
                steps.push_back({std::nullopt, m_tok.number});
                advance();
                expect(']');
            } else {
                return;
            }
        }
    }

    void statement() {
        const int line = m_tok.line;
        if (m_tok.kind != Tok::name || m_tok.text != "b")
            throw SyntaxError{line, "expected an assignment to a key of b " + near()};
        advance();
        selectors(m_target);
        const std::vector<Step>& steps = m_target;
        if (steps.empty()) throw SyntaxError{line, "b itself cannot be assigned"};
        expect('=');
        m_line = line;
        Value value;
        if (!expression(value)) return;
        Table* at = m_out.root.get();
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            at = step_value(*at, steps[i]).if_table();
            if (!at) {
                std::vector<Step> head(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                problem(line, path_text(head) + " is not a record, so " + key() + " is not assigned");
                return;
            }
        }
        Key last = step_key(steps.back());
        // Most keys are new: set_new takes the key instead of copying it.
        if (value.is_nil() || !at->set_new(std::move(last), std::move(value))) at->set(last, std::move(value));
    }

    bool expression(Value& out) {
        // A number opens most values; it is what `term` would begin with.
        if (m_tok.kind == Tok::number) {
            out = Value(m_tok.number);
            advance();
            return expression_rest(term_rest(true, out), out);
        }
        return expression_rest(term(out), out);
    }

    // The + and - steps after a first term.
    bool expression_rest(bool ok, Value& out) {
        while (is('+') || is('-')) {
            const char op = m_tok.text[0];
            advance();
            Value right;
            const bool right_ok = term(right);
            ok = arithmetic(op, ok, out, right_ok, right);
        }
        return ok;
    }

    bool term(Value& out) { return term_rest(unary(out), out); }

    // The * and / steps after a first factor.
    bool term_rest(bool ok, Value& out) {
        while (is('*') || is('/')) {
            const char op = m_tok.text[0];
            advance();
            Value right;
            const bool right_ok = unary(right);
            ok = arithmetic(op, ok, out, right_ok, right);
        }
        return ok;
    }

    bool unary(Value& out) {
        if (is('-')) {
            advance();
            Value v;
            const bool ok = unary(v);
            out = Value(0.0);
            return arithmetic('-', true, out, ok, v);
        }
        return primary(out);
    }

    // a = a op b.
    bool arithmetic(char op, bool a_ok, Value& a, bool b_ok, const Value& b) {
        if (!a_ok || !b_ok) return false;
        if (!a.is_number() || !b.is_number()) {
            problem(m_line, std::string("arithmetic '") + op + "' on " + std::string(a.type_name()) + " and " +
                                std::string(b.type_name()) + " in " + key());
            return false;
        }
        const double x = a.as_number(), y = b.as_number();
        double r = 0;
        switch (op) {
            case '+': r = x + y; break;
            case '-': r = x - y; break;
            case '*': r = x * y; break;
            default:
                if (y == 0) {
                    problem(m_line, "division by zero in " + key());
                    return false;
                }
                r = x / y;
        }
        a = Value(r);
        return true;
    }

    bool primary(Value& out) {
        const Token t = m_tok;
        switch (t.kind) {
            case Tok::number: advance(); out = Value(t.number); return true;
            case Tok::string: advance(); out = Value(t.text); return true;
            case Tok::end: throw SyntaxError{t.line, "expected a value at the end of the file"};
            case Tok::symbol:
                if (is('(')) {
                    advance();
                    const bool ok = expression(out);
                    expect(')');
                    return ok;
                }
                if (is('{')) return table(out);
                throw SyntaxError{t.line, "expected a value " + near()};
            case Tok::name: break;
        }
        advance();
        if (t.text == "true") {
            out = Value(true);
            return true;
        }
        if (t.text == "false") {
            out = Value(false);
            return true;
        }
        if (t.text == "b") return reference(t.line, out);
        if (is('(')) return call(t, out);
        if (auto c = constant_value(t.text)) {
            out = Value(*c);
            return true;
        }
        throw SyntaxError{t.line, "unknown name '" + std::string(t.text) + "'"};
    }

    bool reference(int line, Value& out) {
        selectors(m_reference);
        const std::vector<Step>& steps = m_reference;
        if (steps.empty()) throw SyntaxError{line, "a reference names a key of b"};
        const Value* at = nullptr;
        const Table* in = m_out.root.get();
        for (const auto& s : steps) {
            if (!in) {
                at = nullptr;
                break;
            }
            at = &step_value(*in, s);
            in = at->if_table();
        }
        if (!at || at->is_nil()) {
            problem(line, path_text(steps) + " is not assigned before " + key());
            out = Value();
            return true;
        }
        // A reference copies the value as it stands now.
        out = at->deep_copy();
        return true;
    }

    bool call(const Token& fn, Value& out) {
        expect('(');
        std::vector<Value> args;
        bool all = true;
        if (!is(')')) {
            all = expression(args.emplace_back()) && all;
            while (is(',')) {
                advance();
                all = expression(args.emplace_back()) && all;
            }
        }
        expect(')');
        const auto arity = [&](std::size_t n) {
            if (args.size() != n)
                throw SyntaxError{fn.line, std::string(fn.text) + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s")};
        };
        if (!all) return false;
        if (fn.text == "v") {
            arity(2);
            if (!args[0].is_number() || !args[1].is_number()) {
                problem(fn.line, "v takes two numbers in " + key());
                return false;
            }
            out = Value(Table::make_record({{"x", args[0]}, {"y", args[1]}}));
            return true;
        }
        if (fn.text == "fts") {
            arity(1);
            if (!args[0].is_number()) {
                problem(fn.line, "fts takes a number in " + key());
                return false;
            }
            out = Value(args[0].as_number() / FPS);
            return true;
        }
        if (fn.text == "sub_one") {
            arity(1);
            out = display_map(fn, args[0], [](double x) { return x - 1; });
            return true;
        }
        if (fn.text == "slow_calc") {
            arity(1);
            out = display_map(fn, args[0], [](double x) { return 1 - x; });
            return true;
        }
        throw SyntaxError{fn.line, "call to '" + std::string(fn.text) + "' is not allowed"};
    }

    template <typename F>
    Value display_map(const Token& fn, const Value& x, F f) {
        if (const double* d = x.if_number()) return Value(f(*d));
        if (const Table* list = x.if_table()) {
            auto out = Table::make();
            for (std::size_t i = 1;; ++i) {
                const Value& e = list->get(Key(i));
                if (e.is_nil()) break;
                if (const double* d = e.if_number()) {
                    out->push(f(*d));
                } else {
                    problem(fn.line, std::string(fn.text) + " of a " + std::string(e.type_name()) + " at entry " + std::to_string(i) +
                                         " in " + key() + " gives -999");
                    out->push(k_bad_display_value);
                }
            }
            return Value(out);
        }
        problem(fn.line, std::string(fn.text) + " of a " + std::string(x.type_name()) + " in " + key() + " gives -999");
        return Value(k_bad_display_value);
    }

    // Adds the entry at position `at`, under the bracketed `key`, or under
    // `name`, whichever the record gave; false when that key was given
    // before. A nil entry adds nothing, but meeting a key given before is
    // still an error.
    static bool entry_added(TableBuilder& t, std::optional<double> at, std::optional<Key>& key,
                            std::string_view name, Value v) {
        const bool nil = v.is_nil();
        if (at) return nil ? !t.has(Key(*at)) : t.add_position(*at, std::move(v));
        if (key) return nil ? !t.has(*key) : t.add(std::move(*key), std::move(v));
        return nil ? !t.has(Key(name)) : t.add_name(name, std::move(v));
    }

    bool table(Value& out) {
        const int line = m_tok.line;
        expect('{');
        // A record inside a record builds on its own scratch.
        if (m_scratch.size() == m_depth) m_scratch.emplace_back();
        TableBuilder t(m_scratch[m_depth]);
        ++m_depth;
        double next = 1;
        bool failed = false;
        while (!is('}')) {
            std::optional<Key> key;  // in brackets
            std::string_view name;   // before '='; neither is a position
            if (is('[')) {
                advance();
                if (m_tok.kind == Tok::number && is_integral(m_tok.number) && m_tok.number >= 1)
                    key = Key(m_tok.number);
                else if (m_tok.kind == Tok::string)
                    key = Key(m_tok.text);
                else
                    throw SyntaxError{m_tok.line, "expected a list position or a quoted key " + near()};
                advance();
                expect(']');
                expect('=');
            } else if (m_tok.kind == Tok::name && m_tok.text != "b" && m_tok.text != "true" && m_tok.text != "false") {
                // A name followed by '=' is a field; otherwise it starts a value.
                if (m_lex.take_equals()) {
                    name = m_tok.text;
                    advance();
                }
            }
            Value v;
            const bool ok = expression(v);
            const std::optional<double> at = !key && name.empty() ? std::optional<double>(next++) : std::nullopt;
            if (!ok) {
                failed = true;
            } else if (!entry_added(t, at, key, name, std::move(v))) {
                throw SyntaxError{line, "a key is given twice in one record"};
            }
            if (!is(',')) break;
            advance();
        }
        expect('}');
        --m_depth;
        // Finished even when it failed, so the scratch is left empty.
        TablePtr made = t.finish();
        if (failed) return false;
        out = Value(std::move(made));
        return true;
    }

    std::deque<std::string> m_decoded;
    Lexer m_lex;
    Token m_tok;
    BalanceRead& m_out;
    std::vector<Step> m_target;     // the key the statement assigns
    std::vector<Step> m_reference;  // the key a reference reads
    int m_line = 0;
    // One scratch per nesting level of records; a deque, so a level's stays
    // in place while deeper ones are added.
    std::deque<TableBuilder::Scratch> m_scratch;
    std::size_t m_depth = 0;
};

void log_problems(const BalanceRead& r, const Logger* log) {
    if (!log) return;
    for (std::size_t i = 0; i < r.problems.size(); ++i) log->error("%s", r.problem_text(i));
}

// Whether the text between braces has the shape of a key path.
bool is_path_text(std::string_view p) {
    if (p.empty()) return false;
    std::size_t i = 0;
    while (i < p.size()) {
        const std::size_t start = i;
        while (i < p.size() && is_word_char(p[i])) ++i;
        if (i == start) return false;
        if (i < p.size() && p[i] == '[') {
            const std::size_t d = ++i;
            while (i < p.size() && is_digit(p[i])) ++i;
            if (i == d || i >= p.size() || p[i] != ']') return false;
            ++i;
        }
        if (i == p.size()) return true;
        if (p[i] != '.') return false;
        ++i;
        if (i == p.size()) return false;
    }
    return true;
}

std::optional<std::string> file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The file is read again at every load, to see whether it changed.
    return read_open_file(in, file);
}

BalanceRead unreadable(const std::filesystem::path& file, const Logger* log) {
    BalanceRead out;
    out.file = file.string();
    out.problems.push_back({0, "cannot be read"});
    log_problems(out, log);
    return out;
}

}  // namespace

std::string BalanceRead::problem_text(std::size_t i) const {
    return file + ":" + std::to_string(problems.at(i).line) + ": " + problems.at(i).message;
}

BalanceRead read_balance_text(std::string_view text, std::string_view file_name, const Logger* log) {
    BalanceRead out;
    out.file = std::string(file_name);
    try {
        Evaluator(text, out).run();
    } catch (const SyntaxError& e) {
        out.root = nullptr;
        out.problems.push_back({e.line, e.message});
    }
    log_problems(out, log);
    return out;
}

BalanceRead load_balance_file(const std::filesystem::path& file, const Logger* log) {
    const std::optional<std::string> text = file_text(file);
    if (!text) return unreadable(file, log);
    return read_balance_text(*text, file.string(), log);
}

// Whether the file holds `text` and no more: compared without a string of
// its own, since it is read at every load and mostly unchanged.
bool file_holds(const std::filesystem::path& file, std::string_view text) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size != text.size()) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const auto bytes = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    in.read(bytes.get(), static_cast<std::streamsize>(text.size() + 1));
    return static_cast<std::size_t>(in.gcount()) == text.size() && text == std::string_view(bytes.get(), text.size());
}

std::shared_ptr<const BalanceRead> shared_balance_file(const std::filesystem::path& file) {
    struct Parsed {
        std::string text;
        std::shared_ptr<const BalanceRead> read;
    };
    static std::mutex lock;
    static std::map<std::filesystem::path, Parsed> parsed;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::absolute(file, ec);
    if (ec) key = file;
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto known = parsed.find(key);
        if (known != parsed.end() && known->second.read && file_holds(file, known->second.text))
            return known->second.read;
    }
    const std::optional<std::string> text = file_text(file);
    if (!text) return std::make_shared<const BalanceRead>(unreadable(file, nullptr));
    const std::lock_guard<std::mutex> hold(lock);
    Parsed& at = parsed[key];
    if (!at.read || at.text != *text) {
        at.read = std::make_shared<const BalanceRead>(read_balance_text(*text, file.string()));
        at.text = *text;
    }
    return at.read;
}

std::shared_ptr<const BalanceRead> shared_game_balance(std::string_view who) {
    const std::filesystem::path file = game::game_balance_file();
    std::shared_ptr<const BalanceRead> read = shared_balance_file(file);
    if (!read->ok())
        throw std::runtime_error(std::string(who) + ": the balance table " + file.string() + " could not be read");
    return read;
}

const Value* balance_find(const Table& root, std::string_view path) {
    if (path.starts_with("b.")) path.remove_prefix(2);
    const Table* in = &root;
    const Value* at = nullptr;
    std::size_t i = 0;
    while (i <= path.size()) {
        if (!in) return nullptr;
        std::size_t end = i;
        while (end < path.size() && is_word_char(path[end])) ++end;
        if (end == i) return nullptr;
        at = &in->get(path.substr(i, end - i));
        if (at->is_nil()) return nullptr;
        if (end < path.size() && path[end] == '[') {
            const std::size_t close = path.find(']', end);
            if (close == std::string_view::npos) return nullptr;
            const std::string_view digits = path.substr(end + 1, close - end - 1);
            const auto parsed = parse_number(digits);
            if (!parsed) return nullptr;
            const double n = *parsed;
            const Table* list = at->if_table();
            if (!list || !is_integral(n) || n < 1) return nullptr;
            at = &list->get(Key(n));
            if (at->is_nil()) return nullptr;
            end = close + 1;
        }
        if (end == path.size()) return at;
        if (path[end] != '.') return nullptr;
        in = at->if_table();
        i = end + 1;
    }
    return nullptr;
}

std::string fill_balance_text(std::string_view text, const Table& root, std::span<const BalanceWord> words) {
    // Pass 1: the replacement words, only between braces.
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('{', pos);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            replaced.append(text.substr(pos));
            break;
        }
        replaced.append(text.substr(pos, open - pos));
        std::string inner(text.substr(open, close - open + 1));
        for (const auto& w : words) {
            if (w.word.empty()) continue;
            for (std::size_t at = inner.find(w.word); at != std::string::npos;
                 at = inner.find(w.word, at + w.replacement.size()))
                inner.replace(at, w.word.size(), w.replacement);
        }
        replaced += inner;
        pos = close + 1;
    }
    // Pass 2: fill every {path} and {path}%.
    std::string out;
    out.reserve(replaced.size());
    pos = 0;
    while (pos < replaced.size()) {
        const std::size_t open = replaced.find('{', pos);
        const std::size_t close = open == std::string::npos ? open : replaced.find('}', open);
        if (close == std::string::npos) {
            out.append(replaced, pos, std::string::npos);
            break;
        }
        out.append(replaced, pos, open - pos);
        std::string_view path(replaced.data() + open + 1, close - open - 1);
        const bool percent = close + 1 < replaced.size() && replaced[close + 1] == '%';
        pos = close + 1 + (percent ? 1 : 0);
        if (!is_path_text(path)) {
            out.append(replaced, open, pos - open);
            continue;
        }
        if (path.starts_with("b.")) path.remove_prefix(2);
        const Value* v = balance_find(root, path);
        if (v && v->is_number()) {
            if (percent) {
                // Written with 14 digits first, so 0.15 (really 0.1499...) shows 15.
                const double shown = parse_number(format_number(v->as_number() * 100)).value_or(0);
                out += format_number(std::trunc(shown)) + "%";
            } else {
                out += format_number(v->as_number());
            }
        } else if (v && v->is_string()) {
            out += v->as_string();
            if (percent) out += '%';
        } else {
            out += '{';
            out += path;
            out += '}';
            if (percent) out += '%';
        }
    }
    return out;
}

}  // namespace zq
