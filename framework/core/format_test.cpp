/*
 * Feeds literal inputs to the formatter, the number and table display and the number parser, and
 * compares the exact text or value. Several tests loop over a table of cases, most of them
 * streaming the input into the assertion so that a failing row names itself. The lenient and the
 * strict formatter face the same kinds of mismatch: the first must mark them within the text, the
 * second must throw.
 */
#include "framework/core/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zq {
namespace {

// The args vector converts to the span that format takes, so a row can hold several arguments or
// none.
struct FormatCase {
    const char* fmt;
    std::vector<Value> args;
    const char* expected;
};

TEST(Format, DirectivesMatchPrintf) {
    const TablePtr list = Table::make({1, 2});
    list->set("x", 3);
    // %d cuts toward zero: 3.7 gives 3 and -3.7 gives -3. The control-byte row passes length 9 to
    // take in the literal's closing NUL, which comes out as \000. Its literal is split after \x01
    // because the hex escape would otherwise swallow the 2.
    const std::vector<FormatCase> cases = {
        {"%s", {Value()}, "nil"},
        {"%s|%s", {true, false}, "true|false"},
        {"%s", {5}, "5"},
        {"%s", {5.5}, "5.5"},
        {"%s", {1e20}, "1e+20"},
        {"%s", {-3.0}, "-3"},
        {"%s", {"plain text"}, "plain text"},
        {"%s", {list}, "{1, 2, x = 3}"},
        {"%s", {Table::make()}, "{}"},
        {"[%5s][%-5s][%.2s]", {"ab", "ab", "abcdef"}, "[   ab][ab   ][ab]"},
        {"%-4s|", {"x"}, "x   |"},
        {"%-20s: %s", {"key", 1}, "key                 : 1"},
        {"%d %d", {3.7, -3.7}, "3 -3"},
        {"%i", {42}, "42"},
        {"%03d|%3d|%-3d|%+d|% d", {7, 7, 7, 7, 7}, "007|  7|7  |+7| 7"},
        {"%02d:%02d:%02d", {1, 5, 30}, "01:05:30"},
        {"%.3d", {5}, "005"},
        {"%5.2f", {3.14159}, " 3.14"},
        {"%.2f|%06.2f|%f", {2.0, 2.5, 1.5}, "2.00|002.50|1.500000"},
        {"%g|%e", {0.5, 1234.5}, "0.5|1.234500e+03"},
        {"%x|%X|%#x|%o", {255, 255, 255, 8}, "ff|FF|0xff|10"},
        {"damage_type:%x", {Value(0x1000 | 0x2)}, "damage_type:1002"},
        {"%c%c", {104, 105}, "hi"},
        {"100%% of %s", {"it"}, "100% of it"},
        {"%q", {"say \"hi\"\nnow"}, "\"say \\\"hi\\\"\\nnow\""},
        {"%q", {std::string("a\\b\tc\x01" "2\r", 9)}, "\"a\\\\b\\tc\\0012\\r\\000\""},
        {"%q|%q|%q", {5, 0.1, true}, "5|0.1|true"},
        {"no directives", {}, "no directives"},
        {"extra %s", {"a", "ignored"}, "extra a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.fmt, c.args), c.expected) << c.fmt;
    }
}

TEST(Format, ErrorsShowAsMarkers) {
    // Formatting carries on after a mismatch. A wrong argument is used up, so "%d then %s" marks
    // "no" and gives "yes" to %s; an unknown directive uses none, so %k leaves "next" for %s.
    // Infinity is a number without an integer form, and %123d fails on its three-digit width.
    const std::vector<FormatCase> cases = {
        {"a %s b %s", {"x"}, "a x b <missing>"},
        {"%d", {}, "<missing>"},
        {"%d", {"text"}, "<bad %d: string>"},
        {"%5.1f", {Value()}, "<bad %5.1f: nil>"},
        {"%x", {Table::make()}, "<bad %x: table>"},
        {"%d", {std::numeric_limits<double>::infinity()}, "<bad %d: inf>"},
        {"%d then %s", {"no", "yes"}, "<bad %d: string> then yes"},
        {"%k %s", {"next"}, "<bad directive %k> next"},
        {"%123d", {1}, "<bad directive %123d>"},
        {"%5q", {"x"}, "<bad directive %5q>"},
        {"ends with %", {}, "ends with <bad directive %>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.fmt, c.args), c.expected) << c.fmt;
    }
}

TEST(Format, VariadicFormConvertsArguments) {
    EXPECT_EQ(format("(%s)%s xp:%.2f", 12, std::string("hero"), 2.5f), "(12)hero xp:2.50");
    EXPECT_EQ(format("%s %s", "only one"), "only one <missing>");
}

TEST(Format, StrictVariantReportsFirstError) {
    const std::vector<Value> one = {"x"};
    EXPECT_EQ(format_strict("%s", one), "x");
    EXPECT_THROW(format_strict("%s %s", one), FormatError);
    EXPECT_THROW(format_strict("%d", one), FormatError);
    EXPECT_THROW(format_strict("%y", one), FormatError);
    try {
        // %s accepts "a", so the error comes from %d meeting "b", and the message must name that
        // directive.
        format_strict("%s %d", std::vector<Value>{"a", "b"});
        FAIL() << "no error";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("%d"), std::string::npos) << e.what();
    }
}

TEST(FormatNumber, WritesLikePercentFourteenG) {
    // With fourteen significant digits 1/3 stops after fourteen 3s, and 1e15, which needs sixteen,
    // switches to an exponent. Zero keeps its sign; NaN must lose it, though printf may write
    // -nan.
    const std::vector<std::pair<double, const char*>> cases = {
        {5, "5"},
        {-3, "-3"},
        {0.1, "0.1"},
        {1.0 / 3, "0.33333333333333"},
        {123456.75, "123456.75"},
        {1e15, "1e+15"},
        {1e-5, "1e-05"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
    };
    for (const auto& [d, expected] : cases) {
        EXPECT_EQ(format_number(d), expected);
    }
}

TEST(Format, TablesDisplayShortAndFinite) {
    const TablePtr nested = Table::make_record({{"name", "a b"}, {"pos", Table::make({1, 2})}});
    // Set after name and pos yet shown before them: the dump does not follow insertion order.
    nested->set(Key(0.5), "half");
    nested->set("with space", 1);
    EXPECT_EQ(to_display(nested), "{[0.5] = \"half\", name = \"a b\", pos = {1, 2}, [\"with space\"] = 1}");

    const TablePtr self = Table::make({1});
    self->set("me", self);  // a cycle must not recurse forever
    // Three levels are written out and the fourth becomes {...}.
    EXPECT_EQ(to_display(self), "{1, me = {1, me = {1, me = {...}}}}");
    self->set("me", Value());  // break the cycle so the table is freed

    const TablePtr big = Table::make();
    for (int i = 0; i < 100000; ++i) big->push(i);
    const std::string text = to_display(big);
    // The bound holds despite 100000 entries; the cut text ends in dots with no closing brace.
    EXPECT_LT(text.size(), 400u);
    EXPECT_EQ(text.substr(0, 7), "{0, 1, ");
    EXPECT_EQ(text.substr(text.size() - 3), "...");
}

TEST(Format, ParseNumberAcceptsDataNumbersOnly) {
    // Leading zeros stay decimal, so 007 is 7. Tiny results become zero: 100000e-400 is 1e-395,
    // still below the smallest double.
    const std::vector<std::pair<const char*, double>> accepted = {
        {"0", 0},           {"42", 42},          {"-7", -7},        {"+7", 7},
        {"3.25", 3.25},     {".5", 0.5},         {"5.", 5},         {"1e3", 1000},
        {"1.5E-2", 0.015},  {"2e+2", 200},       {" \t12\n ", 12},  {"0x1F", 31},
        {"0XfF", 255},      {"-0x10", -16},      {"007", 7},        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL}, {"1e-400", 0},    {"0.00001e-400", 0}, {"100000e-400", 0},
    };
    for (const auto& [text, expected] : accepted) {
        const auto got = parse_number(text);
        // Stops the test before an empty optional would be dereferenced.
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(*got, expected) << text;
    }
    // strtod would take inf, nan, 0x1.8 and 0x1p4, and would read 12 from 12abc; here the whole
    // text must fit a narrower grammar.
    const std::vector<const char*> refused = {
        "",     "   ",   "+",     "-",    ".",     "e5",     "1e",   "1e+",   "1.2.3", "12abc",
        "0x",   "0x1.8", "0x1p4", "0xg",  "inf",   "-inf",   "nan",  "infinity", "- 5", "5 6",
        "--1",  "+-1",   "1_000", "1,5",  "0b101", "1f",     "x10",  "1e5.5",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(parse_number(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace zq
