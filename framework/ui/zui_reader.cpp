/*
 * Turns a template text into a Value in one pass: a scanner for a small Lua-like syntax feeds a
 * recursive-descent parser that computes values while it parses, so no syntax tree exists.
 * read_zui_text() builds a Reader for the text and turns a thrown Failure into an error result.
 * The parse methods share one token of lookahead, m_tok: each starts with its first token there
 * and leaves the token after its construct there. Precedence is the call chain from expression()
 * through or, and, ==, additive, multiplicative, unary and postfix down to parse_primary(). Names
 * are looked up in the locals read so far before ctx and the constants.
 */
#include "framework/ui/zui_reader.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "framework/core/data_env.hpp"

namespace zq {

std::string ZuiError::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

enum class Tok : unsigned char { end, name, number, string, symbol };

struct Token {
    Tok kind = Tok::end;
    std::string text;  // name, symbol or the string's contents
    double number = 0;
    int line = 1, column = 1;
};

// Carries an error out of any depth of the parser in one throw. It is caught in read_zui_text(),
// so the parse methods need no error returns.
struct Failure {
    ZuiError error;
};

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The selectors a layout may call through ctx, by the data function that serves them.
std::optional<std::string_view> selector_function(std::string_view name) {
    // The result is a view that may point into the caller's string, so it must be copied before
    // that string goes away; resolved_call() copies it at once.
    if (name == "OV" || name == "OVG" || name == "OVT" || name == "OVP" || name == "OVO" || name == "OVm" ||
        name == "OVnm" || name == "OVtargets") {
        return name;
    }
    // The one name that is served under another: ctx.OVt(...) becomes a call of OVtargets.
    if (name == "OVt") return std::string_view("OVtargets");
    return std::nullopt;
}

// Good for one read() per object, since position, depth and locals are never reset. It keeps views
// of the text and file name and references to ctx and target, so all four must outlive it.
class Reader {
public:
    Reader(std::string_view text, std::string_view file, const Value& ctx, const BuildTarget& target,
           const ZuiReadLimits& limits)
        : m_text(text), m_file(file), m_ctx(ctx), m_target(target), m_limits(limits) {}

    Value read() {
        if (m_text.size() > m_limits.max_bytes) fail(m_tok, "text is larger than the limit");
        if (m_text.starts_with("\xEF\xBB\xBF")) m_pos = 3;
        advance();
        while (is_word("local")) {
            advance();
            // Tested before the reserved-word check below, which would also refuse "function" but
            // with a less helpful message.
            if (is_word("function")) fail(m_tok, "local functions are not allowed (alias a function: local v = V.v)");
            if (m_tok.kind != Tok::name || reserved(m_tok.text)) fail(m_tok, "expected a name after 'local'");
            const std::string name = m_tok.text;
            advance();
            expect("=", "after the local name");
            Local l;
            // alias() either consumes a bare function name and fills l.function, leaving the value
            // nil, or puts the scanner back so expression() starts from the same token.
            if (!alias(l.function)) l.value = expression();
            if (m_locals.size() >= m_limits.max_locals) fail(m_tok, "too many local definitions");
            // Stored after its value was computed, so "local x = x + 1" reads the earlier x and
            // then replaces it.
            m_locals[name] = std::move(l);
            if (is_symbol(";")) advance();
        }
        if (!is_word("return")) fail(m_tok, "expected 'return' or 'local' but found " + describe());
        advance();
        Value v = expression();
        if (is_symbol(";")) advance();
        // One value ends the text: "return 1, 2" is refused at the comma.
        if (m_tok.kind != Tok::end) fail(m_tok, "unexpected " + describe() + " after the returned value");
        return v;
    }

private:
    struct Local {
        Value value;
        std::string function;  // set: the local names an allowed function
    };

    // Reserved words cannot name a local, start an expression as a name, or stand as a bare table
    // key. Field names after a dot are not checked, so ctx.end is a plain field access.
    static bool reserved(std::string_view w) {
        static constexpr std::string_view words[] = {"and",   "break", "do",     "else", "elseif", "end",
                                                     "false", "for",   "function", "goto", "if",   "in",
                                                     "local", "nil",   "not",    "or",   "repeat", "return",
                                                     "then",  "true",  "until",  "while"};
        for (std::string_view r : words) {
            if (r == w) return true;
        }
        return false;
    }

    [[noreturn]] void fail(const Token& at, std::string message) const {
        throw Failure{ZuiError{std::string(m_file), at.line, at.column, std::move(message)}};
    }
    // For errors found between tokens, while m_tok still holds the previous token and would point
    // at the wrong place.
    [[noreturn]] void fail_here(std::string message) const {
        Token t;
        t.line = m_line;
        t.column = static_cast<int>(m_pos - m_line_start) + 1;
        fail(t, std::move(message));
    }

    bool is_symbol(std::string_view s) const { return m_tok.kind == Tok::symbol && m_tok.text == s; }
    // The kind is compared as well as the text, so the string "return" is never taken for the
    // keyword.
    bool is_word(std::string_view s) const { return m_tok.kind == Tok::name && m_tok.text == s; }

    std::string describe() const {
        switch (m_tok.kind) {
            case Tok::end: return "end of text";
            case Tok::name: return "'" + m_tok.text + "'";
            case Tok::number: return "a number";
            case Tok::string: return "a string";
            case Tok::symbol: return "'" + m_tok.text + "'";
        }
        return "end of text";
    }

    void expect(std::string_view s, std::string_view where) {
        if (!is_symbol(s)) fail(m_tok, "expected '" + std::string(s) + "' " + std::string(where) + " but found " + describe());
        advance();
    }

    // Counts nested expressions, calls and tables, which bounds the parser's recursion. A nested
    // table costs two levels, one for itself and one for the entry's expression: with a limit of
    // 100, the 50th table inside one another reaches 100 and passes if it is empty, while an entry
    // in it would be level 101. A throw leaves the count raised, which does not matter because
    // reading ends there.
    void enter() {
        if (++m_depth > m_limits.max_depth) fail(m_tok, "nesting deeper than " + std::to_string(m_limits.max_depth));
    }
    void leave() { --m_depth; }

    // Skips blanks and comments, and keeps m_line and m_line_start in step with m_pos so that
    // token positions stay right. A line comment stops in front of its newline, which the next
    // turn of the loop then counts.
    void skip_space() {
        for (;;) {
            if (m_pos >= m_text.size()) return;
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_pos;
                ++m_line;
                m_line_start = m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos).starts_with("--")) {
                m_pos += 2;
                if (m_text.substr(m_pos).starts_with("[[")) {
                    const std::size_t close = m_text.find("]]", m_pos);
                    if (close == std::string_view::npos) fail_here("unterminated comment");
                    // The jump to the closing brackets bypasses the newline branch above, so the
                    // lines inside the comment are counted here.
                    for (std::size_t i = m_pos; i < close; ++i) {
                        if (m_text[i] == '\n') {
                            ++m_line;
                            m_line_start = i + 1;
                        }
                    }
                    m_pos = close + 2;
                } else {
                    while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
                }
            } else {
                return;
            }
        }
    }

    // Scans the next token into m_tok and leaves m_pos just behind it. The position is set first
    // so that errors raised while scanning point at the token's start. At the end of the text the
    // token stays of kind end, and further calls give the same again.
    void advance() {
        skip_space();
        m_tok = Token{};
        m_tok.line = m_line;
        m_tok.column = static_cast<int>(m_pos - m_line_start) + 1;
        if (m_pos >= m_text.size()) return;
        const char c = m_text[m_pos];
        if (name_start(c)) {
            std::size_t e = m_pos;
            while (e < m_text.size() && (name_start(m_text[e]) || digit(m_text[e]))) ++e;
            m_tok.kind = Tok::name;
            m_tok.text = std::string(m_text.substr(m_pos, e - m_pos));
            m_pos = e;
            return;
        }
        if (digit(c) || (c == '.' && m_pos + 1 < m_text.size() && digit(m_text[m_pos + 1]))) {
            std::size_t e = m_pos;
            // Takes every character that could belong to a number and lets from_chars judge the
            // whole. A sign is taken right after an exponent letter and nowhere else, so "2e-3" is
            // one number while "5-3" is 5, "-" and 3.
            while (e < m_text.size() && (digit(m_text[e]) || m_text[e] == '.' || m_text[e] == 'e' || m_text[e] == 'E' ||
                                         ((m_text[e] == '+' || m_text[e] == '-') && (m_text[e - 1] == 'e' || m_text[e - 1] == 'E')))) {
                ++e;
            }
            const std::string s(m_text.substr(m_pos, e - m_pos));
            double d = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
            // The whole run must be used up: "1.2.3" stops at the second dot and is refused, and
            // so is "1e999", which is out of range for a double.
            if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) fail(m_tok, "malformed number " + s);
            m_tok.kind = Tok::number;
            m_tok.number = d;
            m_pos = e;
            return;
        }
        if (c == '"' || c == '\'') {
            std::string out;
            std::size_t i = m_pos + 1;
            for (;;) {
                // A raw line break ends the string as an error, so a missing quote is reported on
                // its own line instead of swallowing the following ones.
                if (i >= m_text.size() || m_text[i] == '\n') fail(m_tok, "unterminated string");
                const char ch = m_text[i];
                if (ch == c) break;
                if (ch == '\\') {
                    if (++i >= m_text.size()) fail(m_tok, "unterminated string");
                    const char e = m_text[i];
                    if (e == 'n') out += '\n';
                    else if (e == 't') out += '\t';
                    else if (e == 'r') out += '\r';
                    else if (e == '\\' || e == '"' || e == '\'') out += e;
                    else if (digit(e)) {
                        // A decimal escape takes up to three digits: \065 gives "A", and \0651
                        // gives "A" followed by "1". With three digits the code can reach 999,
                        // hence the check against 255.
                        int code = 0, n = 0;
                        while (n < 3 && i < m_text.size() && digit(m_text[i])) code = code * 10 + (m_text[i++] - '0'), ++n;
                        if (code > 255) fail(m_tok, "escape out of range in a string");
                        out += static_cast<char>(code);
                        // The digit loop has already moved i past the escape, so the shared step
                        // below would skip a character.
                        continue;
                    } else {
                        fail(m_tok, "invalid escape in a string");
                    }
                    ++i;
                    continue;
                }
                out += ch;
                ++i;
            }
            m_tok.kind = Tok::string;
            m_tok.text = std::move(out);
            m_pos = i + 1;
            return;
        }
        // Two-character symbols are tried before single ones, otherwise "==" would arrive as two
        // "=" tokens. Several are scanned just so that the parser can refuse them by name.
        static constexpr std::string_view longs[] = {"==", "~=", "<=", ">=", "..", "::"};
        for (std::string_view l : longs) {
            if (m_text.substr(m_pos).starts_with(l)) {
                m_tok.kind = Tok::symbol;
                m_tok.text = std::string(l);
                m_pos += 2;
                return;
            }
        }
        if (std::string_view("{}[](),;=+-*/.<>%^#").find(c) == std::string_view::npos) {
            fail(m_tok, std::string("unexpected character '") + c + "'");
        }
        m_tok.kind = Tok::symbol;
        m_tok.text = std::string(1, c);
        ++m_pos;
    }

    // A local whose value is an allowed function's bare name becomes that function.
    bool alias(std::string& function) {
        if (m_tok.kind != Tok::name || reserved(m_tok.text)) return false;
        const std::size_t save_pos = m_pos, save_line = m_line, save_start = m_line_start;
        const Token save = m_tok;
        std::string name = m_tok.text;
        advance();
        while (is_symbol(".")) {
            advance();
            if (m_tok.kind != Tok::name) break;
            name += "." + m_tok.text;
            advance();
        }
        const bool ends = m_tok.kind == Tok::end || is_symbol(";") || is_word("local") || is_word("return");
        // A name that is already a local is left to expression(), so its value is copied instead
        // of being looked up as a function.
        if (ends && !m_locals.contains(name) && is_data_function(resolved_call(name))) {
            function = resolved_call(name);
            return true;
        }
        // Position, line, line start and token belong together; restoring fewer of them would
        // repeat or lose a token or shift later error positions.
        m_pos = save_pos, m_line = static_cast<int>(save_line), m_line_start = save_start, m_tok = save;
        return false;
    }

    // Maps the name written in the text to the one the data environment knows: "rad" to math.rad,
    // a ctx selector to its function, an alias to its target. Other names come back unchanged, so
    // the caller still has to ask is_data_function().
    std::string resolved_call(const std::string& name) const {
        if (name == "rad") return "math.rad";
        if (name.starts_with("ctx.")) {
            if (auto f = selector_function(std::string_view(name).substr(4))) return std::string(*f);
        }
        if (auto it = m_locals.find(name); it != m_locals.end() && !it->second.function.empty()) return it->second.function;
        return name;
    }

    Value expression() {
        enter();
        Value v = parse_or();
        leave();
        return v;
    }

    // Yields one of the operands, not a flag: "ctx.size or 10" gives 10 when size is nil. Both
    // sides are evaluated, since parsing is evaluating, so an error on the right fails the read
    // even if the left decides: "1 or 0/0" is refused.
    Value parse_or() {
        Value left = parse_and();
        while (is_word("or")) {
            advance();
            Value right = parse_and();
            if (!left.truthy()) left = std::move(right);
        }
        return left;
    }

    Value parse_and() {
        Value left = parse_compare();
        while (is_word("and")) {
            advance();
            Value right = parse_compare();
            // A falsy left is kept as the result; otherwise the right takes its place, so "true
            // and 5" gives 5.
            if (left.truthy()) left = std::move(right);
        }
        return left;
    }

    Value parse_compare() {
        Value left = parse_additive();
        for (;;) {
            if (is_symbol("==")) {
                advance();
                Value right = parse_additive();
                left = Value(left == right);
            } else if (m_tok.kind == Tok::symbol &&
                       (m_tok.text == "~=" || m_tok.text == "<" || m_tok.text == ">" || m_tok.text == "<=" ||
                        m_tok.text == ">=" || m_tok.text == "..")) {
                // Refused here by name; otherwise the operator would surface later as an
                // unexpected token, with a less clear message.
                fail(m_tok, "operator '" + m_tok.text + "' is not allowed");
            } else {
                return left;
            }
        }
    }

    // Operands are not converted, so a numeric string is refused too. The error is placed at the
    // operator, passed in as a token.
    Value arithmetic(char op, const Value& a, const Value& b, const Token& at) const {
        if (!a.is_number() || !b.is_number()) {
            std::string msg = "operator '";
            msg += op;
            msg += "' needs numbers, got ";
            msg += a.is_number() ? b.type_name() : a.type_name();
            fail(at, msg);
        }
        const double x = a.as_number(), y = b.as_number();
        double r = 0;
        switch (op) {
            case '+': r = x + y; break;
            case '-': r = x - y; break;
            case '*': r = x * y; break;
            default: r = x / y; break;
        }
        // 0/0 is refused, but 1/0 gives infinity and passes. That is why index() and parse_table()
        // test keys for being finite.
        if (std::isnan(r)) fail(at, std::string("operator '") + op + "' gives NaN for these operands");
        return Value(r);
    }

    Value parse_additive() {
        Value left = parse_multiplicative();
        while (is_symbol("+") || is_symbol("-")) {
            // Copied because advance() overwrites m_tok, while the operator is still needed for
            // the operation and its error. Folding into left at each turn groups from the left: 10
            // - 3 - 2 is 5.
            const Token at = m_tok;
            advance();
            left = arithmetic(at.text[0], left, parse_multiplicative(), at);
        }
        return left;
    }

    Value parse_multiplicative() {
        Value left = parse_unary();
        while (is_symbol("*") || is_symbol("/")) {
            const Token at = m_tok;
            advance();
            left = arithmetic(at.text[0], left, parse_unary(), at);
        }
        if (m_tok.kind == Tok::symbol && (m_tok.text == "%" || m_tok.text == "^" || m_tok.text == "#")) {
            fail(m_tok, "operator '" + m_tok.text + "' is not allowed");
        }
        return left;
    }

    Value parse_unary() {
        // Counted in a loop, so a long chain costs no stack.
        std::vector<Token> ops;
        while (is_symbol("-") || is_word("not")) {
            ops.push_back(m_tok);
            if (ops.size() > m_limits.max_depth) fail(m_tok, "too many unary operators");
            advance();
        }
        Value v = parse_postfix();
        // Applied from the innermost outwards: "not -x" negates x first and then takes the truth
        // of the result, while "- not x" fails because the minus meets a flag.
        for (std::size_t i = ops.size(); i-- > 0;) {
            if (ops[i].kind == Tok::name) {
                v = Value(!v.truthy());
            } else {
                if (!v.is_number()) fail(ops[i], "operator '-' needs a number, got " + std::string(v.type_name()));
                v = Value(-v.as_number());
            }
        }
        return v;
    }

    Value parse_postfix() {
        Value v = parse_primary();
        for (;;) {
            if (is_symbol(".")) {
                advance();
                if (m_tok.kind != Tok::name) fail(m_tok, "expected a name after '.'");
                v = index(v, Value(m_tok.text));
                advance();
            } else if (is_symbol("[")) {
                advance();
                const Value k = expression();
                expect("]", "after the index");
                v = index(v, k);
            } else if (is_symbol("(")) {
                // Reached when "(" follows something other than a plain dotted name, such as an
                // index, a parenthesis or the result of another call.
                fail(m_tok, "only named functions may be called");
            } else {
                return v;
            }
        }
    }

    // Gives nil instead of failing when v is no table or the key is unusable. A chain such as
    // ctx.a.b is therefore nil when a is missing, and so is any field of a nil ctx.
    static Value index(const Value& v, const Value& k) {
        const Table* t = v.if_table();
        if (!t || !(k.is_string() || (k.is_number() && std::isfinite(k.as_number())))) return Value();
        return t->get(Key::from(k));
    }

    Value parse_primary() {
        switch (m_tok.kind) {
            case Tok::number: {
                Value v(m_tok.number);
                advance();
                return v;
            }
            case Tok::string: {
                Value v(m_tok.text);
                advance();
                return v;
            }
            case Tok::name: {
                if (m_tok.text == "true" || m_tok.text == "false") {
                    Value v(m_tok.text == "true");
                    advance();
                    return v;
                }
                if (m_tok.text == "nil") {
                    advance();
                    return Value();
                }
                if (reserved(m_tok.text)) fail(m_tok, "unexpected " + describe());
                return parse_name();
            }
            case Tok::symbol:
                if (is_symbol("{")) return parse_table();
                if (is_symbol("(")) {
                    advance();
                    Value v = expression();
                    expect(")", "to close the parenthesis");
                    return v;
                }
                break;
            case Tok::end: break;
        }
        fail(m_tok, "expected a value but found " + describe());
    }

    // Gathers the dotted name first and decides afterwards: a following "(" makes the full name a
    // call, otherwise the first part picks a base and the rest are walked as fields. Locals are
    // looked up first, so a local named ctx, NaN or pi hides the built-in one when read as a
    // value.
    Value parse_name() {
        const Token at = m_tok;
        std::vector<std::string> parts{m_tok.text};
        advance();
        // Dotted names up to a call are one name, as the data reader takes them.
        std::size_t save_pos = 0, save_start = 0;
        int save_line = 0;
        Token save;
        while (is_symbol(".")) {
            save_pos = m_pos, save_line = m_line, save_start = m_line_start, save = m_tok;
            advance();
            if (m_tok.kind != Tok::name) {
                // Steps back to the dot, so that parse_postfix() meets it and reports the missing
                // field name.
                m_pos = save_pos, m_line = save_line, m_line_start = save_start, m_tok = save;
                break;
            }
            parts.push_back(m_tok.text);
            advance();
        }
        std::string full = parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) full += "." + parts[i];
        if (is_symbol("(")) return parse_call(full, at);
        // Locals and ctx are walked field by field.
        Value base;
        std::size_t used = 1;
        if (auto it = m_locals.find(parts[0]); it != m_locals.end()) {
            if (!it->second.function.empty()) fail(at, "'" + parts[0] + "' is a function; call it");
            base = it->second.value;
        } else if (parts[0] == "ctx") {
            base = m_ctx;
        } else if (parts[0] == "NaN") {
            base = Value(0.0);
        } else if (parts[0] == "pi") {
            base = Value(3.14159265358979323846);
        } else {
            // The data environment is asked for the full dotted name at once, so its result is
            // returned without walking the parts.
            std::optional<Value> c = data_name_value(full);
            if (!c) fail(at, "unknown name '" + full + "'");
            return *c;
        }
        for (; used < parts.size(); ++used) base = index(base, Value(parts[used]));
        return base;
    }

    Value parse_call(const std::string& name, const Token& at) {
        const std::string fn = resolved_call(name);
        // Checked before the arguments are read, so a refused call is reported at its name even if
        // its arguments hold errors too.
        if (!is_data_function(fn)) fail(at, "call to '" + name + "' is not allowed");
        enter();
        advance();
        std::vector<Value> args;
        if (!is_symbol(")")) {
            for (;;) {
                // After a comma another argument must follow: "f(1,)" is refused, unlike a
                // trailing comma in a table.
                args.push_back(expression());
                if (!is_symbol(",")) break;
                advance();
            }
        }
        expect(")", "after the arguments of '" + name + "'");
        leave();
        DataCallResult r = call_data_function(fn, args, m_target);
        if (!r.ok()) fail(at, r.error->message);
        return std::move(r.value);
    }

    Value parse_table() {
        enter();
        auto t = Table::make();
        // The next positional index. Keyed entries do not move it, so {5, x = 1, 6} puts 5 at 1
        // and 6 at 2. A positional nil uses up its number: {1, nil, 3} fills 1 and 3.
        double next = 1;
        advance();
        while (!is_symbol("}")) {
            if (m_tok.kind == Tok::end) fail(m_tok, "unexpected end of text in a table");
            std::optional<Key> key;
            if (is_symbol("[")) {
                const Token at = m_tok;
                advance();
                const Value k = expression();
                expect("]", "after the key");
                expect("=", "after the key");
                // Checked before Key::from(), so nil, flags, tables and infinity are refused at
                // the opening bracket.
                if (!(k.is_string() || (k.is_number() && std::isfinite(k.as_number())))) {
                    fail(at, "table key must be a number or a string");
                }
                key = Key::from(k);
            } else if (m_tok.kind == Tok::name && !reserved(m_tok.text) && next_is_assign()) {
                key.emplace(m_tok.text);
                // Two steps, over the name and over the "=" that next_is_assign() has already
                // seen.
                advance();
                advance();
            }
            Value v = expression();
            // A condition over an unset value still drops its node, so it stays as false.
            if (v.is_nil() && key && key->is_string() && key->string() == "WHEN") v = Value(false);
            if (!key) {
                key.emplace(next);
                next += 1;
            }
            // A later entry of the same key wins; nil leaves the key absent.
            t->set(*key, std::move(v));
            if (is_symbol(",") || is_symbol(";")) {
                advance();
            } else if (!is_symbol("}")) {
                fail(m_tok, "expected ',' or '}' after the entry but found " + describe());
            }
        }
        advance();
        leave();
        return Value(std::move(t));
    }

    // Peeks at the raw text behind the current name without touching the scanner. It tells {a =
    // 1}, a keyed entry, from {a == 1}, a positional entry holding a comparison.
    bool next_is_assign() const {
        std::size_t i = m_pos;
        while (i < m_text.size() && (m_text[i] == ' ' || m_text[i] == '\t' || m_text[i] == '\r' || m_text[i] == '\n')) ++i;
        return i < m_text.size() && m_text[i] == '=' && (i + 1 >= m_text.size() || m_text[i + 1] != '=');
    }

    std::string_view m_text;
    std::string_view m_file;
    const Value& m_ctx;
    const BuildTarget& m_target;
    ZuiReadLimits m_limits;
    // m_pos is the offset just behind m_tok, not its start. m_line_start is the offset of the
    // current line's first byte, from which columns are computed.
    std::size_t m_pos = 0, m_line_start = 0;
    int m_line = 1;
    std::size_t m_depth = 0;
    Token m_tok;
    // Keys are single names without dots, so a dotted name passed to resolved_call() never matches
    // one.
    std::map<std::string, Local, std::less<>> m_locals;
};

}  // namespace

// On failure the value is nil and nothing of a partly read text is returned. Exceptions other than
// Failure, such as std::bad_alloc, pass through to the caller.
ZuiRead read_zui_text(std::string_view text, std::string_view file, const Value& ctx, const BuildTarget& target,
                      const ZuiReadLimits& limits) {
    try {
        Reader r(text, file, ctx, target, limits);
        return ZuiRead{r.read(), std::nullopt};
    } catch (Failure& f) {
        return ZuiRead{Value(), std::move(f.error)};
    }
}

}  // namespace zq
