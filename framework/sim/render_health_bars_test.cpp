/*
 * Drives bars through a drawn stage and reads the results from their frames. One test follows the
 * opacity tick by tick as health drops and returns, beside a bar with fading disabled; the other
 * checks widths, positions and hiding, with and without a black bar.
 */
#include "framework/sim/render_health_bars.hpp"

#include <gtest/gtest.h>

#include "framework/sim/render_test_stage.hpp"

namespace zq {
namespace {

using namespace render_test;
using RenderHealthBars = RenderStage;

TEST_F(RenderHealthBars, HealthBarsFadeInWhenHurtAndOutWhenHealed) {
    start();
    EntityPtr unit = spawn("fx_unit");
    EntityPtr steady = spawn("fx_unit");
    steady->health_bar->disable_fade = true;
    stage.ticks(2);
    const auto alpha = [&] { return unit->health_bar->frames[1]->alpha; };
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(steady->health_bar->frames[1]->alpha, 255);

    unit->health->hp = 500;
    steady->health->hp = 500;
    const struct {
        int ticks;
        double alpha;
    } fade_in[] = {{1, 0}, {3, 127.5}, {3, 255}};
    // The first tick only starts the clock, so alpha is still 0; three ticks later half the show
    // duration has passed: 255 * 0.5 = 127.5.
    for (const auto& step : fade_in) {
        stage.ticks(step.ticks);
        EXPECT_NEAR(alpha(), step.alpha, 1e-6);
    }
    // `fade_ts` is cleared on a tick that finds the fade already finished, not on the one that
    // finishes it.
    stage.ticks(2);
    EXPECT_FALSE(unit->health_bar->fade_ts.has_value());

    unit->health->hp = 1000;
    const struct {
        int ticks;
        double alpha;
    } fade_out[] = {{1, 255}, {3, 170}, {6, 0}};
    // Three of nine ticks into the hide duration: 255 * (1 - 3/9) = 170.
    for (const auto& step : fade_out) {
        stage.ticks(step.ticks);
        EXPECT_NEAR(alpha(), step.alpha, 1e-6);
    }
    stage.ticks(2);
    EXPECT_FALSE(unit->health_bar->fade_ts.has_value());
    EXPECT_EQ(steady->health_bar->frames[1]->alpha, 255);
}

TEST_F(RenderHealthBars, HealthBarWidthsAndPlaces) {
    start();
    EntityPtr plain = spawn("fx_bar_only", 10.5, 20.5);
    EntityPtr backed = spawn("fx_bar_only", 10.5, 20.5);
    // Set before the first tick, since the black frame is made only at insertion.
    backed->health_bar->black_bar_hp = 2000;
    EntityPtr hidden = spawn("fx_bar_only");
    hidden->health_bar->black_bar_hp = 2000;
    stage.ticks(1);
    for (const EntityPtr& e : {plain, backed, hidden}) e->health->hp = 500;
    hidden->health_bar->hidden = true;
    stage.ticks(1);

    // Small bars are 20 x 3.
    const auto& p = plain->health_bar->frames;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->scale, (Vec2{20, 3}));
    EXPECT_EQ(p[1]->scale, (Vec2{10, 3}));
    const auto& b = backed->health_bar->frames;
    ASSERT_EQ(b.size(), 3u);
    // Against a whole of 2000, maximum health 1000 fills 10 of 20 units and health 500 fills 5.
    EXPECT_EQ(b[0]->scale, (Vec2{10, 3}));
    EXPECT_EQ(b[1]->scale, (Vec2{5, 3}));
    EXPECT_EQ(b[2]->scale, (Vec2{20, 3}));
    EXPECT_EQ(b[0]->pos, (Vec2{10, 21}));
    EXPECT_EQ(b[1]->pos, (Vec2{10, 21}));
    EXPECT_EQ(b[2]->pos, (Vec2{10, 20}));
    for (const auto& f : b) {
        EXPECT_EQ(f->offset, (Vec2{-10, 35}));
        EXPECT_FALSE(f->hidden);
    }
    for (const auto& f : hidden->health_bar->frames) EXPECT_TRUE(f->hidden);
}

}  // namespace
}  // namespace zq
