/*
 * Checks the camera's limits, clamping, tweens and choice of fit mode against worked numbers. The
 * table test goes from screen size through game_scale_for and visible_coords_for to the finished
 * camera, so a change in those helpers shows up here too. The tests at 2048x1536 use scale 2,
 * where the reference stage is 1536 camera units high and a view at zoom 1 is 2048 wide.
 */
#include "framework/screen/game_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/screen/game_screen.hpp"

namespace zq {
namespace {

constexpr double k_eps = 1e-4;

// One screen with the camera expected for it. NaN in max_zoom or y_lo means the value is not
// checked, and y_lo decides for y_hi as well.
struct CameraCase {
    const char* name;
    const char* target;
    int w, h;
    FitWidthMode mode;
    Value pan;  // pan_extension
    double scale, ww, wl, wr, wt, wb, min_zoom, max_zoom;
    double at_zoom;                 // zoom the ranges are checked at
    double x_lo, x_hi, y_lo, y_hi;  // equal bounds: held there
};

// The narrowest aspect passed to game_scale_for. It matters for the 1280x1024 tablet, whose
// expected scale is 1280 / 1024 = 1.25 and not 1024 / 768.
double min_aspect_of(std::string_view target) {
    return target == OV_PHONE ? 1.5 : 4.0 / 3.0;
}

// Where clamp puts the camera when pushed far past each edge.
std::array<double, 4> clamp_range(ScreenCamera c, double zoom) {
    // Works on a copy, so the caller's camera stays as built. clamp limits this zoom too, so
    // at_zoom must lie within the camera's range or the bounds belong to another zoom.
    c.zoom = zoom;
    c.x = -1e9;
    c.y = -1e9;
    c.clamp();
    const double x_lo = c.x, y_lo = c.y;
    c.x = 1e9;
    c.y = 1e9;
    c.clamp();
    return {x_lo, c.x, y_lo, c.y};
}

TEST(ScreenCamera, LimitsOfEveryTargetAndFitMode) {
    const double nan = std::nan("");
    // In the first row the half view height is 1080 / (2 * 1.21875) = 443.08, which leaves y
    // between 443.08 and 1080 - 443.08 = 636.92. In the plain 2048x1536 row the half width is
    // 1024, so x runs from -341.33 + 1024 = 682.67 to 2389.33 - 1024 = 1365.33.
    const CameraCase cases[] = {
        {"phone 2340x1080", "phone", 2340, 1080, FitWidthMode::none, Value(), 1.40625, 1920, -240, 1680, 0, 1080,
         1.21875, 1.3928571428571 + 0.7, 1.21875, 720, 720, 443.0769230769, 636.9230769231},
        {"phone 1920x1080, exactly 16:9", "phone", 1920, 1080, FitWidthMode::none, Value(), 1.40625, 1920, -240, 1680,
         0, 1080, 1, nan, 1, 720, 720, 540, 540},
        {"tablet 2048x1536", "tablet", 2048, 1536, FitWidthMode::none, Value(), 2, 2048, -341.3333333, 2389.3333333, 0,
         1536, 1, 1.25, 1, 682.6666667, 1365.3333333, 768, 768},
        {"tablet 1280x1024, narrower than 4:3", "tablet", 1280, 1024, FitWidthMode::none, Value(), 1.25, 1280,
         -213.3333333, 1493.3333333, 0, 960, 1, 1.25, 1, 426.6666667, 853.3333333, 480, 480},
        {"phone wider than 2.25", "phone", 2560, 1080, FitWidthMode::none, Value(), 1.40625, 1920, -240, 1680, 0, 1080,
         1.265625, 2.1464285714, 1.265625, 720, 720, nan, nan},
        {"desktop", "desktop", 1920, 1080, FitWidthMode::none, Value(), 1.40625, 1920, -240, 1680, 0, 1080, 1, 1.2, 1,
         720, 720, 540, 540},
        {"no-zoom on a 4:3 tablet", "tablet", 2048, 1536, FitWidthMode::no_zoom, Value(), 2, 2730.6666667, -341.3333333,
         2389.3333333, 0, 1536, 0.75, 0.75, 0.75, 1024, 1024, 768, 768},
        {"pan extension top 40", "phone", 2340, 1080, FitWidthMode::none,
         Table::make_record({{"top", 40}, {"bottom", -30}}), 1.40625, 1920, -240, 1680, -56.25, 1122.1875, 1.21875, nan,
         1.21875, 720, 720, 443.0769230769 - 56.25, 636.9230769231 + 42.1875},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double scale = game_scale_for(c.w, c.h, min_aspect_of(c.target));
        EXPECT_NEAR(scale, c.scale, k_eps);
        // An empty pan value leaves the top and bottom edges at the stage's own, as the rows with
        // wt 0 show.
        const ScreenCamera cam = make_screen_camera(c.w, c.h, scale, visible_coords_for(c.pan), c.target, c.mode);
        EXPECT_NEAR(cam.ww, c.ww, k_eps);
        EXPECT_NEAR(cam.wl, c.wl, k_eps);
        EXPECT_NEAR(cam.wr, c.wr, k_eps);
        EXPECT_NEAR(cam.wt, c.wt, k_eps);
        EXPECT_NEAR(cam.wb, c.wb, k_eps);
        EXPECT_NEAR(cam.min_zoom, c.min_zoom, k_eps);
        if (!std::isnan(c.max_zoom)) {
            EXPECT_NEAR(cam.max_zoom, c.max_zoom, k_eps);
        }
        const auto r = clamp_range(cam, c.at_zoom);
        EXPECT_NEAR(r[0], c.x_lo, k_eps);
        EXPECT_NEAR(r[1], c.x_hi, k_eps);
        if (!std::isnan(c.y_lo)) {
            EXPECT_NEAR(r[2], c.y_lo, k_eps);
            EXPECT_NEAR(r[3], c.y_hi, k_eps);
        }
    }
}

TEST(ScreenCamera, NoZoomStartsAtItsOnlyZoomWithYPinned) {
    const ScreenCamera c =
        make_screen_camera(2048, 1536, 2, visible_coords_for(Value()), "tablet", FitWidthMode::no_zoom);
    // The visible width of 2730.67 units fits 2048 pixels at 0.75, and this mode makes that the
    // start, the floor and the ceiling.
    EXPECT_DOUBLE_EQ(c.zoom, 0.75);
    EXPECT_DOUBLE_EQ(c.min_zoom_clamp, 0.75);
    EXPECT_TRUE(c.pin_y_center);
    EXPECT_NEAR(c.x, 1024, k_eps);
    EXPECT_NEAR(c.y, 768, k_eps);
}

TEST(ScreenCamera, ZoomUiHoldsYWhileTheHeightFits) {
    ScreenCamera c = make_screen_camera(2048, 1536, 2, visible_coords_for(Table::make_record({{"top", 100}})), "tablet",
                                        FitWidthMode::zoom_ui);
    c.zoom = c.zoom_fit_h;  // 1: the reference height fills the screen
    // Far from the centre on purpose: the clamp must bring y back to 768 although the extension
    // above would leave room.
    c.y = 0;
    c.clamp();
    EXPECT_DOUBLE_EQ(c.y, c.y_center);
    // Above the fitting zoom of 1 but under the tablet's ceiling of 1.25, so clamp keeps it and y
    // is freed.
    c.zoom = 1.2;
    c.y = -1e9;
    c.clamp();
    // The top edge is -100 * 2 = -200 and the half view height 1536 / 2.4 = 640, so y stops at
    // 440.
    EXPECT_NEAR(c.y, -200 + 1536 / 2.4, k_eps);  // free to pan into the extension once zoomed in
}

TEST(ScreenCamera, TweenEndsOnClampedTargetsAndReplacesARunningOne) {
    ScreenCamera c = make_screen_camera(2048, 1536, 2, visible_coords_for(Value()), "tablet", FitWidthMode::none);
    c.damped_x = 5;
    // The zoom of 3 is cut to 1.25 before the tween starts, so half the time covers half of 0.25.
    c.tween(1, std::nullopt, std::nullopt, 3, EaseKind::linear);
    EXPECT_FALSE(c.damped_x);
    c.update(0.5);
    EXPECT_NEAR(c.zoom, 1.125, k_eps);  // halfway to the 1.25 ceiling
    // Absent targets take the values of this moment, so zoom stays at 1.125. There x may run from
    // about 569 to 1479, and 1000 is left as given.
    c.tween(1, 1000, std::nullopt, std::nullopt, EaseKind::quad_in_out);
    for (int i = 0; i < 60; ++i) c.update(1.0 / 60);
    EXPECT_FALSE(c.tweening());
    EXPECT_NEAR(c.zoom, 1.125, k_eps);  // the first tween was dropped where it stood
    EXPECT_NEAR(c.x, 1000, k_eps);
    c.tween(1, 0, std::nullopt, 0.1);
    c.cancel_tween();
    // With the tween cancelled this tick must change nothing.
    c.update(1);
    EXPECT_NEAR(c.x, 1000, k_eps);
    c.tween(0, 0, std::nullopt, 0.1);  // zero time: there at once, floor min_zoom
    EXPECT_NEAR(c.zoom, 1, k_eps);
    // At zoom 1 the lowest centre is the left edge plus half of 2048, so the requested 0 becomes
    // 682.67.
    EXPECT_NEAR(c.x, -341.3333333 + 1024, k_eps);
}

TEST(ScreenCamera, ATweenEndsOnTheTickThatCompletesItsTimeAndTellsWhereItGoes) {
    // Ticks of 1/60 s summed 120 times fall short of 2 in floating point.
    for (const double dt : {1.0 / 30, 1.0 / 60}) {
        ScreenCamera c = make_screen_camera(1024, 768, 1, visible_coords_for(Value()), "desktop", FitWidthMode::none);
        // At zoom 1.1 the lowest y is 768 / 2.2 = 349.09, so the 300 is limited; x and zoom are
        // within range and are the ones compared below.
        c.tween(2, 600, 300, 1.1, EaseKind::sine_in_out);
        // Rounded, since 2 / dt need not come out as exactly 60 or 120.
        const int ticks = static_cast<int>(std::lround(2 / dt));
        // Stops one tick early, so the tween must still be running with one dt left.
        for (int i = 0; i < ticks - 1; ++i) c.update(dt);
        ASSERT_TRUE(c.tween_target());
        EXPECT_NEAR(c.tween_target()->time_left, dt, 1e-9);
        EXPECT_NEAR(c.tween_target()->x, 600, k_eps);
        EXPECT_EQ(c.tween_target()->ease, EaseKind::sine_in_out);
        c.update(dt);
        EXPECT_FALSE(c.tweening()) << "dt " << dt;
        EXPECT_FALSE(c.tween_target());
        // Compared exactly, which holds because the last tick assigns the targets themselves.
        EXPECT_EQ(c.x, 600);
        EXPECT_EQ(c.zoom, 1.1);
    }
}

TEST(FitWidthMode, TakenFromTheFeatureTableOnlyWhenEveryConditionHolds) {
    const Value features = Table::make_record(
        {{"ingame_fit_width_mode", "no-zoom"}, {"ingame_fit_width_targets", Table::make({"tablet", "desktop"})}});
    const Value letterbox_off = Table::make_record({{"adv_no_letterbox", true}});
    struct Case {
        const char* name;
        Value features, params;
        const char* target;
        int w, h;
        FitWidthMode want;
    };
    // The first row meets every condition; each later row breaks one, except the 1600x1200
    // desktop, which is narrower than 16:9 and so still qualifies.
    const Case cases[] = {
        {"listed target", features, Value(), "tablet", 2048, 1536, FitWidthMode::no_zoom},
        {"no feature keys", Value(), Value(), "tablet", 2048, 1536, FitWidthMode::none},
        {"target not listed", features, Value(), "phone", 2048, 1536, FitWidthMode::none},
        {"desktop at 16:9", features, Value(), "desktop", 1920, 1080, FitWidthMode::none},
        {"desktop below 16:9", features, Value(), "desktop", 1600, 1200, FitWidthMode::no_zoom},
        {"letterboxing not allowed", features, letterbox_off, "tablet", 2048, 1536, FitWidthMode::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fit_width_mode_for(c.features, c.params, c.target, c.w, c.h), c.want);
    }
}

}  // namespace
}  // namespace zq
