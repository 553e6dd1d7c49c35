/*
 * Runs the decoration and controller behaviours on a simulated stage and checks what they leave
 * behind: sprite names and hidden flags, sounds, achievement calls, spawned entities and whether
 * an entity is still in the world. The templates registered first fix or shorten the delays, so
 * that the expected tick counts can be worked out at 30 ticks to the second. A case spawns or
 * queues an entity, advances the stage and then reads the entity's components, since behaviours
 * act only while ticks run. Fields a behaviour depends on, such as `target`, `loop` or `pi`, are
 * therefore set before the entity is queued. The ants' fixture replaces the default lane with two
 * joined paths.
 */
#include "framework/behaviours/decorations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "framework/behaviours/decor_test_stage.hpp"

namespace zq {
namespace {

using decor_test::BehaviourStage;
using decor_test::Lane;

void decoration_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    for (const char* name : {"test_fx_0", "test_fx_1", "test_fx_3"}) c.t(name, "decal");
    c.t("test_sequence", "decal_sequence").set([](Entity& e) {
        // One wait and one animation: a pass lasts 0.5 s + 1/3 s, about 25 ticks.
        e.sequence->steps = {Value(0.5), Value("play")};
        Table& fxs = *e.sequence->fxs.if_table();
        // Keys are positions around the steps: 0 comes once before everything, 1 before the first
        // step, and 3, one past the two steps, after the last. Key 2 is left out, so nothing is
        // inserted between the steps.
        fxs.set(Key(0.0), "test_fx_0");
        fxs.set(Key(1.0), "test_fx_1");
        fxs.set(Key(3.0), "test_fx_3");
    });
    c.t("test_delayed_sequence", "decal_delayed_sequence").set([](Entity& e) {
        e.delayed_sequence->min_delay = 1;
        e.delayed_sequence->max_delay = 3;
        e.delayed_sequence->animations = {Name("a"), Name("b")};
    });
    c.t("test_tap_decal", "decal_delayed_click_play").set([](Entity& e) {
        DelayedPlay& dp = *e.delayed_play;
        // A pause of 1000 s keeps the decoration from playing by itself during a test, so every
        // sound heard there comes from a tap.
        dp.min_delay = 1000;
        dp.max_delay = 1000;
        dp.required_clicks = 3;
        dp.click_sound = Name("Tap");
        dp.clicked_sound = Name("Done");
        dp.achievement = Name("TAPPER");
    });
    c.t("test_player", "decal_delayed_play").set([](Entity& e) {
        DelayedPlay& dp = *e.delayed_play;
        // Equal bounds leave nothing to chance, so the play is due exactly 2 s after the idle
        // animation starts.
        dp.min_delay = 2;
        dp.max_delay = 2;
        dp.play_sound = Name("Play");
    });
    c.t("test_interruptible", "decal_delayed_click_play").set([](Entity& e) {
        DelayedPlay& dp = *e.delayed_play;
        dp.min_delay = 1;
        dp.max_delay = 1;
        // Far longer than the test runs, so only a tap can end the play.
        dp.play_duration = 5.0;
        dp.required_clicks = 1;
        dp.click_interrupts = true;
        dp.clicked_sound = Name("Done");
        dp.required_clicks_hides = true;
        dp.idle_animation.reset();
    });
    c.t("test_click_once", "decal_click_play").set([](Entity& e) {
        e.click_play->achievement = Name("ONCE");
        e.click_play->achievement_flag = list({"FLAGS", 4});
        e.click_play->play_once = true;
    });
    c.t("test_clickable", "decal").comps({"ui"});
    c.t("test_tap_tween", "decal")
        .comps({"ui", "tween", "main_script"})
        .set([](Entity& e) {
            // The tween must stay off until the tap; the behaviour is what enables it.
            e.tween->disabled = true;
            e.tween->remove = false;
            e.ui->can_click = true;
        })
        .main_script({"click_run_tween.update"});
    c.t("test_barrack", "tower").comps({"barrack"});
}

class Decorations : public ::testing::Test {
protected:
    // Takes the lanes as a parameter so that a derived fixture can lay out its own paths before
    // the stage starts.
    explicit Decorations(std::vector<Lane> paths = {Lane{}})
        : b({&register_decor_behaviours}, {&decoration_test_templates}, std::move(paths)) {
        // The recorder has to be in place before start(), so that no call made from then on is
        // missed.
        b.store().services.achievements = &achievements;
        b.start();
    }
    // Sets the click flag and runs the one tick in which the behaviour can notice it. The flag is
    // not reset here; that is left to the behaviour. The entity must have a `ui` component.
    void tap(const EntityPtr& e) {
        e->ui->clicked = true;
        b.ticks(1);
    }
    // Ids of all requests since the stage began, in order. Nothing is cleared between calls, so an
    // expected list also repeats the earlier sounds.
    std::vector<std::string> sounds() const {
        std::vector<std::string> out;
        for (const auto& r : b.sounds.requests) out.push_back(r.id);
        return out;
    }

    // Declared before the stage, which holds a pointer to it: members are destroyed in reverse
    // order, so the recorder outlives its user.
    RecordingAchievements achievements;
    BehaviourStage b;
};

TEST_F(Decorations, SequenceInsertsItsEffectsAroundTheSteps) {
    // A looping sequence starts its next pass instead of finishing, so the effect after the last
    // step never appears, while the one at key 0 still appears just once.
    struct Case {
        bool loop;
        std::size_t fx0, fx3;
        bool removed;
    } cases[] = {{false, 1, 1, true}, {true, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop ? "looping" : "once");
        // Each case gets a stage of its own, since effects left by the first would be counted in
        // the second.
        BehaviourStage s({&register_decor_behaviours}, {&decoration_test_templates});
        s.start();
        EntityPtr seq = s.stage.db.create_entity("test_sequence");
        seq->sequence->loop = c.loop;
        s.stage.sim.queue_insert_entity(seq);
        // Each pass: 0.5 s, then one 1/3 s animation.
        s.ticks(30 * 5);
        EXPECT_EQ(s.made("test_fx_0").size(), c.fx0);
        EXPECT_EQ(s.made("test_fx_3").size(), c.fx3);
        EXPECT_EQ(!s.in_world(seq), c.removed);
        const std::size_t passes = s.made("test_fx_1").size();
        if (c.loop) {
            // 150 ticks at about 25 a pass make six passes; five leaves room for waits that round
            // up to whole ticks.
            EXPECT_GE(passes, 5u) << "fxs[1] before the first step of every pass";
        } else {
            EXPECT_EQ(passes, 1u);
        }
    }
}

// A pass without steps contains no wait, so the behaviour has to yield by itself or the first tick
// would never return. The sequence stays in the world, and the effect at key 1 is absent because
// there is no first step to precede.
TEST_F(Decorations, LoopingSequenceWithoutStepsGivesTheTickBack) {
    EntityPtr seq = b.stage.db.create_entity("test_sequence");
    seq->sequence->steps.clear();
    seq->sequence->loop = true;
    b.stage.sim.queue_insert_entity(seq);
    b.ticks(5);
    EXPECT_TRUE(b.in_world(seq));
    EXPECT_EQ(b.made("test_fx_1").size(), 0u);
}

TEST_F(Decorations, SequenceLogsAndSkipsAStepOfAnotherType) {
    EntityPtr seq = b.stage.db.create_entity("test_sequence");
    // A step is a number to wait or a string to play; a boolean is neither. The 0.1 s wait after
    // it takes 3 ticks, so removal within 10 shows that the sequence went on past the bad step and
    // finished.
    seq->sequence->steps = {Value(true), Value(0.1)};
    b.stage.sim.queue_insert_entity(seq);
    b.ticks(10);
    EXPECT_FALSE(b.in_world(seq));
    EXPECT_EQ(b.logs(LogLevel::error),
              std::vector<std::string>{"id:" + std::to_string(seq->id) + " - unknown step type for true"});
}

TEST_F(Decorations, DelayedSequenceWaitsWholeSecondsAndTakesAnimationsInTurn) {
    EntityPtr deco = b.spawn_at("test_delayed_sequence", {300, 300});
    std::vector<double> starts;
    std::vector<std::string> names;
    // No simulation time is negative, so the first animation always counts as new.
    double last_ts = -1;
    for (int i = 0; i < 30 * 30; ++i) {
        b.ticks(1);
        const Sprite& s = *deco->render->sprites[0];
        // Each new animation gets a new `ts`, so a changed value marks a start even though the
        // sprite is polled every tick. The name check leaves out whatever the sprite shows before
        // its first animation.
        if (!s.hidden && s.ts != last_ts && (s.name.str() == "a" || s.name.str() == "b")) {
            last_ts = s.ts;
            starts.push_back(s.ts);
            names.push_back(s.name.str());
        }
    }
    // The longest cycle is 3 s + 1/3 s, so 30 s hold at least eight starts; five are enough to
    // check the alternation.
    ASSERT_GE(starts.size(), 5u);
    EXPECT_EQ(names[0], "a");
    std::set<long> pauses;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double pause = starts[i] - starts[i - 1] - 1.0 / 3;  // the animation runs 1/3 s
        EXPECT_NEAR(pause, std::round(pause), 2.5 / 30) << "whole seconds, to the animation's last ticks";
        // Rounded before it is stored, so a pause of 1.05 s counts as 1 and the range check below
        // can be exact.
        pauses.insert(std::lround(pause));
        EXPECT_EQ(names[i], i % 2 == 0 ? "a" : "b") << "the first one first, in turn";
    }
    for (long p : pauses) EXPECT_TRUE(p >= 1 && p <= 3) << p;
}

TEST_F(Decorations, DelayedPlayReactsOnTheRequiredTap) {
    EntityPtr deco = b.spawn_at("test_tap_decal", {300, 300});
    // Gives the behaviour a tick to start before the first tap arrives.
    b.ticks(1);
    tap(deco);
    tap(deco);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"Tap", "Tap"}));
    tap(deco);
    // The third tap makes both sounds: its own tap sound first, then the reaction's.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"Tap", "Tap", "Done"}));
    EXPECT_EQ(deco->render->sprites[0]->name.str(), "clicked");
    // The reaction's animation lasts 1/3 s, 10 ticks; two more let the idle animation return.
    b.ticks(12);
    EXPECT_EQ(achievements.calls, std::vector<std::string>{"got TAPPER"});
    EXPECT_EQ(deco->render->sprites[0]->name.str(), "idle");
    // The count starts again after a reaction, so three more taps bring a second one. The
    // behaviour reports the achievement each time; `granted` is a set and still holds it once.
    for (int i = 0; i < 3; ++i) tap(deco);
    b.ticks(12);
    EXPECT_EQ(achievements.calls.size(), 2u);
    EXPECT_EQ(achievements.granted, (std::set<std::string, std::less<>>{"TAPPER"})) << "granted once";
}

TEST_F(Decorations, DelayedPlayPlaysAfterItsPause) {
    EntityPtr deco = b.spawn_at("test_player", {300, 300});
    b.ticks(1);
    // The idle animation's start serves as the origin of the 2 s pause. The limit of 120 ticks
    // below is 4 s, twice what is needed.
    const double start = deco->render->sprites[0]->ts;
    b.ticks_until([&] { return deco->render->sprites[0]->name.str() == "play"; }, 120);
    EXPECT_NEAR(b.now() - start, 2, 2.0 / 30);
    EXPECT_EQ(sounds(), std::vector<std::string>{"Play"});
    b.ticks(12);
    EXPECT_EQ(deco->render->sprites[0]->name.str(), "idle") << "back to idle after the play";
}

TEST_F(Decorations, ATapCutsAnInterruptiblePlayShort) {
    EntityPtr deco = b.spawn_at("test_interruptible", {300, 300});
    b.ticks(1);
    EXPECT_TRUE(deco->render->sprites[0]->hidden) << "no idle animation: hidden between plays";
    b.ticks_until([&] { return deco->render->sprites[0]->name.str() == "play"; }, 60);
    EXPECT_FALSE(deco->render->sprites[0]->hidden);
    b.ticks(10);
    tap(deco);   // ends the 5 s play at once
    b.ticks(1);  // handled on the next tick: the reaction hides it
    EXPECT_EQ(sounds(), std::vector<std::string>{"Done"});
    EXPECT_TRUE(deco->render->sprites[0]->hidden);
}

TEST_F(Decorations, ClickPlayOnceGrantsAndGoes) {
    EntityPtr deco = b.spawn_at("test_click_once", {300, 300});
    b.ticks(1);
    tap(deco);
    EXPECT_EQ(deco->render->sprites[0]->name.str(), "clicked");
    // The entity goes only after its clicked animation has run, 10 ticks. The test's own pointer
    // can still read the sprite once the entity has left the world.
    b.ticks(12);
    EXPECT_EQ(achievements.calls, (std::vector<std::string>{"got ONCE", "flag FLAGS 4"}));
    EXPECT_TRUE(deco->render->sprites[0]->hidden);
    EXPECT_FALSE(b.in_world(deco));
}

TEST_F(Decorations, ClickRunTweenRunsOnceFromTheTap) {
    EntityPtr deco = b.spawn_at("test_tap_tween", {300, 300});
    b.ticks(5);
    EXPECT_TRUE(deco->tween->disabled);
    tap(deco);
    EXPECT_FALSE(deco->tween->disabled);
    // The tween's clock starts at the tap, not at the spawn five ticks earlier; otherwise it would
    // begin partly played.
    EXPECT_NEAR(*deco->tween->ts, b.now(), 1e-9);
    // With clicking switched off, a second tap cannot restart the tween.
    EXPECT_FALSE(deco->ui->can_click);
    EXPECT_FALSE(deco->ui->clicked);
}

TEST_F(Decorations, ClickPauseResumesWhereItStopped) {
    EntityPtr deco = b.spawn_at("decal_click_pause", {300, 300});
    b.ticks(10);
    tap(deco);
    // The animation's age at the tap. To hold the picture, `ts` has to move along with the clock,
    // so this difference stays constant during the pause.
    const double frozen = b.now() - deco->render->sprites[0]->ts;
    b.ticks(60);
    EXPECT_NEAR(b.now() - deco->render->sprites[0]->ts, frozen, 1e-9) << "held while frozen";
    tap(deco);
    b.ticks(6);
    // Seven ticks: the one inside tap() that resumes the animation and the six after it. The 60
    // paused ticks must not count.
    EXPECT_NEAR(b.now() - deco->render->sprites[0]->ts, frozen + 7.0 / 30, 1e-9) << "runs on from there";
}

TEST_F(Decorations, CoinShowerThrowsItsCoinsSideways) {
    EntityPtr shower = b.spawn_at("fx_coin_shower", {300, 300});
    std::set<EntityId> coins;
    for (int i = 0; i < 30 * 3; ++i) {
        b.ticks(1);
        // Looked up every tick because a coin may be gone before the shower ends; the id set makes
        // sure each coin is checked and counted once.
        for (const EntityPtr& coin : b.made("fx_coin_jump")) {
            if (!coins.insert(coin->id).second) continue;
            ASSERT_EQ(coin->tween->props.size(), 2u);
            const TweenProp& slide = *coin->tween->props[1];
            EXPECT_EQ(slide.name.str(), "offset");
            // `keys` counts from 0 and a Table from 1, so this is the second key, with its time at
            // 1 and its value at 2.
            const Table& last = *slide.keys[1].as_table();
            const double time = last.at(1).as_number();
            const double distance = last.at(2).as_table()->get("x").as_number();
            // The slide lasts from 7 to just under 10 ticks and goes 13 to just under 25 units to
            // either side, hence the absolute value.
            EXPECT_GE(time, 7.0 / 30);
            EXPECT_LT(time, 10.0 / 30);
            EXPECT_GE(std::abs(distance), 13);
            EXPECT_LT(std::abs(distance), 25);
        }
    }
    EXPECT_EQ(coins.size(), 10u);
    EXPECT_FALSE(b.in_world(shower));
}

TEST_F(Decorations, HoverHighlightFollowsItsTargetAndEndsWithIt) {
    EntityPtr target = b.spawn_at("enemy", {200, 300});
    b.ticks(1);
    EntityPtr hover = b.stage.db.create_entity("clickable_hover_controller");
    hover->extra.set("target", target->id);
    b.stage.sim.queue_insert_entity(hover);
    b.ticks(1);
    ASSERT_TRUE(b.in_world(hover));
    EXPECT_TRUE(hover->pos == target->pos) << "shares the target's position";
    EXPECT_EQ(hover->render->sprites[0]->name.str(), "default");
    EXPECT_TRUE(target->ui->hover_controller_active);
    b.stage.sim.queue_remove_entity(target);
    b.ticks(2);
    EXPECT_FALSE(b.in_world(hover));
    // The flag on the target must be cleared when the highlight ends, even though the target
    // itself has already left the world.
    EXPECT_FALSE(target->ui->hover_controller_active);
}

TEST_F(Decorations, HoverHighlightIsRefusedWithoutAPicture) {
    EntityPtr bare = b.spawn_at("background_sounds", {0, 0});  // neither render nor ui
    b.ticks(1);
    // Two refusals: no target at all, and a target that exists but has nothing to highlight.
    // Either way the controller is gone after its first tick.
    for (const Value& target : {Value(), Value(bare->id)}) {
        EntityPtr hover = b.stage.db.create_entity("clickable_hover_controller");
        hover->extra.set("target", target);
        b.stage.sim.queue_insert_entity(hover);
        b.ticks(1);
        EXPECT_FALSE(b.in_world(hover));
    }
}

TEST_F(Decorations, MarkersGoOnVisibleSoldiersAndLeaveWithThem) {
    EntityPtr tower = b.spawn_at("test_barrack", {200, 400});
    std::vector<EntityPtr> soldiers;
    for (int i = 0; i < 3; ++i) {
        soldiers.push_back(b.spawn_at("soldier", {200.0 + 20 * i, 350}));
        // Spawning does not tie a soldier to the tower; the controller finds its units through
        // this id list.
        tower->barrack->soldiers.push_back(soldiers.back()->id);
    }
    // The middle soldier is hidden, so the expected markers belong to soldiers 0 and 2, in list
    // order.
    soldiers[1]->render->sprites[0]->hidden = true;
    b.ticks(1);
    EntityPtr controller = b.stage.db.create_entity("entity_marker_controller");
    controller->extra.set("target", tower->id);
    b.stage.sim.queue_insert_entity(controller);
    b.ticks(2);
    std::vector<EntityPtr> markers = b.made("decal_entity_marker_soldier_small");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_TRUE(markers[0]->pos == soldiers[0]->pos);
    EXPECT_TRUE(markers[1]->pos == soldiers[2]->pos);
    // A dead soldier loses its marker while the controller goes on marking the others.
    soldiers[2]->health->dead = true;
    b.ticks(2);
    markers = b.made("decal_entity_marker_soldier_small");
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_TRUE(markers[0]->pos == soldiers[0]->pos);
    controller->extra.set("done", true);
    b.ticks(2);
    EXPECT_TRUE(b.made("decal_entity_marker_soldier_small").empty());
    EXPECT_FALSE(b.in_world(controller));
}

TEST_F(Decorations, MarkersByKindAndSize) {
    struct Case {
        const char* unit;
        double size;
        const char* marker;
    } cases[] = {{"enemy", UNIT_SIZE_SMALL, "decal_entity_marker_small"},
                 {"enemy", UNIT_SIZE_MEDIUM, "decal_entity_marker_med"},
                 {"enemy", UNIT_SIZE_LARGE, "decal_entity_marker_big"},
                 {"soldier", UNIT_SIZE_SMALL, "decal_entity_marker_soldier_small"},
                 {"test_clickable", UNIT_SIZE_SMALL, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.size));
        EntityPtr unit = b.spawn_at(c.unit, {300, 300});
        // The size is set before the controller exists, since it decides which marker is chosen.
        // The clickable decal has no `unit` part, so its size is ignored.
        if (unit->unit) unit->unit->size = c.size;
        b.ticks(1);
        EntityPtr controller = b.stage.db.create_entity("entity_marker_controller");
        controller->extra.set("target", unit->id);
        b.stage.sim.queue_insert_entity(controller);
        b.ticks(2);
        // The list may be missing altogether when nothing was marked, so both a null table and an
        // empty one are accepted.
        const Table* rows = controller->extra.get("markers").if_table();
        if (!c.marker) {
            EXPECT_TRUE(rows == nullptr || rows->length() == 0);
            EXPECT_FALSE(b.in_world(controller)) << "nothing to mark";
            continue;
        }
        ASSERT_TRUE(rows && rows->length() == 1);
        const EntityPtr marker =
            find_entity(b.store(), static_cast<EntityId>(rows->at(1).as_table()->get("marker").as_number()));
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->template_name.str(), c.marker);
        // Ends this controller before the next case spawns its own.
        controller->extra.set("done", true);
        b.ticks(2);
    }
}

// Path 1 ends where path 2 starts; both 50 nodes, 6 units apart.
class MarchingAnts : public Decorations {
protected:
    // Node 50 of the first lane lies at 100 + 49 * 6 = 394, the start of the second. The lanes are
    // given twice, to the stage and to the path loader, and must match; the pair {1, 2} declares
    // the join.
    MarchingAnts() : Decorations({Lane{{100, 300}, {6, 0}, 50}, Lane{{394, 300}, {6, 0}, 50}}) {
        decor_test::load_paths(b, {Lane{{100, 300}, {6, 0}, 50}, Lane{{394, 300}, {6, 0}, 50}}, {{1, 2}});
    }
};

TEST_F(MarchingAnts, AntsKeepTheirSpacingAcrossAJoin) {
    EntityPtr controller = b.stage.db.create_entity("path_marching_ants_controller");
    controller->extra.set("pi", 1);
    b.stage.sim.queue_insert_entity(controller);
    b.ticks(2);
    std::vector<double> xs;
    for (const EntityPtr& ant : b.made("decal_path_marching_ant")) xs.push_back(ant->pos->x);
    std::sort(xs.begin(), xs.end());
    // The two paths span 588 units together, room for about 24 ants at 24 units apart. A faulty
    // join would show up below as one gap that is too wide or too narrow.
    ASSERT_GE(xs.size(), 20u);
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 24, 1.5) << "at " << xs[i];
    // Path 1 is recorded as joined, so its ants walk on instead of ending at its last node.
    EXPECT_TRUE(controller->extra.get("_joined_pis").as_table()->get(Key(1.0)).truthy());

    const EntityId newest = b.made("decal_path_marching_ant").back()->id;
    // The interval is 16 ticks, so 17 bring one new ant and not yet a second, which would need 32.
    b.ticks(17);  // 24 / 45 s: one new ant at the one source
    std::vector<EntityPtr> fresh;
    for (const EntityPtr& ant : b.made("decal_path_marching_ant"))
        if (ant->id > newest) fresh.push_back(ant);
    ASSERT_EQ(fresh.size(), 1u);
    // The new ant starts on path 1, near its first node: path 2 is fed by the join and has no
    // source of its own.
    EXPECT_EQ(fresh[0]->nav_path->pi, 1);
    EXPECT_LE(fresh[0]->nav_path->ni, 2);

    controller->extra.set("done", true);
    b.ticks(2);
    EXPECT_FALSE(b.in_world(controller));
    // The ants outlive their controller for a moment because they fade out first; one second is
    // enough for that.
    b.ticks(30);
    EXPECT_TRUE(b.made("decal_path_marching_ant").empty()) << "they fade out and go";
}

TEST_F(MarchingAnts, AnAntWalksOnIntoTheJoinedPath) {
    EntityPtr controller = b.stage.db.create_entity("path_marching_ants_controller");
    controller->extra.set("pi", 1);
    b.stage.sim.queue_insert_entity(controller);
    b.ticks(2);
    // The loop keeps overwriting the pointer, so it ends with the last listed ant that is still on
    // path 1.
    EntityPtr last_on_first;
    for (const EntityPtr& ant : b.made("decal_path_marching_ant"))
        if (ant->nav_path->pi == 1) last_on_first = ant;
    ASSERT_TRUE(last_on_first);
    // At 45 units a second the ant covers 45 units here, nearly two spacings, which takes it over
    // the join.
    b.ticks(30);
    EXPECT_TRUE(b.in_world(last_on_first));
    EXPECT_EQ(last_on_first->nav_path->pi, 2);
    // Still visible on path 2: an ant must not fade out at the end of a path that is joined to
    // another.
    EXPECT_GT(last_on_first->render->sprites[0]->alpha, 0);
}

}  // namespace
}  // namespace zq
