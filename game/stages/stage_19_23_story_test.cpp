// Stages 19, 20, 22 and 23 played whole on the game's own data, by their
// plans and by the automatic player, on normal: each run meets every object
// of its stage's story (cinematics and their balloons, the eggs' taps, the
// burning roads, the elves' horn, jumps, walkers and harassers, the druid's
// rocks, heals, bear and layers, the brewer's mushrooms and potion, the
// grove's plants) and ends in a victory without an error.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

// What a whole run showed: templates that stood in it, "template:animation"
// of every shown first sprite, signals by name, balloon keys, marks of the
// case's own watch, and the roads open at its start and end.
struct Story {
    std::set<std::string> templates;
    std::set<std::string> shown;
    std::map<std::string, int> signals;
    std::set<std::string> balloons;
    std::set<std::string> marks;
    std::set<std::string> at_end;
    std::map<int, bool> open_at_start, open_at_end;
    StageReport report;
};

using Watch = std::function<void(Store&, Story&)>;

struct StoryCase {
    const char* name;
    const char* level;
    bool by_plan;  // the stage's plan; else the automatic player
    std::vector<std::string> templates;
    std::vector<std::string> shown;
    std::vector<std::pair<std::string, int>> signals_exactly;
    std::vector<std::string> signals_at_least_once;
    std::vector<std::string> balloons;
    std::vector<std::string> marks;
    std::vector<std::string> gone_at_end;  // stood in the run, not at its end
    std::vector<int> opened;               // closed at the start, open at the end
    Watch watch;
};

void PrintTo(const StoryCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> k_story_signals = {
    "start-cinematic", "end-cinematic", "show-curtains", "hide-curtains", "easter_egg_owl_stage_19",
    "easter_egg_monkey_stage_20", "tower-defense-stage22", "get-your-fix-stage23", "rally-point-changed"};

Story play_story(const StoryCase& c) {
    StageRunOptions o = stage_play_kit::quiet_play_options(c.level, 1);
    o.mode = GAME_MODE_CAMPAIGN;
    o.difficulty = DIFFICULTY_NORMAL;
    if (c.by_plan)
        o.plan = std::filesystem::path("game/stages/testdata") / (std::string(c.level) + "_win.plan");
    else
        o.auto_player = true;
    StrictStageRun run(stage_play_kit::shared_stage_program(), o);
    Store& store = run.store();
    Story s;
    std::vector<Subscription> subs;
    for (const std::string& name : k_story_signals)
        subs.push_back(store.services.signals->subscribe(name, [&s, name](std::span<const Value>) { ++s.signals[name]; }));
    subs.push_back(store.services.signals->subscribe("show-balloon_tutorial-pos", [&](std::span<const Value> a) {
        if (!a.empty()) s.balloons.insert(std::string(a[0].string_or("")));
    }));
    const auto look = [&] {
        for (const auto& [id, e] : store.entities) {
            const std::string t(e->template_name.view());
            s.templates.insert(t);
            if (e->render && !e->render->sprites.empty() && !e->render->sprites.front()->hidden)
                s.shown.insert(t + ":" + std::string(e->render->sprites.front()->name.view()));
        }
        if (c.watch) c.watch(store, s);
    };
    run.tick();
    for (const int pi : c.opened) s.open_at_start[pi] = store.services.path_db->is_path_active(pi);
    look();
    while (!run.over()) {
        run.tick();
        look();
    }
    for (const auto& [id, e] : store.entities)
        if (!e->pending_removal) s.at_end.insert(std::string(e->template_name.view()));
    for (const int pi : c.opened) s.open_at_end[pi] = store.services.path_db->is_path_active(pi);
    s.report = run.report();
    return s;
}

double distance(const Entity& e, Vec2 p) { return std::hypot(e.pos->x - p.x, e.pos->y - p.y); }

// Stage 19's intro heroes start beyond the left edge.
void watch_19(Store& store, Story& s) {
    for (const EntityPtr& h : store.hero_team)
        if (h && h->pos && h->pos->x < 0) s.marks.insert("a hero beyond the left edge");
}

// Stage 20's first hero is put at the north-west start and walks to its place.
void watch_20(Store& store, Story& s) {
    if (store.hero_team.empty() || !store.hero_team.front() || !store.hero_team.front()->pos) return;
    const Entity& h = *store.hero_team.front();
    if (distance(h, {138, 515}) < 10) s.marks.insert("hero at the walk-in start");
    if (s.marks.contains("hero at the walk-in start") && distance(h, {443, 489}) < 25)
        s.marks.insert("hero at its place");
}

// A stage-22 elf that landed on a road and walked it.
void watch_22(Store& store, Story& s) {
    for (const EntityPtr& w : find_all_t(&store, "soldier_stage_22_elf_walker"))
        if (w->render && !w->render->sprites.front()->hidden &&
            w->render->sprites.front()->name.view().starts_with("walk"))
            s.marks.insert("an elf walks a road");
    // The elves sent in at the spawn points walk their entry roads (6 and
    // 7) and turn upstream where those join the roads they continue.
    for (const EntityPtr& w : find_all_t(&store, "soldier_stage_22_elf_walker")) {
        if (!w->nav_path || !free_field(*w, "_spawn_idle").truthy()) continue;
        s.marks.insert("an elf from a spawn point");
        if (w->nav_path->dir < 0 && w->nav_path->pi != 6 && w->nav_path->pi != 7)
            s.marks.insert("a spawned elf turns upstream");
    }
}

// The potion's buff on the druid tower: its scale and damage factor rise.
void watch_23(Store& store, Story& s) {
    for (const EntityPtr& t : find_all_t(&store, "tower_stage_23_druid"))
        if (t->tower && t->tower->damage_factor > 1.0) s.marks.insert("the druid tower buffed");
}

const std::vector<std::string> k_druid_layers = {"decal_background:Stage23_0002", "decal_background:Stage23_0003",
                                                 "decal_background:Stage23_0004", "decal_background:Stage23_0005"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<StoryCase> k_cases = {
    // The knight lies stunned while the bandits run off east, gets up and
    // speaks; the heroes walk in; the owl answers the player's taps.
    {"level19_auto", "level19", false,
     {"soldier_black_knight_barracks_stage_19", "bandit_princess_blackguard", "bandit_princess_bandit",
      "bandit_princess_trickster"},
     {"soldier_black_knight_barracks_stage_19:stun_idle", "soldier_black_knight_barracks_stage_19:stun_end",
      "decal_stage_19_owl:click_1", "decal_stage_19_owl:click_2", "decal_stage_19_owl:click_3",
      "decal_stage_19_owl:idle_2"},
     {{"start-cinematic", 1}, {"end-cinematic", 1}, {"show-curtains", 1}, {"hide-curtains", 1},
      {"easter_egg_owl_stage_19", 1}},
     {},
     {"S19_INTRO_02"},
     {"a hero beyond the left edge"},
     {"bandit_princess_blackguard", "bandit_princess_bandit", "bandit_princess_trickster"},
     {},
     watch_19},
    // The first hero walks in; the monkey dances twice and is gone at the third tap.
    {"level20_auto", "level20", false,
     {"decal_stage_20_monkey"},
     {"decal_stage_20_monkey:click_1", "decal_stage_20_monkey:click_3", "decal_stage_20_monkey:stunned_loop",
      "decal_stage_20_monkey:idle_nomonkey"},
     {{"easter_egg_monkey_stage_20", 1}, {"start-cinematic", 0}},
     {},
     {},
     {"hero at the walk-in start", "hero at its place"},
     {},
     {},
     watch_20},
    // The plan blows the horn: the archers jump onto the roads and walk
    // them; the harassers, untapped, win; both roads burn open with their
    // cinematics; the stage's hero comes.
    {"level22_plan", "level22", true,
     {"controller_stage_22_elves", "hero_stage_22_veduzez", "fx_stage_22_path_explosion_top",
      "fx_stage_22_path_explosion_down", "decal_stage_22_path_fire_top", "decal_stage_22_path_fire_top_up",
      "decal_stage_22_path_fire_down", "decal_stage_22_path_fire_down_up", "bullet_stage_22_elf_jump",
      "soldier_stage_22_elf_walker", "arrow_stage_22_elf_archer"},
     {"decal_stage_22_elf_archer:in", "decal_stage_22_elf_archer:attack", "decal_stage_22_elf_archer:jump_in",
      "decal_stage_22_elf_archer:harraser_in", "decal_stage_22_elf_archer:harraser_fight",
      "decal_stage_22_elf_archer:harraser_win", "decal_stage_22_elf_trigger:enteropen",
      "decal_stage_22_elf_trigger:activate", "decal_stage_22_mask_7:"},
     {{"start-cinematic", 2}, {"end-cinematic", 2}},
     {},
     {},
     {"an elf walks a road", "an elf from a spawn point", "a spawned elf turns upstream"},
     {"fx_stage_22_path_explosion_top", "fx_stage_22_path_explosion_down"},
     {3, 5},
     watch_22},
    // The automatic player blows the horn too, and taps the harassed archers
    // free (game/stages/auto_player_stages_test.cpp follows the saving).
    {"level22_auto", "level22", false,
     {"soldier_stage_22_elf_walker", "bullet_stage_22_elf_jump"},
     {"decal_stage_22_elf_archer:harraser_fight", "decal_stage_22_elf_trigger:activate"},
     {{"start-cinematic", 2}},
     {},
     {},
     {"an elf walks a road"},
     {},
     {3, 5},
     watch_22},
    // The plan buys both druid powers to their top: rocks, heals with their
    // ring marks, taunts, the bear of each level and the four layers.
    {"level23_plan", "level23", true,
     {"bomb_stage_23_druid_rock", "controller_stage_23_druid_heal_fx", "mod_stage_23_druid_heal",
      "decal_stage_23_druid_heal_mark", "fx_stage_23_druid_unlock", "fx_stage_23_druid_bear_summon",
      "soldier_stage_23_druid_bear_1", "soldier_stage_23_druid_bear_2"},
     joined({"tower_stage_23_druid:healing_in", "tower_stage_23_druid:healing_loop", "soldier_stage_23_druid_bear_1:in",
             "soldier_stage_23_druid_bear_2:lvl_up", "decal_stage_23_plants:in"},
            k_druid_layers),
     {},
     {},
     {"S23_DRUID_IDLE"},
     {},
     {},
     {},
     nullptr},
    // The automatic player picks the mushrooms until the brewer's order
    // comes right and his potion buffs the druid tower.
    {"level23_auto", "level23", false,
     {"decal_stage_23_brewer_potion"},
     {"decal_stage_23_brewer_mushroom_azul:cut", "decal_stage_23_brewer_mushroom_amarillo:cut",
      "decal_stage_23_brewer_mushroom_rojo:cut", "decal_stage_23_brewer:sale_bien", "decal_stage_23_brewer:sale_mal",
      "decal_stage_23_brewer_cauldron:to_purple", "decal_stage_23_brewer_cauldron:dorado_bien",
      "decal_stage_23_brewer_cauldron:dorado_explota"},
     {},
     {"get-your-fix-stage23"},
     {},
     {"the druid tower buffed"},
     {},
     {},
     watch_23},
};

class StageStory : public ::testing::TestWithParam<StoryCase> {};

TEST_P(StageStory, AWholeRunMeetsEveryObjectOfTheStory) {
    const StoryCase& c = GetParam();
    const Story s = play_story(c);
    EXPECT_EQ(s.report.outcome, "victory");
    EXPECT_EQ(s.report.errors, 0);
    for (const std::string& t : c.templates) EXPECT_TRUE(s.templates.contains(t)) << "never stood: " << t;
    for (const std::string& a : c.shown) {
        // "template:" alone asks that the template's sprite was shown at all.
        const bool any = a.back() == ':';
        bool met = s.shown.contains(a);
        for (const std::string& seen : s.shown) met = met || (any && seen.starts_with(a));
        EXPECT_TRUE(met) << "never shown: " << a;
    }
    for (const auto& [name, n] : c.signals_exactly) EXPECT_EQ(s.signals.contains(name) ? s.signals.at(name) : 0, n) << name;
    for (const std::string& name : c.signals_at_least_once) EXPECT_TRUE(s.signals.contains(name)) << name;
    for (const std::string& b : c.balloons) EXPECT_TRUE(s.balloons.contains(b)) << "no balloon " << b;
    for (const std::string& m : c.marks) EXPECT_TRUE(s.marks.contains(m)) << m;
    for (const std::string& t : c.gone_at_end) {
        EXPECT_TRUE(s.templates.contains(t)) << t;
        EXPECT_FALSE(s.at_end.contains(t)) << "still there: " << t;
    }
    for (const int pi : c.opened) {
        EXPECT_FALSE(s.open_at_start.at(pi)) << "path " << pi << " open at the start";
        EXPECT_TRUE(s.open_at_end.at(pi)) << "path " << pi << " closed at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Stories, StageStory, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<StoryCase>& c) { return std::string(c.param.name); });

// ---- the comics before the stages ----

// The comic a stage asks for before it starts: only in the campaign.
struct ComicCase {
    const char* level;
    double mode;
    double comic;  // 0: none
};

void PrintTo(const ComicCase& c, std::ostream* os) { *os << c.level << " mode " << c.mode; }

class StageComic : public ::testing::TestWithParam<ComicCase> {};

TEST_P(StageComic, OnlyTheCampaignAsksForItsComic) {
    const ComicCase& c = GetParam();
    StageRunOptions o = stage_play_kit::quiet_play_options(c.level, 1);
    o.mode = c.mode;
    StageRun run(stage_play_kit::shared_stage_program(), o);
    EXPECT_EQ(run.store().level->show_comic_idx.value_or(0), c.comic);
}

INSTANTIATE_TEST_SUITE_P(Comics, StageComic,
                         ::testing::Values(ComicCase{"level19", GAME_MODE_CAMPAIGN, 100},
                                           ComicCase{"level19", GAME_MODE_HEROIC, 0},
                                           ComicCase{"level22", GAME_MODE_CAMPAIGN, 14},
                                           ComicCase{"level22", GAME_MODE_ZQ1, 0},
                                           ComicCase{"level22", GAME_MODE_IRON, 0},
                                           ComicCase{"level20", GAME_MODE_CAMPAIGN, 0},
                                           ComicCase{"level23", GAME_MODE_CAMPAIGN, 0}),
                         [](const ::testing::TestParamInfo<ComicCase>& c) {
                             return std::string(c.param.level) + "_mode_" +
                                    std::to_string(static_cast<int>(c.param.mode));
                         });

// ---- level files that lack what the scripts need ----

// A level file with one line taken out: the object the script needs, or
// the build spot a phase frees.
struct LackCase {
    const char* name;
    const char* level;
    const char* file;  // under levels/
    const char* line;  // the start of the line taken out
    double mode;
};

void PrintTo(const LackCase& c, std::ostream* os) { *os << c.name; }

class StageLacks : public ::testing::TestWithParam<LackCase> {};

TEST_P(StageLacks, TheRunReportsItAndIsNeverWon) {
    const LackCase& c = GetParam();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (std::string("stage_lacks_") + c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::copy("data", dir, std::filesystem::copy_options::recursive);
    const std::filesystem::path file = dir / "levels" / c.file;
    std::string text = stage_play_kit::read_text(file);
    const std::size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.line;
    text.erase(at, text.find('\n', at) + 1 - at);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    StageRunOptions o = stage_play_kit::quiet_play_options(c.level, 1);
    o.mode = c.mode;
    o.data_dir = dir;
    o.auto_player = true;
    const StageReport r = run_stage(stage_play_kit::shared_stage_program(), o);
    EXPECT_GE(r.errors, 1);
    EXPECT_NE(r.outcome, "victory");
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Lacks, StageLacks,
    ::testing::Values(
        LackCase{"level20_monkey", "level20", "level20_data.tbl", "        {template = \"decal_stage_20_monkey\"",
                 GAME_MODE_CAMPAIGN},
        LackCase{"level22_trigger", "level22", "level22_data.tbl", "        {template = \"decal_stage_22_elf_trigger\"",
                 GAME_MODE_CAMPAIGN},
        LackCase{"level22_spot_13", "level22", "level22_loc.tbl", "        {id = \"13\"", GAME_MODE_HEROIC},
        LackCase{"level23_cauldron", "level23", "level23_data.tbl",
                 "        {template = \"decal_stage_23_brewer_cauldron\"", GAME_MODE_IRON}),
    [](const ::testing::TestParamInfo<LackCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace zq::game
