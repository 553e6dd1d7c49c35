/*
 * Drives the taunts controller with small data files written into the stage's levels folder and
 * compares when bubbles appear, and with which text, to the times in those files. A test writes
 * its file, queues a controller that names it and lets the stage run, collecting the bubbles; a
 * callback before each tick can change the wave or interrupt the controller. The file has to exist
 * before the first tick after queueing, since it is read when the controller is inserted. Bubbles
 * last 4 s unless a test sets another duration.
 */
#include "framework/behaviours/taunts_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "framework/behaviours/decor_test_stage.hpp"
#include "framework/behaviours/decorations.hpp"

namespace zq {
namespace {

using decor_test::BehaviourStage;

void taunt_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("test_bubble", "decal").comps({"texts"});
    c.t("test_taunts")
        .comps({"main_script", "taunts"})
        .set([](Entity& e) {
            // The boss set has three numbered texts, so an index in a group can be told from the
            // text shown. The minion set gives no range, and the tests expect its text number 1.
            e.taunts->decal_name = Name("test_bubble");
            e.taunts->sets = Table::make_record({
                {"boss", Table::make_record({{"format", "TAUNT_BOSS_%d"}, {"start_idx", 1}, {"end_idx", 3}})},
                {"minion", Table::make_record({{"format", "TAUNT_MINION_%d"}})},
            });
            e.taunts->extra.set("pos", vec(500, 600));
        })
        .main_script({"taunts_controller.insert", "taunts_controller.update"});
}

// The taunts files lie in the stage's levels folder: the one its paths came
// from, whatever the working directory.
class TauntsController : public ::testing::Test {
protected:
    TauntsController() : b({&register_decor_behaviours}, {&taunt_test_templates}) { b.start(); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(b.path_db.levels_dir() / name) << text;
    }
    EntityPtr controller(const char* load_file) {
        EntityPtr e = b.stage.db.create_entity("test_taunts");
        e->extra.set("load_file", load_file);
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Times (seconds since the start) at which each bubble was queued, with its text.
    struct Shown {
        double at;
        std::string text;
    };
    // The callback runs before the tick, so a change it makes is seen by the controller in that
    // same tick. A bubble stays for many ticks; the set of ids counts it once, and its time is its
    // own start_ts.
    std::vector<Shown> run(double seconds, const std::function<void(double)>& each = {}) {
        std::vector<Shown> out;
        const double start = b.now();
        std::set<EntityId> seen;
        while (b.now() - start < seconds) {
            if (each) each(b.now() - start);
            b.ticks(1);
            for (const EntityPtr& e : b.made("test_bubble")) {
                if (!seen.insert(e->id).second) continue;
                out.push_back({e->extra.get("start_ts").as_number(), e->texts ? e->texts->list.front()->text : ""});
            }
        }
        return out;
    }

    BehaviourStage b;
};

TEST_F(TauntsController, GroupsShowAtTheirTimesAfterTheWaveStart) {
    // Mode 1, wave 0: text 2 of the boss set at 5 s, then at 12 s a set drawn from a list of one.
    write("t1.tbl", R"(return {sequence = {[1] = {[0] = {{5, "boss", 2}, {12, {"minion"}}}}}})");
    controller("t1");
    const double start = b.now();
    const std::vector<Shown> shown = run(20);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].at - start, 5, 0.1);
    EXPECT_NEAR(shown[1].at - start, 12, 0.1) << "4 s of bubble, then 3 s of waiting";
    EXPECT_TRUE(b.logs(LogLevel::error).empty());
}

TEST_F(TauntsController, AGroupReachedLateShowsAtOnce) {
    write("t2.tbl", R"(return {sequence = {[1] = {[0] = {{1, "minion"}, {3, "minion"}}}}})");
    controller("t2");
    EntityPtr c = b.made("test_taunts").front();
    // The first bubble now lasts from 1 s to 8 s, past the second group's time of 3 s.
    c->taunts->duration = 7;
    const double start = b.now();
    const std::vector<Shown> shown = run(12);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].at - start, 1, 0.1);
    EXPECT_NEAR(shown[1].at - start, 8, 0.1) << "reached at 8 s, due at 3 s";
}

TEST_F(TauntsController, RepeatingGroupRepeatsUntilTheWaveChanges) {
    write("t3.tbl",
          R"(return {sequence = {[1] = {[0] = {{2, "minion", 0, true}, {3, "boss"}}, [1] = {{1, "boss", 1}}}}})");
    controller("t3");
    const double start = b.now();
    // The wave changes once, at 60 s; the test for 0 keeps the callback from writing it again.
    const std::vector<Shown> shown = run(70, [&](double t) {
        if (t >= 60 && b.store().wave_group_number == 0) b.store().wave_group_number = 1;
    });
    // Bubbles start 19 to 24 s apart, so the third comes by 50 s at the latest, before the wave
    // changes.
    ASSERT_GE(shown.size(), 3u);
    // Shown at 2, then each 15..20 s after the previous bubble (4 s) has gone.
    EXPECT_NEAR(shown[0].at - start, 2, 0.1);
    std::size_t minions = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].text != "TAUNT_MINION_1") break;
        ++minions;
        if (i > 0) {
            // The 4 s of the earlier bubble are taken off, which leaves the random pause alone.
            const double gap = shown[i].at - shown[i - 1].at - 4;
            EXPECT_GE(gap, 15 - 0.05);
            EXPECT_LE(gap, 20 + 0.05);
        }
    }
    ASSERT_EQ(minions + 1, shown.size()) << "the group after the repeat never comes";
    EXPECT_EQ(shown.back().text, "TAUNT_BOSS_1") << "the next wave's group";
    // The change at 60 s plus the group's 1 s; it comes later if a bubble was still showing at the
    // change.
    EXPECT_GE(shown.back().at - start, 61 - 0.05);
}

TEST_F(TauntsController, ANewWaveDuringABubbleMovesOnToItsGroups) {
    write("t6.tbl", R"(return {sequence = {[1] = {[0] = {{1, "minion"}, {2, "minion"}}, [1] = {{1, "boss", 3}}}}})");
    controller("t6");
    const double start = b.now();
    const std::vector<Shown> shown = run(10, [&](double t) {
        if (t >= 3) b.store().wave_group_number = 1;  // while the first bubble shows (1 s to 5 s)
    });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "TAUNT_MINION_1");
    EXPECT_EQ(shown[1].text, "TAUNT_BOSS_3") << "wave 0's second group never comes";
    EXPECT_NEAR(shown[1].at - start, 6, 0.1) << "the bubble's 4 s, then the new wave's 1 s";
}

TEST_F(TauntsController, InterruptStopsWithoutAFurtherTaunt) {
    write("t4.tbl", R"(return {sequence = {[1] = {[0] = {{2, "minion"}, {10, "minion"}}}}})");
    EntityPtr c = controller("t4");
    const std::vector<Shown> shown = run(15, [&](double t) {
        // By 8 s the first bubble, shown from 2 s to 6 s, has gone and the controller is waiting
        // for the group at 10 s.
        if (t >= 8) c->extra.set("interrupt", true);
    });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(c->main_script->co) << "seen during a wait: it ends when the wave changes";
    // The new wave number releases the coroutine, which then finds the interrupt and ends.
    b.store().wave_group_number = 1;
    b.ticks(2);
    EXPECT_FALSE(c->main_script->co);
    EXPECT_TRUE(b.in_world(c)) << "the entity stays";
}

TEST_F(TauntsController, BadFilesRefuseTheController) {
    write("broken.tbl", "return {sequence = ");
    // The first two names fail when the file is read, the last two at the name check because of
    // their slashes.
    const char* names[] = {"missing", "broken", "../t1", "/etc/passwd"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EntityPtr c = controller(name);
        b.ticks(1);
        EXPECT_FALSE(b.in_world(c));
    }
    const std::vector<std::string> errors = b.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 4u);
    // The message carries the name as the entity gave it, without the added extension.
    EXPECT_EQ(errors[0].rfind("taunts_controller failed loading file missing: ", 0), 0u) << errors[0];
}

TEST_F(TauntsController, ARepeatThatTakesNoTimeDoesNotSpin) {
    write("t5.tbl", R"(return {sequence = {[1] = {[0] = {{0, "unknown_set", 0, true}}}}})");
    EntityPtr c = controller("t5");
    // An unknown set shows no bubble and the repeat has no pause, so no time passes except through
    // the controller's own one-tick wait.
    c->taunts->delay_min = 0;
    c->taunts->delay_max = 0;
    b.ticks(10);
    EXPECT_TRUE(b.in_world(c));
    // One try per tick gives at most ten errors in ten ticks.
    EXPECT_LE(b.logs(LogLevel::error).size(), 10u);
}

}  // namespace
}  // namespace zq
