/*
 * Checks the display metrics with fixed windows, builds and device answers, mostly at a reference
 * height of 768. Tables of cases cover the virtual screen and the choice between margin sources;
 * single checks cover override patterns, presets, scales and the context table. The device is
 * played by a lambda that returns a fixed string, so no real platform is asked. Expected margins
 * are in reference units, which is why pixel values appear multiplied by 768 / height.
 */
#include "framework/shell/display_metrics.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

const BuildTarget k_phone_android{"zq6", "phone", "android", "android"};
const BuildTarget k_phone_ios{"zq6", "phone", "ios", "ios"};
const BuildTarget k_desktop{"zq6", "desktop", "linux", "linux"};

TEST(VirtualScreenSize, FollowsTheAspectWithinItsBoundsAndCentresTheBars) {
    struct Case {
        const char* what;
        double w, h;
        const BuildTarget& build;
        double sw, scale, ox, oy;
    };
    // The phone rows are bounded below at 1.5 (1152 / 768) and the desktop rows above at 16:9, so
    // the same 1024 x 768 window gets bars on the phone and none on the desktop.
    const Case cases[] = {
        {"wide phone", 2400, 1080, k_phone_android, 1706.6667, 1.40625, 0, 0},
        {"4:3 phone: bars above and below", 1024, 768, k_phone_android, 1152, 0.888889, 0, 42.6667},
        {"ultrawide desktop: bars left and right", 2560, 1080, k_desktop, 1365.3333, 1.40625, 320, 0},
        {"16:9 desktop", 1920, 1080, k_desktop, 1365.3333, 1.40625, 0, 0},
        {"4:3 desktop", 1024, 768, k_desktop, 1024, 1, 0, 0},
        {"minimised window without area", 0, 0, k_phone_android, 1152, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const VirtualScreen v = clamp_window_aspect(c.w, c.h, 768, c.build);
        EXPECT_NEAR(v.sw, c.sw, 1e-3) << c.what;
        EXPECT_EQ(v.sh, 768) << c.what;
        EXPECT_NEAR(v.scale, c.scale, 1e-5) << c.what;
        EXPECT_NEAR(v.origin.x, c.ox, 1e-3) << c.what;
        EXPECT_NEAR(v.origin.y, c.oy, 1e-3) << c.what;
    }
}

TEST(SafeFrameList, CornersDefaultFromTheirEdges) {
    // Six of the twelve entries are given, and the rest start out absent. lt keeps its own 9,
    // while lb falls back to l = 3 and rt and rb to r = 1.
    const SafeMargins m = margins_from_list({1.0, 2.0, 3.0, 4.0, std::nullopt, 9.0});
    EXPECT_EQ(m, (SafeMargins{1, 2, 3, 4, 1, 9, 3, 1, 2, 2, 4, 4}));
    EXPECT_EQ(margins_from_list(margins_to_list(m)), m);
    EXPECT_EQ(margins_table(m)->get("lt"), Value(9));
}

TEST(SafeFrameOverrides, RowsMatchByModelPatternInTableOrder) {
    const auto row_of = [](std::string_view model) -> int {
        const SafeFrameOverride* o = get_safe_frame_override("zq6", "phone", "ios", "ios", model);
        // The function returns a pointer into the table itself, so subtracting data() gives the
        // row index; adding 1 leaves 0 free for no match.
        return o ? static_cast<int>(o - k_safe_frame_overrides.data()) + 1 : 0;
    };
    EXPECT_EQ(row_of("iPhone14,5"), 1);  // row 5 matches too, but comes later
    EXPECT_EQ(row_of("iPhone16,1"), 5);
    EXPECT_EQ(row_of("iPhone10,3"), 3);
    EXPECT_EQ(row_of("iPhone10,6"), 4);
    // Rows 3 and 4 want ",3" or ",6" after the 10, and the 0 lies outside the range 1-9 of row 5.
    EXPECT_EQ(row_of("iPhone10,1"), 0);
    EXPECT_EQ(row_of("iPhone1,"), 0);
    EXPECT_EQ(row_of(""), 1);  // no model given matches any pattern
    EXPECT_FALSE(get_safe_frame_override("zq6", "tablet", "ios", "ios", "iPhone14,5"));
    EXPECT_TRUE(device_pattern_matches("a[0-2]c", "xxa1c"));
    EXPECT_FALSE(device_pattern_matches("a[0-2]c", "a3c"));
    // The unclosed bracket is taken literally, so '[' is compared with '1' and fails.
    EXPECT_FALSE(device_pattern_matches("a[0-2", "a1"));
}

TEST(DevicePresets, NamedSizesAndFrames) {
    const DevicePreset* p = get_device_preset("iphone10");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 2436);
    EXPECT_EQ(p->height, 1125);
    EXPECT_EQ(p->safe_frame.size(), 12u);
    EXPECT_EQ(get_device_preset("iphone11")->safe_frame, (std::vector<double>{60, 0, 0, 20, 0, 0, 0, 0}));
    for (const char* name : {"reference", "ipad", "ipadmini6a"}) EXPECT_TRUE(get_device_preset(name)) << name;
    EXPECT_FALSE(get_device_preset("pixel"));
}

// A device answer and a build, and the frame they give.
struct SafeFrameCase {
    const char* what;
    double w, h;
    BuildTarget build;
    std::string model;
    std::optional<std::string> answer;  // none: the device cannot be asked
    std::optional<std::vector<double>> param;
    bool mobile_sequel;
    SafeMargins want;
};

TEST(SafeFrameSourcesOrder, StartParameterThenDeviceThenDefaultsThenMinimums) {
    const double f1080 = 768.0 / 1080;
    const double f1125 = 768.0 / 1125;
    const double lr10 = 132 * f1125, tb10 = 63 * f1125;
    // At height 1080 these are 14.22, 19.91 and 12.8, each just above or well above the defaults
    // 14, 6 and 10 for this aspect. A case with the minimums on therefore cannot pass by returning
    // plain defaults.
    const double h20 = 20 * f1080, t28 = 28 * f1080, b18 = 18 * f1080;
    const double a80 = 80 * f1080;
    const SafeFrameCase cases[] = {
        {"preset iphone10, the minimums do not bind", 2436, 1125, k_phone_ios, "", std::nullopt,
         get_device_preset("iphone10")->safe_frame, true,
         {lr10, tb10, lr10, tb10, lr10, lr10, lr10, lr10, tb10, tb10, tb10, tb10}},
        {"no device answer: 2.053 defaults raised to the minimums", 2400, 1080, k_phone_android, "", std::nullopt,
         std::nullopt, true, {h20, t28, h20, b18, h20, h20, h20, h20, t28, t28, b18, b18}},
        {"no device answer, desktop: defaults as they are", 2400, 1080, k_desktop, "", std::nullopt, std::nullopt,
         false, {14, 6, 14, 10, 14, 14, 14, 14, 6, 6, 10, 10}},
        {"16:9 defaults", 1920, 1080, k_desktop, "", std::nullopt, std::nullopt, false,
         {4, 6, 4, 6, 4, 4, 4, 4, 6, 6, 6, 6}},
        {"android phone: top and bottom made equal", 2400, 1080, k_phone_android, "", "0,80,0,0", std::nullopt, true,
         {h20, a80, h20, a80, h20, h20, h20, h20, a80, a80, a80, a80}},
        {"malformed answer: defaults", 2400, 1080, k_phone_android, "", "0,80,zero,0", std::nullopt, false,
         {14, 6, 14, 10, 14, 14, 14, 14, 6, 6, 10, 10}},
        {"empty answer: defaults", 2400, 1080, k_phone_ios, "iPhone14,5", "", std::nullopt, false,
         {14, 6, 14, 10, 14, 14, 14, 14, 6, 6, 10, 10}},
        {"window without area: the narrow defaults", 0, 0, k_desktop, "", std::nullopt, std::nullopt, false,
         {4, 6, 4, 6, 4, 4, 4, 4, 6, 6, 6, 6}},
        {"desktop platforms are never asked", 1920, 1080, k_desktop, "", "100,100,100,100", std::nullopt, false,
         {4, 6, 4, 6, 4, 4, 4, 4, 6, 6, 6, 6}},
    };
    for (const SafeFrameCase& c : cases) {
        SafeFrameSources src;
        src.build = c.build;
        src.device_model = c.model;
        // With no answer, native stays an empty function, which is a different path from a device
        // that answers with an empty string. Both must end at the defaults.
        if (c.answer) src.native = [a = *c.answer] { return a; };
        src.param_safe_frame = c.param;
        src.is_sequel = c.mobile_sequel;
        // The minimums need both flags, so one field of the case switches them together.
        src.is_mobile = c.mobile_sequel;
        const SafeFrameList got = margins_to_list(get_safe_frame(c.w, c.h, 768, src));
        const SafeFrameList want = margins_to_list(c.want);
        // Comparing as lists lets a failure name the entry, counted from 1. The tolerance absorbs
        // rounding from products formed in a different order.
        for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(*got[i], *want[i], 1e-9) << c.what << " entry " << i + 1;
    }
}

TEST(SafeFrameSourcesOrder, DeviceFramesAreMadeSymmetricAndCorrectedByModel) {
    SafeFrameSources src;
    src.build = k_phone_ios;
    src.device_model = "iPhone14,5";
    src.native = [] { return "30,40,10,20"; };
    // iOS keeps top and bottom apart; factor 1 so the override's factors show plainly.
    const SafeMargins m = *get_device_safe_frame(1, src);
    // The sides become max(30, 10) = 30 before the factors apply. Corner factors work on that 30,
    // not on the corrected 22.5; tr and tl keep the top's 40, and the zero factors clear bl and
    // br.
    EXPECT_EQ(m, (SafeMargins{30 * 0.75, 40, 30 * 0.75, 20, 30 * 0.55, 30 * 0.55, 30 * 0.55, 30 * 0.55, 40, 40, 0, 0}));
    src.device_model = "iPhone10,3";
    // This row replaces rather than multiplies: the edges keep the device's values and all eight
    // corners become 25.
    EXPECT_EQ(*get_device_safe_frame(1, src), (SafeMargins{30, 40, 30, 20, 25, 25, 25, 25, 25, 25, 25, 25}));
    src.device_model = "Pixel";
    src.build.platform = "android";
    // The target is still phone, so android evens out both axes to 30 and 40 before the factor 0.5
    // halves them. No override row is for android.
    EXPECT_EQ(*get_device_safe_frame(0.5, src), (SafeMargins{15, 20, 15, 20, 15, 15, 15, 15, 20, 20, 20, 20}));
    src.native = {};
    EXPECT_FALSE(get_device_safe_frame(1, src));
}

TEST(BaseScales, HudScaleDefaultBaseScaleAndScaleLists) {
    // An aspect of 2.22 reaches the top row, so this gives 1 whichever way the default edition
    // flag is set.
    EXPECT_EQ(get_hud_scale(2400, 1080), 1);
    EXPECT_EQ(get_hud_scale(1024, 768, true), 0.85);
    EXPECT_EQ(get_hud_scale(2400, 1080, true), 1);

    EXPECT_EQ(get_default_base_scale(k_desktop), (Vec2{0.48, 0.48}));  // this game's entry
    EXPECT_EQ(get_default_base_scale(k_phone_android), (Vec2{1, 1}));
    EXPECT_EQ(get_default_base_scale(BuildTarget{"zq6", "console", "xbox", ""}), (Vec2{0.65, 0.65}));
    // Without a screen size the tablet rule falls back to 0.75; the next check supplies one and
    // gets 1.125.
    EXPECT_EQ(get_default_base_scale(BuildTarget{"zq6", "tablet", "ios", ""}), (Vec2{0.75, 0.75}));
    const Vec2 fitted = get_default_base_scale(BuildTarget{"zq6", "tablet", "ios", ""}, 1536, 768);
    EXPECT_DOUBLE_EQ(fitted.x, 1536 / (16.0 / 9.0) / 768);
    EXPECT_EQ(get_default_base_scale(BuildTarget{"zq6", "watch", "", ""}), (Vec2{1, 1}));

    std::vector<Vec2> views{{1, 1}, {2, 2}};
    apply_base_scale(views, {0.5, 0.5}, false);
    EXPECT_EQ(views, (std::vector<Vec2>{{0.5, 0.5}, {2, 2}}));
    apply_base_scale(views, {0.7, 0.7}, true);
    EXPECT_EQ(views, (std::vector<Vec2>{{0.7, 0.7}, {0.7, 0.7}}));

    TablePtr list = Table::make_record({{"hud", Table::make_record({{"x", 1.0}, {"y", 2.0}})}, {"map", 1.0}});
    TablePtr factors = Table::make_record({{"hud", Table::make_record({})}});
    // The keys are aspects: at 2.1 both fit and the larger one, 2, applies, so y = 2.0 * 0.9 =
    // 1.8. At 1.9 only key 0 fits and x stays 1.
    factors->get("hud").as_table()->set(Key(0), 1.0);
    factors->get("hud").as_table()->set(Key(2), 0.9);
    const TablePtr at_21 = factor_base_scale_list(*list, factors.get(), 2.1);
    EXPECT_DOUBLE_EQ(at_21->get("hud").as_table()->get("y").as_number(), 1.8);
    EXPECT_EQ(at_21->get("map"), Value(1));  // no factors of its own
    EXPECT_EQ(factor_base_scale_list(*list, factors.get(), 1.9)->get("hud").as_table()->get("x"), Value(1));
    EXPECT_FALSE(same(Value(at_21->get("hud")), Value(list->get("hud"))));  // a new vector
}

TEST(ScreenContext, CarriesTheMetricsTheLayoutsRead) {
    SafeFrameSources src;
    src.build = k_phone_android;
    src.is_mobile = true;
    const VirtualScreen v = clamp_window_aspect(2400, 1080, 768, src.build);
    const TablePtr ctx = new_screen_ctx({2400, 1080, 768, v.sw, v.sh}, src);
    EXPECT_EQ(ctx->get("target"), Value("phone"));
    EXPECT_EQ(ctx->get("game"), Value("zq6"));
    EXPECT_EQ(ctx->get("is_mobile"), Value(true));
    EXPECT_NEAR(ctx->get("sw").as_number(), 1706.6667, 1e-3);
    // Equal to the virtual screen's scale here, because this window needs no bars.
    EXPECT_DOUBLE_EQ(ctx->get("shader_scale").as_number(), 1080 / 768.0);
    // No device answer or parameter is set, so the top margin starts from a default and is raised
    // to the 28-pixel minimum. This relies on is_sequel being on by default, since only is_mobile
    // is set above.
    EXPECT_NEAR(ctx->get("safe_frame").as_table()->get("t").as_number(), 28 * 768.0 / 1080, 1e-9);
    EXPECT_EQ(ctx->get("default_base_scale").as_table()->get("x"), Value(1));
    src.build = k_desktop;
    EXPECT_EQ(new_screen_ctx({1920, 1080, 768, 1365, 768}, src)->get("is_mobile"), Value(false));
}

}  // namespace
}  // namespace zq
