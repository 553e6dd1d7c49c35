/*
 * Answers names and function calls that appear in data texts, using a fixed table of permitted
 * functions. A call goes through call_data_function, which finds the row by name, checks the
 * argument count against it and then runs the row's handler. The handler checks argument types,
 * computes, and returns either a value or an error with a message, so bad input is reported
 * through the result. The build target travels with each call, but just the OV handlers read it.
 * Plain names such as math.pi take a separate path through data_name_value.
 */
#include "framework/core/data_env.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/math.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

namespace {

// The largest size_t, so the test args.size() > max_args can't be true for a row that uses it.
// expected_count compares against it to choose the "at least" wording.
constexpr std::size_t k_any_count = std::numeric_limits<std::size_t>::max();

using CallFn = DataCallResult (*)(std::string_view name, std::span<const Value> args, const BuildTarget& target);

// One permitted function. Handlers index args directly and rely on min_args and max_args having
// been enforced first, so a row with too small a min_args would let its handler read past the end
// of the span.
struct DataFunction {
    std::string_view name;
    std::size_t min_args;
    std::size_t max_args;
    CallFn call;
};

// Joins message parts; plain "+" chains draw false warnings from g++ 12 at -O2.
std::string concat(std::initializer_list<std::string_view> parts) {
    // The parts are views, often into temporaries such as std::to_string(...). Those live until
    // the caller's full expression ends, by which time their text has been copied into s.
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
}

// The argument index counts from 0 and stays empty when the failure concerns the call as a whole,
// such as a wrong count or a NaN result.
DataCallResult fail(std::string message, std::optional<std::size_t> argument = std::nullopt) {
    return DataCallResult{Value(), DataCallError{std::move(message), argument}};
}

// The message counts arguments from 1 while the error's index counts from 0: index 0 reads "bad
// argument 1 to ..." and is stored as 0.
DataCallResult bad_argument(std::string_view name, std::size_t index, std::string_view wanted, const Value& got) {
    return fail(concat({"bad argument ", std::to_string(index + 1), " to '", name, "' (", wanted, " expected, got ",
                        got.type_name(), ")"}),
                index);
}

// The error for the first argument that is not a number, or nothing.
std::optional<DataCallResult> check_numbers(std::string_view name, std::span<const Value> args) {
    // Stops at the first offender, so one call reports one error even when several arguments are
    // wrong.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].is_number()) return bad_argument(name, i, "number", args[i]);
    }
    return std::nullopt;
}

// Turns NaN into an error, so math.sqrt(-1) fails here. Infinity passes as a normal result, in
// line with math.huge being a permitted name.
DataCallResult number_result(std::string_view name, double d) {
    if (std::isnan(d)) return fail(concat({"'", name, "' gives NaN for these arguments"}));
    return DataCallResult{Value(d), std::nullopt};
}

// Only after check_numbers.
double num(std::span<const Value> args, std::size_t i) { return args[i].number_or(0); }

// F is a template argument, not a stored pointer, so each instantiation has the plain CallFn
// signature and fits a table row. Reading argument 0 relies on the row's count of exactly 1.
template <double (*F)(double)>
DataCallResult unary(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    return number_result(name, F(num(args, 0)));
}

// These wrappers give unary one exact double(double) signature each, where the std functions are
// overloaded.
double abs_of(double x) { return std::fabs(x); }
double ceil_of(double x) { return std::ceil(x); }
double floor_of(double x) { return std::floor(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double sin_of(double x) { return std::sin(x); }
double cos_of(double x) { return std::cos(x); }
double tan_of(double x) { return std::tan(x); }
double asin_of(double x) { return std::asin(x); }
double acos_of(double x) { return std::acos(x); }
double exp_of(double x) { return std::exp(x); }
double rad_of(double x) { return x * (std::numbers::pi / 180); }
double deg_of(double x) { return x * (180 / std::numbers::pi); }
// Data durations in frames are frames at FPS, whatever the tick rate.
double fts_of(double frames) { return frames / FPS; }

DataCallResult call_atan(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    // With two arguments the order is y, then x, and the signs of both choose the quadrant:
    // atan(1, -1) gives 3π/4, while atan(-1) gives -π/4.
    const double y = num(args, 0);
    return number_result(name, args.size() == 2 ? std::atan2(y, num(args, 1)) : std::atan(y));
}

DataCallResult call_log(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    const double x = num(args, 0);
    // Must come before argument 1 is read, which doesn't exist in the one-argument form.
    if (args.size() == 1) return number_result(name, std::log(x));
    const double base = num(args, 1);
    // The dedicated functions are exact where a quotient of logs is not (log(8, 2)).
    if (base == 2) return number_result(name, std::log2(x));
    if (base == 10) return number_result(name, std::log10(x));
    // Base 1 makes the divisor 0: log(8, 1) comes out as infinity and is returned, while log(1, 1)
    // is 0/0, a NaN that number_result turns into an error.
    return number_result(name, std::log(x) / std::log(base));
}

DataCallResult call_fmod(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    // The result takes the sign of the first argument: fmod(-7, 3) is -1. A divisor of 0 gives NaN
    // and so an error.
    return number_result(name, std::fmod(num(args, 0), num(args, 1)));
}

// One body serves both math.max and math.min. Starting from argument 0 needs at least one
// argument, which the rows' min_args of 1 ensures; with a single argument the loop doesn't run and
// that argument is the result.
template <bool Max>
DataCallResult call_extremum(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    double best = num(args, 0);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const double x = num(args, i);
        if (Max ? x > best : x < best) best = x;
    }
    return number_result(name, best);
}

// Builds a new table on each call, with the same x and y keys that vec_of reads back. That is what
// lets the result of one vector function be an argument of the next.
Value point(const Value& x, const Value& y) {
    auto t = Table::make();
    t->set("x", x);
    t->set("y", y);
    return Value(std::move(t));
}

DataCallResult call_point(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    return DataCallResult{point(args[0], args[1]), std::nullopt};
}

DataCallResult call_rect(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    // r(1, 2, 3, 4) gives pos {x = 1, y = 2} and size {x = 3, y = 4}, each in a table of its own.
    auto rect = Table::make();
    rect->set("pos", point(args[0], args[1]));
    rect->set("size", point(args[2], args[3]));
    return DataCallResult{Value(std::move(rect)), std::nullopt};
}

// Pairs of key and value; keys name a game, target, platform or system.
std::optional<DataCallResult> check_pairs(std::string_view name, std::span<const Value> args, std::size_t first) {
    // first is the number of leading arguments that aren't pairs. It must not exceed args.size(),
    // or the unsigned subtraction wraps; the rows' min_args keep to that. OV with 5 arguments
    // leaves 5 - 2 = 3, an odd number, so a value is missing. No pairs at all is accepted.
    if ((args.size() - first) % 2 != 0) {
        return fail(concat({"wrong number of arguments to '", name, "' (a value is missing after the last key)"}));
    }
    for (std::size_t i = first; i < args.size(); i += 2) {
        // Only the keys are checked, at every second place; the values may be of any type.
        if (!args[i].is_string()) return bad_argument(name, i, "string", args[i]);
    }
    return std::nullopt;
}

// Wraps the choice made by ov_select as a success, so callers must finish their own argument
// checks before coming here.
DataCallResult selected(const BuildTarget& target, std::string_view dimension, const Value& def,
                        std::span<const Value> pairs) {
    return DataCallResult{ov_select(target, dimension, def, pairs), std::nullopt};
}

DataCallResult call_ov(std::string_view name, std::span<const Value> args, const BuildTarget& target) {
    // Argument 0 names the dimension, argument 1 is the default and may be of any type, and the
    // pairs start at argument 2.
    if (!args[0].is_string()) return bad_argument(name, 0, "string", args[0]);
    if (auto bad = check_pairs(name, args, 2)) return *bad;
    return selected(target, args[0].string_or(""), args[1], args.subspan(2));
}

// Same as call_ov with the dimension fixed by the table row, so the default moves to argument 0
// and the pairs start at argument 1.
template <const char* Dimension>
DataCallResult call_ov_in(std::string_view name, std::span<const Value> args, const BuildTarget& target) {
    if (auto bad = check_pairs(name, args, 1)) return *bad;
    return selected(target, Dimension, args[0], args.subspan(1));
}

// Named arrays, since a string literal can't be a template argument for the const char* parameter
// of call_ov_in.
constexpr char k_game[] = "game";
constexpr char k_target[] = "target";
constexpr char k_platform[] = "platform";
constexpr char k_os[] = "os";

// The arguments are positional: default, phone, tablet, desktop, console. The keys are supplied
// here, so check_pairs isn't needed, and the values may be of any type. Reading up to args[4]
// relies on the row's fixed count of 5.
DataCallResult call_ov_targets(std::string_view, std::span<const Value> args, const BuildTarget& target) {
    const std::array<Value, 8> pairs{OV_PHONE, args[1], OV_TABLET, args[2], OV_DESKTOP, args[3], OV_CONSOLE, args[4]};
    return selected(target, k_target, args[0], pairs);
}

// Takes a default and one value, and lists that value for both phone and tablet.
DataCallResult call_ov_mobile(std::string_view, std::span<const Value> args, const BuildTarget& target) {
    const std::array<Value, 4> pairs{OV_PHONE, args[1], OV_TABLET, args[1]};
    return selected(target, k_target, args[0], pairs);
}

// The counterpart of call_ov_mobile: its one value is listed for desktop and console.
DataCallResult call_ov_not_mobile(std::string_view, std::span<const Value> args, const BuildTarget& target) {
    const std::array<Value, 4> pairs{OV_DESKTOP, args[1], OV_CONSOLE, args[1]};
    return selected(target, k_target, args[0], pairs);
}

DataCallResult call_pow(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    // A negative base with a fractional exponent gives NaN, so pow(-8, 0.5) is an error, while
    // pow(2, 3) is 8.
    return number_result(name, std::pow(num(args, 0), num(args, 1)));
}

// Vector functions take and give points {x, y}; each result is a new table.
std::optional<Vec2> vec_of(const Value& v) {
    // Accepts any table with numbers under x and y and ignores its other fields; everything else
    // gives nullopt, which check_signature reports as a bad argument.
    const Table* t = v.if_table();
    if (!t || !t->get("x").is_number() || !t->get("y").is_number()) return std::nullopt;
    return Vec2{t->get("x").as_number(), t->get("y").as_number()};
}

// Checks a signature of 'n' (number) and 'v' (point); the count is checked by the table.
std::optional<DataCallResult> check_signature(std::string_view name, std::span<const Value> args,
                                              std::string_view sig) {
    for (std::size_t i = 0; i < args.size() && i < sig.size(); ++i) {
        // For "vn", argument 0 must be a point and argument 1 a number, so V.mul with a string in
        // second place fails as "bad argument 2".
        if (sig[i] == 'n' && !args[i].is_number()) return bad_argument(name, i, "number", args[i]);
        if (sig[i] == 'v' && !vec_of(args[i])) return bad_argument(name, i, "point", args[i]);
    }
    return std::nullopt;
}

DataCallResult point_result(std::string_view name, const Vec2& p) {
    // One NaN coordinate is enough to fail the whole point, the same rule that number_result
    // applies to single numbers.
    if (std::isnan(p.x) || std::isnan(p.y)) return fail(concat({"'", name, "' gives NaN for these arguments"}));
    return DataCallResult{point(Value(p.x), Value(p.y)), std::nullopt};
}

template <Vec2 (*F)(const Vec2&)>
DataCallResult vec_unary(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_signature(name, args, "v")) return *bad;
    // vec_of is empty for anything but a point, so dereferencing it depends on check_signature
    // having passed first. The other vector templates rely on the same order.
    return point_result(name, F(*vec_of(args[0])));
}

// The actual copying happens in point_result, which builds a new table; it holds just x and y, so
// extra fields of the source are dropped.
Vec2 vec_copy(const Vec2& v) { return v; }
Vec2 vec_normalize(const Vec2& v) { return normalize(v); }

template <Vec2 (*F)(const Vec2&, const Vec2&)>
DataCallResult vec_binary(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_signature(name, args, "vv")) return *bad;
    // Argument order is kept, which matters for subtraction: V.sub of {5, 5} and {2, 1} gives {3,
    // 4}.
    return point_result(name, F(*vec_of(args[0]), *vec_of(args[1])));
}

Vec2 vec_add(const Vec2& a, const Vec2& b) { return a + b; }
Vec2 vec_sub(const Vec2& a, const Vec2& b) { return a - b; }

template <Vec2 (*F)(const Vec2&, double)>
DataCallResult vec_by_number(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_signature(name, args, "vn")) return *bad;
    // num falls back to 0 for a non-number, so the 'n' in the signature is what makes a wrong
    // second argument an error and not a silent 0.
    return point_result(name, F(*vec_of(args[0]), num(args, 1)));
}

Vec2 vec_mul(const Vec2& v, double s) { return v * s; }
Vec2 vec_rotate(const Vec2& v, double radians) { return rotate(v, radians); }
Vec2 vec_limit(const Vec2& v, double max_length) { return limit(v, max_length); }

// For functions that take two points and give a number, so the result goes through number_result
// and not point_result.
template <double (*F)(const Vec2&, const Vec2&)>
DataCallResult vec_measure(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_signature(name, args, "vv")) return *bad;
    return number_result(name, F(*vec_of(args[0]), *vec_of(args[1])));
}

double vec_dist(const Vec2& a, const Vec2& b) { return distance(a, b); }
double vec_dist_sq(const Vec2& a, const Vec2& b) { return distance_sq(a, b); }

template <double (*F)(const Vec2&)>
DataCallResult vec_number(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_signature(name, args, "v")) return *bad;
    return number_result(name, F(*vec_of(args[0])));
}

double vec_len(const Vec2& v) { return length(v); }
double vec_angle(const Vec2& v) { return angle(v); }

DataCallResult call_clamp(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    return number_result(name, clamp(num(args, 0), num(args, 1), num(args, 2)));
}

DataCallResult call_zmod(std::string_view name, std::span<const Value> args, const BuildTarget&) {
    if (auto bad = check_numbers(name, args)) return *bad;
    const double n = num(args, 0);
    const double m = num(args, 1);
    // The 1-based modulo is defined on whole numbers only.
    if (!is_integral(n) || !is_integral(m) || m == 0 || std::fabs(n) > 9e15 || std::fabs(m) > 9e15)
        return fail(concat({"'", name, "' takes whole numbers and a modulus other than 0"}));
    return number_result(name, static_cast<double>(zmod(static_cast<std::int64_t>(n), static_cast<std::int64_t>(m))));
}

double round_of(double x) { return round_half_up(x); }
double angle_of(double x) { return normalize_angle(x); }

// Only what the game's data needs; anything else in a data text is an error.
constexpr std::array k_functions{
    DataFunction{"v", 2, 2, call_point},
    DataFunction{"r", 4, 4, call_rect},
    DataFunction{"V.v", 2, 2, call_point},
    DataFunction{"V.r", 4, 4, call_rect},
    DataFunction{"V.vclone", 1, 1, vec_unary<vec_copy>},
    DataFunction{"V.add", 2, 2, vec_binary<vec_add>},
    DataFunction{"V.sub", 2, 2, vec_binary<vec_sub>},
    DataFunction{"V.mul", 2, 2, vec_by_number<vec_mul>},
    DataFunction{"V.len", 1, 1, vec_number<vec_len>},
    DataFunction{"V.dist", 2, 2, vec_measure<vec_dist>},
    DataFunction{"V.dist2", 2, 2, vec_measure<vec_dist_sq>},
    DataFunction{"V.angle", 1, 1, vec_number<vec_angle>},
    DataFunction{"V.rotate", 2, 2, vec_by_number<vec_rotate>},
    DataFunction{"V.normalize", 1, 1, vec_unary<vec_normalize>},
    DataFunction{"V.limit", 2, 2, vec_by_number<vec_limit>},
    DataFunction{"km.clamp", 3, 3, call_clamp},
    DataFunction{"km.zmod", 2, 2, call_zmod},
    DataFunction{"km.round", 1, 1, unary<round_of>},
    DataFunction{"km.normalize_angle", 1, 1, unary<angle_of>},
    DataFunction{"fts", 1, 1, unary<fts_of>},
    DataFunction{"math.abs", 1, 1, unary<abs_of>},
    DataFunction{"math.ceil", 1, 1, unary<ceil_of>},
    DataFunction{"math.floor", 1, 1, unary<floor_of>},
    DataFunction{"math.max", 1, k_any_count, call_extremum<true>},
    DataFunction{"math.min", 1, k_any_count, call_extremum<false>},
    DataFunction{"math.sqrt", 1, 1, unary<sqrt_of>},
    DataFunction{"math.sin", 1, 1, unary<sin_of>},
    DataFunction{"math.cos", 1, 1, unary<cos_of>},
    DataFunction{"math.tan", 1, 1, unary<tan_of>},
    DataFunction{"math.asin", 1, 1, unary<asin_of>},
    DataFunction{"math.acos", 1, 1, unary<acos_of>},
    DataFunction{"math.atan", 1, 2, call_atan},
    DataFunction{"math.exp", 1, 1, unary<exp_of>},
    DataFunction{"math.log", 1, 2, call_log},
    DataFunction{"math.fmod", 2, 2, call_fmod},
    DataFunction{"math.pow", 2, 2, call_pow},
    DataFunction{"math.rad", 1, 1, unary<rad_of>},
    DataFunction{"math.deg", 1, 1, unary<deg_of>},
    DataFunction{"OV", 2, k_any_count, call_ov},
    DataFunction{"OVG", 1, k_any_count, call_ov_in<k_game>},
    DataFunction{"OVT", 1, k_any_count, call_ov_in<k_target>},
    DataFunction{"OVP", 1, k_any_count, call_ov_in<k_platform>},
    DataFunction{"OVO", 1, k_any_count, call_ov_in<k_os>},
    DataFunction{"OVtargets", 5, 5, call_ov_targets},
    DataFunction{"OVm", 2, 2, call_ov_mobile},
    DataFunction{"OVnm", 2, 2, call_ov_not_mobile},
};

// Matches the whole name, case included, so "v" and "V.v" need rows of their own. The pointer
// refers to the constant table and stays valid for the whole run.
const DataFunction* find_function(std::string_view name) {
    auto it = std::find_if(k_functions.begin(), k_functions.end(), [&](const DataFunction& f) { return f.name == name; });
    return it == k_functions.end() ? nullptr : &*it;
}

// Gives "at least 2" for OV, "1" for math.abs and "1 or 2" for math.atan. The "or" form suits
// ranges of two neighbouring counts, which is what the bounded ranges in the table are; a row
// taking 1 to 3 would need other wording.
std::string expected_count(const DataFunction& f) {
    if (f.max_args == k_any_count) return concat({"at least ", std::to_string(f.min_args)});
    if (f.min_args == f.max_args) return std::to_string(f.min_args);
    return concat({std::to_string(f.min_args), " or ", std::to_string(f.max_args)});
}

}  // namespace

// The two math names are tested first and so win over a constant of the same name. Constants are
// handed out as deep copies, so a caller that changes the value leaves the shared constant as it
// was. An unknown name gives nullopt, not an error.
std::optional<Value> data_name_value(std::string_view name) {
    if (name == "math.pi") return Value(std::numbers::pi);
    if (name == "math.huge") return Value(std::numeric_limits<double>::infinity());
    if (const Value* v = find_constant(name)) return v->deep_copy();
    return std::nullopt;
}

// Tests the name alone; a call can still fail on its argument count or types.
bool is_data_function(std::string_view name) { return find_function(name) != nullptr; }

DataCallResult call_data_function(std::string_view name, std::span<const Value> args, const BuildTarget& target) {
    const DataFunction* f = find_function(name);
    if (!f) return fail(concat({"call to '", name, "' is not allowed"}));
    // Has to run before the handler, which indexes args without looking at the size. math.atan
    // with 3 arguments stops here, with "expected 1 or 2, got 3".
    if (args.size() < f->min_args || args.size() > f->max_args) {
        return fail(concat({"wrong number of arguments to '", name, "' (expected ", expected_count(*f), ", got ",
                            std::to_string(args.size()), ")"}));
    }
    return f->call(name, args, target);
}

// Asks data_target() anew on each call, so the OV functions follow whatever target it returns at
// that moment.
DataCallResult call_data_function(std::string_view name, std::span<const Value> args) {
    return call_data_function(name, args, data_target());
}

}  // namespace zq
