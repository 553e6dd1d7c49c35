/*
 * Exercises the pattern matcher with fixed examples, with patterns that must be refused, and with
 * random byte strings. Expected results are half-open byte offsets into the whole subject, held in
 * an optional so that no match and an empty match stay distinct. The fixed examples pin the
 * syntax, the search start, the captures and the reuse of a compiled pattern, while the random
 * ones check just that offsets are ordered and in range. Each test builds its own patterns, so the
 * tests can run in any order.
 */
#include "framework/core/pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/core/random.hpp"

namespace zq {
namespace {

using Span = std::optional<PatternSpan>;
// Stands for no match. An empty match is a different result: a* on "bbb" succeeds with {0, 0},
// while a+ finds nothing.
constexpr std::nullopt_t none = std::nullopt;

TEST(Pattern, FindsTheFirstMatch) {
    struct Case {
        std::string subject;
        std::string pattern;
        Span expected;
    };
    // The leftmost start wins, and the quantifiers decide the length from there. In "xxa xx", x+$
    // fails from 0 and 1 because an 'a' follows the run, so the answer is {4, 6}. On "aaab", a-b
    // starts at 0 and its lazy item has to grow to three bytes before b fits.
    const Case cases[] = {
        // plain names match as substrings; anchors pin them
        {"tower_holder", "tower", PatternSpan{0, 5}},
        {"tower_holder", "holder", PatternSpan{6, 12}},
        {"tower_holder", "^tower", PatternSpan{0, 5}},
        {"tower_holder", "^holder", none},
        {"tower_holder", "holder$", PatternSpan{6, 12}},
        {"tower_holder", "tower$", none},
        {"tower_holder", "^tower_holder$", PatternSpan{0, 12}},
        {"abc", "", PatternSpan{0, 0}},
        {"abc", "$", PatternSpan{3, 3}},
        {"", "^$", PatternSpan{0, 0}},
        // ^ and $ elsewhere are plain bytes
        {"a$b", "a$b", PatternSpan{0, 3}},
        {"a^b", "a^b", PatternSpan{0, 3}},
        // classes
        {"abc123def", "%d+", PatternSpan{3, 6}},
        {"x1y", "%D+", PatternSpan{0, 1}},
        {"  hello_world", "%w+", PatternSpan{2, 7}},
        {"the Archer", "%u%l+", PatternSpan{4, 10}},
        {"zzBeef", "%x+", PatternSpan{2, 6}},
        {"ab,c", "%p", PatternSpan{2, 3}},
        {"a\tb", "%s", PatternSpan{1, 2}},
        {"a\x01", "%c", PatternSpan{1, 2}},
        {" ab ", "%g+", PatternSpan{1, 3}},
        {"\xc3\xa9", "%a", none},  // classes are ASCII only
        {"\xc3\xa9", ".", PatternSpan{0, 1}},
        // escapes
        {"a.b", "%.", PatternSpan{1, 2}},
        {"a.b", ".", PatternSpan{0, 1}},
        {"file.txt", "%.txt$", PatternSpan{4, 8}},
        {"50%", "%%", PatternSpan{2, 3}},
        {"(x)", "%(x%)", PatternSpan{0, 3}},
        // sets
        {"  enemy_big_boss!", "[%a_]+", PatternSpan{2, 16}},
        {"abc", "[^a]+", PatternSpan{1, 3}},
        {"xxbcaz", "[a-c]+", PatternSpan{2, 5}},
        {"x-", "[a-]", PatternSpan{1, 2}},
        {"a]b", "[]]", PatternSpan{1, 2}},
        {"]]a", "[^]]", PatternSpan{2, 3}},
        {"q5", "[%dq]+", PatternSpan{0, 2}},
        // quantifiers
        {"<a><b>", "<.*>", PatternSpan{0, 6}},
        {"<a><b>", "<.->", PatternSpan{0, 3}},
        {"baaa", "ba-", PatternSpan{0, 1}},
        {"aaab", "a-b", PatternSpan{0, 4}},
        {"bbb", "a*", PatternSpan{0, 0}},
        {"bbb", "a+", none},
        {"xxa xx", "x+$", PatternSpan{4, 6}},
        {"ab", "a?b", PatternSpan{0, 2}},
        {"b", "a?b", PatternSpan{0, 1}},
        {"aaa", "a*a", PatternSpan{0, 3}},  // greedy gives one back
        {"*x", "*x", PatternSpan{0, 2}},    // nothing to repeat: a plain byte
        {"aa*", "a**", PatternSpan{0, 3}},
    };
    for (const auto& c : cases) {
        // The rows share this one source line, so the message adds subject and pattern to tell
        // which row failed.
        EXPECT_EQ(pattern_find(c.subject, c.pattern), c.expected) << '"' << c.subject << "\" ~ \"" << c.pattern << '"';
    }
}

TEST(Pattern, SearchStartsAtInit) {
    // Offsets count from the start of the subject, not from init.
    EXPECT_EQ(pattern_find("tower_tower", "tower", 1), (PatternSpan{6, 11}));
    EXPECT_EQ(pattern_find("tower_tower", "^tower", 6), (PatternSpan{6, 11}));  // ^ anchors at init
    EXPECT_EQ(pattern_find("tower_tower", "^tower", 1), none);
    // init may equal the length: 3 still leaves room for an empty match at the end of "abc", and 4
    // is already past it.
    EXPECT_EQ(pattern_find("abc", "", 3), (PatternSpan{3, 3}));
    EXPECT_EQ(pattern_find("abc", "", 4), none);
}

TEST(Pattern, CapturesFollowTheirOpeningParenthesis) {
    const auto m = pattern_match("key=value", "(%w+)=(%w+)");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->span, (PatternSpan{0, 9}));
    EXPECT_EQ(m->captures, (std::vector<PatternSpan>{{0, 3}, {4, 9}}));

    const auto nested = pattern_match("xab", "((a)b)");
    ASSERT_TRUE(nested);
    // The outer group opens first and so comes first, although the inner one closes before it.
    EXPECT_EQ(nested->captures, (std::vector<PatternSpan>{{1, 3}, {1, 2}}));

    const auto position = pattern_match("ab", "()b");
    ASSERT_TRUE(position);
    // An empty group records a position: b is found at 1, so the capture is {1, 1}.
    EXPECT_EQ(position->captures, (std::vector<PatternSpan>{{1, 1}}));

    // Captures report the final path, not the first greedy attempt.
    const auto backtracked = pattern_match("aaa", "(a*)(a)$");
    ASSERT_TRUE(backtracked);
    // a* could take all three bytes, but (a) still needs one before the end, so the first group
    // settles on {0, 2}.
    EXPECT_EQ(backtracked->captures, (std::vector<PatternSpan>{{0, 2}, {2, 3}}));
}

TEST(Pattern, CompiledPatternServesManySubjects) {
    const Pattern p("^enemy_");
    EXPECT_TRUE(p.contains("enemy_goblin"));
    // The anchor ties the match to offset 0, the default init, so the enemy_ at 6 does not count.
    EXPECT_FALSE(p.contains("tower_enemy_"));
    EXPECT_EQ(Pattern("(a)(b)").capture_count(), 2u);
    EXPECT_TRUE(pattern_contains("tower_holder", "hold"));
}

TEST(Pattern, MalformedPatternsThrow) {
    // %z, %1 and %q fail because an alphanumeric byte after % must be a class letter. The
    // parentheses of ")(" are equal in number but close before they open.
    for (const char* bad : {"%", "abc%", "[abc", "[^", "[", "[%", "[a%", "(abc", "abc)", "(()", ")(", "%z", "%1",
                            "[%q]"}) {
        EXPECT_THROW(Pattern{bad}, PatternError) << bad;
    }
    // EXPECT_THROW checks just the type, so the message is read in a handler; FAIL covers the case
    // where nothing is thrown.
    try {
        Pattern p("[abc");
        FAIL();
    } catch (const PatternError& e) {
        EXPECT_EQ(std::string(e.what()), "malformed pattern \"[abc\": missing ']'");
    }
}

// The count of repeated items decides: 300 exceed the limit of 200 and throw although the text
// would fit, while 100 are accepted and take one 'a' each, giving {0, 100}.
TEST(Pattern, DeepBacktrackingStopsAtTheDepthLimit) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "a?";
    EXPECT_THROW(pattern_find(std::string(300, 'a'), deep), PatternError);
    std::string shallow;
    for (int i = 0; i < 100; ++i) shallow += "a?";
    EXPECT_EQ(pattern_find(std::string(100, 'a'), shallow), (PatternSpan{0, 100}));
}

TEST(Pattern, ArbitraryBytesNeverReadOutOfBounds) {
    // Under the sanitizers this catches any read past the pattern or subject.
    Random r = Random::from_seed(2024);
    // Rich in syntax characters, so that short strings often form sets, captures and escapes. The
    // last byte, 0xff, is negative where char is signed.
    const std::string alphabet = "ab^$.%[]()*+-?dwaA\x01\xff";
    const std::vector<char> bytes(alphabet.begin(), alphabet.end());
    auto random_text = [&](std::int64_t max_len) {
        std::string s(static_cast<std::size_t>(r.integer(0, max_len)), ' ');
        for (char& c : s) c = r.pick(bytes);
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string pattern = random_text(10);
        const std::string subject = random_text(12);
        // Many random patterns are malformed, so PatternError is an accepted outcome; an exception
        // of another type still fails the test.
        try {
            const auto m = pattern_match(subject, pattern);
            if (!m) continue;
            ASSERT_LE(m->span.first, m->span.second);
            ASSERT_LE(m->span.second, subject.size());
            for (const auto& [b, e] : m->captures) {
                ASSERT_LE(b, e) << pattern;
                ASSERT_LE(e, subject.size()) << pattern;
            }
        } catch (const PatternError&) {
        }
    }
}

}  // namespace
}  // namespace zq
