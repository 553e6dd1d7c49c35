// The in-game GUI in the stages' cinematics and tutorial and before the
// first wave, on the game's real stages, driven through its input: the skip
// button over a cutscene, the tutorial's locked power and bag buttons, the
// stage hero's portrait, and the wave flag that waits for its call and
// explains itself under the pointer.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>
#include <string>

#include "framework/core/constants.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;


bool curtain_up(GuiPlay& play) { return play.shown("curtain_top_view") || play.shown("curtain_bottom_view"); }

// The stage's own intro cinematic, watched for a moment, then skipped.
struct SkipCase {
    const char* level;
    const char* how;           ///< "click", "key" or "pad"
    const char* after_intro;   ///< a template the intro leaves in play
};

TEST(GuiCinematics, TheSkipButtonEndsTheIntroWhereWatchingItWouldHaveLeftTheStage) {
    const SkipCase cases[] = {
        {"level02", "click", "hero_ravazu"},
        {"level05", "click", "hero_stage_05_veduzez"},
        {"level05", "key", "hero_stage_05_veduzez"},
        {"level02", "pad", "hero_ravazu"},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " by " + c.how);
        GuiPlay play(GuiPlayOptions{.level = c.level});
        ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 3));
        play.frames(20);
        EXPECT_TRUE(play.shown("curtain_top_view") && play.shown("curtain_bottom_view"));
        EXPECT_FALSE(play.shown("hud_view")) << "the HUD is put away";
        EXPECT_FALSE(play.shown("powers_view"));
        EXPECT_FALSE(play.shown("wave_flag"));
        ASSERT_TRUE(play.shown("skip_cinematic_button")) << "the stage lets its cutscenes be skipped";
        const PixelRect box = play.view_at("label_skip").screen_rect();
        EXPECT_LE(box.y + box.h, play.view_at("curtain_bottom_view").screen_rect().y + 1)
            << "the button stands above the curtain";
        EXPECT_LE(box.x + box.w, play.options.width) << "and on the screen";
        const double started = play.store().tick_ts;

        if (std::string_view(c.how) == "click") play.click_view("skip_cinematic_button");
        if (std::string_view(c.how) == "key") play.key("escape");
        if (std::string_view(c.how) == "pad") play.pad("b");

        EXPECT_FALSE(play.store().cinematic) << "one input ends it";
        EXPECT_GT(play.store().tick_ts - started, 1.0) << "the rest of the cinematic was played, not dropped";
        EXPECT_TRUE(play.shown("hud_view"));
        EXPECT_TRUE(play.shown("powers_view"));
        EXPECT_FALSE(curtain_up(play)) << "the curtains are gone at once";
        EXPECT_FALSE(play.shown("skip_cinematic_button"));
        const EntityPtr hero = play.find(c.after_intro);
        ASSERT_TRUE(hero) << "the intro brought its hero in";
        EXPECT_FALSE(hero->extra.get("in_cinematic").truthy());
        EXPECT_TRUE(play.gui->balloons_shown().empty() ||
                    play.gui->balloons_shown().front().find("INTRO") == std::string::npos)
            << "no line of the skipped cinematic stays up";
        EXPECT_EQ(play.store().wave_group_number, 0) << "a skip calls no wave";
        play.frames(30);
        EXPECT_TRUE(play.shown("wave_flag")) << "after the intro the flag waits for the player";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// Stage 16 says in its level data that its cinematics may be skipped: the
// first corruption, after the fourth wave, ends at one input.
TEST(GuiCinematics, StageSixteensCorruptionCinematicEndsAtAClickAKeyOrThePad) {
    for (const char* how : {"click", "key", "pad"}) {
        SCOPED_TRACE(how);
        GuiPlay play(GuiPlayOptions{.level = "level16"});
        play.frames(30);
        play.store().wave_group_number = 5;  // the sheet is past the fourth wave
        ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 5)) << "no corruption cinematic";
        play.frames(20);
        EXPECT_FALSE(play.shown("hud_view")) << "the HUD is put away";
        ASSERT_TRUE(play.shown("skip_cinematic_button")) << "the level data lets it be skipped";
        if (std::string_view(how) == "click") play.click_view("skip_cinematic_button");
        if (std::string_view(how) == "key") play.key("escape");
        if (std::string_view(how) == "pad") play.pad("a");
        EXPECT_FALSE(play.store().cinematic) << "one input ends it";
        EXPECT_TRUE(play.shown("hud_view"));
        EXPECT_FALSE(curtain_up(play)) << "the curtains are gone at once";
        EXPECT_FALSE(play.shown("skip_cinematic_button"));
        // The rest of the cinematic was played, not dropped: its riders are on
        // the road and can be fought.
        const std::vector<EntityPtr> riders = play.find_all("enemy_death_rider");
        EXPECT_EQ(riders.size(), 2u);
        for (const EntityPtr& r : riders) EXPECT_FALSE(r->health && r->health->ignore_damage);
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(GuiCinematics, TheSkipButtonIsOfferedOnlyWhereTheStageAllowsIt) {
    // Stage 1's hero entrance is a cinematic the stage does not let be skipped.
    GuiPlay play(GuiPlayOptions{.level = "level01"});
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 20));
    EXPECT_FALSE(play.shown("hud_view"));
    EXPECT_FALSE(play.shown("skip_cinematic_button"));
    play.key("escape");
    EXPECT_TRUE(play.store().cinematic) << "no key skips it either";
    EXPECT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 20));
    play.frames(20);
    EXPECT_TRUE(play.shown("hud_view")) << "the HUD comes back at its end";
    EXPECT_FALSE(curtain_up(play)) << "the curtains slide away";
}

TEST(GuiCinematics, TheSkipCutscenesSwitchSkipsTheIntroOfStageTwoAsOfStageFive) {
    for (const char* level : {"level02", "level05"}) {
        SCOPED_TRACE(level);
        GuiPlay play(GuiPlayOptions{.level = level, .start_switches = {"skip_cutscenes"}});
        bool seen = false;
        play.play_until([&] { return (seen = seen || play.store().cinematic || curtain_up(play)), false; }, 3);
        EXPECT_FALSE(seen) << "no cinematic, no curtains";
        EXPECT_TRUE(play.shown("hud_view"));
        EXPECT_TRUE(play.shown("wave_flag"));
    }
}

TEST(GuiTutorialLocks, TheTutorialsLockedPowerRefusesUntilItsLessonUnlocksIt) {
    GuiPlay play(GuiPlayOptions{.level = "level01"});
    ASSERT_TRUE(play.play_until([&] { return play.gui->power_locked(0); }, 3)) << "the tutorial starts locked";
    // The hero's entrance comes first; the HUD is back after it.
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 20));
    ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 20));
    play.frames(30);
    ASSERT_TRUE(play.shown("power_button_1"));
    EXPECT_TRUE(play.shown("left_door")) << "the slot stays behind its closed doors";
    EXPECT_TRUE(play.view_at("power_button_1").disabled());
    play.click_view("power_button_1");
    EXPECT_EQ(play.gui->aim(), GuiAim::none) << "a click on the locked power does nothing";
    play.key("1");
    EXPECT_EQ(play.gui->aim(), GuiAim::none) << "nor its key";

    // The power lesson unlocks the power it teaches by its slot.
    emit_signal(play.store(), "zq6-tutorial-sequence", "power-reinforcement", "zudova");
    EXPECT_FALSE(play.gui->power_locked(0));
    EXPECT_TRUE(play.gui->power_locked(1)) << "the other power waits for its own lesson";
    play.frames(20);
    EXPECT_TRUE(play.view_at("power_button_1").ci("left_door")->hidden) << "the doors opened";
    play.click_view("power_button_1");
    EXPECT_EQ(play.gui->aim(), GuiAim::power) << "the unlocked power is taken in hand";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiTutorialLocks, TheTutorialLocksTheBagWhileTheSameItemWorksOnAnotherStage) {
    struct Case {
        const char* level;
        bool locked;
    };
    for (const Case c : {Case{"level01", true}, Case{"level03", false}}) {
        SCOPED_TRACE(c.level);
        TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
        slot->get("items").as_table()->get("status").as_table()->set("hearts", 2.0);
        GuiPlay play(GuiPlayOptions{.level = c.level, .slot = slot});
        if (c.locked) {
            ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 20));
            ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 20));
        }
        play.frames(30);
        ASSERT_TRUE(play.shown("bag_item_1"));
        play.click_view("bag_item_1");
        EXPECT_EQ(play.gui->item_locked(0), c.locked);
        EXPECT_EQ(play.gui->aim() == GuiAim::item, !c.locked) << "the click takes the item in hand unless locked";
        EXPECT_EQ(items_left(play.store(), "hearts"), 2);
        EXPECT_EQ(play.view_at("bag_item_1").ci("bag_item_door")->hidden, !c.locked)
            << "a locked slot keeps its doors shut";
    }
}

TEST(GuiTutorialLocks, TheStageHeroPortraitTakesItsHerosFaceAndHidesWhenTold) {
    GuiPlay play(GuiPlayOptions{.level = "level05", .start_switches = {"skip_cutscenes"}});
    ASSERT_TRUE(play.play_until([&] { return play.find("hero_stage_05_veduzez") != nullptr; }, 3));
    const EntityPtr hero = play.find("hero_stage_05_veduzez");
    ASSERT_TRUE(hero->info && hero->info->portrait);
    emit_signal(play.store(), "change-stage-hero-image", static_cast<double>(hero->id));
    play.frames(1);
    EXPECT_TRUE(play.shown("hero_portrait_101"));
    EXPECT_EQ(play.view_at("hero_portrait_101").ci("hero_face")->image_name, hero->info->portrait->str());
    emit_signal(play.store(), "hide-stage-hero", static_cast<double>(hero->id));
    play.frames(1);
    EXPECT_FALSE(play.shown("hero_portrait_101"));
}

TEST(GuiWaves, AFreshStageWaitsForItsFlagAndThePointerOnTheFlagTellsTheFirstWaveOfEveryPath) {
    // Stage 6 sends its first goblins through two entrances.
    GuiPlay play(GuiPlayOptions{.level = "level06"});
    play.frames(90);
    EXPECT_EQ(play.store().wave_group_number, 0);
    EXPECT_FALSE(play.store().send_next_wave) << "nothing calls the first wave for the player";
    ASSERT_TRUE(play.shown("wave_flag"));
    ASSERT_TRUE(play.store().next_wave_group_ready);
    double goblins = 0;
    std::set<double> paths;
    for (const Value& w : play.store().next_wave_group_ready->get("waves").as_table()->array()) {
        paths.insert(w.as_table()->get("path_index").number_or(0));
        for (const Value& sp : w.as_table()->get("spawns").as_table()->array())
            if (sp.as_table()->get("creep").string_or("") == "enemy_goblin") goblins += sp.as_table()->get("max").number_or(0);
    }
    ASSERT_GT(paths.size(), 1u) << "the case needs a first wave on two paths";

    EXPECT_FALSE(play.shown("incoming_tooltip"));
    play.move_mouse(play.centre_of("wave_flag"));
    ASSERT_TRUE(play.shown("incoming_tooltip")) << "pointing at the flag shows what comes";
    const auto* text = dynamic_cast<ZLabel*>(play.view("incoming_tooltip_text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, play.shared.text("ENEMY_GOBLIN_NAME") + " x " + std::to_string(static_cast<int>(goblins)));
    play.move_mouse({640, 200});
    EXPECT_FALSE(play.shown("incoming_tooltip")) << "and hides once the pointer leaves";

    play.click_view("wave_flag");
    play.frames(2);
    EXPECT_EQ(play.store().wave_group_number, 1) << "the click calls it";
}

TEST(GuiWaves, ThePointerBringsAButtonsHoverImage) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(5);
    auto* pause = dynamic_cast<GG5Button*>(play.view("pause_button"));
    ASSERT_TRUE(pause);
    const std::string idle = pause->image_name;
    play.move_mouse(play.centre_of("pause_button"));
    EXPECT_EQ(pause->image_name, "ingame_ui_hud_buttons_0001_hover_DESKTOP") << "the hover image shows under the pointer";
    play.move_mouse({640, 400});
    EXPECT_EQ(pause->image_name, idle);
}

// The icons of the notification column: the notification each one opens.
std::vector<std::string> notification_icons(GuiPlay& play) {
    std::vector<std::string> out;
    ZView* column = play.view("notification_queue_view");
    if (!column) return out;
    for (const auto& icon : column->children()) {
        if (!icon->hidden) out.emplace_back(icon->field("notification").string_or(""));
    }
    return out;
}

// Stage 2 brings its first wulves in its second wave: the first one on the
// field puts the wulf's icon in the column, once however many follow, and
// the icon opens its page.
TEST(GuiWaves, AStagesNewEnemyShowsItsIconOnceWhenItFirstComes) {
    GuiPlay play(GuiPlayOptions{.level = "level02", .start_switches = {"skip_cutscenes"}});
    play.frames(30);
    play.key("n");
    play.play_until([&] { return play.store().wave_group_number >= 1; }, 5);
    play.play_until([&] { return play.store().next_wave_group_ready != nullptr; }, 60);
    play.key("n");
    play.play_until([&] { return !play.find_all("enemy_wulf").empty(); }, 60);
    ASSERT_FALSE(play.find_all("enemy_wulf").empty()) << "the second wave brings wulves";
    play.frames(5);
    std::vector<std::string> icons = notification_icons(play);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "enemy_wulf"), 1) << "the wulf's icon on its first coming";
    play.play_until([&] { return play.find_all("enemy_wulf").size() >= 2; }, 60);
    ASSERT_GE(play.find_all("enemy_wulf").size(), 2u);
    icons = notification_icons(play);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "enemy_wulf"), 1) << "and only once";
    EXPECT_TRUE(play.lines(LogLevel::error).empty());
}

// Each hero button wears its own hero's face: the templates give a plain
// portrait, which the button takes where no hero portrait is given.
TEST(GuiHeroes, EachHerosButtonShowsItsOwnHerosFace) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .start_switches = {"skip_cutscenes"}});
    play.frames(30);
    std::vector<std::string> faces;
    for (const char* name : {"hero_zudova", "hero_ravazu"}) {
        const std::vector<EntityPtr> heroes = play.find_all(name);
        ASSERT_EQ(heroes.size(), 1u) << name << " is on the new slot's team";
        ASSERT_TRUE(heroes[0]->info && heroes[0]->info->portrait);
        faces.push_back(heroes[0]->info->portrait->str());
    }
    std::vector<std::string> shown;
    for (const char* button : {"hero_portrait_1", "hero_portrait_2"}) {
        ZView* b = play.view(button);
        ASSERT_TRUE(b && b->ci("hero_face")) << button;
        shown.push_back(b->ci("hero_face")->image_name);
        EXPECT_EQ(b->ci("hero_face_black")->image_name, shown.back()) << "its fallen face is the same picture";
    }
    std::sort(faces.begin(), faces.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, faces);
}

// The victory view's cards name their pictures by the hero's template and
// the power's id: every hero of the game and every power a slot can hold has
// its picture in the game's generated art.
TEST(GuiVictory, EveryCardTheVictoryViewCanShowHasItsPicture) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const TablePtr slot_table = play.slots->load_slot();
    ASSERT_TRUE(slot_table);
    const Table& slot = *slot_table;
    std::vector<std::string> missing;
    for (const char* kind : {"heroes", "powers"}) {
        const Table* status = slot.get(kind).as_table()->get("status").if_table();
        ASSERT_TRUE(status) << kind;
        for (const auto& [key, value] : status->keyed()) {
            // The slot already lists the heroes of the second set, which have no template yet.
            if (std::string(kind) == "heroes" && !play.db.find_template(key.string())) continue;
            const std::string name = std::string(kind) == "heroes" ? "victory_defeat_zui_image_card_" + key.string()
                                                                    : "victory_defeat_zui_image_power_" + key.string();
            if (!play.images.find(name, false)) missing.push_back(name);
        }
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
