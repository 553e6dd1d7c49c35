/*
 * Feeds short texts to the balance reader and checks the values it builds, the messages it reports
 * and the localised texts filled from its table. Most tests parse a text with `read_ok` or
 * `read_balance_text` and fetch single values by key path through `at`. Messages are matched by
 * fragments, so a change of wording in the reader shows up here. The shared-table test writes real
 * files to a temporary folder, and the text-filling tests share a table that their fixture builds
 * anew for each test.
 */
#include "game/balance/balance_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"

namespace zq {
namespace {

// A refused text is a non-fatal failure that shows the first problem, and the test goes on with a
// null root. ok() says nothing about evaluation errors, so a test that wants none must check
// `problems` as well.
BalanceRead read_ok(std::string_view text) {
    BalanceRead r = read_balance_text(text, "t.tbl");
    EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problem_text(0));
    return r;
}

// Gives nil both for a missing path and for a refused table, so a comparison with a real value
// fails instead of following a null root. A test that expects nil should therefore check
// separately that the text was read.
Value at(const BalanceRead& r, std::string_view path) {
    const Value* v = r.root ? balance_find(*r.root, path) : nullptr;
    return v ? *v : Value();
}

// Later lines build on earlier ones, so this covers order as well as syntax. `mix` is 1 - (0.25 +
// 0.25) / 2 = 0.75, `first` is 220 + 25 = 245 because lists count from 1, and `fts(45)` is 1.5 at
// 30 frames a second.
TEST(BalanceFile, ValueFormsEvaluateInFileOrder) {
    const auto r = read_ok(R"(-- comment lines are skipped
b.h = {}
b.h.n = 55
b.h.neg = -8
b.h.dec = 0.25
b.h.big = 1e+99
b.h.text = "damage"
b.h.yes = true
b.h.no = false
b.h.list = {220, 240, 260}
b.h.sparse = {[1] = 1, [3] = 2, [7] = 3, [9] = 3}
b.h.rec = {left = {8, 25}, right = {26, 29,},
  note = "two lines"}
b.h.dmg = DAMAGE_MAGICAL
b.h.eat = DAMAGE_EAT
b.h.pos = v(-50, 15)
b.h.secs = fts(45)
b.h.range = 72
b.h.melee = b.h.range * 1.2
b.h.mix = 1 - (b.h.dec + 0.25) / 2
b.h.first = b.h.list[1] + b.h.rec.left[2]
b.h.exprs = {b.h.list[2] - 40, fts(30) * 2}
)");
    struct Case {
        const char* path;
        Value want;
    } cases[] = {
        {"h.n", 55},
        {"h.neg", -8},
        {"h.dec", 0.25},
        {"h.big", 1e99},
        {"h.text", "damage"},
        {"h.yes", true},
        {"h.no", false},
        {"h.list[3]", 260},
        {"h.sparse[3]", 2},
        {"h.sparse[9]", 3},
        {"h.rec.right[2]", 29},
        {"h.rec.note", "two lines"},
        {"h.dmg", static_cast<double>(DAMAGE_MAGICAL)},
        {"h.eat", static_cast<double>(DAMAGE_EAT)},
        {"h.pos.x", -50},
        {"h.pos.y", 15},
        {"h.secs", 1.5},
        {"h.mix", 0.75},
        {"h.first", 245},
        {"h.exprs[1]", 200},
        {"h.exprs[2]", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(at(r, c.path), c.want) << c.path;
    // 1.2 has no exact binary form, so the product is compared within a few units in the last
    // place; the values in the table above are compared exactly.
    EXPECT_DOUBLE_EQ(at(r, "h.melee").as_number(), 86.4);
    // The hole between keys 1 and 3 must stay a hole: explicit keys are neither closed up nor
    // filled in.
    EXPECT_TRUE(at(r, "h.sparse[2]").is_nil());
    EXPECT_TRUE(r.problems.empty());
}

// Plain decimals are read without from_chars: both must give the same
// double, bit for bit, on either side of the plain form's limits (2^53 and
// 19 digits).
TEST(BalanceFile, NumbersReadAsTheGeneralParserReadsThem) {
    // The cases straddle the limits: 9007199254740992 is 2^53, and 9007199254740993 lies halfway
    // between two doubles and rounds back to it. Leading zeros, a bare point at either end and
    // exponents cover the other spellings.
    const char* cases[] = {"0", "7", "007", "0.1", "0.3", "2.675", ".5", "5.", "1.15", "0.000000000000001",
                           "123456789012345", "999999999999999", "99999999999999.9", "1234567890123456",
                           "12345678901234567890", "0.1234567890123456", "9007199254740993", "9007199254740992",
                           "900719925474099.3", "0.0000000000000000001", "1234567890123456789", "1e3", "2.5e-3",
                           "1E+2"};
    for (const char* text : cases) {
        const auto r = read_ok(std::string("b.n = ") + text + "\n");
        double want = 0;
        const std::string_view s(text);
        ASSERT_EQ(std::from_chars(s.data(), s.data() + s.size(), want).ec, std::errc()) << text;
        const Value got = at(r, "n");
        ASSERT_TRUE(got.is_number()) << text;
        // Comparing the bits is stricter than ==, which would take 0 and -0 for the same number.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.as_number()), std::bit_cast<std::uint64_t>(want)) << text;
    }
}

// Strings with escapes are decoded apart from the file's text: as values, as
// quoted keys, after a field name the reader looks past, and in messages.
TEST(BalanceFile, StringsReadDecodedWhereverTheyStand) {
    // In a raw string the backslashes reach the reader as written, so `\t` arrives as two
    // characters and the reader has to decode it. The expected values below are ordinary literals,
    // where the compiler has already made the real tab or line break.
    const auto r = read_ok(R"(b.s = {}
b.s.plain = "as written"
b.s.tab = "a\tb"
b.s.both = {q = "say \"hi\"", "c:\\d", ["k\ney"] = "two\nlines"}
b.s.empty = ""
)");
    // `both[1]` is the entry without a key: it takes index 1 although a named field stands before
    // it, since named fields use up no index.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"s.plain", "as written"}, {"s.tab", "a\tb"}, {"s.both.q", "say \"hi\""},
        {"s.both[1]", "c:\\d"},  {"s.empty", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(at(r, c.path), Value(c.want)) << c.path;
    // The key holds a real line break, so it is asked of the table itself and not spelled in a
    // path.
    const Value* both = balance_find(*r.root, "s.both");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->as_table()->get("k\ney"), Value("two\nlines"));

    // The value is complete after 1, so the string behind it is a stray token and refuses the
    // text. The message must quote it decoded, with a real tab between x and y.
    const auto bad = read_balance_text("b.a = 1 \"x\\ty\"\n", "t.tbl");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.problems[0].message.find("near 'x\ty'"), std::string::npos) << bad.problems[0].message;
    const auto escape = read_balance_text("b.a = \"x\\q\"\n", "t.tbl");
    ASSERT_FALSE(escape.ok());
    EXPECT_NE(escape.problems[0].message.find("unknown escape '\\q'"), std::string::npos) << escape.problems[0].message;
}

TEST(BalanceFile, ReferenceCopiesTheValueAsItStandsThen) {
    // `y` keeps 5 after `x` becomes 9, and `copy[1]` keeps 1 after `a[1]` becomes 100. A list that
    // was merely shared would let the later write show through in `copy`.
    const auto r = read_ok(R"(b.a = {1, 2}
b.x = 5
b.copy = b.a
b.y = b.x
b.x = 9
b.a[1] = 100
)");
    EXPECT_EQ(at(r, "y"), Value(5));
    EXPECT_EQ(at(r, "copy[1]"), Value(1));
    EXPECT_EQ(at(r, "a[1]"), Value(100));
}

// A record that fails part way leaves nothing behind for the records read
// after it at the same depth, and records read whole take later writes.
TEST(BalanceFile, RecordsHoldOnlyTheirOwnEntries) {
    // The two kinds of error differ in reach: bad arithmetic inside `inner` drops the whole of
    // `b.r.bad`, while the unassigned reference in `b.r.list` leaves only its own slot empty.
    // `bad` fails after `x` was read and with `inner` half done, which is when leftovers could
    // slip into `next`.
    const auto r = read_balance_text(R"(b.r = {}
b.r.bad = {x = 1, inner = {y = "t" * 2, z = 3}, w = 4}
b.r.next = {inner = {q = 5}, a = 1}
b.r.list = {7, b.r.none, 9, [5] = 10, k = 2}
b.r.order = {z = 1, a = 2, [2] = 4, 1, m = {3}}
b.r.next.b = 2
b.r.next.inner.q = 6
)",
                                     "t.tbl");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.problems.size(), 2u);
    EXPECT_NE(r.problems[0].message.find("arithmetic '*' on string and number in b.r.bad"), std::string::npos);
    EXPECT_NE(r.problems[1].message.find("b.r.none is not assigned before b.r.list"), std::string::npos);
    EXPECT_TRUE(at(r, "r.bad").is_nil());
    // The sizes count every entry present, so a leaked one would show. `r.list` has 4, at 1, 3, 5
    // and `k`; `r.order` has 5, at `z`, `a`, 2, 1 and `m`; `r.next` has 3 once the later write
    // adds `b`.
    struct Case {
        const char* path;
        std::size_t size;
    } sizes[] = {{"r.next", 3}, {"r.next.inner", 1}, {"r.list", 4}, {"r.order", 5}, {"r.order.m", 1}};
    for (const auto& c : sizes) {
        const Value v = at(r, c.path);
        ASSERT_TRUE(v.is_table()) << c.path;
        EXPECT_EQ(v.as_table()->size(), c.size) << c.path;
    }
    struct Want {
        const char* path;
        Value want;
    } values[] = {
        {"r.next.inner.q", 6}, {"r.next.a", 1}, {"r.next.b", 2}, {"r.list[1]", 7}, {"r.list[3]", 9},
        {"r.list[5]", 10},     {"r.list.k", 2}, {"r.order[1]", 1}, {"r.order[2]", 4}, {"r.order.z", 1},
        {"r.order.a", 2},      {"r.order.m[1]", 3},
    };
    for (const auto& c : values) EXPECT_EQ(at(r, c.path), c.want) << c.path;
    // The failed reference still uses up position 2, which is why 9 is found at 3.
    EXPECT_TRUE(at(r, "r.list[2]").is_nil());
    // length() counts the run from 1 without the named fields. The entry at 1 comes after the
    // explicit [2] in the text, and the two must still join into a run of 2.
    EXPECT_EQ(at(r, "r.order").as_table()->length(), 2u);
}

TEST(BalanceFile, SubOneAndSlowCalc) {
    // `sub_one` takes 1 away, as in 1.35 - 1 = 0.35, and `slow_calc` takes the value away from 1,
    // as in 1 - 0.65 = 0.35. Both work on a single number or on each entry of a list. The results
    // carry binary rounding, hence the small tolerance.
    const auto r = read_ok(R"(b.s = {}
b.s.list = sub_one({1.1, 1.2, 1.35})
b.s.gap = sub_one({[1] = 2, [2] = 3, [4] = 5})
b.s.one = sub_one(1.3)
b.s.slow = slow_calc(0.9)
b.s.slows = slow_calc({0.8, 0.65})
)");
    const Table& list = *at(r, "s.list").as_table();
    ASSERT_EQ(list.length(), 3u);
    EXPECT_NEAR(list.at(1).as_number(), 0.1, 1e-12);
    EXPECT_NEAR(list.at(2).as_number(), 0.2, 1e-12);
    EXPECT_NEAR(list.at(3).as_number(), 0.35, 1e-12);
    // Entries are taken up to the first absent one.
    EXPECT_EQ(at(r, "s.gap").as_table()->size(), 2u);
    EXPECT_NEAR(at(r, "s.one").as_number(), 0.3, 1e-12);
    EXPECT_NEAR(at(r, "s.slow").as_number(), 0.1, 1e-12);
    EXPECT_NEAR(at(r, "s.slows[2]").as_number(), 0.35, 1e-12);
    EXPECT_TRUE(r.problems.empty());
}

// The values these cannot take still read -999, but each is an error naming
// the key, so a broken display value is found when the table loads.
TEST(BalanceFile, DisplayHelpersOnBadValuesGiveMinus999AndAnErrorNamingTheKey) {
    // `key` is where the -999 must be read back. For the mixed list that is the single entry
    // `[2]`, while the message names the list and the entry number apart.
    struct Case {
        const char* line;
        const char* key;
        const char* message_part;
    } cases[] = {
        {"b.k.text = sub_one(\"x\")", "b.k.text", "sub_one of a string in b.k.text gives -999"},
        {"b.k.flag = slow_calc(true)", "b.k.flag", "slow_calc of a boolean in b.k.flag gives -999"},
        {"b.k.absent = sub_one(b.k.nothing)", "b.k.absent", "sub_one of a nil in b.k.absent gives -999"},
        {"b.k.mixed = slow_calc({0.5, \"y\"})", "b.k.mixed[2]", "entry 2 in b.k.mixed gives -999"},
    };
    for (const auto& c : cases) {
        // A new hub and sink for each case keep the errors of one case out of the next. The hub is
        // declared before the logger that refers to it, so it is destroyed after it.
        auto hub = std::make_unique<LogHub>(LogOptions{LogLevel::info, false});
        auto sink = std::make_shared<CaptureSink>();
        hub->add_sink(sink);
        Logger log(*hub, "balance");
        const auto r = read_balance_text(std::string("b.k = {}\n") + c.line + "\n", "t.tbl", &log);
        ASSERT_TRUE(r.ok()) << c.line;
        EXPECT_EQ(at(r, std::string(c.key).substr(2)), Value(-999)) << c.line;
        // The last error is the one compared, so a case may log another before it without failing.
        // The empty check has to come first, because back() needs an element.
        const auto errors = sink->texts(LogLevel::error);
        ASSERT_FALSE(errors.empty()) << c.line;
        EXPECT_NE(errors.back().find(c.message_part), std::string::npos) << errors.back();
        // rfind with position 0 matches only at the start, so this is a prefix test. The line is 2
        // because `b.k = {}` takes the first.
        EXPECT_EQ(errors.back().rfind("t.tbl:2: ", 0), 0u) << errors.back();
    }
}

TEST(BalanceFile, ErrorsNameTheFileLineAndKey) {
    struct Case {
        const char* text;
        bool refused;  // a syntax error refuses the whole text
        int line;
        const char* message_part;
    } cases[] = {
        {"b.a = 1\nb.b = print(1)\n", true, 2, "call to 'print' is not allowed"},
        {"b.a = os.exit\n", true, 1, "unknown name 'os'"},
        {"b.a = FPS\n", true, 1, "unknown name 'FPS'"},
        {"b.a = 1\n\nb.b = {1, 2\n", true, 4, "expected '}'"},
        {"b.a = \"open\n", true, 1, "unfinished string"},
        {"x = 1\n", true, 1, "expected an assignment"},
        {"b = 1\n", true, 1, "b itself cannot be assigned"},
        {"b.a = fts(1, 2)\n", true, 1, "fts takes 1 argument"},
        {"b.a = 1 ; b.c = 2\n", true, 1, "unexpected character ';'"},
        {"b.a = {x = 1, x = 2}\n", true, 1, "given twice"},
        {"b.a = 1\nb.b = b.z + 1\n", false, 2, "b.z is not assigned before b.b"},
        {"b.a.c = 1\n", false, 1, "b.a is not a record, so b.a.c is not assigned"},
        {"b.a = \"t\" * 2\n", false, 1, "arithmetic '*' on string and number in b.a"},
        {"b.a = 1 / 0\n", false, 1, "division by zero in b.a"},
    };
    for (const auto& c : cases) {
        const auto r = read_balance_text(c.text, "data/x.tbl");
        EXPECT_EQ(r.ok(), !c.refused) << c.text;
        ASSERT_FALSE(r.problems.empty()) << c.text;
        // Only the first problem is compared, so each text should meet its intended error before
        // any other.
        EXPECT_EQ(r.problems[0].line, c.line) << c.text;
        EXPECT_NE(r.problems[0].message.find(c.message_part), std::string::npos)
            << c.text << " -> " << r.problems[0].message;
        EXPECT_EQ(r.problem_text(0).rfind("data/x.tbl:" + std::to_string(c.line) + ": ", 0), 0u);
    }
}

// Key paths and field names are mostly written without blanks and read
// straight from the text; blanks, comments and line breaks anywhere between
// their tokens must read the same table, with the same lines in messages.
TEST(BalanceFile, BlanksBetweenTokensReadTheSame) {
    // Each pair is one table written twice. The line checks after the loop pick rows by index, so
    // a new pair belongs at the end.
    struct Case {
        const char* compact;
        const char* spaced;
    } cases[] = {
        {"b.h = {}\nb.h.r = {a = 1, q = {c = 2}}\nb.h.s = b.h.r.q.c + 1\n",
         "b . h = {}\nb. h .r = {a\n= 1, q -- the inner record\n  = {c=2}}\nb.h.s = b. h . r .q.\nc+1\n"},
        {"b.x = {}\nb.x.l = {2 * 3 + 4 / 2 - 1, 1 - 2 * 2, -4 + 1, 5}\nb.x.m = b.x.l[1] * 2\n",
         "b.x = {}\nb.x.l = {2*3+4/2-1, 1-2*2, - 4+1, 5 }\nb.x.m = b.x. l [1]*2\n"},
        {"b.a = {}\nb.a.q = b.a.z\n", "b.a = {}\n\nb.a.q\n=\nb.a.z\n"},
        {"b.t = {k = {}}\nb.t.k.w = 1\nb.n = b.t.k.missing\n",
         "b.t = {k\n\n= {}}\nb.t.k.w = 1\nb.n = b.t.k.missing\n"},
        {"b.h = {DAMAGE_EAT}\nb.z = b.y\n", "b.h = {DAMAGE_EAT\n\n\n}\nb.z = b.y\n"},
    };
    for (const auto& c : cases) {
        const auto a = read_balance_text(c.compact, "t.tbl");
        const auto b = read_balance_text(c.spaced, "t.tbl");
        ASSERT_TRUE(a.ok() && b.ok()) << c.spaced;
        // The two roots are separate tables, so equality here has to come from their contents.
        EXPECT_EQ(Value(a.root), Value(b.root)) << c.spaced;
        ASSERT_EQ(a.problems.size(), b.problems.size()) << c.spaced;
        // Messages must agree, but line numbers are left out because the spaced forms hold extra
        // line breaks.
        for (std::size_t i = 0; i < b.problems.size(); ++i) EXPECT_EQ(b.problems[i].message, a.problems[i].message);
    }
    // Lines counted past a field's line breaks, in the spaced forms.
    EXPECT_EQ(read_balance_text(cases[2].spaced, "t.tbl").problems.at(0).line, 5);
    EXPECT_EQ(read_balance_text(cases[3].spaced, "t.tbl").problems.at(0).line, 5);
    EXPECT_EQ(read_balance_text(cases[4].spaced, "t.tbl").problems.at(0).line, 5);
    // Checks precedence and the minus sign without blanks: 2*3+4/2-1 is 6 + 2 - 1 = 7, 1-2*2 is
    // -3, and `- 4+1` is -3, not -5.
    const auto x = at(read_ok(cases[1].spaced), "x.l");
    EXPECT_EQ(x, Value(Table::make({7, -3, -3, 5})));

    // A step broken by a blank is still a step, or the error it always was.
    struct Bad {
        const char* text;
        int line;
        const char* message_part;
    } bad[] = {
        {"b.h = {}\nb.h. 5 = 1\n", 2, "expected a key after '.' near '5'"},
        {"b.h = {}\nb.h.5 = 1\n", 2, "expected '=' near '.5'"},
        {"b.h = {}\nb.h.\n\n= 1\n", 4, "expected a key after '.' near '='"},
        {"b.h = {x = 1, a\n\n}\n", 1, "unknown name 'a'"},
    };
    for (const auto& c : bad) {
        const auto r = read_balance_text(c.text, "t.tbl");
        EXPECT_FALSE(r.ok()) << c.text;
        // A refused text carries exactly one problem here: the reader stops at the first syntax
        // error instead of piling up errors that follow from it.
        ASSERT_EQ(r.problems.size(), 1u) << c.text;
        EXPECT_EQ(r.problems[0].line, c.line) << c.text;
        EXPECT_NE(r.problems[0].message.find(c.message_part), std::string::npos) << c.text << " -> " << r.problems[0].message;
    }
}

TEST(BalanceFile, MissingFileIsRefused) {
    const auto r = load_balance_file("no/such/balance.tbl");
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problem_text(0), "no/such/balance.tbl:0: cannot be read");
}

// The shared table must follow the file: one parse per text, never the
// table of another folder or of the text before an edit.
TEST(BalanceFile, SharedTableFollowsTheFileAndItsFolder) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "zq_balance_shared_test";
    // A run that was cut short may have left its files behind, so the folder is cleared before use
    // as well as at the end.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read.
    const auto write = [](const std::filesystem::path& file, const char* text) { std::ofstream(file) << text; };
    // -1 stands for a refused read or a missing speed, and matches none of the speeds written
    // below.
    const auto speed = [](const std::shared_ptr<const BalanceRead>& r) {
        const Value* v = r && r->ok() ? balance_find(*r->root, "speed") : nullptr;
        return v ? v->number_or(-1) : -1;
    };
    write(root / "a" / "balance.btbl", "b.speed = 1\n");
    write(root / "b" / "balance.btbl", "b.speed = 2\n");

    const auto first = shared_balance_file(root / "a" / "balance.btbl");
    // Comparing the pointers shows that the second call returned the same object and not an equal
    // second parse.
    EXPECT_EQ(first, shared_balance_file(root / "a" / "balance.btbl"));
    EXPECT_EQ(speed(first), 1);
    EXPECT_EQ(speed(shared_balance_file(root / "b" / "balance.btbl")), 2);

    // The new text is as long as the old one, so a check of the file size alone would miss the
    // edit.
    write(root / "a" / "balance.btbl", "b.speed = 3\n");
    const auto edited = shared_balance_file(root / "a" / "balance.btbl");
    EXPECT_NE(edited, first);
    EXPECT_EQ(speed(edited), 3);
    // The edit must not reach holders of the earlier table: `first` keeps its own root and still
    // reads 1.
    EXPECT_EQ(speed(first), 1);

    // A file that has gone must give a refused read, neither a null pointer nor the table
    // remembered from before.
    std::filesystem::remove(root / "a" / "balance.btbl");
    const auto gone = shared_balance_file(root / "a" / "balance.btbl");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->ok());
    std::filesystem::remove_all(root);
}

// Holds one small table for the filling tests, with numbers, a text, a false value, a list and
// nested records, so each kind of result has a path.
class BalanceText : public ::testing::Test {
protected:
    void SetUp() override {
        const auto r = read_ok(R"(b.heroes = {}
b.heroes.common = {}
b.heroes.common.mixed_attack_range = 72
b.heroes.common.name = "knight"
b.heroes.common.off = false
b.heroes.hero_zudova = {}
b.heroes.hero_zudova.skill_a = {}
b.heroes.hero_zudova.skill_a.xp_gain = {16, 32, 48}
b.heroes.hero_zudova.upgrades = {}
b.heroes.hero_zudova.upgrades.upg_b = {}
b.heroes.hero_zudova.upgrades.upg_b.dmg_factor = 1.1
b.heroes.hero_zudova.upgrades.upg_b.s_dmg_factor = sub_one(b.heroes.hero_zudova.upgrades.upg_b.dmg_factor)
b.heroes.hero_zudova.upgrades.upg_sa1 = {}
b.heroes.hero_zudova.upgrades.upg_sa1.duration = 6
b.t = {}
b.t.eighth = 0.125
b.t.s_15 = sub_one(1.15)
)");
        // Keeping the root pointer is enough for the table to outlive `r`. The tests dereference
        // it without a check, so the text above must stay one the reader accepts.
        root = r.root;
    }
    TablePtr root;
};

TEST_F(BalanceText, FillsReferences) {
    // 0.125 gives 12% because 12.5 is cut, not rounded. 1.15 - 1 falls just below 0.15 in binary,
    // so 15% also requires that this tiny error does not turn the cut into 14. Unfilled references
    // keep their braces and a following `%`, and a lone `{` stays as it is.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"{b.heroes.hero_zudova.skill_a.xp_gain[2]}", "32"},
        {"{heroes.common.mixed_attack_range}", "72"},
        {"+{b.heroes.hero_zudova.upgrades.upg_b.s_dmg_factor}% damage", "+10% damage"},
        {"{b.t.eighth}%", "12%"},
        {"{b.t.s_15}%", "15%"},
        {"{b.t.eighth}", "0.125"},
        {"by {heroes.common.name}", "by knight"},
        {"{b.heroes.hero_zudova.missing}% x", "{heroes.hero_zudova.missing}% x"},
        {"{b.heroes.common.off}", "{heroes.common.off}"},
        {"{b.heroes.common}", "{heroes.common}"},
        {"{b.heroes.common.mixed_attack_range.deeper}", "{heroes.common.mixed_attack_range.deeper}"},
        {"{b.heroes.hero_zudova.skill_a.xp_gain[4]}", "{heroes.hero_zudova.skill_a.xp_gain[4]}"},
        {"no braces here", "no braces here"},
        {"{not a path} and {", "{not a path} and {"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_balance_text(c.text, *root), c.want) << c.text;
}

TEST_F(BalanceText, ReplacesWordsOnlyInsideBraces) {
    // Both words can occur in one reference: the second text becomes
    // `heroes.hero_zudova.upgrades.upg_sa1.duration` before the lookup, which gives 6. The same
    // word outside the braces must come through unchanged.
    const BalanceWord words[] = {{"upgrade_name", "upg_sa1"}, {"hero_name", "hero_zudova"}};
    EXPECT_EQ(fill_balance_text("{b.heroes.hero_zudova.upgrades.upgrade_name.duration}", *root, words), "6");
    EXPECT_EQ(fill_balance_text("upgrade_name lasts {b.heroes.hero_name.upgrades.upgrade_name.duration} s", *root,
                                words),
              "upgrade_name lasts 6 s");
}

}  // namespace
}  // namespace zq
