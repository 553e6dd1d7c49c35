/*
 * Checks pops, effect sprites, the fade-out, the parabola arithmetic and click proxies. Tests that
 * depend on chance replace the stage's generator with a script of draws, so the expected name,
 * tilt or refusal follows from the listed numbers. Most entity tests call a function and inspect
 * the returned entity or the store's pending inserts; the fade test also runs the tween system
 * tick by tick to see the entity removed. The parabola tests need no stage.
 */
#include "framework/script/effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "framework/sim/test_stage.hpp"
#include "framework/sim/tween_system.hpp"

namespace zq {
namespace {

// The lift differs from pop to pop, so the height of a result also tells which template's offset
// was used.
void register_pop(EntityDb& db, const char* name, double y_offset) {
    EntityPtr t = db.register_t(name);
    db.add_comps(t, {"pos", "render"});
    t->extra.set("pop_y_offset", y_offset);
}

void register_fixture_templates(EntityDb& db) {
    register_pop(db, "pop_miss", 30);
    register_pop(db, "pop_pow", 40);
    register_pop(db, "pop_zap", 10);
    EntityPtr arrow = db.register_t("arrow");
    db.add_comps(arrow, {"pos", "bullet"});
    EntityPtr unit = db.register_t("soldier");
    db.add_comps(unit, {"pos", "render", "unit", "health", "dodge", "ui"});
    // Added to the sprite that comes with `render`, giving the unit two, so the tests can tell
    // whether a function reaches every sprite or just the first.
    unit->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    EntityPtr fx = db.register_t("fx_smoke");
    db.add_comps(fx, {"pos", "render"});
    fx->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    db.add_comps(db.register_t("tweening"), {"pos", "render", "tween"});
}

double degrees(const EntityPtr& pop) {
    return pop->render->sprites[0]->r * 180 / std::numbers::pi;
}

// A stage with the tween system; the tick length is a power of two so fade
// times fall exactly on ticks.
struct EffectsTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};

    void SetUp() override {
        // The tween system is the one system in this stage; a tick lasts 0.5 seconds.
        stage.start({{"tween", make_tween_system(stage.hub)}}, {"tween"}, 0.5);
        // Moves the clock on before a test begins, so a start time set to now can be told from an
        // untouched one.
        stage.ticks(2);
    }
    void script_draws(std::vector<double> reals) { stage.random = Random::scripted(std::move(reals)); }
    // The unit is created but not inserted; a test that needs it in the world queues it itself.
    EntityPtr unit_at(double x, double y) {
        EntityPtr e = stage.db.create_entity("soldier");
        e->pos->x = x;
        e->pos->y = y;
        return e;
    }
};

TEST_F(EffectsTest, PopIsDrawnFromTheListLiftedTiltedAndStartedNow) {
    struct Case {
        double pick_draw, tilt_draw;
        const char* name;
        double y, tilt;
    };
    // The tilt has 43 possible values from -21 to 21. A draw of 0.26 lands on step floor(0.26 *
    // 43) = 11, so -21 + 11 = -10 degrees. The height is 100 plus the offset of the chosen pop:
    // 140 for pop_pow, 110 for pop_zap.
    const std::vector<Case> cases = {
        {0.0, 0.0, "pop_pow", 140, -21},
        {0.5, 0.5, "pop_zap", 110, 0},
        {0.99, 0.999, "pop_zap", 110, 21},
        {0.3, 0.26, "pop_pow", 140, -10},
    };
    const std::vector<Name> names = {"pop_pow", "pop_zap"};
    for (const Case& c : cases) {
        // The order of the script is the order of use: the pick from the list first, the tilt
        // second.
        script_draws({c.pick_draw, c.tilt_draw});
        const EntityPtr pop = create_pop(stage.store, {50, 100}, names);
        ASSERT_TRUE(pop);
        EXPECT_EQ(pop->template_name.view(), std::string_view(c.name));
        EXPECT_EQ(pop->pos->x, 50);
        EXPECT_EQ(pop->pos->y, c.y);
        EXPECT_NEAR(degrees(pop), c.tilt, 1e-9) << c.tilt_draw;
        EXPECT_EQ(pop->render->sprites[0]->ts, stage.store.tick_ts);
    }
    // Nothing was queued by any of the calls above; that is left to the caller.
    EXPECT_TRUE(stage.store.pending_inserts.empty());
    EXPECT_FALSE(create_pop(stage.store, {0, 0}, std::vector<Name>{}));
}

TEST_F(EffectsTest, TiltsStayWholeDegreesWithinTheLimit) {
    const std::vector<Name> names = {"pop_pow"};
    // Uses the stage's own generator rather than a script, to cover many tilts.
    for (int i = 0; i < 200; ++i) {
        const double d = degrees(create_pop(stage.store, {0, 0}, names));
        // The angle has gone to radians and back, so a whole number is expected just within
        // rounding.
        EXPECT_NEAR(d, std::round(d), 1e-9);
        EXPECT_LE(std::abs(d), 21 + 1e-9);
    }
}

TEST_F(EffectsTest, BulletPopFollowsItsChance) {
    struct Case {
        std::vector<Name> pops;
        std::optional<double> chance;
        std::vector<double> draws;
        bool pops_up;
    };
    // Without a chance the script holds two draws, pick and tilt; with one, the chance draw comes
    // first. A draw of 0.5 against a chance of 0.5 fails because the draw must be below it. The
    // rows with an empty list have empty scripts, as the function returns before drawing.
    const std::vector<Case> cases = {
        {{"pop_pow"}, std::nullopt, {0.0, 0.5}, true},
        {{"pop_pow"}, 0.0, {0.0, 0.5, 0.5}, false},
        {{"pop_pow"}, 0.5, {0.4, 0.0, 0.5}, true},
        {{"pop_pow"}, 0.5, {0.5, 0.0, 0.5}, false},
        {{}, std::nullopt, {}, false},
        {{}, 1.0, {}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EntityPtr arrow = stage.db.create_entity("arrow");
        arrow->pos->x = 7;
        arrow->pos->y = 8;
        arrow->bullet->pop = c.pops;
        arrow->bullet->pop_chance = c.chance;
        script_draws(c.draws);
        const EntityPtr pop = create_bullet_pop(stage.store, arrow);
        EXPECT_EQ(static_cast<bool>(pop), c.pops_up) << i;
        if (pop) {
            EXPECT_EQ(pop->pos->x, 7);
            // The arrow's height 8 plus the 40 of pop_pow.
            EXPECT_EQ(pop->pos->y, 48);
        }
    }
    // Chance 0 never pops, whatever the draws.
    stage.random = Random::from_seed(7);
    EntityPtr arrow = stage.db.create_entity("arrow");
    arrow->bullet->pop = {"pop_pow"};
    arrow->bullet->pop_chance = 0.0;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(create_bullet_pop(stage.store, arrow));
    EXPECT_TRUE(stage.store.pending_inserts.empty());
}

TEST_F(EffectsTest, DodgePopIsQueuedOverTheUnitAndEndsASilentDodge) {
    struct Case {
        std::optional<Vec2> pop_offset;
        bool silent;
        std::optional<Name> animation;
        double y;
        bool still_active;
    };
    // The unit stands at 100 and pop_miss lifts by 30, which gives 130; a unit offset of 25 makes
    // it 155. The last row is silent too, but its animation keeps the dodge active.
    const std::vector<Case> cases = {
        {std::nullopt, false, std::nullopt, 130, true},
        {Vec2{30, 25}, false, std::nullopt, 155, true},
        {Vec2{0, 25}, true, std::nullopt, 155, false},
        {std::nullopt, true, Name("dodge"), 130, true},
    };
    for (const Case& c : cases) {
        stage.store.pending_inserts.clear();
        EntityPtr unit = unit_at(60, 100);
        unit->unit->pop_offset = c.pop_offset;
        unit->dodge->silent = c.silent;
        unit->dodge->animation = c.animation;
        // Set beforehand so that the clearing can be seen.
        unit->dodge->active = true;
        show_dodge_pop(stage.store, unit);
        ASSERT_EQ(stage.store.pending_inserts.size(), 1u);
        const EntityPtr& pop = stage.store.pending_inserts[0];
        EXPECT_EQ(pop->template_name.view(), "pop_miss");
        // Stays at 60 even in the row whose offset has x = 30: just the vertical part of
        // `pop_offset` counts.
        EXPECT_EQ(pop->pos->x, 60);
        EXPECT_EQ(pop->pos->y, c.y);
        EXPECT_EQ(pop->render->sprites[0]->ts, stage.store.tick_ts);
        // The tilt is not scripted here, so the check is on its limit alone.
        EXPECT_LE(std::abs(degrees(pop)), 21 + 1e-9);
        EXPECT_EQ(unit->dodge->active, c.still_active);
    }
    // The dodge names its pop.
    stage.store.pending_inserts.clear();
    EntityPtr unit = unit_at(0, 0);
    unit->dodge->pop = "pop_zap";
    show_dodge_pop(stage.store, unit);
    ASSERT_EQ(stage.store.pending_inserts.size(), 1u);
    EXPECT_EQ(stage.store.pending_inserts[0]->template_name.view(), "pop_zap");
}

TEST_F(EffectsTest, InsertSpriteStartsAndMirrorsEverySprite) {
    const EntityPtr e = insert_sprite(stage.store, "fx_smoke", {10, 20}, true, 0.25);
    ASSERT_TRUE(e);
    ASSERT_EQ(stage.store.pending_inserts.size(), 1u);
    // The returned pointer is the queued entity itself, so a caller may still adjust it after the
    // call.
    EXPECT_EQ(stage.store.pending_inserts[0], e);
    EXPECT_EQ(e->pos->x, 10);
    EXPECT_EQ(e->pos->y, 20);
    ASSERT_EQ(e->render->sprites.size(), 2u);
    for (const Ref<Sprite>& s : e->render->sprites) {
        EXPECT_EQ(s->ts, stage.store.tick_ts + 0.25);
        EXPECT_TRUE(s->flip_x);
    }
    // The defaults: no mirror and no shift of the start time.
    const EntityPtr plain = insert_sprite(stage.store, "fx_smoke", {0, 0});
    EXPECT_EQ(plain->render->sprites[0]->ts, stage.store.tick_ts);
    EXPECT_FALSE(plain->render->sprites[0]->flip_x);
    EXPECT_FALSE(insert_sprite(stage.store, "fx_missing", {0, 0}));
    // Still two, from the calls above: the unknown template queued nothing.
    EXPECT_EQ(stage.store.pending_inserts.size(), 2u);
}

TEST_F(EffectsTest, FadeHoldsThenHalvesThenRemovesTheEntity) {
    EntityPtr e = unit_at(0, 0);
    // The unit must be in the world before the fade starts, since the tween system is to work on
    // it and remove it.
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);
    fade_out_entity(stage.store, e, 1, 2, true);
    EXPECT_TRUE(e->health->ignore_delete_after);

    struct Step {
        int ticks;  // of 0.5 seconds, since the previous step
        double alpha;
        bool removing;
    };
    // The fade holds for 1 second and then runs for 2. After 1 second alpha is still 255, after 2
    // it is half, after 2.5 a quarter (63.75), and after 3 it is 0 and the entity is marked for
    // removal.
    const std::vector<Step> steps = {{2, 255, false}, {2, 127.5, false}, {1, 63.75, false}, {1, 0, true}};
    double elapsed = 0;
    for (const Step& s : steps) {
        stage.ticks(s.ticks);
        elapsed += s.ticks * 0.5;
        for (const Ref<Sprite>& sprite : e->render->sprites) EXPECT_DOUBLE_EQ(sprite->alpha, s.alpha) << elapsed;
        EXPECT_EQ(e->pending_removal, s.removing) << elapsed;
    }
    // The mark is set in one tick; this further tick is allowed for the entity to leave the world.
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(e));
}

TEST_F(EffectsTest, FadeWithoutDeleteAfterLeavesTheHealthAlone) {
    EntityPtr e = unit_at(0, 0);
    // The duration is left at its default of 2 seconds, which the last key below shows.
    fade_out_entity(stage.store, e, 0);
    ASSERT_TRUE(e->tween);
    EXPECT_FALSE(e->health->ignore_delete_after);
    EXPECT_TRUE(e->tween->remove);
    EXPECT_EQ(e->tween->ts, stage.store.tick_ts);
    ASSERT_EQ(e->tween->props.size(), 2u);
    // The second property drives sprite 2, as ids count from 1.
    EXPECT_EQ(e->tween->props[1]->sprite_id, Value(2));
    // The last key holds time 0 + 2 and alpha 0.
    EXPECT_EQ(e->tween->props[1]->keys.back(), Value(Table::make({2.0, 0.0})));
}

TEST_F(EffectsTest, AnEntityThatTweensIsNotFaded) {
    EntityPtr e = stage.db.create_entity("tweening");
    const Ref<Tween> before = e->tween;
    // A copy of the contents, because comparing pointers alone would miss a change made inside the
    // same tween.
    const Value snapshot = Value(record_to_table(schema_of<Tween>(), before.get()));
    fade_out_entity(stage.store, e, 1, 2, true);
    EXPECT_TRUE(e->tween == before);
    EXPECT_EQ(Value(record_to_table(schema_of<Tween>(), e->tween.get())), snapshot);
    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("entity " + std::to_string(e->id) + " already has tween. cannot be faded out"),
              std::string::npos)
        << errors[0];
}

TEST(Parabola, ProjectileLandsOnTheTargetAfterTheFlightTime) {
    struct Case {
        Vec2 from, to;
        double time, g;
    };
    // Covers a pull down, no acceleration at all and one that pushes up. In the first row the
    // launch speed is (100, 490): after 1 second the height is 490 - 980 / 2 = 0.
    const std::vector<Case> cases = {
        {{0, 0}, {100, 0}, 1, -980},
        {{10, 50}, {-40, 300}, 0.75, -600},
        {{0, 0}, {0, -20}, 2, 0},
        {{5, 5}, {200, 100}, 1.3, 250},
    };
    for (const Case& c : cases) {
        const Vec2 v = initial_parabola_speed(c.from, c.to, c.time, c.g);
        const Vec2 at_start = position_in_parabola(0, c.from, v, c.g);
        const Vec2 at_end = position_in_parabola(c.time, c.from, v, c.g);
        EXPECT_NEAR(at_start.x, c.from.x, 1e-9);
        EXPECT_NEAR(at_start.y, c.from.y, 1e-9);
        EXPECT_NEAR(at_end.x, c.to.x, 1e-9);
        EXPECT_NEAR(at_end.y, c.to.y, 1e-9);
    }
    // Straight up and back under g = -10 over 2 seconds: 10 up at the top.
    const Vec2 v = initial_parabola_speed({0, 0}, {0, 0}, 2, -10);
    // The launch speed is (0 + 10 * 4 / 2) / 2 = 10; after 1 second the height is 10 - 10 / 2 = 5.
    EXPECT_DOUBLE_EQ(v.y, 10);
    EXPECT_DOUBLE_EQ(position_in_parabola(1, {0, 0}, v, -10).y, 5);
}

TEST(Parabola, NoFlightTimeIsRefused) {
    EXPECT_THROW((void)initial_parabola_speed({0, 0}, {1, 1}, 0, -10), std::invalid_argument);
    EXPECT_THROW((void)initial_parabola_speed({0, 0}, {1, 1}, -1, -10), std::invalid_argument);
}

TEST(ParabolaY, ArcJoinsBothEndsThroughThePeak) {
    struct Case {
        double phase, start, end, peak, height;
    };
    // With level ends the arc is symmetric: at phase 0.25 it is 4 * 10 * 0.25 * 0.75 = 7.5. With
    // ends 0 and 10 and a peak of 10, b is 2, so the middle is 10 * 0.5 * 1.5 = 7.5. The rows from
    // 10 to 0 mirror that flight and give the same middle.
    const std::vector<Case> cases = {
        {0, 0, 0, 10, 0},
        {0.5, 0, 0, 10, 10},
        {1, 0, 0, 10, 0},
        {0.25, 0, 0, 10, 7.5},
        {0, 0, 10, 10, 0},
        {1, 0, 10, 10, 10},
        {0.5, 0, 10, 10, 7.5},
        {0, 10, 0, 10, 10},
        {1, 10, 0, 10, 0},
        {0.5, 10, 0, 10, 7.5},
        {0, 20, 5, 30, 20},
        {1, 20, 5, 30, 5},
        // A peak under the higher end is raised to it.
        {0.5, 0, 0, -5, 0},
        {1, 0, 10, 3, 10},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(parabola_y(c.phase, c.start, c.end, c.peak), c.height, 1e-9)
            << c.phase << " " << c.start << " " << c.end << " " << c.peak;
    }
}

TEST(ParabolaY, UnevenEndsReachThePeakWithinTheFlight) {
    // As the end nears the peak, the top moves later: close to 0.51 for an end of 1, 0.59 for 5
    // and 0.97 for 9.99.
    for (double end : {1.0, 5.0, 9.0, 9.99}) {
        double top = -1;
        double top_phase = -1;
        for (int i = 0; i <= 1000; ++i) {
            const double phase = i / 1000.0;
            const double h = parabola_y(phase, 0, end, 10);
            if (h > top) {
                top = h;
                top_phase = phase;
            }
        }
        // The true top may fall between two of the sampled phases, so the tolerance is wider than
        // in the test above.
        EXPECT_NEAR(top, 10, 1e-3) << end;
        EXPECT_GT(top_phase, 0.5) << end;
        EXPECT_LE(top_phase, 1) << end;
    }
}

TEST_F(EffectsTest, ClickProxiesAreAddedAndRemoved) {
    EntityPtr proxy = unit_at(0, 0);
    ui_click_proxy_add(stage.store, proxy, 7);
    ui_click_proxy_add(stage.store, proxy, 9);
    ui_click_proxy_add(stage.store, proxy, 7);
    EXPECT_EQ(proxy->ui->click_proxies, (std::vector<EntityId>{7, 9, 7}));
    // Takes out the first 7 and leaves the later one, so the rest keeps its order.
    ui_click_proxy_remove(proxy, 7);
    // A destination that is not in the list changes nothing.
    ui_click_proxy_remove(proxy, 4);
    EXPECT_EQ(proxy->ui->click_proxies, (std::vector<EntityId>{9, 7}));

    EntityPtr bare = stage.db.create_entity("fx_smoke");
    ui_click_proxy_add(stage.store, bare, 7);
    ui_click_proxy_remove(bare, 7);
    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    // One error for two calls: adding to an entity without `ui` is logged, removing from it is
    // silent.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot proxy. entity has no ui component: (" + std::to_string(bare->id) + ")fx_smoke"),
              std::string::npos)
        << errors[0];
}

}  // namespace
}  // namespace zq
