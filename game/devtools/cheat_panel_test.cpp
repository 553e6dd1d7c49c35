/*
 * Clicks through the developer cheat panel on a simulated stage and checks what each click does to
 * the store, the debug state and the views. DevPlay builds the stage with devtools on or off. The
 * tests find views by id, run frames where an effect needs the stage to advance, then read the
 * state back. Helpers read a label's text, collect the enemy buttons below a view and load the
 * enemy art that the picture and title tests need. The last test needs no stage: it reads the
 * map's cheat bar layout straight from its data.
 */
#include "game/devtools/cheat_panel.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/devtools/cheat_actions.hpp"
#include "game/devtools/devtools_test_kit.hpp"
#include "game/menus/screen_test_kit.hpp"

namespace zq::devtools {
namespace {

std::string label_text(gui_play_kit::GuiPlay& p, std::string_view id) {
    ZView* v = p.view(id);
    auto* l = v ? dynamic_cast<ZLabel*>(v) : nullptr;
    if (!l && v) l = dynamic_cast<ZLabel*>(v->ci("text"));
    return l ? l->text : std::string("<none>");
}

TEST(CheatPanel, TheHudZoneOpensThePanelWhoseButtonsGiveGoldAndWinTheStage) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    const double gold = p.store().player_gold;
    // If the stage already started with the cheat's amount, the check after the click would pass
    // without the button having done anything.
    ASSERT_NE(gold, k_cheat_gold);
    p.click_view("cheat_button");
    ASSERT_TRUE(p.shown("cheat_view"));
    p.click_view("cheat_gold_button");
    EXPECT_EQ(p.store().player_gold, k_cheat_gold);
    p.click_view("cheat_lives_button");
    EXPECT_EQ(p.store().lives, k_cheat_lives);
    // "X" hides the panel; the zone shows it again.
    p.click_view("close");
    EXPECT_FALSE(p.shown("cheat_view"));
    p.click_view("cheat_button");
    EXPECT_TRUE(p.shown("cheat_view"));
    // The counter has to exist before the click, because the signals it counts are emitted while
    // the win is handled.
    gui_play_kit::SignalCount won(p, {"game-victory", "game-victory-after"});
    p.click_view("cheat_win_button");
    const Table* outcome = p.store().game_outcome.if_table();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->get("victory").truthy());
    EXPECT_EQ(outcome->get("stars").number_or(0), 3);  // campaign
    EXPECT_EQ(outcome->get("lives_left").number_or(0), 10);
    EXPECT_EQ(won["game-victory"], 1);
    EXPECT_EQ(won["game-victory-after"], 1);
    // The win must also reach the save slot, not just the running store: the slot is loaded again
    // and its last_victory record read.
    const Table* last = p.slots->load_slot()->get("last_victory").if_table();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->get("level_idx").number_or(0), 1);
    EXPECT_EQ(last->get("stars").number_or(0), 3);
}

TEST(CheatPanel, StatsShowsTheFrameRateOverTheHud) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("cheat_button");
    EXPECT_FALSE(p.shown("dev_stats"));
    p.click_view("cheat_draw_stats");
    p.frames(3);
    ASSERT_TRUE(p.shown("dev_stats"));
    // Matching the unit with its trailing spaces, not a number, keeps the test independent of the
    // machine's speed.
    EXPECT_NE(label_text(p, "dev_stats").find(" fps  "), std::string::npos);
    p.click_view("cheat_draw_stats");
    p.frames(1);
    EXPECT_FALSE(p.shown("dev_stats"));
}

TEST(CheatPanel, InAReleaseBuildTheZoneDoesNothing) {
    DevPlay dev(false);
    gui_play_kit::GuiPlay& p = *dev.play;
    // The gold is read before the click and compared afterwards, so the test also notices a click
    // that changes the store without opening a view.
    const double gold = p.store().player_gold;
    p.click_view("cheat_button");
    EXPECT_FALSE(p.view("cheat_view"));
    EXPECT_FALSE(p.view("cheat_gold_button"));
    EXPECT_EQ(p.store().player_gold, gold);
    EXPECT_TRUE(p.store().game_outcome.is_nil());
    p.key(std::string(k_console_key));
    EXPECT_FALSE(dev.dev->console_view());
}

TEST(CheatPanel, TheAutoPlayRateStopsAtAQuarterAndSixteen) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("cheat_button");
    EXPECT_EQ(label_text(p, "cheat_auto_play_rate"), "1/s");
    // The loops click past both ends of the range on purpose. The label must rest at 16/s after
    // six steps up, and at 0.25/s after nine steps down from there.
    for (int i = 0; i < 6; ++i) p.click_view("cheat_auto_play_more");
    EXPECT_EQ(label_text(p, "cheat_auto_play_rate"), "16/s");
    for (int i = 0; i < 9; ++i) p.click_view("cheat_auto_play_less");
    EXPECT_EQ(label_text(p, "cheat_auto_play_rate"), "0.25/s");
    p.click_view("cheat_auto_play");
    // The auto player is an entity in the stage, so frames have to run before it can be found, and
    // again before it is gone.
    p.frames(2);
    EXPECT_TRUE(p.find("tool_auto_player"));
    p.click_view("cheat_auto_play");
    p.frames(2);
    EXPECT_FALSE(p.find("tool_auto_player"));
}

TEST(CheatPanel, TheTimeControlResetsTheMultiplierAndKeepsItWhenClosed) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("cheat_button");
    p.click_view("cheat_speed");
    ASSERT_TRUE(p.shown("cheat_time_control_view"));
    EXPECT_EQ(label_text(p, "time-label"), "x1");
    p.click_view("time+1");
    p.click_view("time+1");
    EXPECT_EQ(label_text(p, "time-label"), "x4");
    EXPECT_EQ(p.game->debug_state().time_mult, 4);
    // Two clicks took x1 to x4, so a step doubles. Five more would give 4, 8, 16, 32, 64, 128; the
    // expected 64 shows that the fifth has no effect.
    for (int i = 0; i < 5; ++i) p.click_view("time+1");
    EXPECT_EQ(p.game->debug_state().time_mult, 64);  // the top
    // Clicking the label goes back to x1. Two halvings from there give the expected 0.25, while
    // two from 64 would have given 16.
    p.click_view("time-label");
    p.click_view("time-1");
    p.click_view("time-1");
    EXPECT_EQ(label_text(p, "time-label"), "x0.25");
    // Stepping leaves the stage paused, and the checks after closing the view show that both the
    // pause and the multiplier outlive it.
    p.click_view("step");
    EXPECT_TRUE(p.store().paused);
    p.click_view("cheat_speed");  // closes it
    EXPECT_FALSE(p.view("cheat_time_control_view"));
    EXPECT_EQ(p.game->debug_state().time_mult, 0.25);
    EXPECT_TRUE(p.store().paused);
    p.click_view("cheat_speed");  // opening again starts from x1
    EXPECT_EQ(p.game->debug_state().time_mult, 1);
}

TEST(CheatPanel, PathButtonsChooseTheSpawnPathAndEnemyButtonsSendLoadedEnemies) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("cheat_button");
    ASSERT_TRUE(p.view("path_1"));
    p.click_view("path_1");
    // One click sets two things: the path drawn as an overlay and the path that spawned enemies
    // will take. The second click below clears the first and leaves the other.
    EXPECT_EQ(p.game->debug_state().draw_paths, 1);
    EXPECT_EQ(p.game->debug_state().active_pi, 1);
    p.click_view("path_1");  // deselected: the overlay goes, the spawn path stays
    EXPECT_EQ(p.game->debug_state().draw_paths, 0);
    EXPECT_EQ(p.game->debug_state().active_pi, 1);
    // The pages' modifiers are no enemies: their page has no row.
    EXPECT_FALSE(p.view("enemy_row_12"));
    ASSERT_TRUE(p.view("enemy_enemy_bandit"));
    // The buttons name their enemies, and only the stage's loaded ones are offered.
    auto* name = dynamic_cast<ZLabel*>(p.view_at("enemy_enemy_bandit").ci("enemy_name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, "bandit");
    EXPECT_FALSE(p.view("enemy_enemy_troll_champion")) << "a later stage's enemy, not loaded on this one";
    // The stage may already hold bandits, so the test compares with the count before the click
    // instead of expecting exactly one.
    const std::size_t before = p.find_all("enemy_bandit").size();
    p.click_view("enemy_enemy_bandit");
    p.frames(1);
    EXPECT_EQ(p.find_all("enemy_bandit").size(), before + 1);
}

// Collects the buttons depth first, a parent before its children. A button's id is "enemy_"
// followed by the template name, so "enemy_bandit" gives "enemy_enemy_bandit"; rows, named
// "enemy_row_", do not match. The pointers are borrowed from the view tree and must not be kept
// past a change to it.
std::vector<ZView*> enemy_buttons(ZView& v) {
    std::vector<ZView*> out;
    for (const auto& c : v.children()) {
        if (c->id.starts_with("enemy_enemy_")) out.push_back(c.get());
        for (ZView* b : enemy_buttons(*c)) out.push_back(b);
    }
    return out;
}

// The enemies' art, as the program loads it for a stage (the kit loads the GUI's only).
void load_stage_art(gui_play_kit::GuiPlay& p, const std::string& level) {
    for (const auto& f : std::filesystem::directory_iterator(ZQ_ART_DIR)) {
        const std::string stem = f.path().stem().string();
        // Dropping the five letters of "level" leaves the stage number: "level13" selects
        // "go_stage13". A level name shorter than five characters would make substr throw.
        const bool stage_art =
            stem.starts_with("go_enemies") || stem == "go_commons" || stem == "go_stage" + level.substr(5);
        if (f.path().extension() == ".atlas" && stage_art) {
            // load_group is expected to give a false result when the group loads; the stem is
            // printed to tell which atlas failed.
            EXPECT_FALSE(p.atlases.load_group(stem)) << stem;
        }
    }
}

// On an 800-pixel-high window the panel stands whole inside it, and every
// enemy button shows that enemy's picture inside the button.
TEST(CheatPanel, ThePanelFitsTheWindowAndEachEnemyButtonShowsItsPicture) {
    for (const char* level : {"level01", "level13", "level18"}) {
        SCOPED_TRACE(level);
        DevPlay dev(true, gui_play_kit::GuiPlayOptions{.level = level, .width = 1280, .height = 800});
        gui_play_kit::GuiPlay& p = *dev.play;
        load_stage_art(p, level);
        p.click_view("cheat_button");
        ASSERT_TRUE(p.view("cheat_view"));
        const PixelRect panel = p.view_at("cheat_view").screen_rect();
        // All four edges are checked, since a panel that is too tall or too wide can start inside
        // the window and still run out of it.
        EXPECT_TRUE(panel.x >= 0 && panel.y >= 0 && panel.x + panel.w <= 1280 && panel.y + panel.h <= 800)
            << panel.x << "," << panel.y << " size " << panel.w << "x" << panel.h;
        std::size_t buttons = 0;
        for (ZView* b : enemy_buttons(p.view_at("cheat_view"))) {
            SCOPED_TRACE(b->id);
            ++buttons;
            ZView* image = b->ci("enemy_image");
            ASSERT_TRUE(image);
            // The quads are what the image really draws at this window size. An image view that
            // exists but has no loaded picture gives none, which the next line catches.
            const std::vector<screen_kit::Quad> quads = screen_kit::quads_of(*p.root(), *image, {1280, 800});
            ASSERT_FALSE(quads.empty()) << "no picture";
            const PixelRect r = b->screen_rect();
            // Every quad has to lie within the button's rectangle, with one pixel of tolerance on
            // each side.
            for (const screen_kit::Quad& q : quads)
                EXPECT_TRUE(q.x0 >= r.x - 1 && q.y0 >= r.y - 1 && q.x1 <= r.x + r.w + 1 && q.y1 <= r.y + r.h + 1)
                    << "the picture stays inside its button";
        }
        // Without this, a panel offering no enemies would pass, because the loop above would have
        // nothing to check.
        EXPECT_GT(buttons, 0u);
    }
}

}  // namespace
}  // namespace zq::devtools

namespace zq::devtools {
namespace {

// Every enemy row is titled with its page's name, not its number, and a
// stage of the twilight enemies finds them under their own title.
TEST(CheatPanel, EachEnemyRowIsTitledByItsPage) {
    DevPlay dev(true, gui_play_kit::GuiPlayOptions{.level = "level22", .width = 1280, .height = 800});
    gui_play_kit::GuiPlay& p = *dev.play;
    load_stage_art(p, "level22");
    p.click_view("cheat_button");
    ASSERT_TRUE(p.view("cheat_view"));
    std::set<std::string> titles;
    std::size_t twilight_rows = 0;
    // A std::function is used because the lambda calls itself. The walk stops at a row and leaves
    // the buttons inside it to enemy_buttons(). An ASSERT that fails in here leaves this call of
    // the lambda, not the whole test.
    std::function<void(ZView&)> walk = [&](ZView& v) {
        for (const auto& c : v.children()) {
            if (!c->id.starts_with("enemy_row_")) {
                walk(*c);
                continue;
            }
            auto* title = dynamic_cast<ZLabel*>(c->ci("title"));
            ASSERT_TRUE(title) << c->id;
            SCOPED_TRACE(c->id + " \"" + title->text + "\"");
            EXPECT_FALSE(title->text.empty());
            EXPECT_FALSE(parse_number(title->text)) << "a page without a name";
            // insert() reports false in its second member when the title is already in the set,
            // which is how a repeated title shows up.
            EXPECT_TRUE(titles.insert(title->text).second) << "two rows under one title";
            const std::vector<ZView*> buttons = enemy_buttons(*c);
            const bool twilight = std::any_of(buttons.begin(), buttons.end(),
                                              [](const ZView* b) { return b->id.starts_with("enemy_enemy_twilight_"); });
            if (twilight) {
                ++twilight_rows;
                EXPECT_TRUE(title->text.starts_with("Twilight"));
            }
        }
    };
    walk(p.view_at("cheat_view"));
    EXPECT_GE(titles.size(), 2u);
    // The title check for twilight rows runs only when such a row is met, so at least one must
    // have been seen for it to count.
    EXPECT_GT(twilight_rows, 0u) << "the stage's twilight enemies are offered";
}

TEST(CheatPanel, WinOutsideTheCampaignGivesOneStar) {
    DevPlay dev(true, gui_play_kit::GuiPlayOptions{.mode = GAME_MODE_HEROIC});
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("cheat_button");
    p.click_view("cheat_win_button");
    const Table* outcome = p.store().game_outcome.if_table();
    ASSERT_TRUE(outcome);
    // The same button gives three stars in the campaign test above; here the mode is heroic and
    // one star is expected.
    EXPECT_EQ(outcome->get("stars").number_or(0), 1);
    EXPECT_EQ(outcome->get("level_mode").number_or(0), GAME_MODE_HEROIC);
}

TEST(CheatPanel, KillAndWoundActOnTheSelectedUnitOnly) {
    DevPlay dev(true, gui_play_kit::GuiPlayOptions{.level = "level03"});
    gui_play_kit::GuiPlay& p = *dev.play;
    p.frames(30);
    p.click_view("cheat_button");
    p.click_view("cheat_kill_button");  // nothing selected: nothing queued
    EXPECT_TRUE(p.store().damage_queue.empty());
    // The panel is closed so that the hero can be clicked on the field, and opened again once he
    // is selected.
    p.click_view("close");
    const EntityPtr hero = p.store().hero_team.empty() ? nullptr : p.store().hero_team.front();
    ASSERT_TRUE(hero && hero->health);
    p.click_entity(hero);
    ASSERT_EQ(p.gui->selected_entity(), hero);
    // The health is copied as a number here, because the hero's own value changes when the damage
    // lands in the next frame.
    const double hp = *hero->health->hp;
    p.click_view("cheat_button");
    p.click_view("cheat_damage_button");
    p.frames(1);
    EXPECT_LT(*hero->health->hp, hp);
    // The wound may take at most nine tenths of the health less one, rounded down. With 100 health
    // that is floor(89) = 89, so at least 11 must remain. The tiny term allows for floating-point
    // error.
    EXPECT_GE(*hero->health->hp, hp - std::floor(0.9 * hp - 1) - 1e-9);
}

}  // namespace
}  // namespace zq::devtools

namespace zq::devtools {
namespace {

// The map's cheat bar is data no screen builds yet: it must still read.
TEST(CheatPanel, TheMapCheatBarLayoutReadsWithItsThreeButtons) {
    LogHub hub(LogOptions{.level = LogLevel::warning, .to_stderr = false});
    ZuiDb zui(hub);
    zui.set_folders({"data/zui_templates"});
    const std::optional<TablePtr> tree = zui.get_table("game_gui_cheats_map");
    // Both layers are checked: the optional may be empty, and the table pointer inside it may be
    // null.
    ASSERT_TRUE(tree && *tree);
    EXPECT_EQ((*tree)->get("id"), Value("cheat_view"));
    const Table* children = (*tree)->get("children").if_table();
    ASSERT_TRUE(children && children->length() == 2);
    // Tables count from 1, so this is the second of the two children, the one that holds the
    // buttons.
    const Table* bar = children->at(2).if_table();
    ASSERT_TRUE(bar);
    std::vector<std::string> ids;
    for (const Value& b : bar->get("children").as_table()->array()) ids.emplace_back(b.as_table()->get("id").string_or(""));
    // Comparing the whole vector checks the order and the number of the buttons as well as their
    // ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"unlock_all", "next_level", "reset_slot"}));
}

}  // namespace
}  // namespace zq::devtools
