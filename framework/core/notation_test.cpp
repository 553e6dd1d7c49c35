/*
 * Feeds texts to the notation reader and values to the notation writer, and compares what comes
 * back with tables built directly through the Table interface or, for failures, with an exact
 * message and usually its line and column. Most tests are tables of cases walked by one loop, and
 * the text under test is streamed into the failure message so that a failing row can be told
 * apart. Literal mode takes plain values only, while data mode also evaluates operators, named
 * constants and a fixed set of calls. Later tests tie the two halves together: what the writer
 * produces must read back equal, and values it refuses are those the reader could not give back.
 */
#include "framework/core/notation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"

namespace zq {
namespace {

// Stands for the result of overflow in both directions: the reader gives it for 1e999, and the
// writer turns it back into that same text.
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Reports a failure without ending the calling test, since EXPECT_TRUE carries on and the value is
// returned regardless. Callers that go on to use the table therefore check is_table() first. The
// streamed operands run only when the expectation fails, so r.error is not touched after a good
// read.
Value read_ok(std::string_view text, NotationMode mode) {
    ReadResult r = read_notation(text, mode);
    EXPECT_TRUE(r.ok()) << text << "\n-> " << r.error->line << ":" << r.error->column << ": " << r.error->message;
    return r.value;
}

// The first positional entry of "return {EXPR}".
Value read_entry(std::string_view expr, NotationMode mode) {
    // Wrapping the expression in a table is needed because the reader accepts only a table after
    // "return". Positions count from 1. When the read fails to give a table, the nil value
    // returned differs from the numbers the callers expect, so their comparison fails instead of a
    // null table being used.
    const Value v = read_ok("return {" + std::string(expr) + "}", mode);
    return v.is_table() ? v.if_table()->at(1) : Value();
}

// Repeats open, then inner, then close: nested(2) gives "{{}}" and nested(3, "(", "1", ")") gives
// "(((1)))". With an empty close it builds a prefix chain instead, so nested(2, "- ", "1", "")
// gives "- - 1". It loops, so a depth of 100000 costs no stack here.
std::string nested(std::size_t depth, std::string_view open = "{", std::string_view inner = "", std::string_view close = "}") {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

// Tables nested `levels` deep, the outermost included.
Value nested_tables(int levels) {
    auto outer = Table::make();
    Table* inner = outer.get();
    // Starts at 1 because the outermost table is already a level: levels = 1 gives one empty
    // table, levels = 3 runs twice. The raw pointer stays usable after next leaves scope because
    // the parent table now holds the new one.
    for (int i = 1; i < levels; ++i) {
        auto next = Table::make();
        inner->push(next);
        inner = next.get();
    }
    return Value(outer);
}

// A record with string keys, positional entries, negative reals, escaped
// quotes, nested tables, number keys that are not positions and a list with a hole.
TablePtr fixture_table() {
    auto t = Table::make({1, -2.5, "say \"hi\"", true});
    // One string holds the bytes that need an escape (backslash, quote, newline, tab, carriage
    // return, 0x01, 0x7f) beside a two-byte UTF-8 letter that does not.
    t->set("name", "tower \\ \"archer\"\n\ttab\r\x01\x7f\xc3\xa9");
    t->set("neg", -0.125);
    t->set("big", 1e300);
    t->set("tiny", 5e-324);
    t->set("huge", k_inf);
    t->set("minus_huge", -k_inf);
    // This is 2^53 + 2. Above 2^53 only even integers are exact in a double, so it must come back
    // digit for digit.
    t->set("whole_big", 9007199254740994.0);
    // A reserved word, a text with a space, the empty text and a text starting with a digit cannot
    // stand as bare names, so the round trip has to go through the bracketed form for them.
    t->set("end", "reserved word key");
    t->set("with space", false);
    t->set("", "empty key");
    t->set("9lives", 9);
    t->set(Key(-1), "minus one");
    t->set(Key(0), "zero");
    t->set(Key(2.5), "two and a half");
    t->set(Key(1e20), "far");
    // Positions 1 and 3 are filled and 2 is not, so the value at 3 must keep its key and not slide
    // down to 2.
    auto holed = Table::make({"a"});
    holed->set(Key(3), "c");
    t->set("holed", holed);
    auto deep = Table::make_record({{"pos", Table::make_record({{"x", 1}, {"y", -2}})}, {"list", Table::make({1, 2, 3})}});
    t->set("deep", deep);
    t->set("empty", Table::make());
    return t;
}

TEST(NotationReader, ReadsEveryLiteralForm) {
    const Value v = read_ok(
        "return {\n"
        "  1, -2.5, \"say \\\"hi\\\"\", true,\n"
        "  name = \"a\\\\b\\n\\r\\t\\065\\0012\",\n"
        "  [\"end\"] = false, [-1] = .5, [2.5] = 5., [10] = 1E-3, [\"x y\"] = -2.5e+2,\n"
        "  sub = {x = 1, {}},\n"
        "}",
        NotationMode::literal);
    // The expected table is built without the reader. Equality compares contents, so two
    // separately made tables match when their keys and values do, nested ones included.
    auto expected = Table::make({1, -2.5, "say \"hi\"", true});
    // A decimal escape takes at most three digits: \065 is byte 65, "A", and \0012 is byte 1
    // followed by the character "2". The C++ literal is split because a hex escape would otherwise
    // take in the "2" as a further digit.
    expected->set("name", std::string("a\\b\n\r\tA\x01" "2"));
    expected->set("end", false);
    expected->set(Key(-1), 0.5);
    expected->set(Key(2.5), 5);
    expected->set(Key(10), 0.001);
    expected->set("x y", -250);
    // The unnamed {} inside sub takes position 1 even though x is written before it, since named
    // entries use up no position.
    auto sub = Table::make({Table::make()});
    sub->set("x", 1);
    expected->set("sub", sub);
    EXPECT_EQ(v, Value(expected));
}

TEST(NotationReader, ReadsNumberForms) {
    struct Case {
        std::string_view text;
        double expected;
    };
    // The pairs cover the edges of a double. 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and rounds to the even one, 2^53. 1e999 overflows to infinity, 1e-999 underflows to
    // 0, and the last two are the smallest positive and the largest finite double. Leading zeros
    // do not mean octal: 007 is 7.
    const Case cases[] = {
        {"5", 5},        {"-3", -3},          {"0.1", 0.1},    {".5", 0.5},     {"5.", 5},
        {"1e3", 1000},   {"1E-3", 0.001},     {"-2.5e+2", -250}, {"007", 7},    {"9007199254740993", 9007199254740992.0},
        {"1e999", k_inf}, {"-1e999", -k_inf}, {"1e-999", 0},   {"5e-324", 5e-324}, {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_entry(c.text, NotationMode::literal), Value(c.expected)) << c.text;
    }
}

// Short decimals are read while they are scanned; every length and place
// of the point, either side of that path's limit, must read as the general
// conversion does, and whatever follows must stay its own token.
TEST(NotationReader, ReadsDecimalsAsTheGeneralConversionDoes) {
    const std::string digits = "98765432109876543210";
    for (std::size_t length = 1; length <= 18; ++length) {
        // Point 0 stands for "no point", and the loop stops one short of the length, so a point
        // has a digit on both sides. Length 3 gives "987", "9.87" and "98.7".
        for (std::size_t point = 0; point < length; ++point) {
            std::string text = digits.substr(0, length);
            if (point > 0) text.insert(point, ".");
            double expected = 0;
            std::from_chars(text.data(), text.data() + text.size(), expected);
            // The endings put a brace, a comma or a blank right after the last digit. Reading a
            // byte too many would lose the delimiter, and the entry count below would show it: an
            // ending with a comma adds a second entry.
            for (std::string_view after : {"}", ",2}", " }", ", -1}"}) {
                const Value v = read_ok("return {" + text + std::string(after), NotationMode::literal);
                ASSERT_TRUE(v.is_table()) << text;
                EXPECT_EQ(v.if_table()->at(1), Value(expected)) << text << after;
                EXPECT_EQ(v.if_table()->length(), after.find(',') == std::string_view::npos ? 1u : 2u) << text << after;
            }
        }
    }
    struct Case {
        std::string_view text;
        double expected;
    };
    // Exponents after a short decimal, many digits before the point and many zeros after it are
    // added by hand, since the generated digits above have none of these.
    const Case cases[] = {{"1.5e3", 1500}, {"12.25E-1", 1.225}, {"0.1", 0.1}, {"100000000000.5", 100000000000.5},
                          {"99999999999999.9", 99999999999999.9}, {"0.000000000001", 1e-12}, {"0.0", 0}, {"7.", 7}};
    for (const Case& c : cases) EXPECT_EQ(read_entry(c.text, NotationMode::literal), Value(c.expected)) << c.text;
    // A second point, a letter or an underscore touching the number makes the whole entry an
    // error. The reader must not stop at "1.5" and treat the rest as something new.
    for (std::string_view bad : {"1.5.2", "1.5x", "1.5_", "12..5"}) {
        EXPECT_FALSE(read_notation("return {" + std::string(bad) + "}", NotationMode::literal).ok()) << bad;
    }
}

// Up to 19 bytes whose digits stay at or below 2^53 are read as they are
// scanned too: every place of the point in such runs, and in runs just past
// either bound, must read as the general conversion does.
TEST(NotationReader, ReadsLongDecimalsAsTheGeneralConversionDoes) {
    // The runs straddle both bounds: 19 and 20 digits for the length, 2^53 and 2^53 + 1 for the
    // value. The one with leading zeros is 22 digits long although its value is just 2^53 + 1, so
    // length and value are tested apart.
    for (std::string_view digits : {"1234567890123456789", "12345678901234567890", "9007199254740992", "9007199254740993",
                                    "0000009007199254740993", "4503599627370497", "2857142857142857"}) {
        for (std::size_t point = 0; point < digits.size(); ++point) {
            // Splits the digits at point and joins them with ".", so point 4 of "9007199254740992"
            // gives "9007.199254740992". Point 0 leaves the digits whole.
            std::string text(digits.substr(0, point));
            if (point > 0) text += '.';
            text += digits.substr(point);
            double expected = 0;
            std::from_chars(text.data(), text.data() + text.size(), expected);
            EXPECT_EQ(read_entry(text, NotationMode::literal), Value(expected)) << text;
            EXPECT_EQ(read_entry(text, NotationMode::data), Value(expected)) << text;
        }
    }
    // Past a double's range a run of digits overflows to infinity, as the
    // writer's 1e999 does.
    const std::string huge(400, '9');
    for (const std::string& text : {huge, huge + ".5", "0." + huge}) {
        // std::from_chars leaves its output unchanged when the result is out of range, so infinity
        // is set by hand for the two overflowing texts. Only the text starting with "0." is
        // converted; its 400 nines round to 1.
        double expected = k_inf;
        if (text[0] == '0') std::from_chars(text.data(), text.data() + text.size(), expected);
        // Eight characters are enough to tell the texts apart without printing 400 digits.
        EXPECT_EQ(read_entry(text, NotationMode::literal), Value(expected)) << text.substr(0, 8);
    }
}

// Digits are taken eight at a time where the text has eight more bytes, so
// a run of every length must end at the first other byte, near the text's
// end or far from it: the bytes either side of the digits, and those that
// carry when 6 is added to them.
TEST(NotationReader, EndsARunOfDigitsAtItsFirstOtherByte) {
    const std::string digits = "12345678901234567";
    struct Case {
        char after;
        std::string_view message;
    };
    // "/" is 0x2f and ":" is 0x3a, the bytes just below "0" and just above "9". 0xfa + 6 is 0x100
    // and 0xff + 6 is 0x105, so both overflow a byte, and in arithmetic on eight bytes at once
    // that carry could reach the neighbouring digit.
    const Case cases[] = {{'/', "unexpected '/' (operators are not allowed in literal mode)"},
                          {':', "expected ',' or '}' after the entry but found ':'"},
                          {'\xfa', "unexpected character byte 0xfa"},
                          {'\xff', "unexpected character byte 0xff"}};
    for (std::size_t length = 1; length <= digits.size(); ++length) {
        const std::string number = digits.substr(0, length);
        // With the empty tail the text ends right after the odd byte, so the last digits have
        // fewer than eight bytes left. The long tail keeps at least eight more there, so the same
        // run is also met by the wide step.
        for (std::string_view tail : {"", "}          "}) {
            for (const Case& c : cases) {
                const std::string text = "return {" + number + c.after + std::string(tail);
                const ReadResult r = read_notation(text, NotationMode::literal);
                ASSERT_FALSE(r.ok()) << text;
                // "return {" fills columns 1 to 8, so the digits begin at column 9 and the byte
                // after them stands at 9 + length. For three digits that is column 12.
                EXPECT_EQ(r.error->column, static_cast<int>(9 + length)) << text;
                EXPECT_EQ(r.error->message, c.message) << text;
            }
            double expected = 0;
            std::from_chars(number.data(), number.data() + number.size(), expected);
            // In data mode "/" is division, so the same run of digits must now end cleanly before
            // an operator. An empty tail is replaced by "}" because this text has to be complete.
            const Value v = read_ok("return {" + number + "/2" + std::string(tail.empty() ? "}" : tail), NotationMode::data);
            ASSERT_TRUE(v.is_table()) << number;
            EXPECT_EQ(v.if_table()->at(1), Value(expected / 2)) << number << tail;
        }
    }
}

// Strings without escapes are copied whole; with them, piece by piece.
TEST(NotationReader, ReadsStringsWithAndWithoutEscapes) {
    struct Case {
        std::string_view text;  // as written, quotes included
        std::string expected;
    };
    // The rows place an escape at the start, after a long plain run, back to back and at the very
    // end. In "\0659\65" the first escape stops after three digits, leaving "9" as text, and the
    // second stops at the quote after two, which gives "A9A".
    const Case cases[] = {
        {R"("")", ""},
        {R"("plain")", "plain"},
        {R"("a plain run longer than a short string")", "a plain run longer than a short string"},
        {R"("\"at the start")", "\"at the start"},
        {R"("a plain run longer than sixteen\tthen a tab")", "a plain run longer than sixteen\tthen a tab"},
        {R"("\\\"\n\r\t")", "\\\"\n\r\t"},
        {R"("\0659\65")", "A9A"},
        {R"("ends in an escape\\")", "ends in an escape\\"},
    };
    for (const Case& c : cases) {
        // The second string follows at once, so bytes left over from the first, or a closing quote
        // passed by, would show up in x.
        const Value v = read_ok("return {" + std::string(c.text) + ", x = \"after\"}", NotationMode::literal);
        ASSERT_TRUE(v.is_table()) << c.text;
        EXPECT_EQ(v.if_table()->at(1), Value(c.expected)) << c.text;
        EXPECT_EQ(v.if_table()->get("x"), Value("after")) << c.text;
        // A key is taken from the same contents; the next string's are its own.
        const Value keys = read_ok("return {[" + std::string(c.text) + "] = 1, [\"after\"] = 2}", NotationMode::literal);
        ASSERT_TRUE(keys.is_table()) << c.text;
        EXPECT_EQ(keys.if_table()->get(c.expected), Value(1)) << c.text;
        EXPECT_EQ(keys.if_table()->get("after"), Value(2)) << c.text;
    }
    struct Bad {
        std::string_view text;
        int column;
        std::string_view message;
    };
    // An unterminated string is reported at its opening quote, column 9, however far the scan
    // went. A bad escape is reported at its backslash: in "return {"abc\" the quote is at 9, abc
    // at 10 to 12 and the backslash at 13.
    const Bad bad[] = {
        {"return {\"a plain run then the end", 9, "unterminated string"},
        {"return {\"a plain run\\t then\r\"}", 9, "unterminated string"},
        {"return {\"ends in a backslash\\", 9, "unterminated string"},
        {"return {\"a\\tb\\", 9, "unterminated string"},
        {"return {\"abc\\\n\"}", 13, "invalid escape at the end of a line"},
    };
    for (const Bad& b : bad) {
        const ReadResult r = read_notation(b.text, NotationMode::literal);
        ASSERT_FALSE(r.ok()) << b.text;
        EXPECT_EQ(r.error->line, 1) << b.text;
        EXPECT_EQ(r.error->column, b.column) << b.text;
        EXPECT_NE(r.error->message.find(b.message), std::string::npos) << b.text << "\n-> " << r.error->message;
    }
}

// A plain run is searched sixteen bytes at a time, and byte by byte where
// fewer remain: each stop must end it at every place in and across those
// words, and bytes one off a stop, or a stop with the high bit set, must not.
TEST(NotationReader, EndsAPlainRunOfAStringAtItsFirstStopWhereverItStands) {
    // These bytes sit one off the quote (0x22), backslash (0x5c), newline (0x0a) and carriage
    // return (0x0d), or equal one of them with the high bit set. All must pass as plain text.
    // Seventeen bytes in all, so the pattern shifts by one against each sixteen-byte word.
    const std::string near = "\x21\x23\xa2\x5b\x5d\xdc\x0b\x09\x8a\x8d\x0c\x0e\xff\x80\x01 a";
    const auto filler = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += near[i % near.size()];
        return out;
    };
    // Up to 20 bytes before the stop puts it at each place of a sixteen-byte word and then a few
    // places into the next one.
    for (std::size_t before = 0; before <= 20; ++before) {
        const std::string run = filler(before);
        // After "}" too few bytes remain for a wide step, so the byte-by-byte path finds the stop.
        // The longer tail leaves 24 bytes behind the closing quote and so keeps the wide path in
        // use.
        for (std::string_view tail : {"}", ", x = \"after\"}          "}) {
            const std::string plain = "return {\"" + run + "\"" + std::string(tail);
            const Value v = read_ok(plain, NotationMode::literal);
            ASSERT_TRUE(v.is_table()) << before;
            EXPECT_EQ(v.if_table()->at(1), Value(run)) << before << tail;
            // The escape ends the first plain run, and the three bytes after it form a second one,
            // so the search has to start again in the middle of a string.
            const std::string escaped = "return {\"" + run + "\\t" + filler(3) + "\"" + std::string(tail);
            const Value e = read_ok(escaped, NotationMode::literal);
            ASSERT_TRUE(e.is_table()) << before;
            EXPECT_EQ(e.if_table()->at(1), Value(run + "\t" + filler(3))) << before << tail;
            // A raw line end inside the quotes ends the string as an error, even though a closing
            // quote follows on the next line.
            for (const char* line_end : {"\n", "\r"}) {
                const std::string text = "return {\"" + run + line_end + "\"" + std::string(tail);
                const ReadResult r = read_notation(text, NotationMode::literal);
                ASSERT_FALSE(r.ok()) << before;
                EXPECT_EQ(r.error->column, 9) << before;
                EXPECT_EQ(r.error->message, "unterminated string") << before;
            }
        }
    }
}

TEST(NotationReader, RejectsMalformedTexts) {
    using M = NotationMode;
    struct Case {
        // Owned rather than a view, because some rows are joined from pieces at run time and a
        // view of such a temporary would dangle.
        std::string text;
        NotationMode mode;
        int line;
        int column;
        std::string_view message;
    };
    // A position names the token at fault: an operator error points at the operator, a missing end
    // at the column just past the text, a duplicate at the start of its second entry. In "{[2] =
    // 1, 3, 4}" the 4 lands on position 2, which is taken, hence column 21. In "{b = 1, a = 2, b =
    // 3, @}" the duplicate is reported although "@" is wrong too. Lines count from 1, and a tab
    // counts as one column.
    const Case cases[] = {
        {"", M::literal, 1, 1, "empty text"},
        {"{}", M::literal, 1, 1, "expected 'return' at the start of the text but found '{'"},
        {"return {1,", M::literal, 1, 11, "the table opened at line 1, column 8 is not closed"},
        {"return {1 2}", M::literal, 1, 11, "expected ',' or '}' after the entry but found number 2"},
        {"return {\"a\\q\"}", M::literal, 1, 11, "invalid escape '\\q' in string"},
        {"return {\"a\\256\"}", M::literal, 1, 11, "decimal escape '\\256' is larger than 255"},
        {"return {\"a\n\"}", M::literal, 1, 9, "unterminated string"},
        {"return {'a'}", M::literal, 1, 9, "strings take double quotes"},
        {"return {@}", M::literal, 1, 9, "unexpected character '@'"},
        {"return {1e}", M::literal, 1, 9, "malformed number '1e'"},
        {"return {0x10}", M::literal, 1, 9, "malformed number '0x10'"},
        {"return {1.2.3}", M::literal, 1, 9, "malformed number '1.2.3'"},
        {"return {nil}", M::literal, 1, 9, "nil is not allowed in literal mode"},
        {"return {-\"a\"}", M::literal, 1, 9, "expected a number after '-'"},
        {"return {1; 2}", M::literal, 1, 10, "entries are separated by ','"},
        {"return {f(1)}", M::literal, 1, 9, "names are not allowed in literal mode"},
        {"-- note\nreturn {}", M::literal, 1, 1, "comments are not allowed in literal mode"},
        {"return {[true] = 1}", M::literal, 1, 10, "expected a string or a number as the key in brackets"},
        {"return {end = 1}", M::literal, 1, 9, "'end' is a reserved word and cannot be a key name"},
        {"return {true = 1}", M::data, 1, 9, "'true' is a reserved word and cannot be a key name"},
        // A name is a key only when a single "=" follows it.
        {"return {a ==1}", M::data, 1, 9, "unknown name 'a'"},
        {"return {a==1}", M::literal, 1, 9, "names are not allowed in literal mode"},
        {"return {a =", M::literal, 1, 12, "expected a value but found end of text"},
        {"return {a = 1,\n a = 2}", M::literal, 2, 2, "duplicate key \"a\""},
        {"return {[2] = 1, 3, 4}", M::literal, 1, 21, "duplicate key [2]"},
        {"return {b = 1, a = 2, b = 3, @}", M::literal, 1, 23, "duplicate key \"b\""},
        {"return {[3] = 1, [0.5] = 2, 9, [1] = 3}", M::literal, 1, 32, "duplicate key [1]"},
        {"return {[true] = 1}", M::data, 1, 10, "table key must be a number or a string, got boolean"},
        {"return {[nil] = 1}", M::data, 1, 10, "table key is nil"},
        {"return {\"a\" + 1}", M::data, 1, 13, "operator '+' needs numbers, got string"},
        {"return {[\"a\" + 1] = 2}", M::data, 1, 14, "operator '+' needs numbers, got string"},
        {"return {1\n+ \"a\"}", M::data, 2, 1, "operator '+' needs numbers, got string"},
        {"return {{}\n * 2}", M::data, 2, 2, "operator '*' needs numbers, got table"},
        {"return {-{}}", M::data, 1, 9, "operator '-' needs numbers, got table"},
        {"return {0 / 0}", M::data, 1, 11, "operator '/' gives NaN"},
        {"return {math.sqrt(-1)}", M::data, 1, 9, "'math.sqrt' gives NaN"},
        {"return {\n  v(1)}", M::data, 2, 3, "wrong number of arguments to 'v' (expected 2, got 1)"},
        {"return {math.max()}", M::data, 1, 9, "wrong number of arguments to 'math.max' (expected at least 1, got 0)"},
        {"return {v(1, \"a\")}", M::data, 1, 14, "bad argument 2 to 'v' (number expected, got string)"},
        {"return {OVm(1, 2, 3)}", M::data, 1, 9, "wrong number of arguments to 'OVm' (expected 2, got 3)"},
        {"return {OVT(1, \"phone\")}", M::data, 1, 9, "a value is missing after the last key"},
        {"return {math.foo(1)}", M::data, 1, 9, "call to 'math.foo' is not allowed"},
        {"return {NF_RALLY(1)}", M::data, 1, 9, "call to 'NF_RALLY' is not allowed"},
        {"return {math}", M::data, 1, 9, "unknown name 'math'"},
        {"return {a.b = 1}", M::data, 1, 9, "unknown name 'a.b'"},
        {"return {math.}", M::data, 1, 14, "expected a name after '.'"},
        {"return {(1}", M::data, 1, 11, "expected ')' to close the parenthesis but found '}'"},
        {"return {1 .. 2}", M::data, 1, 11, "expected ',' or '}' after the entry but found '..'"},
        {"return {x = function() end}", M::data, 1, 13, "unexpected 'function'"},
        {"return {}; return {}", M::data, 1, 10, "unexpected ';' after the table"},
        {"return v(1, 2)", M::data, 1, 8, "expected a table after 'return'"},
        // After runs of blanks longer and shorter than the lexer's eight-byte steps.
        {"return {" + std::string(7, ' ') + "@}", M::literal, 1, 16, "unexpected character '@'"},
        {"return {" + std::string(8, ' ') + "@}", M::literal, 1, 17, "unexpected character '@'"},
        {"return {" + std::string(17, ' ') + "\n" + std::string(8, ' ') + "\t       @}", M::literal, 2, 17, "'@'"},
        {"return {\n\n" + std::string(17, ' ') + "\r\n        @}", M::literal, 4, 9, "'@'"},
        {"return {        -- a note" + std::string(17, ' ') + "\n        @}", M::data, 2, 9, "'@'"},
        {"return {" + std::string(17, ' ') + "-- a note}", M::data, 1, 36, "is not closed"},
        {"return {        -- no note}", M::literal, 1, 17, "comments are not allowed"},
        {"return {1," + std::string(17, ' '), M::literal, 1, 28, "is not closed"},
    };
    for (const Case& c : cases) {
        const ReadResult r = read_notation(c.text, c.mode);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error->line, c.line) << c.text;
        EXPECT_EQ(r.error->column, c.column) << c.text;
        // Looks for the message as a part of the whole, so a row may give only the telling piece,
        // such as "'@'" or "is not closed".
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << c.text << "\n-> " << r.error->message;
    }
}

// A bracketed text is the key it holds, the same as a name of that text,
// whether it is empty, escaped, spaced from its bracket or out of order.
TEST(NotationReader, TakesABracketedTextAsTheKeyItHolds) {
    using M = NotationMode;
    // A row with an empty error expects success and is judged by written alone; its line and
    // column are then unused zeros. Decimal escape \110 is "n", so "a\110" and an are one key, and
    // the clash must be found after unescaping. ["1"] and [1] are different keys, a text and a
    // number, and both survive.
    const struct {
        std::string_view text;
        NotationMode mode;
        std::string_view written;  // the table as written compactly, or empty for
        std::string_view error;    // this failure, at
        int line;
        int column;
    } cases[] = {
        {R"(return {[""] = 1, 2})", M::literal, R"({2,[""]=1})", "", 0, 0},
        {R"(return {[""] = 1, [""] = 2})", M::literal, "", R"(duplicate key "")", 1, 19},
        {R"(return {a = 1, ["a"] = 2})", M::literal, "", R"(duplicate key "a")", 1, 16},
        {R"(return {["b"] = 1, b = 2})", M::data, "", R"(duplicate key "b")", 1, 20},
        {R"(return {["z"] = 1, ["a"] = 2, ["z"] = 3})", M::literal, "", R"(duplicate key "z")", 1, 31},
        {R"(return {["z"] = 1, y = 2, ["x"] = 3, a = 4})", M::data, "{a=4,x=3,y=2,z=1}", "", 0, 0},
        {R"(return {["a\110"] = 1, an = 2})", M::literal, "", R"(duplicate key "an")", 1, 24},
        {R"(return {["an"] = 1, ["a\110"] = 2})", M::data, "", R"(duplicate key "an")", 1, 21},
        {"return {[\"x\" -- note\n ] = 1, y = 2, [ \"x\"] = 3}", M::data, "", R"(duplicate key "x")", 2, 16},
        {R"(return {[("k")] = 1, k = 2})", M::data, "", R"(duplicate key "k")", 1, 22},
        {R"(return {["with space"] = 1, ["1"] = 2, [1] = 3})", M::literal, R"({3,["1"]=2,["with space"]=1})", "", 0, 0},
    };
    for (const auto& c : cases) {
        const ReadResult r = read_notation(c.text, c.mode);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error->message;
            // Writing the table out checks all its keys and values in one comparison, since the
            // writer puts string keys in a fixed order whatever order they were read in.
            EXPECT_EQ(write_notation(r.value), c.written) << c.text;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error->message, c.error) << c.text;
        EXPECT_EQ(r.error->line, c.line) << c.text;
        EXPECT_EQ(r.error->column, c.column) << c.text;
    }
}

// Blanks around tokens, in runs longer and shorter than the lexer's
// eight-byte steps, are skipped whole.
TEST(NotationReader, SkipsRunsOfBlanks) {
    // Seven blanks are under one step, eight are exactly one, and seventeen are two steps and one
    // byte over.
    const std::string s7(7, ' ');
    const std::string s8(8, ' ');
    const std::string s17(17, ' ');
    // Blanks after the closing brace are accepted as well; only another token there would be an
    // error.
    EXPECT_EQ(read_ok("return {" + s17 + "a" + s8 + "=" + s7 + "1" + s17 + "}" + s17, NotationMode::literal),
              Value(Table::make_record({{"a", 1}})));
}

TEST(NotationReader, ReservesExactlyTheLanguageWords) {
    const std::string_view reserved[] = {"and",   "break", "do",   "else", "elseif", "end",    "false", "for",
                                         "function", "goto", "if", "in",   "local",  "nil",    "not",   "or",
                                         "repeat", "return", "then", "true", "until", "while"};
    for (std::string_view w : reserved) EXPECT_TRUE(is_reserved_word(w)) << w;
    // Near misses of the words: cut short, lengthened, with a capital letter or a swapped one,
    // plus the empty text. A lookup that compared only length, first letter or prefix would take
    // some of them.
    const std::string_view names[] = {"", "a", "d", "o", "dO", "And", "ends", "en", "nill", "no", "fals", "functions",
                                      "functio", "elsif", "repeats", "retur", "x", "id", "hp", "label", "path", "_end"};
    for (std::string_view w : names) EXPECT_FALSE(is_reserved_word(w)) << w;
}

TEST(NotationReader, LimitsNestingOfTablesParenthesesAndCalls) {
    // The limit counts tables, parentheses and call arguments alike.
    EXPECT_TRUE(read_notation("return " + nested(200), NotationMode::literal).ok());
    const ReadResult too_deep = read_notation("return " + nested(201), NotationMode::literal);
    ASSERT_FALSE(too_deep.ok());
    // "return " is seven bytes, so the first brace is at column 8 and the 201st at 208. The error
    // points at the brace that goes too deep, not at the start.
    EXPECT_EQ(too_deep.error->column, 8 + 200);
    EXPECT_EQ(too_deep.error->message, "nesting deeper than 200 levels");

    // The enclosing table is one level already, so 199 parentheses reach the limit of 200 and one
    // more passes it. Calls are counted the same way.
    EXPECT_TRUE(read_notation("return {" + nested(199, "(", "1", ")") + "}", NotationMode::data).ok());
    EXPECT_FALSE(read_notation("return {" + nested(200, "(", "1", ")") + "}", NotationMode::data).ok());
    EXPECT_FALSE(read_notation("return {" + nested(200, "math.abs(", "1", ")") + "}", NotationMode::data).ok());

    // Three levels and 1024 bytes. In "{{v(1, 2)}}" two tables surround the call and its own table
    // is the third level. With r there are two more, an outer record holding pos and size, which
    // makes four.
    const ReadLimits shallow{3, 1024};
    EXPECT_TRUE(read_notation("return {{{}}}", NotationMode::literal, shallow).ok());
    EXPECT_FALSE(read_notation("return {{{{}}}}", NotationMode::literal, shallow).ok());
    // A call's table counts where it lands: r gives two levels, v one.
    EXPECT_TRUE(read_notation("return {{v(1, 2)}}", NotationMode::data, shallow).ok());
    EXPECT_FALSE(read_notation("return {{r(1, 2, 3, 4)}}", NotationMode::data, shallow).ok());
}

TEST(NotationReader, SurvivesHugeNestingWithoutDeepRecursion) {
    // Under AddressSanitizer a recursion per level would overflow the stack.
    constexpr std::size_t k_depth = 100000;
    // Both modes are tried, since each must refuse the text on its own. Only the refusal matters
    // here, not the message.
    for (NotationMode mode : {NotationMode::literal, NotationMode::data}) {
        EXPECT_FALSE(read_notation("return " + nested(k_depth), mode).ok());
        EXPECT_FALSE(read_notation("return {" + nested(k_depth, "[") + "}", mode).ok());
    }
    EXPECT_FALSE(read_notation("return {" + nested(k_depth, "(", "1", ")") + "}", NotationMode::data).ok());
    EXPECT_FALSE(read_notation("return {" + nested(k_depth, "v(", "1", ")") + "}", NotationMode::data).ok());
    // Unary minus and "^" chains are loops, not nesting: they read.
    EXPECT_EQ(read_entry(nested(k_depth, "- ", "1", ""), NotationMode::data), Value(1));
    EXPECT_EQ(read_entry(nested(k_depth, "1 ^ ", "1", ""), NotationMode::data), Value(1));
}

TEST(NotationReader, RejectsTextLargerThanTheLimit) {
    // The text is 16 bytes and the limit 10, with a depth limit it would not reach, so the size
    // alone causes the error.
    const ReadResult r = read_notation("return {1, 2, 3}", NotationMode::literal, ReadLimits{200, 10});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "text is larger than the limit of 10 bytes");
}

TEST(NotationReader, EvaluatesDataExpressions) {
    struct Case {
        std::string_view expr;
        double expected;
    };
    // Powers group from the right, so 2 ^ 3 ^ 2 is 2 ^ 9 = 512, and bind tighter than a leading
    // minus, so -2 ^ 2 is -4. The % operator takes the sign of the divisor (-7 % 3 is 2), whereas
    // math.fmod takes that of the dividend (-1). fts divides by 30, so fts(15) is 0.5.
    const Case cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"2 * 3 / 4", 1.5},
        {"2 ^ 3 ^ 2", 512},
        {"-2 ^ 2", -4},
        {"2 ^ -1", 0.5},
        {"-2 ^ -2 ^ -1", -std::pow(2, -std::pow(2, -1))},
        {"- - 3", 3},
        {"7 % 3", 1},
        {"-7 % 3", 2},
        {"7 % -3", -2},
        {"5.5 % 2", 1.5},
        {"fts(15)", 0.5},
        {"fts(30) * 2 + 1", 3},
        {"math.max(1, 5, 3) - math.min(4, 2)", 3},
        {"math.floor(2.7) + math.ceil(0.2)", 3},
        {"math.abs(-4) + math.sqrt(16)", 8},
        {"math.fmod(-7, 3)", -1},
        {"math.log(8, 2)", 3},
        {"math.deg(math.pi)", 180},
        {"math.atan(1, 1) * 4", std::numbers::pi},
        {"-math.huge", -k_inf},
        {"1 / 0", k_inf},
        {"GAME_MODE_IRON", 3},
        {"TERRAIN_LAND + TERRAIN_WATER", 3},
        {"OVm(1, 1.5)", 1},
        {"OVtargets(20, 36, 20, 10, 5)", 20},
        {"OV(\"target\", 7, \"phone\", 8)", 7},
        // A literal's operator or end may stand after blanks and comments.
        {"1 -- one\n + 2", 3},
        {"4 -- alone\n\t", 4},
        {"1.5\n--\n*2", 3},
    };
    for (const Case& c : cases) {
        const Value v = read_entry(c.expr, NotationMode::data);
        ASSERT_TRUE(v.is_number()) << c.expr;
        // Infinity needs exact equality, because infinity minus infinity is NaN and a check by
        // distance would fail even for the right answer.
        if (std::isinf(c.expected)) {
            EXPECT_EQ(*v.if_number(), c.expected) << c.expr;
        } else {
            // The tolerance grows with the expected value but stays at 1e-12 below 1, so 512 may
            // be off by about 5e-10 while 0.5 keeps a fixed margin instead of a vanishing one.
            EXPECT_NEAR(*v.if_number(), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.expr;
        }
    }
}

TEST(NotationReader, LevelDataMayCallThePointAndArithmeticHelpers) {
    const ReadResult r = read_notation(
        "return {pos = V.vclone(v(10, 20)), k = km.clamp(math.pow(2, 8), 0, 100), d = V.dist(v(0, 0), v(3, 4))}",
        NotationMode::data);
    ASSERT_TRUE(r.ok()) << r.error->message;
    const Table& t = *r.value.as_table();
    EXPECT_EQ(t.get("pos"), Value(Table::make_record({{"x", 10}, {"y", 20}})));
    // 2 to the 8th is 256, which the clamp to 0..100 brings down to 100, so both calls must have
    // run. The distance on the next line is that of a 3-4-5 triangle.
    EXPECT_EQ(t.get("k"), Value(100));
    EXPECT_EQ(t.get("d"), Value(5));
}

TEST(NotationReader, TargetSelectorsChooseByTheGivenTarget) {
    // OVT takes a default followed by pairs of name and value, and OVG has the same shape. OVm and
    // OVnm take two values and choose opposite ones.
    const std::string text = "return {OVT(20, \"phone\", 36, \"desktop\", 12), OVm(1, 2), OVnm(1, 2), OVG(0, \"zq6\", 6)}";
    struct Case {
        std::string target;
        std::vector<double> expected;
    };
    // "tablet" is not named in the OVT call and falls back to its default, 20, yet it goes with
    // "phone" in OVm and OVnm: those two only tell "desktop" from the rest. OVG looks at the first
    // field of the target, which is "zq6" in all three rows, so it gives 6 each time.
    const Case cases[] = {
        {"desktop", {12, 1, 2, 6}},
        {"phone", {36, 2, 1, 6}},
        {"tablet", {20, 2, 1, 6}},
    };
    for (const Case& c : cases) {
        const ReadResult r = read_notation(text, NotationMode::data, BuildTarget{"zq6", c.target, "", ""});
        ASSERT_TRUE(r.ok()) << r.error->message;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(r.value.as_table()->at(i + 1), Value(c.expected[i])) << c.target << " entry " << i + 1;
    }
    // Without a target every selector gives its default.
    const ReadResult unset = read_notation(text, NotationMode::data);
    ASSERT_TRUE(unset.ok());
    // With no target set, OVT gives 20 and OVG gives 0, the first argument of each.
    EXPECT_EQ(unset.value.as_table()->at(1), Value(20));
    EXPECT_EQ(unset.value.as_table()->at(4), Value(0));
}

TEST(NotationReader, RecordsTheLineOfEachEntry) {
    EntryLines lines;
    const ReadResult r = read_notation("return {\n  a = 1,\n  b = {\n    7,\n    [\"c\"] = 2},\n  nothing = nil}",
                                       NotationMode::data, BuildTarget{}, ReadLimits{}, &lines);
    ASSERT_TRUE(r.ok()) << r.error->message;
    const Table& t = *r.value.as_table();
    const Table& b = *t.get("b").as_table();
    EXPECT_EQ(lines.line_of(t, Key("a")), 2);
    EXPECT_EQ(lines.line_of(t, Key("b")), 3);
    EXPECT_EQ(lines.line_of(b, Key(1.0)), 4);
    EXPECT_EQ(lines.line_of(b, Key("c")), 5);
    EXPECT_EQ(lines.line_of(t, Key("nothing")), 0);  // a nil entry is no entry
    EXPECT_EQ(lines.line_of(b, Key("a")), 0);
}

// A stage checks its files before its load reads them; the load takes the
// table the check read, lines included, but only where a read of its own
// would have given the same, and only once.
TEST(NotationReader, KeptReadsServeOnlyAReadOfTheSameTextModeTargetAndLimits) {
    const std::string text = "return {\n  a = {x = 1},\n  b = 2}";
    const struct Case {
        const char* what;
        std::string text;
        NotationMode mode;
        BuildTarget target;
        ReadLimits limits;
        bool taken;
    } cases[] = {
        {"the same", text, NotationMode::literal, {}, {}, true},
        {"another text", text + "\n", NotationMode::literal, {}, {}, false},
        {"another mode", text, NotationMode::data, {}, {}, false},
        {"a target", text, NotationMode::literal, BuildTarget{"zq6", "phone", "", ""}, {}, false},
        {"other limits", text, NotationMode::literal, {}, ReadLimits{.max_depth = 20}, false},
    };
    // Each row gets its own KeptReads, so a read left over from one row cannot be handed out in
    // the next.
    for (const Case& c : cases) {
        KeptReads kept;
        // check returns an error or nothing, so a false result means the text was read and is now
        // kept.
        ASSERT_FALSE(kept.check(text, NotationMode::literal)) << c.what;
        // A new table takes a higher revision than those made before it, so this number marks a
        // moment. A table with a lower revision was built by the check above; a higher one means
        // that read_notation built its own.
        const std::uint64_t before = Table().revision();
        const Table earlier;
        EntryLines lines;
        // The caller's record is added before the read, because taking over the kept lines must
        // join them to what is there and not replace it.
        lines.add(earlier, Key("z"), 9);
        const ReadResult r = read_notation(c.text, c.mode, c.target, c.limits, &lines);
        ASSERT_TRUE(r.ok()) << c.what;
        const Table& t = *r.value.as_table();
        // The comparison must match the row in both directions. A kept read that served a
        // different text, mode, target or limit would fail it just as one not used at all.
        EXPECT_EQ(t.revision() < before, c.taken) << c.what;
        EXPECT_EQ(t.get("b"), Value(2)) << c.what;
        EXPECT_EQ(lines.line_of(t, Key("b")), 3) << c.what;
        EXPECT_EQ(lines.line_of(*t.get("a").as_table(), Key("x")), 2) << c.what;
        EXPECT_EQ(lines.line_of(earlier, Key("z")), 9) << c.what << ": the caller's record is lost";
        // The first matching read used the kept table up, so this one has to build a new table.
        // Handing out the same table twice would let two callers change each other's data.
        const ReadResult again = read_notation(c.text, c.mode, c.target, c.limits);
        EXPECT_GT(again.value.as_table()->revision(), before) << c.what << ": taken twice";
    }
}

TEST(NotationReader, KeptReadsFailAsAReadDoesAndEndWithTheirScope) {
    const std::string bad = "return {\n  a = 1 + 2}";
    // Done before any KeptReads exists, so this is an ordinary read to compare the check against.
    const ReadResult read = read_notation(bad, NotationMode::literal);
    KeptReads outer;
    const std::optional<NotationError> error = outer.check(bad, NotationMode::literal);
    ASSERT_TRUE(error && read.error);
    EXPECT_EQ(std::tie(error->line, error->column, error->message),
              std::tie(read.error->line, read.error->column, read.error->message));

    const std::string text = "return {a = 1}";
    ASSERT_FALSE(outer.check(text, NotationMode::data));
    // The marker has to be made before the read; made after it, a freshly built table would also
    // look older. Calling this uses up a kept read, so a true answer holds only until the text is
    // checked again.
    const auto taken = [&] {
        const std::uint64_t before = Table().revision();
        return read_notation(text, NotationMode::data).value.as_table()->revision() < before;
    };
    {
        KeptReads inner;  // the innermost keeps, and it kept nothing
        // The outer one still keeps this text, but only the innermost is asked, so the read is a
        // fresh one and the outer copy stays untouched for later.
        EXPECT_FALSE(taken());
        const std::string own = "return {c = 3}";
        ASSERT_FALSE(inner.check(own, NotationMode::data));
        // Keeping something in the outer one while the inner is alive must not change which of
        // them serves reads. The read below still has to come from the inner one.
        ASSERT_FALSE(outer.check("return {d = 4}", NotationMode::data));
        const std::uint64_t before = Table().revision();
        EXPECT_LT(read_notation(own, NotationMode::data).value.as_table()->revision(), before)
            << "a check of the outer one made it the innermost";
    }
    // With the inner one gone the outer serves again. It still has this text although it was given
    // another since, so one KeptReads can hold several reads at a time.
    EXPECT_TRUE(taken());
    // Checked anew because the expectation above used up the kept read.
    ASSERT_FALSE(outer.check(text, NotationMode::data));
    {
        KeptReads gone;
        ASSERT_FALSE(gone.check("return {b = 2}", NotationMode::data));
    }
    EXPECT_TRUE(taken());  // the outer one keeps again once the inner is gone
}

// Lines are put in order when first asked for: records made after a
// question must still be found, and a later record of an entry stands.
TEST(NotationReader, EntryLinesAnswerRecordsMadeAfterAQuestion) {
    Table a;
    Table b;
    EntryLines lines;
    // Both tables use the key "x", so a record has to be found by table and key together. Table b
    // is recorded before a, so the order of adding matches neither lookup order.
    lines.add(b, Key("x"), 1);
    lines.add(a, Key("x"), 2);
    // This question puts the records in order. The three added below arrive afterwards and must be
    // sorted in before the next answer.
    EXPECT_EQ(lines.line_of(a, Key("x")), 2);
    lines.add(a, Key(1.0), 3);
    lines.add(b, Key("x"), 4);
    lines.add(a, Key("w"), 5);
    // b's "x" was recorded as 1 and then as 4, and the later one counts. Key 1 belongs to a alone,
    // so asking b for it gives 0, the answer for an entry with no record.
    struct Case {
        const Table* t;
        Key key;
        int line;
    } cases[] = {
        {&a, Key(1.0), 3}, {&a, Key("w"), 5}, {&a, Key("x"), 2}, {&b, Key("x"), 4}, {&b, Key(1.0), 0}, {&a, Key("y"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(lines.line_of(*c.t, c.key), c.line) << (c.t == &a ? "a " : "b ") << c.line;
}

TEST(NotationReader, ResolvesNamedConstants) {
    // The flag is compared with the constant table itself, so the test holds whatever number the
    // name stands for.
    const Value* rally = find_constant("NF_RALLY");
    ASSERT_NE(rally, nullptr);
    const Value v = read_ok("return {flags = NF_RALLY, none = F_NONE}", NotationMode::data);
    EXPECT_EQ(v.if_table()->get("flags"), *rally);
    EXPECT_EQ(v.if_table()->get("none"), Value(0));
}

TEST(NotationReader, ReadsDataFileForms) {
    const Value v = read_ok(
        "\xEF\xBB\xBF-- a level file\n"
        "return { -- entries follow\n"
        "  pos = v(10, -20.5); area = r(1, 2, 3, 4),\n"
        "  V.v(1, 2), nil, \"third\", -- a hole at 2\n"
        "  [GAME_MODE_ENDLESS] = \"endless\", [1 + 9] = \"ten\",\n"
        "  [\"a.b[2]\"] = 5, [ 7 -- seven\n ] = \"seven\",\n"
        "  absent = nil,\n"
        "  ts = fts(45),\n"
        "}\n",
        NotationMode::data);
    // The nil entry still uses up position 2, which is why "third" is at 3 and the list has a
    // hole. Semicolons, comments, a leading byte order mark and a blank or comment inside brackets
    // are all accepted in data mode, and absent = nil leaves no key behind.
    auto expected = Table::make({Table::make_record({{"x", 1}, {"y", 2}})});
    expected->set(Key(3), "third");
    expected->set(Key(4), "endless");
    expected->set(Key(10), "ten");
    expected->set(Key(7), "seven");
    expected->set("a.b[2]", 5);
    expected->set("pos", Table::make_record({{"x", 10}, {"y", -20.5}}));
    // r gives a record of two records, pos from its first two arguments and size from the last
    // two.
    auto area = Table::make();
    area->set("pos", Table::make_record({{"x", 1}, {"y", 2}}));
    area->set("size", Table::make_record({{"x", 3}, {"y", 4}}));
    expected->set("area", area);
    expected->set("ts", 1.5);
    EXPECT_EQ(v, Value(expected));
}

TEST(NotationWriter, WritesCompactCanonicalText) {
    auto t = Table::make({1, "a", true});
    t->set("name", "x");
    t->set("end", 1);
    t->set("with space", 2);
    t->set("_under9", 3);
    t->set(Key(-1), false);
    t->set(Key(2.5), Table::make());
    t->set(Key(10), Table::make({1}));
    // Positions come first, then other number keys in rising order, then string keys in byte
    // order, where "_" precedes the small letters. Brackets do not affect the order: "end" sorts
    // between _under9 and name. The fixed order makes equal tables give equal text.
    EXPECT_EQ(write_notation(Value(t)),
              "{1,\"a\",true,[-1]=false,[2.5]={},[10]={1},_under9=3,[\"end\"]=1,name=\"x\",[\"with space\"]=2}");
    EXPECT_EQ(serialize_table(*t), "return " + write_notation(Value(t)));
}

TEST(NotationWriter, WritesMultiLineText) {
    auto t = Table::make({1, Table::make({2})});
    t->set("pos", Table::make_record({{"x", 1.5}, {"y", -2}}));
    t->set("empty", Table::make());
    // Each level indents by four spaces and each entry ends in a comma, the last one included. An
    // empty table stays on one line as {}, and empty precedes pos because keys are sorted, not
    // kept in the order they were set.
    EXPECT_EQ(write_notation(Value(t), WriteStyle::multi_line),
              "{\n"
              "    1,\n"
              "    {\n"
              "        2,\n"
              "    },\n"
              "    empty = {},\n"
              "    pos = {\n"
              "        x = 1.5,\n"
              "        y = -2,\n"
              "    },\n"
              "}");
}

TEST(NotationWriter, WritesNumbersInShortestExactForm) {
    struct Case {
        double value;
        std::string_view text;
    };
    // Negative zero loses its sign, which equality cannot notice. Infinity has no literal, so it
    // is written as 1e999, which the reader overflows back to infinity. 1e20 takes an exponent
    // since its full digits are longer, while 2^53 is written out whole.
    const Case cases[] = {
        {5, "5"},
        {-3, "-3"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {-0.125, "-0.125"},
        {1e300, "1e+300"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {1e20, "1e+20"},
        {5e-324, "5e-324"},
        {k_inf, "1e999"},
        {-k_inf, "-1e999"},
    };
    for (const Case& c : cases) EXPECT_EQ(write_notation(Value(c.value)), c.text) << c.value;
}

TEST(NotationWriter, EscapesStrings) {
    const char raw[] = "q\"b\\n\nr\rt\tc\x01" "2d\x7f\xc3\xa9\0z";
    // The text holds a zero byte, so its length comes from the array, less the terminator. Control
    // bytes are written with three digits so that a digit after them stays separate: byte 1
    // followed by "2" becomes \0012. Bytes with the high bit set are copied as they are.
    EXPECT_EQ(write_notation(Value(std::string(raw, sizeof raw - 1))),
              "\"q\\\"b\\\\n\\nr\\rt\\tc\\0012d\\127\xc3\xa9\\000z\"");
}

TEST(NotationWriter, RefusesWhatCannotBeReadBack) {
    auto self = Table::make();
    auto child = Table::make();
    // child holds self and self holds child, a loop that would keep a writer without a check
    // descending until its depth limit.
    child->set("parent", self);
    self->set("child", child);
    const Value deep = nested_tables(201);
    // The NaN sits one table down, so the check has to reach nested values and not just the top
    // one.
    auto nan_inside = Table::make({Table::make({std::numeric_limits<double>::quiet_NaN()})});
    struct Case {
        Value value;
        std::string_view message;
    };
    const Case cases[] = {
        {nan_inside, "NaN cannot be written"},
        {self, "a table that contains itself cannot be written"},
        {deep, "nesting deeper than 200 levels"},
        {Value(), "nil cannot be written"},
    };
    for (const Case& c : cases) {
        try {
            write_notation(c.value);
            // Reached only when nothing was thrown, as a throw from the line above goes straight
            // to the handler.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const NotationWriteError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // One level less is what the reader takes back.
    EXPECT_NO_THROW(write_notation(nested_tables(200)));
    // Setting nil removes the entry and breaks the loop, so the two tables stop holding each other
    // and can be freed.
    self->set("child", Value());
}

TEST(NotationWriter, WritesSharedTableAtEachPlace) {
    auto shared = Table::make({1, 2});
    auto t = Table::make({shared, shared});
    t->set("again", shared);
    // Meeting a table twice is no error as long as it does not lie inside itself. Its contents are
    // written in full at each place, so reading the text back gives three separate tables.
    EXPECT_EQ(write_notation(Value(t)), "{{1,2},{1,2},again={1,2}}");
}

TEST(NotationRoundTrip, ReadingWhatWasWrittenGivesAnEqualTable) {
    const Value original(fixture_table());
    // Both styles are read in both modes, because the writer emits only plain literals and data
    // mode must accept those too.
    for (WriteStyle style : {WriteStyle::compact, WriteStyle::multi_line}) {
        const std::string text = write_notation(original, style);
        for (NotationMode mode : {NotationMode::literal, NotationMode::data}) {
            const Value back = read_ok("return " + text, mode);
            EXPECT_EQ(back, original) << text;
            // Writing the result again must give the same text byte for byte. This catches what
            // equality would let pass, such as a change in key order or number form.
            EXPECT_EQ(write_notation(back, style), text);
        }
    }
}

TEST(NotationRoundTrip, DataReadsBackAsLiterals) {
    const Value data = read_ok("return {pos = v(1, 2) , t = fts(3) * 2, n = -math.huge, NF_RALLY, {r(0, 0, 1, 1)}}",
                               NotationMode::data);
    // Calls, operators and constants were evaluated during the read, so the table holds plain
    // values: fts(3) * 2 has become 0.2. What is serialized is therefore acceptable in literal
    // mode, which deserialize_table uses.
    const std::string text = serialize_table(*data.as_table());
    const std::optional<TablePtr> back = deserialize_table(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(Value(*back), data);
}

TEST(DeserializeTable, GivesNothingForBlankOrRejectedText) {
    std::string error = "untouched";
    EXPECT_FALSE(deserialize_table("", &error).has_value());
    EXPECT_FALSE(deserialize_table(" \n\t", &error).has_value());
    // Blank text counts as nothing to read and not as a failure, so the error string keeps its old
    // contents. A caller can tell the two cases apart by that.
    EXPECT_EQ(error, "untouched");

    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // The error string is the line, the column and the message joined by colons. The last row
    // shows that the text is read in literal mode, as an operator is refused.
    const Case cases[] = {
        {"return 5", "1:8: expected a table after 'return'"},
        {"return {}\nprint(1)", "2:1: unexpected name 'print' after the table"},
        {"return {x = 1 + 1}", "1:15: unexpected '+' (operators are not allowed in literal mode)"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(deserialize_table(c.text, &error).has_value()) << c.text;
        EXPECT_EQ(error, c.error);
    }
    const std::optional<TablePtr> t = deserialize_table("return {a = 1}", &error);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ((*t)->get("a"), Value(1));
}

TEST(NotationLaterDuplicate, AKeyWrittenTwiceKeepsItsLaterValueWhenAsked) {
    ReadLimits later;
    later.later_duplicate_wins = true;
    // Keys out of order and past the linear index, so every index is met.
    std::string many = "return {";
    // Counts down so that keys arrive in reverse, from k40 to k1. k7 is among them with the value
    // 7 and is written again below as 700.
    for (int i = 40; i > 0; --i) many += format("k%d = %d, ", i, i);
    many += "k7 = 700, [1] = \"x\", \"y\", b = {c = 1, c = 2}}";
    const ReadResult r = read_notation(many, NotationMode::data, later);
    ASSERT_TRUE(r.ok()) << r.error->message;
    const Table& t = *r.value.as_table();
    EXPECT_EQ(t.get("k7"), Value(700));
    EXPECT_EQ(t.get("k8"), Value(8));
    // The clash here is between a bracketed 1 and the first positional entry, which is key 1 as
    // well. The positional one is written later, so "y" replaces "x".
    EXPECT_EQ(t.get(1), Value("y"));
    // The limit applies inside nested tables too, not just to the outermost one.
    EXPECT_EQ(t.get("b").as_table()->get("c"), Value(2));
    EXPECT_FALSE(read_notation(many, NotationMode::data).ok()) << "refused unless asked";
}

}  // namespace
}  // namespace zq
