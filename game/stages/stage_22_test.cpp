// Stage 22 on the game's own data: played whole by its plan and without
// one, its two roads burning open after waves 3 and 8 (with the camera
// cinematic, at once with skip_cutscenes, from the start in the modes
// without the story), the horn-blower tapped through the GUI so the
// archers jump down and walk the roads, and the harassed archers saved or
// lost by taps on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_22.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using gui_play_kit::call_wave_if_offered;
using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

using stage_play_kit::program;

constexpr stage_play_kit::LevelOptions options{"level22"};

using stage_play_kit::first;

EntityPtr holder(Store& store, std::string_view id) {
    for (const auto& [eid, e] : store.entities)
        if (e->tower_holder && e->tower && e->tower->holder_id == std::string(id) && !e->pending_removal) return e;
    return {};
}

bool usable(const Entity& spot) {
    return !spot.tower->blocked && spot.ui && spot.ui->can_click && spot.tower->can_hover &&
           !spot.render->sprites.front()->hidden;
}

int archers_hiding_at(Store& store, double wave) {
    int n = 0;
    for (const EntityPtr& a : find_all_t(&store, k_stage_22_archer))
        if (!a->pending_removal && a->extra.get("hide_at_wave").number_or(0) == wave) ++n;
    return n;
}

using stage_play_kit::clear_enemies;

bool path_open(Store& store, int pi) {
    return store.services.path_db->is_path_active(pi);
}

// ---- the whole stage ----

// The plan's orders for the spots the bottom road frees wait until the
// phase opens them, and then take.
TEST(Stage22Play, ThePlansTowersOnTheFreedSpotsStandOnceTheyOpen) {
    StageRunOptions o = options();
    o.plan = "game/stages/testdata/level22_win.plan";
    StrictStageRun run(program(), o);
    Store& store = run.store();
    stage_play_kit::tick_until(run, [&] { return store.wave_group_number >= 8; }, 30 * 900);
    ASSERT_GE(store.wave_group_number, 8);
    EXPECT_TRUE(holder(store, "12")) << "no tower before the phase";
    stage_play_kit::tick_until(run, [&] { return store.wave_group_number >= 11; }, 30 * 900);
    for (const char* id : {"12", "13"}) {
        EXPECT_FALSE(holder(store, id)) << id << " holds a tower";
        bool tower = false;
        for (const auto& [eid, e] : store.entities)
            tower = tower || (e->tower && !e->tower_holder && e->tower->holder_id == std::string(id));
        EXPECT_TRUE(tower) << id;
    }
    EXPECT_EQ(run.report().errors, 0);
}

TEST(Stage22Play, TheScriptNamesWhatItsLevelDataMustHold) {
    const StageScript s = stage_22_script();
    ASSERT_EQ(s.needs.size(), 1u);
    std::vector<std::string> named;
    for (const LevelNeed::Entities& e : s.needs.front().entities) named.push_back(e.template_name);
    for (const char* t : {"decal_stage_22_elf_archer", "decal_stage_22_elf_trigger", "decal_stage_22_mask_1",
                          "decal_stage_22_mask_3", "decal_stage_22_mask_7"})
        EXPECT_NE(std::find(named.begin(), named.end(), t), named.end()) << t;
    std::vector<int> paths;
    for (const LevelNeed::Path& p : s.needs.front().paths) paths.push_back(p.pi);
    for (const int pi : {3, 5, 6, 7}) EXPECT_NE(std::find(paths.begin(), paths.end(), pi), paths.end()) << pi;
    StageRun run(program(), options());
    run.tick();
    run.tick();
    EXPECT_EQ(run.report().errors, 0) << "the game's level data meets them";
}

// ---- the phases ----

// The start of each mode: which roads are open, whether the freed spots
// take towers, whether the burning roads' fires and stumps stand, whether
// the archers of the lost perches are there, and whether the stage's
// Veduzez comes.
struct ModeCase {
    const char* name;
    double mode;
    bool opened;  // both phases applied from the start
    bool hero;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Stage22Modes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Stage22Modes, TheStageStartsInTheModesState) {
    const ModeCase& c = GetParam();
    StrictStageRun run(program(), options(c.mode));
    Store& store = run.store();
    for (int i = 0; i < 3; ++i) run.tick();
    EXPECT_EQ(path_open(store, 3), c.opened);
    EXPECT_EQ(path_open(store, 5), c.opened);
    EXPECT_TRUE(path_open(store, 1) && path_open(store, 2) && path_open(store, 4));
    for (const char* id : {"12", "13"}) {
        const EntityPtr spot = holder(store, id);
        ASSERT_TRUE(spot) << id;
        EXPECT_EQ(usable(*spot), c.opened) << id;
    }
    EXPECT_EQ(first(store, "decal_stage_22_path_fire_top") != nullptr, c.opened);
    EXPECT_EQ(first(store, "decal_stage_22_path_fire_down_up") != nullptr, c.opened);
    const EntityPtr stumps = first(store, "decal_stage_22_mask_7");
    ASSERT_TRUE(stumps);
    EXPECT_EQ(stumps->render->sprites.front()->hidden, !c.opened);
    const EntityPtr mask = first(store, "decal_stage_22_mask_1");
    ASSERT_TRUE(mask && mask->tween);
    EXPECT_EQ(mask->tween->disabled, !c.opened) << "the undergrowth fades as its road opens";
    run.tick();
    EXPECT_EQ(archers_hiding_at(store, 4), c.opened ? 0 : 1);
    EXPECT_EQ(archers_hiding_at(store, 9), c.opened ? 0 : 1);
    EXPECT_EQ(first(store, std::string(k_stage_22_hero)) != nullptr, c.hero);
    EXPECT_TRUE(first(store, std::string(k_stage_22_elves)));
    EXPECT_EQ(run.report().errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Stage22Modes,
                         ::testing::Values(ModeCase{"campaign", GAME_MODE_CAMPAIGN, false, true},
                                           ModeCase{"first_edition", GAME_MODE_ZQ1, false, true},
                                           ModeCase{"heroic", GAME_MODE_HEROIC, true, false},
                                           ModeCase{"iron", GAME_MODE_IRON, true, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// A closed spot refuses a build: the player's command says so, and no
// tower stands there after the build would have been paid.
TEST(Stage22Phases, AClosedSpotTakesNoTower) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    for (int i = 0; i < 3; ++i) run.tick();
    const CommandResult r = build_tower(store, "12", "tower_archers_lvl1");
    EXPECT_FALSE(r.ok());
    for (int i = 0; i < 30; ++i) run.tick();
    const EntityPtr spot = holder(store, "12");
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->template_name.view(), std::string_view("tower_holder_stages_68"));
    EXPECT_TRUE(build_tower(store, "10", "tower_archers_lvl1").ok()) << "an open spot still takes one";
}

// The campaign played through the GUI's wave flag: each phase comes once
// the next wave is ready, with its cinematic, and changes the stage as it
// says; the flag's signal comes again once the road is open.
TEST(Stage22Phases, EachPhaseOpensItsRoadWithItsCinematic) {
    GuiPlay play{GuiPlayOptions{.level = "level22"}};
    Store& store = play.store();
    SignalCount signals(play, {"hide-gui", "start-cinematic", "pan-zoom-camera", "show-gui", "end-cinematic",
                               "next-wave-ready"});
    store.lives = 1000;
    // The ready signals counted up to the frame before the road opened.
    int ready_before = 0;
    // The player calls the waves up to the phase's, then waits for the next
    // one to be offered.
    const auto until_open = [&](int pi, int wave) {
        return play.play_until([&] {
            if (path_open(store, pi)) return true;
            clear_enemies(store);
            if (!play.gui->notification_shown().empty()) play.key("escape");
            if (store.wave_group_number < wave) call_wave_if_offered(play);
            ready_before = signals["next-wave-ready"];
            return false;
        }, 400);
    };
    ASSERT_TRUE(until_open(3, 3)) << "the top road opens";
    EXPECT_GE(store.wave_group_number, 3);
    EXPECT_EQ(store.wave_group_number, 3) << "it opens once wave 3 is over and wave 4 waits";
    EXPECT_EQ(signals["start-cinematic"], 1);
    EXPECT_EQ(signals["hide-gui"], 1);
    EXPECT_EQ(signals["next-wave-ready"], ready_before + 1) << "the waiting wave is offered again as the road opens";
    bool burst = false;
    ASSERT_TRUE(play.play_until([&] {
        burst = burst || first(store, "fx_stage_22_path_explosion_top") != nullptr;
        return first(store, "decal_stage_22_path_fire_top") != nullptr;
    }, 6));
    EXPECT_TRUE(burst) << "the burst comes before the fire";
    EXPECT_TRUE(first(store, "decal_stage_22_path_fire_top_up"));
    EXPECT_EQ(archers_hiding_at(store, 4), 0) << "the top perch burns";
    const EntityPtr mask = first(store, "decal_stage_22_mask_3");
    ASSERT_TRUE(mask && mask->tween);
    EXPECT_FALSE(mask->tween->disabled);
    EXPECT_FALSE(usable(*holder(store, "12"))) << "the bottom spots wait for the second phase";
    ASSERT_TRUE(play.play_until([&] { return signals["end-cinematic"] == 1; }, 8));
    EXPECT_EQ(signals["pan-zoom-camera"], 2) << "out to the road and back";
    EXPECT_EQ(signals["show-gui"], 1);
    const EntityPtr elves = first(store, std::string(k_stage_22_elves));
    ASSERT_TRUE(elves);
    EXPECT_FALSE(elves->extra.get("_appear_hold").truthy()) << "the archers show again after the phase";

    ASSERT_TRUE(until_open(5, 8)) << "the bottom road opens";
    EXPECT_EQ(store.wave_group_number, 8);
    EXPECT_EQ(signals["next-wave-ready"], ready_before + 1);
    ASSERT_TRUE(play.play_until([&] { return usable(*holder(store, "12")); }, 6));
    EXPECT_TRUE(usable(*holder(store, "13")));
    EXPECT_FALSE(first(store, "decal_stage_22_mask_7")->render->sprites.front()->hidden) << "the stumps stand";
    EXPECT_EQ(archers_hiding_at(store, 9), 0);
    ASSERT_TRUE(play.play_until([&] { return signals["end-cinematic"] == 2; }, 8));
    EXPECT_EQ(signals["start-cinematic"], 2);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// With skip_cutscenes each phase applies at the same moment with no
// camera move and no burst.
TEST(Stage22Phases, SkippedCutscenesApplyThePhaseAtOnce) {
    GuiPlay play{GuiPlayOptions{.level = "level22", .start_switches = {"skip_cutscenes"}}};
    Store& store = play.store();
    SignalCount signals(play, {"start-cinematic", "pan-zoom-camera"});
    store.lives = 1000;
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(store);
        call_wave_if_offered(play);
        return path_open(store, 3);
    }, 400));
    EXPECT_TRUE(first(store, "decal_stage_22_path_fire_top")) << "in the same tick";
    play.frames(2);
    EXPECT_FALSE(first(store, "fx_stage_22_path_explosion_top"));
    EXPECT_EQ(signals["start-cinematic"], 0);
    EXPECT_EQ(signals["pan-zoom-camera"], 0);
    const EntityPtr hero = play.find(k_stage_22_hero);
    ASSERT_TRUE(hero);
    EXPECT_TRUE(hero->extra.get("ignore_in_animation").truthy()) << "Veduzez comes without her entrance";
}

// ---- the horn and the walking elves ----

// Tapped at his door, the horn-blower calls every archer on a perch down
// onto its road, and the doors in the woods send their elves; each elf
// fights its way upstream and leaves where its way ends.
TEST(Stage22Elves, TheHornSendsTheArchersDownOntoTheRoads) {
    GuiPlay play{GuiPlayOptions{.level = "level22"}};
    Store& store = play.store();
    store.lives = 1000;
    const EntityPtr trigger = play.find(k_stage_22_trigger);
    ASSERT_TRUE(trigger && trigger->ui);
    // Only the first wave is called: rushed on, the waves would bring the
    // first road's burning cinematic, whose hidden HUD takes no tap.
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(store);
        if (store.wave_group_number < 1) call_wave_if_offered(play);
        return trigger->ui->can_click;
    }, 60)) << "he comes to his door after the first wave starts";
    int visible = 0;
    for (const EntityPtr& a : play.find_all(k_stage_22_archer)) visible += a->extra.get("_visible").truthy() ? 1 : 0;
    ASSERT_GT(visible, 0) << "the archers stand on their perches by then";
    ASSERT_FALSE(store.cinematic) << "the HUD is up to take the tap";
    tap(play, trigger);
    play.frames(2);
    EXPECT_FALSE(trigger->ui->can_click) << "one tap blows the horn";
    // Every elf seen on the roads, by id: where it started and whether it
    // turned upstream onto the west road from a door's road.
    std::map<EntityId, int> started_on;
    std::set<EntityId> turned;
    // The roads are kept clear, so each elf walks its way unhindered.
    const auto watch = [&] {
        clear_enemies(store);
        for (const EntityPtr& w : play.find_all(k_stage_22_walker)) {
            started_on.try_emplace(w->id, static_cast<int>(w->nav_path->pi));
            const int from = started_on[w->id];
            if ((from == 6 || from == 7) && w->nav_path->pi == 1 && w->nav_path->dir < 0) turned.insert(w->id);
        }
    };
    ASSERT_TRUE(play.play_until([&] {
        watch();
        return static_cast<int>(started_on.size()) >= visible + 2;
    }, 10)) << "each visible archer lands as an elf, and each door sends one";
    for (const EntityPtr& a : play.find_all(k_stage_22_archer))
        EXPECT_FALSE(a->extra.get("_visible").truthy()) << "every archer left its perch";
    // The doors' elves walk their short road, turn upstream on the west road
    // and leave where it leaves the field; the others leave too.
    const bool both_turned = play.play_until([&] {
        watch();
        return turned.size() == 2;
    }, 20);
    ASSERT_TRUE(both_turned) << "both doors' elves turn upstream on the west road";
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(store);
        return play.find_all(k_stage_22_walker).empty();
    }, 60))
        << "every elf leaves at its way's end";
    ASSERT_TRUE(play.play_until([&] {
        for (const EntityPtr& a : play.find_all(k_stage_22_archer))
            if (a->extra.get("_visible").truthy()) return true;
        return false;
    }, 20)) << "the archers come back to their perches";
    ASSERT_TRUE(play.play_until([&] { return trigger->ui->can_click; }, 30)) << "and he comes back for the next call";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The walking elf's ranged filter: an enemy on its normal way always, one
// walking back only where ranged towers may aim.
TEST(Stage22Elves, TheWalkersFilterTakesEnemiesWalkingBackOnlyOnAimableNodes) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    for (int i = 0; i < 3; ++i) run.tick();
    struct Case {
        const char* name;
        int pi;
        double dir;
        bool accepted;
    };
    const Case cases[] = {{"forward on an open road", 1, 1, true},
                          {"forward on a closed road", 3, 1, true},
                          {"back on an open road", 1, -1, true},
                          {"back on a closed road", 3, -1, false}};
    for (const Case& c : cases) {
        EntityPtr e = make_at(store, "enemy_twilight_harasser", {500, 400});
        ASSERT_TRUE(e && e->nav_path);
        e->nav_path->pi = c.pi;
        e->nav_path->ni = 60;
        e->nav_path->dir = c.dir;
        EXPECT_EQ(stage_22_walker_filter(e, EntityPtr(), store), c.accepted) << c.name;
    }
}

// An archer whose landing node lies on a closed road logs the error and
// lands no elf; it still leaves its perch.
TEST(Stage22Elves, AJumpOntoAClosedRoadLandsNoElf) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clear_enemies(store);
            run.tick();
        }
    };
    ticks(3);
    std::vector<EntityPtr> archers = find_all_t(&store, k_stage_22_archer);
    ASSERT_FALSE(archers.empty());
    for (const EntityPtr& a : archers) a->extra.set("walk_path_id", 3.0);
    (void)call_next_wave(store);
    stage_play_kit::tick_until(run, [&] { return archers.front()->extra.get("_visible").truthy(); }, 30 * 20);
    ASSERT_TRUE(archers.front()->extra.get("_visible").truthy());
    archers.front()->extra.set("_want", "jump");
    ticks(3);
    EXPECT_FALSE(archers.front()->extra.get("_visible").truthy());
    EXPECT_TRUE(archers.front()->render->sprites.front()->hidden);
    ticks(30);
    EXPECT_TRUE(find_all_t(&store, k_stage_22_walker).empty());
    EXPECT_EQ(run.report().errors, 1) << "the invalid landing is logged";
}

// ---- the harassers ----

// The archer a harasser attacks from wave `wave` on.
EntityPtr harassed_at(GuiPlay& play, double wave) {
    for (const EntityPtr& a : play.find_all(k_stage_22_archer))
        if (a->extra.get("harasser_wave").number_or(0) == wave) return a;
    return {};
}

// A harasser comes at the archer of wave 5: taps on the archer during the
// fight save it, too few lose it for good, and taps before the fight do
// not count.
struct HarassCase {
    const char* name;
    int taps_before;
    int taps_in;
    bool saved;
};

void PrintTo(const HarassCase& c, std::ostream* os) { *os << c.name; }

class Stage22Harasser : public ::testing::TestWithParam<HarassCase> {};

TEST_P(Stage22Harasser, TapsDuringTheFightSaveTheArcher) {
    const HarassCase& c = GetParam();
    GuiPlay play{GuiPlayOptions{.level = "level22"}};
    Store& store = play.store();
    store.lives = 1000;
    const EntityPtr archer = harassed_at(play, 5);
    ASSERT_TRUE(archer);
    const int needed = static_cast<int>(archer->extra.get("harasser_taps").number_or(0));
    ASSERT_EQ(c.taps_in >= needed, c.saved) << "the case's counts against the template's";
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(store);
        call_wave_if_offered(play);
        return archer->extra.get("_harass_ts").is_number();
    }, 400)) << "wave 5 sends the harasser";
    for (int i = 0; i < c.taps_before; ++i) {
        tap(play, archer);
        play.frames(2);
    }
    ASSERT_TRUE(play.play_until([&] { return archer->extra.get("_harassing").truthy(); }, 20));
    ASSERT_TRUE(play.play_until([&] { return archer->ui->can_click; }, 3)) << "the fight takes taps";
    for (int i = 0; i < c.taps_in; ++i) {
        tap(play, archer);
        play.frames(3);
    }
    ASSERT_TRUE(play.play_until([&] { return !archer->extra.get("_harassing").truthy(); }, 10));
    EXPECT_FALSE(archer->ui->can_click);
    if (c.saved) {
        EXPECT_TRUE(archer->extra.get("_visible").truthy());
        EXPECT_FALSE(archer->extra.get("_defeated").truthy());
    } else {
        EXPECT_TRUE(archer->extra.get("_defeated").truthy());
        ASSERT_TRUE(play.play_until([&] { return archer->render->sprites.front()->hidden; }, 5))
            << "the lost archer is gone from its perch";
        archer->extra.set("_want", "show");
        play.frames(3);
        EXPECT_TRUE(archer->render->sprites.front()->hidden) << "and never comes back";
    }
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Taps, Stage22Harasser,
                         ::testing::Values(HarassCase{"enough", 0, 5, true}, HarassCase{"too_few", 0, 3, false},
                                           HarassCase{"taps_before_the_fight_do_not_count", 4, 3, false}),
                         [](const ::testing::TestParamInfo<HarassCase>& i) { return std::string(i.param.name); });

// The tap that completes the count on the fight's last tick still saves the
// archer; one a tick later does not count.
TEST(Stage22Harassers, TheLastTickOfTheFightStillTakesATap) {
    for (const int late : {0, 1}) {
        SCOPED_TRACE(late ? "a tick late" : "on the last tick");
        GuiPlay play{GuiPlayOptions{.level = "level22"}};
        Store& store = play.store();
        store.lives = 1000;
        const EntityPtr archer = harassed_at(play, 5);
        ASSERT_TRUE(archer);
        const int needed = static_cast<int>(archer->extra.get("harasser_taps").number_or(0));
        const double duration = archer->extra.get("harasser_fight_duration").number_or(0);
        ASSERT_TRUE(play.play_until([&] {
            clear_enemies(store);
            call_wave_if_offered(play);
            return archer->render->sprites.front()->name == Name("harraser_fight");
        }, 400));
        const double start = store.tick_ts;
        for (int i = 0; i + 1 < needed; ++i) {
            tap(play, archer);
            play.frames(1);
        }
        const int last = static_cast<int>(std::lround(duration / store.tick_length)) - 1 + late;
        while (static_cast<int>(std::lround((store.tick_ts - start) / store.tick_length)) < last - 1) play.frames(1);
        tap(play, archer);
        play.frames(1);
        ASSERT_TRUE(play.play_until([&] { return !archer->extra.get("_harassing").truthy(); }, 3));
        EXPECT_EQ(archer->extra.get("_defeated").truthy(), late == 1);
    }
}

// Saving both harassed archers earns the stage's achievement signal, once.
TEST(Stage22Harassers, SavingEveryHarassedArcherSendsTheSignalOnce) {
    GuiPlay play{GuiPlayOptions{.level = "level22"}};
    Store& store = play.store();
    store.lives = 1000;
    SignalCount signals(play, {"tower-defense-stage22"});
    std::vector<EntityPtr> harassed;
    for (const EntityPtr& a : play.find_all(k_stage_22_archer))
        if (a->extra.get("harasser_wave").number_or(0) > 0) harassed.push_back(a);
    ASSERT_EQ(harassed.size(), 2u);
    int frame = 0;
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(store);
        call_wave_if_offered(play);
        if (++frame % 3 == 0)
            for (const EntityPtr& a : harassed)
                if (a->ui->can_click) tap(play, a);
        return signals["tower-defense-stage22"] > 0;
    }, 600)) << "both fights won";
    play.frames(60);
    EXPECT_EQ(signals["tower-defense-stage22"], 1);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
