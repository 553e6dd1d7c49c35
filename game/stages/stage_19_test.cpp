// Stages 19 and 20 on the game's own data: played whole by their plans and
// without one, stage 19's intro (the bandits' run, the stunned knight, the
// heroes walking in) and its short form, stage 20's walk-in, and the tap
// eggs answering taps through the GUI.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal_test_kit.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_19.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;

using stage_play_kit::program;

using stage_play_kit::first;

std::string sprite_name(const EntityPtr& e) { return std::string(e->render->sprites.front()->name.view()); }

const std::vector<std::string> k_bandits = {"bandit_princess_blackguard", "bandit_princess_bandit",
                                            "bandit_princess_trickster"};

int bandits_in(Store& store) {
    int n = 0;
    for (const std::string& t : k_bandits)
        for (const EntityPtr& b : find_all_t(&store, t)) n += b->pending_removal ? 0 : 1;
    return n;
}

// ---- the whole stages ----

// The plans buy the stage towers' powers with the `choose` step, as the
// towers' rings do; a power the tower lacks is refused and reported.
TEST(Stage1920Towers, APlansChooseStepBuysTheStageTowersPowers) {
    struct Case {
        const char* level;
        const char* tower;
        const char* power;
    };
    for (const Case c : {Case{"level19", "tower_barracks_stage_19", "aoe"},
                         Case{"level20", "tower_update1_hunter_outpost", "owls"}}) {
        SCOPED_TRACE(c.level);
        StageRunOptions o = stage_play_kit::seeded_options(c.level, GAME_MODE_CAMPAIGN);
        o.plan = std::filesystem::path("game/stages/testdata") / (std::string(c.level) + "_win.plan");
        StrictStageRun run(program(), o);
        EntityPtr tower;
        stage_play_kit::tick_until(run, [&] {
            tower = first(run.store(), c.tower);
            const Table* p = tower && tower->powers ? tower->powers->extra.get(c.power).if_table() : nullptr;
            return p && p->get("level").number_or(0) >= 1;
        });
        ASSERT_TRUE(tower);
        EXPECT_GE(tower->powers->extra.get(c.power).if_table()->get("level").number_or(0), 1);
        EXPECT_EQ(run.report().errors, 0);
    }
    const std::filesystem::path bad = std::filesystem::temp_directory_path() / "level19_unknown_power.plan";
    {
        std::ofstream out(bad);
        out << "return {\n    {at = 1, choose = \"tower_barracks_stage_19\", arg = \"flight\"},\n}\n";
    }
    StageRunOptions o = stage_play_kit::seeded_options("level19", GAME_MODE_HEROIC);
    o.plan = bad;
    StrictStageRun run(program(), o);
    stage_play_kit::tick_until(run, [] { return false; }, 60);
    EXPECT_EQ(run.report().errors, 1) << "the unknown power is refused";
    std::filesystem::remove(bad);
}

// Without heroes on the ground to hold them, the modes' three lives go to
// the tricksters: one that meets a soldier on the joined road turns to a
// shadow and walks out untouched. The plans keep soldiers off that road and
// win; with knights holding it (the earlier plans) they lost these runs.
TEST(Stage19Play, TowerRushOnHardAndHeroPartyOnNormalAreWonOnTheModesThreeLives) {
    struct Case {
        double mode;
        double difficulty;
        const char* plan;
    };
    for (const Case c : {Case{GAME_MODE_NO_HEROES, DIFFICULTY_HARD, "level19_no_heroes.plan"},
                         Case{GAME_MODE_EXTRA_HEROES, DIFFICULTY_NORMAL, "level19_extra_heroes.plan"}}) {
        SCOPED_TRACE(c.plan);
        StageRunOptions o = stage_play_kit::seeded_options("level19", c.mode);
        o.difficulty = c.difficulty;
        o.plan = std::filesystem::path("game/stages/testdata") / c.plan;
        // Animations last as in the window: a fight's outcome rests on them.
        o.animation_tables = true;
        const StageReport r = strict_run_stage(program(), o);
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_TRUE(r.waves_finished);
        EXPECT_GE(r.lives, 1);
        EXPECT_EQ(r.errors, 0);
    }
}

// A level file without the stage's barracks is an error at load, never a
// stage counted as won.
TEST(Stage19Play, TheScriptNamesTheBarracksTheOwlAndTheCampaignsBandits) {
    const StageScript s = stage_19_script();
    std::vector<std::string> every, campaign;
    for (const LevelNeed& n : s.needs)
        for (const LevelNeed::Entities& e : n.entities)
            (n.modes.empty() ? every : campaign).push_back(e.template_name);
    EXPECT_EQ(every, (std::vector<std::string>{"tower_barracks_stage_19", "decal_stage_19_owl"}));
    EXPECT_EQ(campaign, k_bandits);
    for (const double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_HEROIC}) {
        StageRunOptions o = stage_play_kit::seeded_options("level19", mode);
        StrictStageRun run(program(), o);
        run.tick();
        run.tick();
        EXPECT_EQ(run.report().errors, 0) << "the game's level data meets them in mode " << mode;
        EXPECT_EQ(bandits_in(run.store()), mode == GAME_MODE_CAMPAIGN ? 3 : 0);
    }
}

// Level data without the knight's barracks fails the stage's check when it
// loads: the run reports it and is never won.
TEST(Stage19Play, LevelDataWithoutTheBarracksIsAnErrorAndNeverAWin) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "stage_19_without_barracks";
    std::filesystem::remove_all(dir);
    std::filesystem::copy("data", dir, std::filesystem::copy_options::recursive);
    const std::filesystem::path file = dir / "levels" / "level19_data.tbl";
    std::string text = stage_play_kit::read_text(file);
    const std::size_t at = text.find("        {template = \"tower_barracks_stage_19\"");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find("},\n", text.find("terrains_0001", at)) + 3 - at);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    StageRunOptions o = stage_play_kit::seeded_options("level19", GAME_MODE_HEROIC);
    o.data_dir = dir;
    o.auto_player = true;
    const StageReport r = run_stage(program(), o);
    EXPECT_GE(r.errors, 1);
    EXPECT_NE(r.outcome, "victory");
    std::filesystem::remove_all(dir);
}

// ---- stage 19's intro ----

// A campaign play whose team's heroes have rally voices to silence.
StageRunOptions voiced_team(std::string_view level) {
    StageRunOptions o = stage_play_kit::seeded_options(level, GAME_MODE_CAMPAIGN);
    o.edit_slot = [](Table& slot) {
        Table& heroes = *slot.get("heroes").as_table();
        heroes.set("selected", "hero_connor");
        heroes.set("team", Value(Table::make({Value("hero_connor"), Value("hero_myriath")})));
    };
    return o;
}

struct Intro {
    StrictStageRun run;
    Store& store = run.store();
    SignalCounts signals{*store.services.signals,
                         {"start-cinematic", "end-cinematic", "show-curtains", "hide-curtains", "hide-gui", "show-gui",
                          "show-balloon_tutorial-pos", "pan-zoom-camera"}};
    explicit Intro(StageRunOptions o) : run(program(), o) {}
    EntityPtr knight() { return first(store, k_s19_knight); }
    void until(const std::function<bool()>& done, double seconds) {
        stage_play_kit::tick_until(run, done, static_cast<int>(seconds * 30));
    }
};

TEST(Stage19Intro, TheBanditsRunOffWhileTheKnightLiesStunnedThenHeGetsUpAndTheHeroesWalkIn) {
    Intro p(voiced_team("level19"));
    std::vector<EntityPtr> heroes;
    std::vector<Value> voices;
    for (const EntityPtr& h : p.store.hero_team) {
        heroes.push_back(h);
        voices.push_back(h->sound_events->change_rally_point);
        ASSERT_FALSE(voices.back().is_nil()) << h->template_name.str();
    }
    ASSERT_EQ(heroes.size(), 2u);
    p.until([&] { return p.knight() && p.store.entities.contains(p.knight()->id); }, 2);
    const EntityPtr knight = p.knight();
    ASSERT_TRUE(knight);
    EXPECT_EQ(sprite_name(knight), "stun_idle");
    EXPECT_TRUE(knight->health_bar->hidden) << "a stunned knight shows no bar";
    EXPECT_EQ(p.signals["start-cinematic"], 1);
    EXPECT_EQ(p.signals["hide-gui"], 1);
    const EntityPtr blackguard = first(p.store, "bandit_princess_blackguard");
    ASSERT_TRUE(blackguard);
    const Vec2 from = pos_of(*blackguard);
    // The heroes stand west of the stage, silent, facing the road they will walk.
    p.run.tick();
    EXPECT_EQ(pos_of(*heroes[0]).x, -80) << "hero 1 starts left of the visible stage";
    EXPECT_EQ(pos_of(*heroes[1]).x, -50);
    EXPECT_EQ(heroes[0]->idle_flip->chance, 0);

    p.until([&] { return pos_of(*blackguard).x > from.x + 300; }, 10);
    EXPECT_EQ(bandits_in(p.store), 3) << "half way, the bandits still run";
    EXPECT_EQ(sprite_name(knight), "stun_idle");
    p.until([&] { return bandits_in(p.store) == 0; }, 8);
    EXPECT_NEAR(pos_of(*blackguard).x, from.x + 600, 1) << "they end 600 east of their start";
    EXPECT_NEAR(pos_of(*blackguard).y, from.y + 30, 1);

    for (const EntityPtr& h : heroes) EXPECT_TRUE(h->sound_events->change_rally_point.is_nil()) << "silent while walking in";
    p.until([&] { return sprite_name(knight) == "stun_end"; }, 3);
    EXPECT_EQ(sprite_name(knight), "stun_end");
    p.until([&] { return p.signals["show-balloon_tutorial-pos"] > 0; }, 10);
    EXPECT_EQ(sprite_name(knight), "idle");
    EXPECT_FALSE(knight->health_bar->hidden);
    EXPECT_EQ(p.signals["end-cinematic"], 0);
    p.until([&] { return p.signals["end-cinematic"] > 0; }, 6);
    EXPECT_EQ(p.signals["hide-curtains"], 1);
    EXPECT_EQ(p.signals["show-gui"], 1);
    for (std::size_t i = 0; i < heroes.size(); ++i) {
        EXPECT_GT(pos_of(*heroes[i]).x, 150) << heroes[i]->template_name.str() << " walked in";
        EXPECT_EQ(heroes[i]->sound_events->change_rally_point, voices[i]) << "its rally voice is given back";
        EXPECT_EQ(heroes[i]->idle_flip->chance, 0.4);
    }
    EXPECT_EQ(knight->idle_flip->chance, 0.4);
    EXPECT_EQ(p.run.report().errors, 0);
}

// A smaller party plays the same intro with the heroes it has.
TEST(Stage19Intro, WithOneHeroOrNoneTheIntroStillPlaysToItsEnd) {
    for (const std::vector<const char*>& team : {std::vector<const char*>{"hero_connor"}, std::vector<const char*>{}}) {
        SCOPED_TRACE(team.size());
        StageRunOptions o = stage_play_kit::seeded_options("level19", GAME_MODE_CAMPAIGN);
        o.edit_slot = [team](Table& slot) {
            Table& heroes = *slot.get("heroes").as_table();
            TablePtr list = Table::make();
            for (const char* h : team) list->push(Value(h));
            heroes.set("team", Value(list));
            heroes.set("selected", team.empty() ? Value() : Value(team.front()));
        };
        Intro p(o);
        EXPECT_EQ(p.store.hero_team.size(), team.size());
        p.until([&] { return p.signals["end-cinematic"] > 0; }, 30);
        EXPECT_EQ(p.signals["end-cinematic"], 1);
        ASSERT_TRUE(p.knight());
        EXPECT_EQ(sprite_name(p.knight()), "idle");
        for (const EntityPtr& h : p.store.hero_team) EXPECT_GT(pos_of(*h).x, 150) << "the one hero walked in";
        EXPECT_EQ(p.run.report().errors, 0);
    }
}

// The comic before the campaign's play is named by the level data, so the
// build's art holds the group the director loads for it.
TEST(Stage19Intro, TheCampaignsComicHasItsArt) {
    StrictStageRun run(program(), stage_play_kit::seeded_options("level19", GAME_MODE_CAMPAIGN));
    ASSERT_TRUE(run.store().level->show_comic_idx);
    const auto idx = static_cast<int>(*run.store().level->show_comic_idx);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ZQ_ART_DIR) / ("comic_" + std::to_string(idx) + ".atlas")));
}

// The short form: with the switch, or outside the campaign, no cinematic;
// the knight stands in his normal pose and the bandits are gone at once.
TEST(Stage19Intro, SkippedOrOutsideTheCampaignTheKnightStandsReadyAndNoCinematicPlays) {
    struct Case {
        double mode;
        bool skip;
        std::optional<double> comic;
    };
    for (const Case c : {Case{GAME_MODE_CAMPAIGN, true, 100}, Case{GAME_MODE_HEROIC, false, {}},
                         Case{GAME_MODE_IRON, false, {}}}) {
        SCOPED_TRACE(c.mode);
        StageRunOptions o = stage_play_kit::seeded_options("level19", c.mode);
        if (c.skip) o.start_switches = {"skip_cutscenes"};
        Intro p(o);
        p.until([&] { return p.knight() && p.store.entities.contains(p.knight()->id); }, 2);
        p.run.tick();
        ASSERT_TRUE(p.knight());
        EXPECT_NE(sprite_name(p.knight()), "stun_idle");
        EXPECT_EQ(bandits_in(p.store), 0);
        EXPECT_EQ(p.signals["start-cinematic"], 0);
        EXPECT_EQ(p.signals["pan-zoom-camera"], c.mode == GAME_MODE_CAMPAIGN ? 1 : 0);
        EXPECT_EQ(p.store.level->show_comic_idx, c.comic) << "the comic comes before the campaign only";
    }
}

// ---- stage 20's walk-in ----

TEST(Stage20Intro, TheFirstHeroWalksInFromTheNorthWestSilentlyAndGetsItsVoiceBack) {
    Intro p(voiced_team("level20"));
    ASSERT_FALSE(p.store.hero_team.empty());
    const EntityPtr hero = p.store.hero_team.front();
    const Value voice = hero->sound_events->change_rally_point;
    ASSERT_FALSE(voice.is_nil());
    p.until([&] { return p.store.entities.contains(hero->id); }, 2);
    p.run.tick();
    EXPECT_NEAR(pos_of(*hero).x, 138, 40) << "it starts at the walk-in's start";
    p.until([&] { return std::hypot(pos_of(*hero).x - 443, pos_of(*hero).y - 489) < 5; }, 15);
    EXPECT_NEAR(pos_of(*hero).x, 443, 5);
    EXPECT_NEAR(pos_of(*hero).y, 489, 5);
    EXPECT_EQ(hero->sound_events->change_rally_point, voice);
    EXPECT_TRUE(p.store.level->run_complete) << "the script ends; the waves win the stage";
}

// ---- the stage towers' rings, through the GUI ----

// A click on the stage tower opens its ring; a power's button, armed and
// clicked again, buys it at its price.
struct RingCase {
    const char* level;
    const char* tower;
    const char* power;
};

class Stage1920Rings : public ::testing::TestWithParam<RingCase> {};

TEST_P(Stage1920Rings, TheStageTowersRingSellsItsPowers) {
    const RingCase c = GetParam();
    GuiPlay play{GuiPlayOptions{.level = c.level, .mode = GAME_MODE_HEROIC}};
    const EntityPtr tower = play.find(c.tower);
    ASSERT_TRUE(tower);
    ASSERT_TRUE(play.play_until([&] { return play.store().entities.contains(tower->id); }, 2));
    play.store().player_gold = 1000;
    const double price = tower_power_price(*tower, c.power).value_or(0);
    ASSERT_GT(price, 0);
    play.click_entity(tower);
    ASSERT_EQ(play.gui->menu_entity(), tower) << "a click on the stage tower opens its ring";
    const std::string button = std::string("tower_menu_upgrade_power_") + c.power;
    ASSERT_TRUE(play.shown(button));
    play.click_view(button);
    play.click_view(button);
    play.frames(2);
    EXPECT_EQ(tower->powers->extra.get(c.power).if_table()->get("level").number_or(0), 1);
    EXPECT_EQ(play.store().player_gold, 1000 - price);
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
}

INSTANTIATE_TEST_SUITE_P(Rings, Stage1920Rings,
                         ::testing::Values(RingCase{"level19", "tower_barracks_stage_19", "aoe"},
                                           RingCase{"level20", "tower_update1_hunter_outpost", "owls"}),
                         [](const ::testing::TestParamInfo<RingCase>& ring) { return std::string(ring.param.level); });

// ---- the tap eggs, through the GUI ----

struct EggCase {
    const char* level;
    const char* egg;
    const char* signal;
    const char* last_anim;
};

class Stage1920Eggs : public ::testing::TestWithParam<EggCase> {};

TEST_P(Stage1920Eggs, ThreeTapsOnTheEggEarnItsSignalAndLaterTapsDoNothing) {
    const EggCase c = GetParam();
    GuiPlay play{GuiPlayOptions{.level = c.level, .mode = GAME_MODE_HEROIC}};
    SignalCounts earned(play.signals, {c.signal});
    const EntityPtr egg = play.find(c.egg);
    ASSERT_TRUE(egg);
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(play.play_until([&] { return egg->ui->can_click || n == 4; }, 5));
        if (n == 4 && !egg->ui->can_click) break;
        tap(play, egg);
        // Each tap's animation plays to its end before the next tap counts.
        play.play_until([&] { return false; }, 3);
    }
    play.play_until([&] { return earned[c.signal] > 0; }, 3);
    EXPECT_EQ(earned[c.signal], 1);
    EXPECT_EQ(sprite_name(egg), c.last_anim);
}

INSTANTIATE_TEST_SUITE_P(
    Eggs, Stage1920Eggs,
    ::testing::Values(EggCase{"level19", "decal_stage_19_owl", "easter_egg_owl_stage_19", "idle_2"},
                      EggCase{"level20", "decal_stage_20_monkey", "easter_egg_monkey_stage_20", "idle_nomonkey"}),
    [](const ::testing::TestParamInfo<EggCase>& egg) { return std::string(egg.param.level); });

}  // namespace
}  // namespace zq::game
