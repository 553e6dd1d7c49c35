/*
 * Runs tables of cases through call_data_function and data_name_value to check what data-mode
 * texts may call and name. Refused calls are compared by error message and argument index,
 * accepted ones by the value they give. The target selectors run first with an empty BuildTarget
 * and then with filled ones. Values compare by content, so a test that needs to know whether a
 * table is new uses same().
 */
#include "framework/core/data_env.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "framework/core/constants.hpp"

namespace zq {
namespace {

// The default target has every field empty, so a case that names none runs with no switch set. The
// vector lets a case list its arguments in braces, and it outlives the call that reads it as a
// span.
DataCallResult call(std::string_view name, std::vector<Value> args, const BuildTarget& target = {}) {
    return call_data_function(name, args, target);
}

TEST(DataEnv, CallsCheckTheirArguments) {
    struct Case {
        std::string_view name;
        std::vector<Value> args;
        std::string_view message;
        std::optional<std::size_t> argument;
    };
    // The index counts from 0 while the message counts from 1: a string in third place of V.r is
    // "argument 3" in the text and 2 in the field. Errors about the call as a whole (a name that
    // is not allowed, a wrong count, a NaN result, a key with no value) carry no index.
    const std::vector<Case> cases = {
        {"print", {1}, "call to 'print' is not allowed", std::nullopt},
        {"v", {1}, "wrong number of arguments to 'v' (expected 2, got 1)", std::nullopt},
        {"r", {1, 2, 3}, "wrong number of arguments to 'r' (expected 4, got 3)", std::nullopt},
        {"math.atan", {1, 2, 3}, "wrong number of arguments to 'math.atan' (expected 1 or 2, got 3)", std::nullopt},
        {"math.min", {}, "wrong number of arguments to 'math.min' (expected at least 1, got 0)", std::nullopt},
        {"V.r", {1, 2, "3", 4}, "bad argument 3 to 'V.r' (number expected, got string)", 2},
        {"fts", {Value()}, "bad argument 1 to 'fts' (number expected, got nil)", 0},
        {"math.max", {1, true}, "bad argument 2 to 'math.max' (number expected, got boolean)", 1},
        {"math.acos", {2}, "'math.acos' gives NaN for these arguments", std::nullopt},
        {"OV", {1, 2}, "bad argument 1 to 'OV' (string expected, got number)", 0},
        {"OVP", {1, 2, 3}, "bad argument 2 to 'OVP' (string expected, got number)", 1},
        {"OVG", {1, "zq6"}, "a value is missing after the last key", std::nullopt},
        {"OVtargets", {1, 2, 3, 4}, "wrong number of arguments to 'OVtargets' (expected 5, got 4)", std::nullopt},
    };
    for (const Case& c : cases) {
        const DataCallResult r = call(c.name, c.args);
        // Stops the test here on an unexpected success, because the checks below dereference
        // r.error, which is then empty.
        ASSERT_FALSE(r.ok()) << c.name;
        // A search, not an equality, so a case may give just a part of the message.
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << c.name << ": " << r.error->message;
        EXPECT_EQ(r.error->argument, c.argument) << c.name;
    }
}

TEST(DataEnv, MakesPointsRectanglesAndFrameTimes) {
    const Value point(Table::make_record({{"x", 3}, {"y", -4}}));
    EXPECT_EQ(call("v", {3, -4}).value, point);
    EXPECT_EQ(call("V.v", {3, -4}).value, point);
    // A rectangle is two nested tables, so r(1, 2, 30, 40) becomes pos (1, 2) and size (30, 40).
    auto rect = Table::make();
    rect->set("pos", Table::make_record({{"x", 1}, {"y", 2}}));
    rect->set("size", Table::make_record({{"x", 30}, {"y", 40}}));
    EXPECT_EQ(call("r", {1, 2, 30, 40}).value, Value(rect));
    EXPECT_EQ(call("V.r", {1, 2, 30, 40}).value, Value(rect));
    // 15 frames give 0.5, which is 15 / 30.
    EXPECT_EQ(call("fts", {15}).value, Value(0.5));
    // Each call makes a new table.
    EXPECT_FALSE(same(call("v", {1, 2}).value, call("v", {1, 2}).value));
}

TEST(DataEnv, PointAndArithmeticHelpersArePureFunctions) {
    // Sides 3 and 4 give a length of exactly 5, so the normalized point is (0.6, 0.8).
    const Value a(Table::make_record({{"x", 3}, {"y", 4}}));
    const Value b(Table::make_record({{"x", 1}, {"y", 2}}));
    const auto pt = [](double x, double y) { return Value(Table::make_record({{"x", x}, {"y", y}})); };
    struct Case {
        std::string_view name;
        std::vector<Value> args;
        Value expected;
    };
    // V.limit shortens a vector that is too long and leaves a shorter one alone: length 5 limited
    // to 2.5 halves (3, 4) to (1.5, 2), while a limit of 10 changes nothing. km.zmod counts from 1
    // up to the modulus, not from 0, so both 0 and 3 give 3 for modulus 3, and 4 gives 1.
    const Case cases[] = {
        {"math.pow", {2, 10}, Value(1024)},
        {"math.pow", {9, 0.5}, Value(3)},
        {"V.vclone", {a}, pt(3, 4)},
        {"V.add", {a, b}, pt(4, 6)},
        {"V.sub", {a, b}, pt(2, 2)},
        {"V.mul", {a, 2}, pt(6, 8)},
        {"V.len", {a}, Value(5)},
        {"V.dist", {a, b}, Value(std::sqrt(8.0))},
        {"V.dist2", {a, b}, Value(8)},
        {"V.normalize", {a}, pt(0.6, 0.8)},
        {"V.limit", {a, 2.5}, pt(1.5, 2)},
        {"V.limit", {a, 10}, pt(3, 4)},
        {"km.clamp", {7, 0, 5}, Value(5)},
        {"km.clamp", {-1, 0, 5}, Value(0)},
        {"km.clamp", {2, 0, 5}, Value(2)},
        {"km.zmod", {4, 3}, Value(1)},
        {"km.zmod", {3, 3}, Value(3)},
        {"km.zmod", {0, 3}, Value(3)},
        {"km.round", {2.5}, Value(3)},
        {"km.round", {-0.4}, Value(0)},
    };
    for (const Case& c : cases) {
        const DataCallResult r = call(c.name, c.args);
        // The streamed message is evaluated only when the assertion fails, which is when r.error
        // holds something.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error->message;
        // A result that is not a number is a point in this table. Both sorts are compared with a
        // tolerance, since roots and divisions need not give 0.6 or 0.8 to the last bit.
        if (c.expected.is_number()) {
            EXPECT_NEAR(r.value.as_number(), c.expected.as_number(), 1e-12) << c.name;
        } else {
            EXPECT_NEAR(r.value.as_table()->get("x").as_number(), c.expected.as_table()->get("x").as_number(), 1e-12);
            EXPECT_NEAR(r.value.as_table()->get("y").as_number(), c.expected.as_table()->get("y").as_number(), 1e-12);
        }
    }
    // A quarter turn takes (3, 4) to (-4, 3), so x becomes -4.
    EXPECT_NEAR(call("V.rotate", {a, std::numbers::pi / 2}).value.as_table()->get("x").as_number(), -4, 1e-12);
    EXPECT_NEAR(call("V.angle", {b}).value.as_number(), std::atan2(2, 1), 1e-12);
    // A negative angle comes back one full turn higher: -pi / 2 + 2 pi is 1.5 pi.
    EXPECT_NEAR(call("km.normalize_angle", {-std::numbers::pi / 2}).value.as_number(), 1.5 * std::numbers::pi, 1e-12);
    // A copy is a new table, so data that edits it leaves the source alone.
    EXPECT_FALSE(same(call("V.vclone", {a}).value, a));

    // Here `expected` holds the whole message as a string. The math.pow case is NaN because a
    // negative base has no real power for a fractional exponent.
    const Case refused[] = {
        {"V.vclone", {3}, Value("bad argument 1 to 'V.vclone' (point expected, got number)")},
        {"V.mul", {a, a}, Value("bad argument 2 to 'V.mul' (number expected, got table)")},
        {"km.zmod", {1.5, 3}, Value("'km.zmod' takes whole numbers and a modulus other than 0")},
        {"km.zmod", {1, 0}, Value("'km.zmod' takes whole numbers and a modulus other than 0")},
        {"math.pow", {-8, 1.0 / 3}, Value("'math.pow' gives NaN for these arguments")},
        {"math.random", {1, 6}, Value("call to 'math.random' is not allowed")},
        {"km.clamp", {1, 2}, Value("wrong number of arguments to 'km.clamp' (expected 3, got 2)")},
    };
    for (const Case& c : refused) {
        const DataCallResult r = call(c.name, c.args);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error->message, c.expected.as_string()) << c.name;
    }
}

// The default stands first in the argument list, except for OV, where a string comes before it.
// The pairs after it would be chosen only by a target that matches their key.
TEST(DataEnv, TargetSelectorsGiveTheirDefaultWithSwitchesUnset) {
    EXPECT_EQ(call("OV", {"target", 1, "phone", 2, "desktop", 3}).value, Value(1));
    EXPECT_EQ(call("OVG", {1, "zq6", 2}).value, Value(1));
    EXPECT_EQ(call("OVT", {20, "phone", 36, "tablet", 20}).value, Value(20));
    EXPECT_EQ(call("OVP", {"a"}).value, Value("a"));
    EXPECT_EQ(call("OVO", {1, "linux", 2}).value, Value(1));
    EXPECT_EQ(call("OVtargets", {0, 1, 2, 3, 4}).value, Value(0));
    EXPECT_EQ(call("OVm", {1, 1.5}).value, Value(1));
    EXPECT_EQ(call("OVnm", {1, 2}).value, Value(1));
}

TEST(DataEnv, TargetSelectorsFollowTheBuildTarget) {
    struct Case {
        std::string_view target;
        double targets;  // OVtargets(0, 1, 2, 3, 4)
        double mobile;   // OVm(10, 11)
        double not_mobile;  // OVnm(20, 21)
    };
    // OVtargets takes its default and then one value each for phone, tablet, desktop and console,
    // so "tablet" picks the third argument, 2. OVm switches to its second value for phone and
    // tablet, and OVnm does so for the other two.
    const Case cases[] = {
        {"phone", 1, 11, 20},
        {"tablet", 2, 11, 20},
        {"desktop", 3, 10, 21},
        {"console", 4, 10, 21},
    };
    for (const Case& c : cases) {
        const BuildTarget target{"zq6", std::string(c.target), "", ""};
        EXPECT_EQ(call("OVtargets", {0, 1, 2, 3, 4}, target).value, Value(c.targets)) << c.target;
        EXPECT_EQ(call("OVm", {10, 11}, target).value, Value(c.mobile)) << c.target;
        EXPECT_EQ(call("OVnm", {20, 21}, target).value, Value(c.not_mobile)) << c.target;
    }
    // The pair is found by its key and not by its place: the "zq5" pair is passed over and the
    // value after "zq6" is taken.
    const BuildTarget zq6{"zq6", "", "", ""};
    EXPECT_EQ(call("OVG", {1, "zq5", 2, "zq6", 3}, zq6).value, Value(3));
}

TEST(DataEnv, ResolvesNames) {
    EXPECT_EQ(data_name_value("math.pi"), Value(std::numbers::pi));
    EXPECT_EQ(data_name_value("math.huge"), Value(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(data_name_value("GAME_MODE_IRON"), Value(3));
    EXPECT_EQ(data_name_value("REF_W"), Value(1024));
    // The prefix of a dotted name is no value by itself, and a function has no value either, so a
    // text cannot get hold of one without calling it.
    EXPECT_EQ(data_name_value("math"), std::nullopt);
    EXPECT_EQ(data_name_value("print"), std::nullopt);
    EXPECT_EQ(data_name_value("math.random"), std::nullopt);
}

}  // namespace
}  // namespace zq
