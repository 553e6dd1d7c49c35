/*
 * Turns a keyframe text into a finite number, a vector or a boolean, or into an error message. A
 * text starting with '@' runs a registered compiled function; any other text goes through
 * Evaluator, a recursive-descent parser that computes values while it reads and builds no tree.
 * Field reads and math results enter as Value, are converted to Val by from_value, pass through
 * the operators and leave through checked. The lexer keeps one token of lookahead in m_tok, so a
 * parse method starts on its first token and returns with m_tok on the token after its last.
 * Syntax and type errors travel as ExprError exceptions, which eval_keyframe_text catches and
 * turns into a message with a column.
 */
#include "framework/sim/keyframe_expr.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <vector>

#include "framework/core/data_env.hpp"
#include "framework/core/format.hpp"
#include "framework/core/property_path.hpp"
#include "framework/core/random.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq {
namespace {

// Raised inside the evaluator and turned into the result's error at the top.
struct ExprError {
    // Byte offset into the text, counted from 0; the column in the final message is this plus 1.
    std::size_t pos;
    std::string message;
};

// An intermediate value. `what` describes a nil or an unusable value for
// the messages ("nil (this.aura.duration: no record at aura)", "a string").
struct Val {
    // `other` covers values such as strings and tables that are not vectors: they can be tested
    // for truth and described, but no operator computes with them.
    enum class Kind { nil, boolean, number, vector, other };
    Kind kind = Kind::nil;
    double n = 0;
    Vec2 v;
    bool b = false;
    // Read by describe() for nil and other only; the remaining kinds have fixed wording there.
    std::string what = "nil";

    static Val number(double d) {
        Val r;
        r.kind = Kind::number;
        r.n = d;
        return r;
    }
    static Val vector(Vec2 p) {
        Val r;
        r.kind = Kind::vector;
        r.v = p;
        return r;
    }
    static Val boolean(bool x) {
        Val r;
        r.kind = Kind::boolean;
        r.b = x;
        return r;
    }
    // Only nil and false count as false, so 0 is true: "0 or 5" gives 0.
    bool truthy() const { return kind == Kind::boolean ? b : kind != Kind::nil; }
    std::string describe() const {
        switch (kind) {
            case Kind::boolean:
                return "a boolean";
            case Kind::number:
                return "a number";
            case Kind::vector:
                return "a vector";
            default:
                return what;
        }
    }
};

// A table is a vector when it holds numbers x and y (or a pair of numbers),
// as the sprite fields' vectors read.
std::optional<Vec2> as_vector(const Table& t) {
    // Each coordinate picks its source separately: the named key wins when present, else position
    // 1 or 2. Thus {x=3, y=4} and {3, 4} read as the same vector.
    const Value& x = t.has("x") ? t.get("x") : t.at(1);
    const Value& y = t.has("y") ? t.get("y") : t.at(2);
    if (!x.is_number() || !y.is_number()) return std::nullopt;
    return Vec2{x.number_or(0), y.number_or(0)};
}

// Converts a Value for the evaluator. `where` names the source and ends up only in the description
// of a nil or other value, so a later type error can say where the unusable operand came from.
Val from_value(const Value& v, std::string_view where) {
    if (const double* d = v.if_number()) return Val::number(*d);
    if (const bool* b = v.if_bool()) return Val::boolean(*b);
    if (const Table* t = v.if_table()) {
        if (auto p = as_vector(*t)) return Val::vector(*p);
    }
    // Starts as nil with the text "nil"; a non-nil value swaps in its type name before the source
    // is appended, giving for instance "nil (this.x)" or "a string (this.x)".
    Val r;
    if (!v.is_nil()) {
        r.kind = Val::Kind::other;
        r.what = "a " + std::string(v.type_name());
    }
    r.what += " (" + std::string(where) + ")";
    return r;
}

Value to_value(const Val& v) {
    switch (v.kind) {
        case Val::Kind::number:
            return v.n;
        case Val::Kind::boolean:
            return v.b;
        case Val::Kind::vector:
            // The named form is one that as_vector recognises, so a vector survives the trip to
            // Value and back.
            return Table::make_record({{"x", v.v.x}, {"y", v.v.y}});
        // Nil and other both become an empty Value, so the content of an unusable value is not
        // carried on.
        default:
            return {};
    }
}

// Numbers the store offers to keyframe texts; the store has no schema, so
// this list is the whole of `store` as the texts see it.
struct StoreField {
    std::string_view name;
    // A plain function pointer suffices because the lambdas in the table capture nothing, which
    // also lets the table be constexpr.
    Val (*get)(const Store& store);
};
// Found by linear search on the exact name. A new entry becomes readable as store.<name> with no
// change to the parser, and its getter decides whether it reads as a number or a boolean.
constexpr std::array k_store_fields{
    StoreField{"tick", [](const Store& s) { return Val::number(s.tick); }},
    StoreField{"tick_ts", [](const Store& s) { return Val::number(s.tick_ts); }},
    StoreField{"tick_length", [](const Store& s) { return Val::number(s.tick_length); }},
    StoreField{"level_idx", [](const Store& s) { return Val::number(s.level_idx); }},
    StoreField{"level_mode", [](const Store& s) { return Val::number(s.level_mode); }},
    StoreField{"level_difficulty", [](const Store& s) { return Val::number(s.level_difficulty); }},
    StoreField{"player_gold", [](const Store& s) { return Val::number(s.player_gold); }},
    StoreField{"player_level", [](const Store& s) { return Val::number(s.player_level); }},
    StoreField{"player_score", [](const Store& s) { return Val::number(s.player_score); }},
    StoreField{"lives", [](const Store& s) { return Val::number(s.lives); }},
    StoreField{"gems_collected", [](const Store& s) { return Val::number(s.gems_collected); }},
    StoreField{"wave_group_number", [](const Store& s) { return Val::number(s.wave_group_number); }},
    StoreField{"wave_group_total", [](const Store& s) { return Val::number(s.wave_group_total); }},
    StoreField{"waves_finished", [](const Store& s) { return Val::boolean(s.waves_finished); }},
    StoreField{"restart_count", [](const Store& s) { return Val::number(s.restart_count); }},
    StoreField{"screen_scale", [](const Store& s) { return Val::number(s.screen_scale); }},
};

// Words such as and, or, not, true and this have no kind of their own: they arrive as `name` and
// the parser tells them apart by their text.
enum class Tok {
    end,
    number,
    name,
    plus,
    minus,
    star,
    slash,
    lparen,
    rparen,
    comma,
    dot,
    lbracket,
    rbracket,
    lt,
    le,
    gt,
    ge,
    eq,
    ne
};

struct Token {
    Tok kind = Tok::end;
    // A view into the evaluated text, not a copy, so it stays valid after the lexer moves on but
    // no longer than that text.
    std::string_view text;
    std::size_t pos = 0;
    double number = 0;
};

// Plain ASCII ranges keep the result independent of the locale; a byte outside them cannot start
// or continue a name.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
    return is_name_start(c) || is_digit(c);
}

class Evaluator {
public:
    Evaluator(std::string_view text, const EntityPtr& self, const Store& store, const KeyframeExprLimits& limits)
        : m_text(text), m_self(self), m_store(store), m_limits(limits) {
        // Loads the first token, which the parse methods expect to find in m_tok. A bad first
        // character therefore throws from the constructor already.
        advance();
    }

    Val run() {
        // The grammar stops at the first token it cannot use, so leftovers must be checked here:
        // "1 2" parses 1 and then fails on '2'.
        Val v = expression(true);
        if (m_tok.kind != Tok::end) fail_here("unexpected '" + std::string(m_tok.text) + "' after the expression");
        return v;
    }

private:
    // Counts nesting so that a text from data cannot overflow the stack.
    struct Depth {
        Evaluator& ev;
        explicit Depth(Evaluator& e) : ev(e) {
            // The whole expression takes the first level. With a limit of 48, 47 nested
            // parentheses pass and the 48th raises the count to 49 and fails. A throwing
            // constructor skips the destructor, so the count is not lowered then, but the
            // evaluation has ended by that point.
            if (++ev.m_depth > ev.m_limits.max_depth) {
                ev.fail_here("nesting deeper than " + std::to_string(ev.m_limits.max_depth));
            }
        }
        ~Depth() { --ev.m_depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    };

    // Being noreturn lets callers end a branch or a value-returning method with a failure and no
    // dummy return.
    [[noreturn]] void fail_at(std::size_t pos, std::string message) const { throw ExprError{pos, std::move(message)}; }
    [[noreturn]] void fail_here(std::string message) const { fail_at(m_tok.pos, std::move(message)); }

    // --- lexer ---------------------------------------------------------------

    void advance() {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
            ++m_pos;
        }
        // Set before the end test so that an end token has a position too: for "1 +" it is 3, and
        // the error names column 4.
        m_tok = Token{Tok::end, {}, m_pos, 0};
        if (m_pos >= m_text.size()) return;
        const std::size_t start = m_pos;
        const char c = m_text[m_pos];
        // A dot starts a number only when a digit follows, so ".5" is a number while the dot in
        // "this.x" stays a separator.
        if (is_digit(c) || (c == '.' && m_pos + 1 < m_text.size() && is_digit(m_text[m_pos + 1]))) {
            lex_number(start);
            return;
        }
        if (is_name_start(c)) {
            while (m_pos < m_text.size() && is_name_char(m_text[m_pos])) ++m_pos;
            m_tok = Token{Tok::name, m_text.substr(start, m_pos - start), start, 0};
            return;
        }
        // A zero byte stands in for the next character at the end of the text, so the
        // two-character tests below need no bounds check.
        const char n = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
        auto two = [&](Tok kind) {
            m_pos += 2;
            m_tok = Token{kind, m_text.substr(start, 2), start, 0};
        };
        auto one = [&](Tok kind) {
            m_pos += 1;
            m_tok = Token{kind, m_text.substr(start, 1), start, 0};
        };
        switch (c) {
            case '+':
                return one(Tok::plus);
            case '-':
                // Two adjacent minus signs are refused, not read as a double negation: "1--2"
                // fails, while "1 - -2" gives 3.
                if (n == '-') fail_at(start, "comments are not allowed");
                return one(Tok::minus);
            case '*':
                return one(Tok::star);
            case '/':
                return one(Tok::slash);
            case '(':
                return one(Tok::lparen);
            case ')':
                return one(Tok::rparen);
            case ',':
                return one(Tok::comma);
            case '.':
                return one(Tok::dot);
            case '[':
                return one(Tok::lbracket);
            case ']':
                return one(Tok::rbracket);
            case '<':
                return n == '=' ? two(Tok::le) : one(Tok::lt);
            case '>':
                return n == '=' ? two(Tok::ge) : one(Tok::gt);
            case '=':
                if (n == '=') return two(Tok::eq);
                // fail_at does not return, so a single '=' never runs on into the '~' case.
                fail_at(start, "assignments are not allowed");
            // "~=" and "!=" yield the same token. Either character alone leaves the switch and is
            // reported as unexpected.
            case '~':
            case '!':
                if (n == '=') return two(Tok::ne);
                break;
            default:
                break;
        }
        fail_at(start, "unexpected character '" + std::string(1, c) + "'");
    }

    // Entered with m_pos at `start`. Accepts digits, an optional fraction and an optional
    // exponent, so "2", "2.", ".5" and "1.5e-3" all scan; the first loop simply takes nothing for
    // ".5".
    void lex_number(std::size_t start) {
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            // Remembers where the exponent's digits should begin; if the scan does not move past
            // it, as in "1e" or "1e+", the number is refused.
            const std::size_t digits = m_pos;
            while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
            if (m_pos == digits) fail_at(start, "malformed number");
        }
        // Without this test "2x" would split into a number and a name and "1.2.3" into two
        // numbers, giving a less direct error later.
        if (m_pos < m_text.size() && (is_name_char(m_text[m_pos]) || m_text[m_pos] == '.')) {
            fail_at(start, "malformed number");
        }
        const std::string_view text = m_text.substr(start, m_pos - start);
        const std::optional<double> d = parse_number(text);
        // A literal that parses to infinity is stopped here, at its own column.
        if (!d || !std::isfinite(*d)) fail_at(start, "malformed number");
        m_tok = Token{Tok::number, text, start, *d};
    }

    bool at_word(std::string_view word) const { return m_tok.kind == Tok::name && m_tok.text == word; }

    // Checks the current token and steps past it; on a mismatch nothing is consumed, so the error
    // points at the offending token.
    void expect(Tok kind, std::string_view what) {
        if (m_tok.kind != kind) fail_here("'" + std::string(what) + "' expected");
        advance();
    }

    // `after` serves the message only. The name is saved before advance() because that call
    // overwrites m_tok.
    std::string_view expect_name(std::string_view after) {
        if (m_tok.kind != Tok::name) fail_here("a name expected after '" + std::string(after) + "'");
        const std::string_view name = m_tok.text;
        advance();
        return name;
    }

    // --- grammar, lowest precedence first --------------------------------------
    // `live` false parses without evaluating: the side of and/or that is not
    // taken reads nothing, calls nothing and raises no type errors.

    Val expression(bool live) {
        // Parentheses and call arguments come back through this method, so one guard counts both.
        // A chain such as "1 + 1 + 1" loops in sum() and uses no extra depth.
        Depth depth(*this);
        Val left = conjunction(live);
        while (at_word("or")) {
            advance();
            // The right side is always parsed but evaluated only if the left is nil or false. The
            // result is an operand, not a boolean: "this.x or 5" gives 5 when the field is nil,
            // and in "1 or 2 or 3" the 2 and 3 are parsed dead.
            const bool take_right = live && !left.truthy();
            Val right = conjunction(take_right);
            if (take_right) left = std::move(right);
        }
        return left;
    }

    Val conjunction(bool live) {
        Val left = comparison(live);
        while (at_word("and")) {
            advance();
            // Mirror of `or`: the right side counts only when the left is true. With the higher
            // precedence of `and`, "store.waves_finished and 1 or 2" gives 1 when the field is
            // true; when it is false, `and` keeps false and `or` then takes 2.
            const bool take_right = live && left.truthy();
            Val right = comparison(take_right);
            if (take_right) left = std::move(right);
        }
        return left;
    }

    Val comparison(bool live) {
        Val left = sum(live);
        // Equality and ordering share one level and group from the left. "1 < 2 == true" compares
        // true with true and gives true, while "1 < 2 < 3" fails because the second '<' meets a
        // boolean.
        for (;;) {
            const Tok op = m_tok.kind;
            if (op != Tok::lt && op != Tok::le && op != Tok::gt && op != Tok::ge && op != Tok::eq && op != Tok::ne) {
                return left;
            }
            const std::size_t pos = m_tok.pos;
            advance();
            Val right = sum(live);
            if (live) left = compare(op, left, right, pos);
        }
    }

    Val sum(bool live) {
        Val left = product(live);
        while (m_tok.kind == Tok::plus || m_tok.kind == Tok::minus) {
            const Tok op = m_tok.kind;
            // Saved before advancing so that a type error points at the operator and not at the
            // operand after it.
            const std::size_t pos = m_tok.pos;
            advance();
            Val right = product(live);
            if (live) left = arithmetic(op, left, right, pos);
        }
        return left;
    }

    // Looping instead of recursing groups from the left: "8 / 4 / 2" is (8 / 4) / 2 = 1.
    Val product(bool live) {
        Val left = unary(live);
        while (m_tok.kind == Tok::star || m_tok.kind == Tok::slash) {
            const Tok op = m_tok.kind;
            const std::size_t pos = m_tok.pos;
            advance();
            Val right = unary(live);
            if (live) left = arithmetic(op, left, right, pos);
        }
        return left;
    }

    Val unary(bool live) {
        if (m_tok.kind == Tok::minus) {
            const std::size_t pos = m_tok.pos;
            advance();
            // A run of unary operators recurses here without passing through expression(), so it
            // has to be counted separately or a long row of them would escape the depth limit.
            Depth depth(*this);
            Val v = unary(live);
            // In dead code the operand may be a nil placeholder, so its type must not be tested.
            if (!live) return v;
            if (v.kind == Val::Kind::number) return Val::number(-v.n);
            if (v.kind == Val::Kind::vector) return Val::vector(-v.v);
            fail_at(pos, "attempt to negate " + v.describe());
        }
        // `not` binds tighter than comparisons: "not 1 == 2" becomes (not 1) == 2, that is false
        // == 2, which is false.
        if (at_word("not")) {
            advance();
            Depth depth(*this);
            Val v = unary(live);
            return live ? Val::boolean(!v.truthy()) : v;
        }
        return primary(live);
    }

    Val primary(bool live) {
        // Copied because advance() replaces m_tok, while the name and its position are still
        // needed for dispatch and messages.
        const Token tok = m_tok;
        if (tok.kind == Tok::number) {
            advance();
            return Val::number(tok.number);
        }
        if (tok.kind == Tok::lparen) {
            advance();
            Val v = expression(live);
            expect(Tok::rparen, ")");
            return v;
        }
        if (tok.kind != Tok::name) {
            if (tok.kind == Tok::end) fail_here("unexpected end of the expression");
            fail_here("unexpected '" + std::string(tok.text) + "'");
        }
        // From here m_tok is the token after the name, which is where the member methods below
        // expect to start.
        advance();
        if (tok.text == "true") return Val::boolean(true);
        if (tok.text == "false") return Val::boolean(false);
        if (tok.text == "this") return entity_field(live, tok.pos);
        if (tok.text == "store") return store_field(live);
        if (tok.text == "math") return math_member(live, tok.pos);
        if (tok.text == "V") return vector_call(live, tok.pos);
        if (tok.text == "U") return utility_call(live, tok.pos);
        fail_at(tok.pos, "unknown name '" + std::string(tok.text) + "'");
    }

    // this.field.list[1].field: a property path of the entity, read as is.
    Val entity_field(bool live, std::size_t pos) {
        // The first step has to be a dot; an index is accepted only after a field name, so
        // "this[1]" is refused.
        if (m_tok.kind != Tok::dot) fail_at(pos, "'this' needs a field ('this.name')");
        std::string path;
        // Rebuilds the path as text without the leading "this.": "this.list[2].x" becomes
        // "list[2].x". Blanks between the tokens drop out on the way.
        while (m_tok.kind == Tok::dot || m_tok.kind == Tok::lbracket) {
            if (m_tok.kind == Tok::dot) {
                advance();
                const std::string_view name = expect_name(".");
                if (!path.empty()) path += '.';
                path += name;
                continue;
            }
            advance();
            // The index must be a literal. A minus sign is a separate token, so "[-1]" fails here
            // just as "[0]" and "[1.5]" do.
            if (m_tok.kind != Tok::number || m_tok.number < 1 || !is_integral(m_tok.number)) {
                fail_here("a list index from 1 expected");
            }
            path += '[' + std::string(m_tok.text) + ']';
            advance();
            expect(Tok::rbracket, "]");
        }
        if (m_tok.kind == Tok::lparen) fail_here("fields of 'this' cannot be called");
        std::string error;
        // Placed before the `live` test, so a malformed path is an error even on a side of and/or
        // that is not taken.
        if (!parse_property_path(path, error)) fail_at(pos, "bad path this." + path + ": " + error);
        if (!live) return {};
        // A lookup error does not end the evaluation. It becomes part of the value's description,
        // so "this.a.b or 1" can still fall back to 1 on nil, and the reason shows only if the
        // value is used where it does not fit.
        const Value v = get_property(entity_node(m_self), path, &error);
        return from_value(v, error.empty() ? "this." + path : "this." + path + ": " + error);
    }

    Val store_field(bool live) {
        expect(Tok::dot, ".");
        const std::size_t pos = m_tok.pos;
        const std::string_view name = expect_name("store.");
        // The name is looked up whether or not the code is live, so a misspelt store field is
        // reported on a dead side too.
        for (const StoreField& f : k_store_fields) {
            if (f.name != name) continue;
            // Catches a further access here, with a message that names the field, instead of
            // leaving the token for run() to report as unexpected.
            if (m_tok.kind == Tok::dot || m_tok.kind == Tok::lbracket || m_tok.kind == Tok::lparen) {
                fail_here("store." + std::string(name) + " is a plain value");
            }
            return live ? f.get(m_store) : Val{};
        }
        fail_at(pos, "unknown name 'store." + std::string(name) + "'");
    }

    // Parses the parenthesised list and returns one entry per argument. When `live` is false the
    // entries are placeholders, so callers must return before looking at them.
    std::vector<Val> arguments(bool live, std::string_view callee) {
        if (m_tok.kind != Tok::lparen) fail_here("'" + std::string(callee) + "' must be called");
        advance();
        std::vector<Val> args;
        if (m_tok.kind == Tok::rparen) {
            advance();
            return args;
        }
        for (;;) {
            // Tested before parsing, so with a limit of 16 the seventeenth argument fails at its
            // first token without being evaluated.
            if (args.size() == m_limits.max_args)
                fail_here("more than " + std::to_string(m_limits.max_args) + " arguments");
            args.push_back(expression(live));
            if (m_tok.kind == Tok::comma) {
                advance();
                // Goes straight to another expression, so a trailing comma as in "f(1,)" fails on
                // the ')'.
                continue;
            }
            expect(Tok::rparen, ")");
            return args;
        }
    }

    Val math_member(bool live, std::size_t pos) {
        expect(Tok::dot, ".");
        const std::string name = "math." + std::string(expect_name("math."));
        // Without a parenthesis only the two constants are readable; a known function gets the
        // "must be called" message, and other names are unknown.
        if (m_tok.kind != Tok::lparen) {
            if (name != "math.pi" && name != "math.huge") {
                if (is_data_function(name)) fail_here("'" + name + "' must be called");
                fail_at(pos, "unknown name '" + name + "'");
            }
            return live ? from_value(data_name_value(name).value_or(Value()), name) : Val{};
        }
        if (!is_data_function(name) || name.rfind("math.", 0) != 0) fail_at(pos, "unknown function '" + name + "'");
        const std::vector<Val> args = arguments(live, name);
        if (!live) return {};
        std::vector<Value> values;
        values.reserve(args.size());
        // The data functions work on Value, so arguments are converted back: a vector arrives as
        // an {x, y} table and an unusable value as nil.
        for (const Val& a : args) values.push_back(to_value(a));
        const DataCallResult r = call_data_function(name, values);
        if (!r.ok()) fail_at(pos, r.error->message);
        // The function name is passed as the source, so a nil result used later is described as
        // coming from this call.
        return from_value(r.value, name);
    }

    Val vector_call(bool live, std::size_t pos) {
        expect(Tok::dot, ".");
        const std::string name = "V." + std::string(expect_name("V."));
        // Arguments are parsed before the `live` test because the parser has to move past them in
        // either case; the signature check is left to call_vector.
        const std::vector<Val> args = arguments(live, name);
        if (!live) return {};
        return call_vector(name, args, pos);
    }

    Val utility_call(bool live, std::size_t pos) {
        expect(Tok::dot, ".");
        const std::string name = "U." + std::string(expect_name("U."));
        if (name != "U.frandom") fail_at(pos, "unknown function '" + name + "'");
        const std::vector<Val> args = arguments(live, name);
        // Returning before the draw keeps a dead call from advancing the shared random generator
        // and shifting later draws.
        if (!live) return {};
        check_args(name, args, "nn", pos);
        Random* random = m_store.services.random;
        if (!random) fail_at(pos, "U.frandom needs the stage's random generator");
        // As the script helpers draw it: one real r gives r x (to - from) + from.
        return Val::number(random->real() * (args[1].n - args[0].n) + args[0].n);
    }

    // Checks the arguments against a signature of 'n' (number) and 'v' (vector).
    void check_args(const std::string& name, const std::vector<Val>& args, std::string_view sig,
                    std::size_t pos) const {
        // The count comes first, which keeps the indexing below in range. After this returns,
        // callers may read args[i].n or args[i].v directly, as the signature says.
        if (args.size() != sig.size()) {
            fail_at(pos, "wrong number of arguments to '" + name + "' (expected " + std::to_string(sig.size()) +
                             ", got " + std::to_string(args.size()) + ")");
        }
        for (std::size_t i = 0; i < sig.size(); ++i) {
            const Val::Kind want = sig[i] == 'n' ? Val::Kind::number : Val::Kind::vector;
            if (args[i].kind != want) {
                fail_at(pos, "bad argument " + std::to_string(i + 1) + " to '" + name + "' (" +
                                 (sig[i] == 'n' ? "number" : "vector") + " expected, got " + args[i].describe() + ")");
            }
        }
    }

    Val call_vector(const std::string& name, const std::vector<Val>& a, std::size_t pos) const {
        if (name == "V.v") {
            check_args(name, a, "nn", pos);
            return Val::vector({a[0].n, a[1].n});
        }
        if (name == "V.add") {
            check_args(name, a, "vv", pos);
            return Val::vector(a[0].v + a[1].v);
        }
        if (name == "V.sub") {
            check_args(name, a, "vv", pos);
            return Val::vector(a[0].v - a[1].v);
        }
        if (name == "V.mul") {
            // Accepts the factor on either side, choosing the signature by the first argument. A
            // wrong count or a first argument that is not a number falls to the "vn" check, which
            // reports it.
            if (a.size() == 2 && a[0].kind == Val::Kind::number) {
                check_args(name, a, "nv", pos);
                return Val::vector(a[1].v * a[0].n);
            }
            check_args(name, a, "vn", pos);
            return Val::vector(a[0].v * a[1].n);
        }
        if (name == "V.len") {
            check_args(name, a, "v", pos);
            return Val::number(length(a[0].v));
        }
        if (name == "V.dist") {
            check_args(name, a, "vv", pos);
            return Val::number(distance(a[0].v, a[1].v));
        }
        if (name == "V.angle") {
            check_args(name, a, "v", pos);
            return Val::number(angle(a[0].v));
        }
        if (name == "V.rotate") {
            check_args(name, a, "vn", pos);
            return Val::vector(rotate(a[0].v, a[1].n));
        }
        if (name == "V.normalize") {
            check_args(name, a, "v", pos);
            return Val::vector(normalize(a[0].v));
        }
        fail_at(pos, "unknown function '" + name + "'");
    }

    // --- operators -------------------------------------------------------------

    Val arithmetic(Tok op, const Val& l, const Val& r, std::size_t pos) const {
        using K = Val::Kind;
        // Shared by sum() and product(). Pairs with a meaning return from the switch; every other
        // pair breaks out to the one error at the end.
        const bool nn = l.kind == K::number && r.kind == K::number;
        switch (op) {
            case Tok::plus:
            case Tok::minus: {
                // A sign factor lets one branch serve both operators: 5 - 3 is computed as 5 +
                // (-1) * 3 = 2.
                const double s = op == Tok::plus ? 1 : -1;
                if (nn) return Val::number(l.n + s * r.n);
                if (l.kind == K::vector && r.kind == K::vector) return Val::vector(l.v + r.v * s);
                break;
            }
            case Tok::star:
                if (nn) return Val::number(l.n * r.n);
                if (l.kind == K::vector && r.kind == K::number) return Val::vector(l.v * r.n);
                if (l.kind == K::number && r.kind == K::vector) return Val::vector(r.v * l.n);
                break;
            case Tok::slash:
                // Division by zero is not an error here. It gives an infinity or NaN that may
                // still be compared, and checked() refuses it only as the final result.
                if (nn) return Val::number(l.n / r.n);
                // Scales by the reciprocal, so dividing by zero makes the components non-finite. A
                // number divided by a vector has no branch and fails.
                if (l.kind == K::vector && r.kind == K::number) return Val::vector(l.v * (1 / r.n));
                break;
            default:
                break;
        }
        fail_at(pos, "attempt to perform arithmetic on " + l.describe() + " and " + r.describe());
    }

    Val compare(Tok op, const Val& l, const Val& r, std::size_t pos) const {
        using K = Val::Kind;
        if (op == Tok::eq || op == Tok::ne) {
            // Values of different kinds are unequal without an error, so "1 == true" is simply
            // false.
            bool equal = l.kind == r.kind;
            if (equal) {
                switch (l.kind) {
                    case K::number:
                        equal = l.n == r.n;
                        break;
                    case K::boolean:
                        equal = l.b == r.b;
                        break;
                    case K::vector:
                        equal = l.v == r.v;
                        break;
                    // Two nils are equal, whatever sources their descriptions name.
                    case K::nil:
                        break;
                    // Reached only when both sides are of this kind: their contents were not kept
                    // in Val, so there is nothing to compare.
                    case K::other:
                        fail_at(pos, "attempt to compare " + l.describe());
                }
            }
            return Val::boolean(op == Tok::eq ? equal : !equal);
        }
        // Ordering is defined for numbers alone; vectors and booleans can be tested for equality
        // but not ranked.
        if (l.kind != K::number || r.kind != K::number) {
            fail_at(pos, "attempt to compare " + l.describe() + " with " + r.describe());
        }
        switch (op) {
            case Tok::lt:
                return Val::boolean(l.n < r.n);
            case Tok::le:
                return Val::boolean(l.n <= r.n);
            case Tok::gt:
                return Val::boolean(l.n > r.n);
            // Only `ge` is left: comparison() passes six operators, and equality has already
            // returned above.
            default:
                return Val::boolean(l.n >= r.n);
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    Token m_tok;
    std::size_t m_depth = 0;
    // The text, entity, store and limits are borrowed, so an Evaluator must not outlive the call
    // that supplied them; it is used as a temporary within one statement.
    const EntityPtr& m_self;
    const Store& m_store;
    const KeyframeExprLimits& m_limits;
};

KeyframeEval failure(std::string message) {
    return KeyframeEval{Value(), std::move(message)};
}

// What the tween can use: a finite number, a vector of finite numbers or a boolean.
KeyframeEval checked(const Val& v) {
    // Last gate for both forms of text. Intermediate values may be nil, infinite or unusable; the
    // result may not.
    if (v.kind == Val::Kind::boolean) return KeyframeEval{v.b, std::nullopt};
    if (v.kind == Val::Kind::number && std::isfinite(v.n)) return KeyframeEval{v.n, std::nullopt};
    if (v.kind == Val::Kind::vector && std::isfinite(v.v.x) && std::isfinite(v.v.y)) {
        return KeyframeEval{to_value(v), std::nullopt};
    }
    // Finite numbers and vectors have returned already, so one that gets here holds an infinity or
    // NaN.
    if (v.kind == Val::Kind::number || v.kind == Val::Kind::vector) {
        return failure("gives " + v.describe() + " that is not finite");
    }
    // Here describe() brings out the stored source, for example "gives nil (this.x), not a number,
    // vector or boolean".
    return failure("gives " + v.describe() + ", not a number, vector or boolean");
}

KeyframeEval call_compiled(std::string_view name, const EntityPtr& self, const Store& store,
                           const KeyframeFunctions* functions) {
    // A missing table is treated like a missing name: both end in the same error.
    const KeyframeFn* fn = functions ? functions->find(name) : nullptr;
    if (!fn) return failure("no compiled keyframe function named '" + std::string(name) + "'");
    std::string where = "@";
    where += name;
    // Passing through Val gives compiled results the same checks as expressions and one vector
    // shape: a returned {3, 4} comes out as {x=3, y=4}.
    return checked(from_value((*fn)(self, store), where));
}

}  // namespace

KeyframeEval eval_keyframe_text(std::string_view text, const EntityPtr& self, const Store& store,
                                const KeyframeFunctions* functions, const KeyframeExprLimits& limits) {
    // Comes before either form is looked at, so it bounds "@name" texts as well.
    if (text.size() > limits.max_length) {
        return failure("text longer than " + std::to_string(limits.max_length) + " bytes");
    }
    try {
        // The '@' must be the very first byte; after a blank it reaches the lexer and is an
        // unexpected character. An empty text goes to the evaluator and fails at column 1 with
        // "unexpected end of the expression".
        if (!text.empty() && text.front() == '@') return call_compiled(text.substr(1), self, store, functions);
        return checked(Evaluator(text, self, store, limits).run());
    } catch (const ExprError& e) {
        // ExprError does not derive from std::exception, so it needs its own handler, which is
        // also the one that can name a column.
        return failure("column " + std::to_string(e.pos + 1) + ": " + e.message);
    } catch (const std::exception& e) {
        // A compiled function reading a missing record, a scripted generator run dry.
        return failure(e.what());
    }
}

}  // namespace zq
