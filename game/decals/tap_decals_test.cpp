/*
 * Exercises the tap decorations and the scripted loop on a simulated stage with small templates of
 * its own. A tap is made by raising `ui.clicked` and running one tick; progress is read from the
 * name of the first sprite's animation. Achievements go to a recorder, so both the calls and their
 * number can be compared. Cases that measure time run at two tick lengths and allow a few ticks of
 * slack.
 */
#include "game/decals/tap_decals.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/decals/decal_utils.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

void templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("test_tap_decal", "decal_scripted")
        .comps({"ui"})
        .set([](Entity& e) {
            e.extra.set("tap_anim", "tap");
            e.extra.set("tap_anim_play_times", 3);
            e.extra.set("loop_anim", "loop");
        })
        .main_script({"decal_utils_animation_on_tap.update"});
    c.t("test_delayed_play", "decal_scripted")
        .comps({"delayed_play", "ui"})
        .set([](Entity& e) {
            // The range lies far below the fixed delay of 2, so a play that used it would come
            // clearly early.
            e.delayed_play->min_delay = 0.1;
            e.delayed_play->max_delay = 0.2;
            e.delayed_play->loop_idle = true;
            e.delayed_play->extra.set("start_fixed_delay", 2);
        })
        .main_script({"delayed_play_zq5.update"});
    c.t("test_click_play", "decal_scripted")
        .comps({"click_play", "ui"})
        .set([](Entity& e) {
            e.click_play->required_clicks = 3;
            e.click_play->achievement = Name("test_achievement");
        })
        .main_script({"click_play_and_idle.update"});
    c.t("test_loop_play", "decal_scripted")
        .set([](Entity& e) {
            // "a" runs twice and rests 1 s; "b" gives no run count, so it plays once and rests
            // half a second.
            e.extra.set("animations", Value(Table::make({Value(Table::make({"a", 1, 2})), Value(Table::make({"b", 0.5}))})));
        })
        .main_script({"decal_scripted_loop_play.update"});
}

struct TapStage {
    BehaviourStage b{{&register_tap_decal_behaviours, &register_decal_behaviours}, {&templates}};
    RecordingAchievements achievements;
    explicit TapStage(double tick = 1.0 / 30) {
        b.store().services.achievements = &achievements;
        b.start(tick);
    }
    ~TapStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }
    EntityPtr decal(std::string_view name) {
        EntityPtr e = b.spawn_at(name, {300, 300});
        // The tick lets the routine start, so the decal is already running when the test gets it.
        b.ticks(1);
        return e;
    }
    Name shown(const EntityPtr& e) const { return e->render->sprites.front()->name; }
    void tap(const EntityPtr& e) {
        e->ui->clicked = true;
        b.ticks(1);
    }
    /// Seconds until `e` shows `name`.
    double until_shown(const EntityPtr& e, std::string_view name, int limit = 600) {
        // Gives up after `limit` ticks, 20 s for 600 ticks of 1/30, so the callers go on to
        // compare the time or the name.
        const double start = b.now();
        (void)b.ticks_until([&] { return shown(e) == Name(name); }, limit);
        return b.now() - start;
    }
};

TEST(TapDecoration, PlaysTheTapAnimationItsTimesThenLoops) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TapStage s(tick);
        const EntityPtr e = s.decal("test_tap_decal");
        s.tap(e);
        EXPECT_EQ(s.shown(e), Name("tap"));
        // Three runs of a third of a second each.
        EXPECT_NEAR(s.until_shown(e, "loop"), 1.0, 2 * tick + 1e-9);
        EXPECT_FALSE(e->ui->clicked);
    }
}

TEST(DelayedPlay, AFixedStartDelayHoldsForEveryPlay) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TapStage s(tick);
        const EntityPtr e = s.decal("test_delayed_play");
        // The fixed delay has replaced the drawn one by the first tick.
        EXPECT_EQ(e->delayed_play->delay, 2);
        (void)s.until_shown(e, "play");
        std::vector<double> starts;
        // Waiting for "idle" first makes sure the next "play" is a new one and not the one still
        // on show.
        for (int i = 0; i < 2; ++i) {
            (void)s.until_shown(e, "idle");
            (void)s.until_shown(e, "play");
            starts.push_back(s.b.now());
        }
        // The gap is measured from start to start and includes the play itself, so it stays near 2
        // s.
        EXPECT_GT(starts[1] - starts[0], 2.0);
        EXPECT_LE(starts[1] - starts[0], 2.0 + 2 * tick + 1e-9);
    }
}

TEST(DelayedPlay, RewardsTheRequiredTapsAndATapCutsAPlayShort) {
    struct Case {
        const char* name;
        bool play_once;
        bool interrupts;
    };
    for (const Case c : {Case{"third tap, played once", true, false}, Case{"tap during a play", false, true}}) {
        SCOPED_TRACE(c.name);
        TapStage s;
        EntityPtr e = s.b.db().create_entity("test_delayed_play");
        // One tap suffices when it interrupts; otherwise three are needed, so the first two can be
        // shown to earn nothing.
        e->delayed_play->required_clicks = c.interrupts ? 1 : 3;
        e->delayed_play->play_once = c.play_once;
        e->delayed_play->click_interrupts = c.interrupts;
        e->delayed_play->achievement = Name("test_achievement");
        s.b.stage.sim.queue_insert_entity(e);
        s.b.ticks(1);
        if (c.interrupts) {
            (void)s.until_shown(e, "play");
            // Lets the play get under way, so the tap falls inside it.
            s.b.ticks(2);
            s.tap(e);  // ends the play; counted in the next tick
            s.b.ticks(1);
            EXPECT_EQ(s.shown(e), Name("clicked"));
        } else {
            s.tap(e);
            s.tap(e);
            EXPECT_EQ(s.achievements.calls, std::vector<std::string>{});
            s.tap(e);
            EXPECT_EQ(s.shown(e), Name("clicked"));
        }
        // Half a second, longer than the reaction's third of a second, so the grant and the
        // removal of a `play_once` decal have happened.
        s.b.ticks(15);
        EXPECT_EQ(s.achievements.calls, std::vector<std::string>{"got test_achievement"});
        EXPECT_EQ(s.b.in_world(e), !c.play_once);
    }
}

TEST(ClickPlayAndIdle, PlaysOnTheThirdTapAndDropsTapsMadeDuringThePlay) {
    TapStage s;
    const EntityPtr e = s.decal("test_click_play");
    s.tap(e);
    s.tap(e);
    EXPECT_NE(s.shown(e), Name("clicked"));
    s.tap(e);
    EXPECT_EQ(s.shown(e), Name("clicked"));
    // These two fall during the animation and must not count towards the next round.
    s.tap(e);
    s.tap(e);
    (void)s.until_shown(e, "idle");
    EXPECT_EQ(s.achievements.calls, std::vector<std::string>{"got test_achievement"});
    s.tap(e);
    s.tap(e);
    // Two fresh taps are not enough; had the dropped ones counted, the reaction would have started
    // by now.
    EXPECT_EQ(s.shown(e), Name("idle"));
    s.tap(e);
    EXPECT_EQ(s.shown(e), Name("clicked"));
}

TEST(ScriptedLoop, PlaysEachEntryItsRunsThenRests) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TapStage s(tick);
        const EntityPtr e = s.decal("test_loop_play");
        EXPECT_EQ(s.shown(e), Name("a"));
        // Two runs of a third of a second, then a pause of 1 s.
        EXPECT_NEAR(s.until_shown(e, "b"), 2.0 / 3 + 1, 3 * tick + 1e-9);
        // One run of a third of a second plus a half-second pause, after which the list starts
        // over.
        EXPECT_NEAR(s.until_shown(e, "a"), 1.0 / 3 + 0.5, 3 * tick + 1e-9);
    }
}

TEST(CensorHook, RefusesOnlyWhenTheBuildHidesTheEasterEggs) {
    TapStage s;
    const EntityPtr e = s.b.db().create_entity("test_tap_decal");
    MainScript& script = *e->main_script;
    EXPECT_TRUE(censor_cn_insert(e, s.b.store(), script));
    s.b.store().services.features = Table::make_record({{"no_copyrighted_easter_eggs", true}});
    EXPECT_FALSE(censor_cn_insert(e, s.b.store(), script));
    // Guards the name by which templates find the hook.
    EXPECT_EQ(s.b.db().scripts().get("decal_utils_censor_cn").insert, &censor_cn_insert);
}

}  // namespace
}  // namespace zq::game
