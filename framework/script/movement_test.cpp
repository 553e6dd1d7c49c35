/*
 * Drives the walking step and the steered step on hand-built entities and compares position,
 * speed, heading and flags afterwards with worked figures. A walking test sets max_speed and a
 * destination, calls walk once or until it returns true, then reads the motion record back. A
 * steered test sets limits on the force_motion record and reads v, a and the position. Most
 * figures are compared within a small tolerance, but the test of repeated steps compares bits,
 * because a kept result must equal a freshly computed one.
 */
#include "framework/script/movement.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace zq {
namespace {

// One tick in seconds. A max_speed of 30 then gives a step of one unit, which keeps the expected
// positions easy to work out.
constexpr double DT = 1.0 / 30;

// Builds an entity with just what walk needs. Without `with_heading` the heading stays null, which
// walk and set_heading accept. The caller still has to set max_speed and a destination.
EntityPtr make_walker(Vec2 at, bool with_heading = true) {
    EntityPtr e = EntityPtr::make();
    e->id = 3;
    e->pos = Ref<Pos>::make();
    e->pos->x = at.x;
    e->pos->y = at.y;
    e->motion = Ref<Motion>::make();
    if (with_heading) e->heading = Ref<Heading>::make();
    return e;
}

Vec2 pos_of(const EntityPtr& e) {
    return {e->pos->x, e->pos->y};
}

// The margin is absolute and absorbs the rounding of thirtieths. A NaN on either side fails it, so
// it also catches speeds that are not finite.
void expect_near(Vec2 got, Vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

// --- walking ----------------------------------------------------------------

struct WalkCase {
    const char* what;
    double max_speed;
    // Goes into max_speed_clamp; empty sets no clamp. With max_speed 30 and a clamp of 15 the step
    // is 15 / 30 = 0.5 units.
    std::optional<double> clamp;
    Vec2 dest;  // the walker starts at (10, 10)
    bool unsnapped;
    bool arrives;
    Vec2 pos_after;
    // Units per second, not per tick, and zero after an arriving step. For the diagonal case the
    // difference (3, 4) has length 5, so a one-unit step moves (0.6, 0.8) and the speed is (18,
    // 24).
    Vec2 speed_after;
};

TEST(Walk, OneStepTowardTheDestination) {
    const WalkCase cases[] = {
        {"30 u/s at 30 ticks per second moves one unit", 30, {}, {20, 10}, false, false, {11, 10}, {30, 0}},
        {"a destination half a unit away is reached and snapped to", 30, {}, {10.5, 10}, false, true, {10.5, 10}, {}},
        {"unsnapped moves the whole unit, half a unit past", 30, {}, {10.5, 10}, true, true, {11, 10}, {}},
        {"the clamp halves the step", 30, 15, {20, 10}, false, false, {10.5, 10}, {15, 0}},
        {"a clamp above max_speed changes nothing", 30, 60, {20, 10}, false, false, {11, 10}, {30, 0}},
        {"diagonal step keeps its length", 30, {}, {13, 14}, false, false, {10.6, 10.8}, {18, 24}},
        {"exactly one step away arrives", 30, {}, {10, 11}, false, true, {10, 11}, {}},
        {"standing on the destination unsnapped stays put", 30, {}, {10, 10}, true, true, {10, 10}, {}},
    };
    for (const WalkCase& c : cases) {
        EntityPtr e = make_walker({10, 10});
        e->motion->max_speed = c.max_speed;
        e->motion->max_speed_clamp = c.clamp;
        // No case points in direction 2, so an arriving step that wrote the heading would show up
        // below.
        e->heading->angle = 2;
        set_destination(e, c.dest);
        EXPECT_EQ(walk(e, DT, std::nullopt, c.unsnapped), c.arrives) << c.what;
        EXPECT_EQ(e->motion->arrived, c.arrives) << c.what;
        expect_near(pos_of(e), c.pos_after, c.what);
        expect_near(e->motion->speed, c.speed_after, c.what);
        // The arriving step leaves the heading alone; a moving one faces its way.
        const double heading = c.arrives ? 2 : std::atan2(c.dest.y - 10, c.dest.x - 10);
        EXPECT_NEAR(e->heading->angle, heading, 1e-12) << c.what;
    }
}

TEST(Walk, ArrivedFlagShortCutsUntilANewDestination) {
    EntityPtr e = make_walker({0, 0});
    e->motion->max_speed = 30;
    e->motion->dest = {100, 0};
    // Set by hand while the destination is still 100 units off, so only the flag, not the
    // distance, can make walk return true.
    e->motion->arrived = true;
    EXPECT_TRUE(walk(e, DT));
    expect_near(pos_of(e), {0, 0}, "arrived: nothing moves");

    // The destination is the same as before; setting it again is enough to clear the flag.
    set_destination(e, {100, 0});
    EXPECT_FALSE(e->motion->arrived);
    EXPECT_FALSE(walk(e, DT));
    expect_near(pos_of(e), {1, 0}, "walking again");
}

TEST(Walk, ReachesADistantPointInTheExpectedNumberOfTicks) {
    EntityPtr e = make_walker({0, 0}, false);
    e->motion->max_speed = 30;
    // Ten steps of one unit reach y = 10 and the eleventh covers the last half unit. The half
    // keeps accumulated rounding from deciding the count, as it could with a whole number of
    // steps.
    set_destination(e, {0, 10.5});
    // Starts at 1 because the call that returns true ends the loop without being counted.
    int ticks = 1;
    while (!walk(e, DT)) ++ticks;
    EXPECT_EQ(ticks, 11);
    expect_near(pos_of(e), {0, 10.5}, "snapped at the end");
    expect_near(e->motion->speed, {}, "stopped");
}

TEST(Walk, Acceleration) {
    struct Case {
        const char* what;
        // Passed to walk as its `accel` argument, whereas the next field is the motion's own
        // `accel`, which needs `limit` to take effect.
        std::optional<double> arg;
        std::optional<double> accel;
        std::optional<double> limit;
        double start_speed;
        double speed_after;
    };
    // The motion's own accel of 60 adds 60 / 30 = 2 to the starting 10: 12 under a limit of 20,
    // but 11 under a limit of 11. An accel of -600 would give 10 - 20 = -10, which the clamp
    // raises to 0.
    const Case cases[] = {
        {"an argument raises max_speed by accel x dt", 30, {}, {}, 10, 11},
        {"an argument has no upper bound", 30, {}, 5, 10, 11},
        {"the motion's own accel needs a limit", {}, 60, {}, 10, 10},
        {"the motion's own accel is clamped to the limit", {}, 60, 11, 10, 11},
        {"below the limit it rises freely", {}, 60, 20, 10, 12},
        {"at the limit it stays", {}, 60, 10, 10, 10},
        {"negative accel stops at 0", {}, -600, 20, 10, 0},
    };
    for (const Case& c : cases) {
        EntityPtr e = make_walker({0, 0});
        e->motion->max_speed = c.start_speed;
        e->motion->accel = c.accel;
        e->motion->speed_limit = c.limit;
        // Far enough that no case arrives, since arriving would snap the position and hide the
        // step length.
        set_destination(e, {1000, 0});
        EXPECT_FALSE(walk(e, DT, c.arg)) << c.what;
        EXPECT_NEAR(e->motion->max_speed, c.speed_after, 1e-9) << c.what;
        // The step uses the raised speed.
        EXPECT_NEAR(e->pos->x, c.speed_after * DT, 1e-9) << c.what;
    }
}

// Steps of many walkers repeat one another; each must move and face as a
// lone walker would, to the bit, whichever steps came before: differences
// equal as numbers but not as bits (a signed zero turns atan2 by a whole
// turn), or equal but for one figure, each asked twice.
TEST(Walk, AStepAnswersAsAFreshOneWhateverStepsCameBefore) {
    struct Step {
        Vec2 from;
        Vec2 dest;
        double speed;
    };
    // The first and fourth steps share the difference (10, 0) and differ in step length. The
    // second and third differ in the sign of a zero y, which turns the angle from pi to -pi. The
    // last has an x just above that of the first.
    std::vector<Step> steps = {
        {{10, 10}, {20, 10}, 30},
        {{0, 0}, {-5, 0}, 30},
        {{0, 0}, {-5, -0.0}, 30},
        {{0, 5}, {10, 5}, 15},
        {{10, 10}, {std::nextafter(20.0, 30.0), 10}, 30},
    };
    // Many steps that differ in one figure only, drawn at random (a walked
    // figure fills its mantissa; a regular series would spread too evenly).
    std::mt19937_64 draws(7);
    // The lower bound of 10 keeps every drawn step short of its destination: the longest step is
    // 300 / 30 = 10 units, and its destination is about 36 units away.
    std::uniform_real_distribution<double> far(10, 300);
    // Each pass varies one part of the key in turn: the x difference, the y difference, then the
    // step length.
    for (int i = 0; i < 2000; ++i) {
        steps.push_back({{0, 0}, {far(draws), 5 / 7.0}, 10});
        steps.push_back({{0, 0}, {7 / 3.0, far(draws)}, 10});
        steps.push_back({{0, 0}, {100 / 3.0, 100 / 7.0}, far(draws)});
    }
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    EntityPtr e = make_walker({});
    // In the second round a step finds its slot either still holding its own result or overwritten
    // by another step, and both must give the same answer.
    for (int round = 0; round < 2; ++round) {
        for (const Step& s : steps) {
            e->pos->x = s.from.x;
            e->pos->y = s.from.y;
            e->motion->max_speed = s.speed;
            set_destination(e, s.dest);
            ASSERT_FALSE(walk(e, DT));
            // Worked out directly from angle and polar, without the kept results, in the same
            // order of operations as walk so that the rounding matches.
            const double theta = angle(s.dest - s.from);
            const Vec2 want = s.from + polar(s.speed * DT, theta);
            // Compared as bits because 0.0 and -0.0 are equal as numbers.
            ASSERT_EQ(bits(e->heading->angle), bits(theta)) << s.dest.x << ", " << s.dest.y << " round " << round;
            ASSERT_EQ(bits(e->pos->x), bits(want.x)) << s.dest.x << ", " << s.dest.y << " round " << round;
            ASSERT_EQ(bits(e->pos->y), bits(want.y)) << s.dest.x << ", " << s.dest.y << " round " << round;
        }
    }
}

// Arrival is decided by the rounded hypot against the step, to the last
// bit: distances a hair either side of the step, steps too small for their
// squares to be normal, huge and degenerate figures.
TEST(Walk, ArrivesExactlyWhenTheRoundedDistanceIsWithinTheStep) {
    // Squares of figures this small are subnormal and lose digits; squares of `huge` overflow to
    // infinity although the distance itself is finite.
    const double tiny = 1e-160;
    const double huge = 1e200;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vec2 d;  // the destination, from (0, 0)
        double step;
    };
    const Case cases[] = {
        {{3, 4}, 5},
        {{3, 4}, std::nextafter(5.0, 0.0)},
        {{3, 4}, std::nextafter(5.0, 10.0)},
        {{0.1, 0.2}, std::hypot(0.1, 0.2)},
        {{0.1, 0.2}, std::nextafter(std::hypot(0.1, 0.2), 0.0)},
        // Squares compared without a margin call these beyond the step.
        {{-27.123777872954737, 44.52706955539223}, std::hypot(-27.123777872954737, 44.52706955539223)},
        {{-6.211240634942797, -0.418775861814936}, std::hypot(-6.211240634942797, -0.418775861814936)},
        {{1, 1}, std::sqrt(2.0)},
        {{1, 1}, std::nextafter(std::sqrt(2.0), 0.0)},
        {{1, 1}, std::nextafter(std::sqrt(2.0), 2.0)},
        {{1e-3, 0}, 1e-3 * (1 + 1e-10)},
        {{1e-3, 0}, 1e-3 * (1 - 1e-10)},
        {{3 * tiny, 4 * tiny}, 5 * tiny},
        {{3 * tiny, 4 * tiny}, 4.9999 * tiny},
        {{3e-320, 0}, 2e-320},
        {{huge, huge}, huge},
        {{huge, 0}, 1},
        {{inf, 0}, 1},
        {{inf, 0}, inf},
        {{nan, 0}, 1},
        {{1, 0}, nan},
        {{1, 0}, -1},
        {{0, 0}, 0},
        {{1e-300, 0}, 0},
    };
    for (const Case& c : cases) {
        EntityPtr e = make_walker({0, 0});
        // The tick below is 1, so max_speed is the step itself and no product with dt rounds it.
        e->motion->max_speed = c.step;
        set_destination(e, c.d);
        // Any comparison with NaN is false, so a NaN distance or step never arrives, while an
        // infinite distance does arrive within an infinite step.
        const bool within = std::hypot(c.d.x, c.d.y) <= c.step;
        EXPECT_EQ(walk(e, 1), within) << "to (" << c.d.x << ", " << c.d.y << ") in a step of " << c.step;
    }
}

TEST(Walk, ZeroTickMovesNothingAndKeepsSpeedFinite) {
    EntityPtr e = make_walker({0, 0});
    e->motion->max_speed = 30;
    set_destination(e, {10, 0});
    // The step is 0 and the distance 10, so this takes the moving branch, where 1 / dt would be
    // infinite and 0 times infinity is NaN.
    EXPECT_FALSE(walk(e, 0));
    expect_near(pos_of(e), {0, 0}, "no time passed");
    expect_near(e->motion->speed, {}, "speed stays a number");
}

TEST(Walk, MissingMotionRaisesMissingRecord) {
    EntityPtr e = EntityPtr::make();
    // With `pos` present, the absent motion is what raises the error.
    e->pos = Ref<Pos>::make();
    EXPECT_THROW((void)walk(e, DT), MissingRecord);
}

TEST(SetHeading, FacesThePointOnlyWithAHeading) {
    EntityPtr e = make_walker({1, 1});
    set_heading(e, {1, 5});
    EXPECT_NEAR(e->heading->angle, std::numbers::pi / 2, 1e-12);
    // The y difference is +0, so the angle is pi and not -pi.
    set_heading(e, {-3, 1});
    EXPECT_NEAR(e->heading->angle, std::numbers::pi, 1e-12);

    EntityPtr bare = make_walker({1, 1}, false);
    set_heading(bare, {1, 5});
    EXPECT_FALSE(bare->heading);
}

TEST(SetDestination, CopiesThePoint) {
    EntityPtr e = make_walker({0, 0});
    Vec2 point{4, 5};
    set_destination(e, point);
    point.x = 99;
    expect_near(e->motion->dest, {4, 5}, "a copy");
}

// --- steered flight ---------------------------------------------------------

EntityPtr make_flyer(Vec2 at, double max_a, double max_v) {
    EntityPtr e = EntityPtr::make();
    e->pos = Ref<Pos>::make();
    e->pos->x = at.x;
    e->pos->y = at.y;
    // Fields not set here, such as a_step and fr, keep the record's defaults, and the expected
    // figures below depend on them.
    e->force_motion = Ref<ForceMotion>::make();
    e->force_motion->max_a = max_a;
    e->force_motion->max_v = max_v;
    return e;
}

TEST(ForceMotionStep, StepFigures) {
    struct Case {
        const char* what;
        Vec2 from;
        Vec2 dest;
        std::optional<double> ramp_radius;
        double max_a;
        Vec2 v_after;
        Vec2 a_after;
    };
    // From rest: pull 10 f d capped at max_a; v = pull / 30; a = -(0.1 x 30) v.
    const Case cases[] = {
        {"100 units away: the pull is capped at 50", {0, 0}, {100, 0}, {}, 50, {5.0 / 3, 0}, {-5, 0}},
        {"the pull points at the point", {100, 100}, {100, 0}, {}, 50, {0, -5.0 / 3}, {0, 5}},
        {"beyond the ramp radius the max factor applies", {0, 0}, {100, 0}, 50, 50, {5.0 / 3, 0}, {-5, 0}},
        {"inside the ramp radius the factor is d / r", {100, 75}, {100, 100}, 50, 1000, {0, 125.0 / 30}, {0, -12.5}},
        {"at distance 2 the minimum 0.1, not 0.04", {98, 100}, {100, 100}, 50, 1000, {2.0 / 30, 0}, {-0.2, 0}},
    };
    for (const Case& c : cases) {
        // The velocity cap of 100 lies far above every v here, so only the pull is being limited.
        EntityPtr e = make_flyer(c.from, c.max_a, 100);
        e->force_motion->ramp_radius = c.ramp_radius;
        force_motion_step(e, DT, c.dest);
        expect_near(e->force_motion->v, c.v_after, c.what);
        expect_near(e->force_motion->a, c.a_after, c.what);
        // The move uses the velocity already updated in this step, not the one before it.
        expect_near(pos_of(e), c.from + c.v_after * DT, c.what);
    }
}

TEST(ForceMotionStep, VelocityIsCappedAndFrictionCarriesOver) {
    EntityPtr e = make_flyer({0, 0}, 10000, 100);
    force_motion_step(e, DT, {1000, 0});
    EXPECT_NEAR(e->force_motion->v.x, 100, 1e-9);  // 10000 / 30 capped
    EXPECT_NEAR(e->force_motion->a.x, -300, 1e-9);

    // Next step: friction takes 0.1 of v before the (capped) pull is added.
    e->force_motion->max_a = 30;
    // The stored friction of -300 plus the pull of 30 gives -270, so v falls by 9 to 91.
    force_motion_step(e, DT, {1000, 0});
    EXPECT_NEAR(e->force_motion->v.x, 100 + (-300 + 30) * DT, 1e-9);
}

TEST(ForceMotionStep, ClosesInOnThePointAndSlowsDown) {
    EntityPtr e = make_flyer({0, 0}, 300, 150);
    e->force_motion->ramp_radius = 60;
    const Vec2 dest{200, 120};
    // Twenty seconds of flight. The step never reports arrival, so settling is judged by distance
    // and speed after the loop.
    for (int i = 0; i < 600; ++i) {
        force_motion_step(e, DT, dest);
        ASSERT_LE(length(e->force_motion->v), 150 + 1e-9);
    }
    EXPECT_LT(distance(pos_of(e), dest), 1.0);
    EXPECT_LT(length(e->force_motion->v), 5.0);
}

TEST(ForceMotionStep, DegenerateInputsStayFinite) {
    // Zero ramp radius at the point itself, and a zero-length tick.
    EntityPtr e = make_flyer({5, 5}, 50, 100);
    e->force_motion->ramp_radius = 0;
    force_motion_step(e, DT, {5, 5});
    expect_near(e->force_motion->v, {}, "no pull at the point");
    expect_near(pos_of(e), {5, 5}, "stays");

    // A velocity other than zero would move the entity if the step ignored the empty tick.
    e->force_motion->v = {3, 0};
    force_motion_step(e, 0, {100, 5});
    expect_near(e->force_motion->v, {3, 0}, "no time: nothing changes");
    expect_near(e->force_motion->a, {}, "no infinite friction");
    expect_near(pos_of(e), {5, 5}, "no time: no move");
}

}  // namespace
}  // namespace zq
