/*
 * Tables of cases drive three pure rules: the letterbox rectangle, the rest of a frame to sleep,
 * and the choice of frame cap. FakeSystem supplies the clock reading and records the sleeps asked
 * for, so the limiter is checked without waiting in real time.
 */
#include "framework/shell/frame_limiter.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/shell/director_fakes.hpp"
#include "framework/shell/director_stand_ins.hpp"

namespace zq {
namespace {

TEST(Letterbox, BarsKeepThePhoneAspectLimits) {
    const BuildTarget phone{"zq6", "phone", "android", "Android"};
    const double lo = MIN_SCREEN_ASPECT(phone), hi = MAX_SCREEN_ASPECT(phone);
    struct Case {
        double w, h;
        bool enabled;
        double x, y, bw, bh;
    };
    // The first two rows pin both limits: 2430 / 1080 = 2.25 is the widest and 2048 / 1365.33 =
    // 1.5 the narrowest aspect. The bars split the rest evenly, (2560 - 2430) / 2 = 65 on each
    // side. 2400 x 1080 is about 2.22, so it needs none.
    const Case cases[] = {
        {2560, 1080, true, 65, 0, 2430, 1080},
        {2048, 1536, true, 0, 85.333333, 2048, 1365.333333},
        {2400, 1080, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Letterbox box = fit_letterbox(c.w, c.h, lo, hi, {});
        EXPECT_EQ(box.enabled, c.enabled) << c.w << "x" << c.h;
        EXPECT_NEAR(box.x, c.x, 1e-5);
        EXPECT_NEAR(box.y, c.y, 1e-5);
        EXPECT_NEAR(box.w, c.bw, 1e-5);
        EXPECT_NEAR(box.h, c.bh, 1e-5);
    }
    // Back within the limits the rectangle keeps its last values, switched off.
    Letterbox wide = fit_letterbox(2560, 1080, lo, hi, {});
    Letterbox fits = fit_letterbox(2400, 1080, lo, hi, wide);
    EXPECT_FALSE(fits.enabled);
    EXPECT_TRUE(fits.computed);
    EXPECT_EQ(fits.w, 2430);
}

TEST(FrameLimiter, SleepsOnlyTheRestOfAnEarlyFrame) {
    struct Case {
        std::optional<double> cap;
        double start, now, delay;
        std::optional<double> slept;
    };
    // At a cap of 30 an interval is about 0.0333 s. With 0.01 s gone and a delay of 0.005 s, about
    // 0.0183 s are left. A clock that reads earlier than the start would give over a second, so
    // the sleep is held to one interval.
    const Case cases[] = {
        {30, 10, 10.01, 0, 1.0 / 30 - 0.01},
        {30, 10, 10.01, 0.005, 1.0 / 30 - 0.015},
        {30, 10, 10.05, 0, std::nullopt},         // late: no sleep
        {30, 10, 10 + 1.0 / 30, 0, std::nullopt},  // exactly on time
        {30, 10, 9, 0, 1.0 / 30},                  // never more than one interval
        {std::nullopt, 10, 10, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.now = c.now;
        limit_frame(system, c.cap, c.start, c.delay);
        if (c.slept) {
            // This must stop the test on failure, because the next line reads the first sleep.
            ASSERT_EQ(system.sleeps.size(), 1u) << c.now;
            EXPECT_NEAR(system.sleeps[0], *c.slept, 1e-9);
        } else {
            EXPECT_TRUE(system.sleeps.empty()) << c.now;
        }
    }
}

TEST(FrameLimiter, CapFromTheItemElseSixtyWithoutVsync) {
    StandInScreen item("screen_map", Value(), std::nullopt, nullptr);
    const Table vsync_on = *Table::make_record({{"vsync", true}});
    const Table vsync_off = *Table::make_record({{"vsync", false}});
    // A table without the vsync entry gives no cap, just as vsync on does; it takes an explicit
    // false to get 60.
    EXPECT_EQ(frame_cap_for(item, Table()), std::nullopt);
    EXPECT_EQ(frame_cap_for(item, vsync_on), std::nullopt);
    EXPECT_EQ(frame_cap_for(item, vsync_off), std::optional<double>(60));
    item.max_fps = 30;
    EXPECT_EQ(frame_cap_for(item, vsync_off), std::optional<double>(30));
}

}  // namespace
}  // namespace zq
