// Stage 1's lessons and objects inside a real first campaign play: the
// build lesson's marker and tutorial arrows, the power lesson's indicator,
// and the sheep's taps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stages.hpp"

namespace zq::game {
namespace {

// A level01 play that records chosen signals as text. The handlers capture this, so the object
// must stay where it was built while they are subscribed. Because subs is declared after heard, it
// is destroyed first.
struct FirstPlay : stage_play_kit::QuietStagePlay {
    FirstPlay() : QuietStagePlay("level01", 3) {}
    std::vector<std::string> heard;
    std::vector<Subscription> subs;
    void listen(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            subs.push_back(store().services.signals->subscribe(n, [this, n](std::span<const Value> a) {
                // A leading string argument is appended after a space, as in "ftue-step
                // drop_reinforcements"; with any other first argument the bare signal name is
                // kept.
                heard.push_back(n + (a.empty() || !a[0].is_string() ? std::string() : " " + a[0].as_string()));
            }));
        }
    }
    bool said(const std::string& line) const { return std::find(heard.begin(), heard.end(), line) != heard.end(); }
    // A snapshot in store order: entities inserted later don't show up in it, so the tests call it
    // again after ticking.
    std::vector<EntityPtr> all(std::string_view tmpl) {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : store().entities) {
            if (e->template_name.view() == tmpl) out.push_back(e);
        }
        return out;
    }
    // The power lesson's indicators (the build lesson's stands on spot 6).
    std::vector<EntityPtr> power_markers() {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : all("stage_01_tower_build_indicator")) {
            // Both lessons use the same indicator template, so the height is what tells them
            // apart. The match is exact.
            if (e->pos->y == 340) out.push_back(e);
        }
        return out;
    }
    EntityPtr spot(std::string_view id) {
        for (const auto& [eid, e] : store().entities) {
            if (e->tower_holder && e->tower->holder_id && *e->tower->holder_id == id) return e;
        }
        return {};
    }
};

// Follows the build lesson through opening the menu, closing it unbuilt, building, and the later
// lesson that undoes the changes to the archers.
TEST(Stage01Lessons, TheBuildLessonMarksSpotSixUntilTheArchersStandAndThenCutsTheirArrows) {
    FirstPlay p;
    p.listen({"show-balloon_tutorial-pos", "ftue-step"});
    p.ticks(45);  // the lesson starts a second in
    ASSERT_EQ(p.all("stage_01_tower_build_indicator").size(), 1u);
    const EntityPtr marker = p.all("stage_01_tower_build_indicator").front();
    const EntityPtr six = p.spot("6");
    ASSERT_TRUE(six);
    EXPECT_EQ(marker->pos->x, six->pos->x);
    EXPECT_TRUE(six->ui->can_click);

    // The menu opens: the marker fades out, the balloon shows, the spot rests.
    p.store().level->tower_menu_hiding = false;
    p.ticks(2);
    EXPECT_TRUE(p.said("show-balloon_tutorial-pos TB_BUILD"));
    // Reversed and set to remove itself, the marker is fading out here and may still be in the
    // store.
    EXPECT_TRUE(marker->tween->reverse);
    EXPECT_TRUE(marker->tween->remove);
    EXPECT_FALSE(six->ui->can_click);
    // Closed again without a build: marked again once the fade is over.
    p.store().level->tower_menu_hiding = true;
    p.ticks(30);
    EXPECT_EQ(p.all("stage_01_tower_build_indicator").size(), 1u);
    // The count alone would also pass if the old marker had stayed; comparing the pointers shows
    // that a new one was placed.
    EXPECT_NE(p.all("stage_01_tower_build_indicator").front(), marker);

    ASSERT_TRUE(build_tower(p.store(), "6", "tower_archers_lvl1").ok());
    p.ticks(60);
    ASSERT_EQ(p.all("tower_archers_lvl1").size(), 1u);
    const EntityPtr archers = p.all("tower_archers_lvl1").front();
    EXPECT_TRUE(p.said("ftue-step click_archers_build"));
    EXPECT_FALSE(archers->ui->can_click);
    const Ref<Attack>& shot = archers->attacks->list.front();
    // The mask is compared as a whole, so this fails if the attack keeps other bans beside
    // F_CUSTOM.
    EXPECT_EQ(shot->vis_bans, F_CUSTOM);
    // This is the template held by the database, not an arrow in flight, so the lesson's change of
    // damage is checked at its source.
    const EntityPtr arrow = p.store().services.db->find_template(shot->bullet->view());
    const double tutorial_hp = p.store().services.db->find_template("enemy_stage_01_tutorial")->health->hp_max;
    // A quarter of the tutorial enemy's health, rounded up: 30 health would give 7.5 and so 8, and
    // four such hits cover it.
    EXPECT_EQ(arrow->bullet->damage_min.number_or(-1), std::ceil(tutorial_hp / 4));
    EXPECT_EQ(arrow->bullet->damage_max.number_or(-1), std::ceil(tutorial_hp / 4));
    // Copied before the next lesson starts, to compare with the damage it puts back.
    const Value kept = arrow->extra.get("_damage_min");
    EXPECT_FALSE(kept.is_nil());
    EXPECT_TRUE(p.all("controller_tutorial_build_tower_sequence").empty());
    // The reinforcement lesson gives the arrows their damage back.
    emit_signal(p.store(), "zq6-tutorial-sequence", "power-reinforcement", "zudova");
    // No tick runs between the signal and this check, so the handler has to act at once. Both
    // values are compared in their display form.
    EXPECT_EQ(to_display(arrow->bullet->damage_min), to_display(kept));
    EXPECT_TRUE(archers->ui->can_click);
}

TEST(Stage01Lessons, ThePowerLessonPointsAtTheFrontEnemyOnceAndReportsTheDrop) {
    FirstPlay p;
    p.listen({"unlock-user-power", "show-balloon_tutorial", "ftue-step"});
    p.ticks(30 * 15);  // enemies on the road, before the lesson's own turn at the second wave
    // Sent by hand instead of waiting for the second wave group, on which lessons_update would
    // send it.
    emit_signal(p.store(), "zq6-tutorial-sequence", "power-reinforcement", "zudova");
    EXPECT_TRUE(p.said("show-balloon_tutorial TB_POWER1"));
    emit_signal(p.store(), "power-selected", std::string(GUI_MODE_POWER_2));  // another slot's mode
    p.ticks(1);
    EXPECT_TRUE(p.power_markers().empty());
    emit_signal(p.store(), "power-selected", std::string(GUI_MODE_POWER_1));
    p.ticks(1);
    ASSERT_EQ(p.power_markers().size(), 1u);
    const EntityPtr indicator = p.power_markers().front();
    EXPECT_EQ(indicator->pos->y, 340);
    // Powers are told apart by number: 2 must leave the lesson waiting, and 1 completes it.
    emit_signal(p.store(), "power-used", 2.0);  // the other power
    EXPECT_FALSE(p.said("ftue-step drop_reinforcements"));
    emit_signal(p.store(), "power-used", 1.0);
    EXPECT_TRUE(p.said("ftue-step drop_reinforcements"));
    EXPECT_TRUE(indicator->tween->reverse);
    // The selection handler went with the use: no second indicator.
    emit_signal(p.store(), "power-selected", std::string(GUI_MODE_POWER_1));
    // Long enough for the old indicator to fade as well, so an empty list shows both that it left
    // and that no new one came.
    p.ticks(30);
    EXPECT_TRUE(p.power_markers().empty());
}

// Runs the same taps in two fresh plays that differ in the censored_cn feature alone.
TEST(Stage01Objects, ASheepBurstsOnItsLastTapUnlessTheBuildIsCensored) {
    for (const bool censored : {false, true}) {
        SCOPED_TRACE(censored ? "censored" : "plain");
        FirstPlay p;
        // Set before the first tick requested here, because sheep_update reads the feature once,
        // when it starts.
        if (censored) p.store().services.features = Table::make_record({{"censored_cn", true}});
        p.ticks(2);
        std::vector<EntityPtr> sheep = p.all("decal_stage_01_sheep_small");
        ASSERT_FALSE(sheep.empty());
        const EntityPtr lamb = sheep.front();
        const double taps = lamb->extra.get("taps_to_explode").number_or(0);
        // More than one tap is required, so that the taps which don't burst the sheep are covered
        // too.
        ASSERT_GT(taps, 1);
        for (double i = 0; i < taps; ++i) {
            lamb->ui->clicked = true;
            // Gives each tap's animation time to end, and the last one time for the death
            // animation and the queued removal.
            p.ticks(120);
        }
        // Looks the sheep up by id, since the pointer held here says nothing about whether it is
        // still in the store.
        const bool gone = p.store().entities.find(lamb->id) == p.store().entities.end();
        EXPECT_EQ(gone, !censored);
    }
}

}  // namespace
}  // namespace zq::game
