// Stage 13 on the game's own data: won by its plan and lost without, its
// sunray tower charged by the sorcerers and fired by a tap through the
// GUI, the sorcerers' slots, the boss's shield and jumps, the obelisks,
// and the end of the fight when the boss dies under the ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/stage/level_needs.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_13.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

TEST(Stage13Play, APlanWinsAndNoPlanLoses) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan("level13");
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_TRUE(plays.with_plan.waves_finished);
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

// The automatic player fires the tower's charges (the tower marks itself
// for its taps), so it ends the stage in the modes and difficulties the
// every-stage play leaves out too.
TEST(Stage13Play, TheAutomaticPlayerEndsTheStageOnHardInTheFirstEditionMode) {
    StageRunOptions o = stage_play_kit::seeded_options("level13", GAME_MODE_ZQ1);
    o.difficulty = DIFFICULTY_HARD;
    o.auto_player = true;
    // Not on the strict tables: the first-edition mage's shot is a key its family still owes.
    const StageReport r = run_stage(stage_play_kit::shared_stage_program(), o);
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.errors, 0);
}

TEST(Stage13Paths, StoredLanesAreTheGeneratorsOutputAndTheBossRoadsHoldTheirLandings) {
    stage_play_kit::expect_lanes_regenerated("level13");
    StageRun run(stage_play_kit::shared_stage_program(), stage_play_kit::seeded_options("level13", GAME_MODE_CAMPAIGN));
    run.tick();
    const PathDb& paths = *run.store().services.path_db;
    // The landings of the balance's progression lie before the boss's strike point.
    for (const auto& [pi, last] : {std::pair{11, 37}, std::pair{12, 38}}) {
        const std::optional<int> end = paths.get_end_node(pi);
        ASSERT_TRUE(end) << pi;
        EXPECT_GT(*end - 5, last) << "path " << pi;
    }
    EXPECT_EQ(run.report().errors, 0);
}

// What the script needs of its level files is checked at the start: the
// game's files meet it, and level data without the tower does not.
TEST(Stage13LevelData, TheLevelFileCheckNamesATowerTheLevelDataLacks) {
    StageRun run(stage_play_kit::shared_stage_program(), stage_play_kit::seeded_options("level13", GAME_MODE_CAMPAIGN));
    run.tick();
    const Store& store = run.store();
    ASSERT_TRUE(store.level && store.level->data);
    EXPECT_EQ(missing_level_needs(*store.level, store), std::vector<std::string>{});
    StageScript lacking = *store.level;
    lacking.data = store.level->data->deep_copy();
    const TablePtr kept = Table::make();
    for (const Value& e : lacking.data->get("entities_list").as_table()->array())
        if (e.as_table()->get("template").string_or("") != k_s13_tower) kept->push(e);
    lacking.data->set("entities_list", Value(kept));
    const std::vector<std::string> missing = missing_level_needs(lacking, store);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing.front().find(std::string(k_s13_tower)), std::string::npos) << missing.front();
}

// ---- the stage played through its GUI, its waves not called ----

struct SunrayStage : ::testing::Test {
    GuiPlay play{GuiPlayOptions{.level = "level13"}};
    Store& store = play.store();
    EntityPtr tower;
    EntityPtr spawner;

    void SetUp() override {
        ASSERT_TRUE(play.play_until([&] { return play.find(std::string(k_s13_spawner)) != nullptr; }, 2));
        play.frames(2);
        tower = play.find(std::string(k_s13_tower));
        spawner = play.find(std::string(k_s13_spawner));
        ASSERT_TRUE(tower && spawner);
    }
    // The wave sheet's event, as the events system calls it (parameters as text).
    void event(std::string_view name, std::vector<Value> params = {}) {
        for (const Ref<Event>& ev : spawner->events->list)
            if (ev->name == Name(name)) ev->on_event(spawner, store, name, params);
    }
    void send(int path) { event(k_s13_sorcerer_event, {Value(std::to_string(path))}); }
    int standing() {
        int n = 0;
        for (const EntityPtr& s : play.find_all(std::string(k_s13_sorcerer)))
            n += s->vis && s->vis->bans == F_ALL && !s->health->dead;
        return n;
    }
    bool seconds(double s, const std::function<bool()>& until = [] { return false; }) {
        return play.play_until(until, s);
    }
    EntityPtr enemy_at(std::string_view t, int pi, int ni) {
        const Vec2 at = *store.services.path_db->node_pos({pi, 1, ni});
        EntityPtr e = make_at(store, t, at);
        e->nav_path->pi = pi;
        e->nav_path->spi = 1;
        e->nav_path->ni = ni;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        return e;
    }
    std::vector<EntityPtr> rays() { return play.find_all("aura_stage_13_sunray_tower_ray"); }
    void charge() {
        send(9);
        send(10);
        ASSERT_TRUE(seconds(60, [&] { return standing() == 2; })) << "both sorcerers reach their slots";
        ASSERT_TRUE(seconds(60, [&] { return s13_is_charged(*tower); })) << "two sorcerers charge the tower";
        play.frames(40);
    }
};

TEST_F(SunrayStage, TwoSorcerersChargeTheTowerAndATapOnItFiresTheRayAtTheStrongestEnemy) {
    const std::vector<EntityPtr> broken = play.find_all(std::string(k_s13_broken_obelisk));
    ASSERT_EQ(broken.size(), 2u);
    send(9);
    ASSERT_TRUE(seconds(60, [&] { return standing() == 1; }));
    seconds(3);
    EXPECT_FALSE(s13_is_charging(*tower)) << "one sorcerer is not enough";
    EXPECT_FALSE(broken[0]->extra.get("summoned").truthy());
    tap(play, tower);
    play.frames(5);
    EXPECT_TRUE(rays().empty()) << "an uncharged tower answers no tap";
    send(10);
    ASSERT_TRUE(seconds(60, [&] { return s13_is_charging(*tower); }));
    play.frames(3);
    for (const EntityPtr& b : broken) EXPECT_TRUE(b->extra.get("summoned").truthy()) << "the first charge raises the obelisks";
    EXPECT_TRUE(tower->user_selection->allowed == false);
    ASSERT_TRUE(seconds(60, [&] { return s13_is_charged(*tower); }));
    play.frames(40);
    EXPECT_TRUE(tower->user_selection->allowed) << "a charged tower offers its shot";
    // The ray deals its damage itself, tracked, as the burning-sun achievement counts it.
    SignalCount tracked(play, {"entity-damaged"});
    const EntityPtr weak = enemy_at("enemy_troll_warrior", 7, 60);
    const EntityPtr strong = enemy_at("enemy_troll_crusher", 8, 60);
    play.frames(2);
    tap(play, tower);
    ASSERT_TRUE(seconds(2, [&] { return !rays().empty(); })) << "the tap fires the ray";
    EXPECT_EQ(rays().front()->bullet->target_id, strong->id) << "at the enemy with the most hit points";
    EXPECT_TRUE(seconds(4, [&] { return !s13_is_charged(*tower); })) << "the shot spends the charge";
    EXPECT_TRUE(seconds(3, [&] { return strong->health->hp < strong->health->hp_max; }));
    EXPECT_EQ(weak->health->hp, weak->health->hp_max);
    EXPECT_GE(tracked["entity-damaged"], 1);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The wave sheet's events: the first wave sends a sorcerer through each door.
TEST_F(SunrayStage, TheFirstWaveCalledByItsFlagSendsOneSorcererThroughEachDoor) {
    ASSERT_TRUE(play.shown("wave_flag"));
    play.click_view("wave_flag");
    ASSERT_TRUE(seconds(30, [&] { return play.find_all(std::string(k_s13_sorcerer)).size() == 2; }));
    int left = 0;
    for (const EntityPtr& s : play.find_all(std::string(k_s13_sorcerer))) {
        const bool from_left = s->extra.get("left_path").truthy();
        left += from_left;
        EXPECT_EQ(s->nav_path->pi, from_left ? 9 : 10);
        EXPECT_EQ(s13_spot_is_left_side(*tower, static_cast<int>(s->extra.get("ritual_spot").number_or(0))), from_left);
    }
    EXPECT_EQ(left, 1);
}

TEST_F(SunrayStage, SlotsAreGivenByTheRequestedSideThenTheOtherAndNoneWhenAllAreTaken) {
    struct Ask {
        int path;
        std::optional<int> slot;
    };
    // Two left, a third left to the right, one right, then none.
    const Ask asks[] = {{9, 1}, {9, 2}, {9, 3}, {10, 4}, {10, std::nullopt}, {9, std::nullopt}};
    for (const Ask& a : asks) EXPECT_EQ(s13_determine_spot(*tower, a.path), a.slot) << "path " << a.path;
    // A sorcerer dying on its way frees its reservation and marks the stage.
    s13_kill_sorcerer(store, tower, 2);
    EXPECT_EQ(s13_determine_spot(*tower, 9), std::optional<int>(2));
    EXPECT_TRUE(play.find(std::string(k_s13_achievement))->extra.get("sorcerer_died").truthy());
}

TEST_F(SunrayStage, ASorcererWalksItsSideInFightsWhatBlocksItAndDyingInItsSlotStopsTheCharge) {
    send(9);
    send(9);
    // The third request of the left goes to a right slot and walks the right path.
    send(9);
    ASSERT_TRUE(seconds(90, [&] { return standing() == 3; }));
    std::vector<EntityPtr> sorcerers = play.find_all(std::string(k_s13_sorcerer));
    ASSERT_EQ(sorcerers.size(), 3u);
    int right = 0;
    for (const EntityPtr& s : sorcerers) {
        EXPECT_TRUE(s->health_bar->hidden) << "a casting sorcerer shows no health bar";
        right += !s->extra.get("left_path").truthy();
    }
    EXPECT_EQ(right, 1);
    ASSERT_TRUE(seconds(10, [&] { return s13_is_charging(*tower) && tower->render->sprites[1]->name == Name("charge_loop"); }));
    seconds(3);
    // Two fall: the tower stops charging, keeping what it has.
    sorcerers[0]->health->hp = 0;
    sorcerers[1]->health->hp = 0;
    ASSERT_TRUE(seconds(3, [&] { return !s13_is_charging(*tower); }));
    EXPECT_FALSE(s13_is_charged(*tower));
    EXPECT_TRUE(seconds(3, [&] { return tower->render->sprites[1]->name == Name("off"); })) << "the cancel plays out to off";
    EXPECT_TRUE(play.find(std::string(k_s13_achievement))->extra.get("sorcerer_died").truthy());
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The tower is charged, the boss walks in on its left road: the ray breaks
// its shield, it stands stunned with its own armour, jumps and lands on
// the right road at the first landing of the balance's progression.
TEST_F(SunrayStage, TheBossRayBreaksTheShieldAndTheBossJumpsToItsOtherRoad) {
    charge();
    const EntityPtr boss = make_at(store, k_s13_boss, *store.services.path_db->node_pos({11, 1, 8}));
    boss->nav_path->pi = 11;
    boss->nav_path->spi = 1;
    boss->nav_path->ni = 8;
    queue_insert(store, boss);
    if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave("BOSS_1");
    play.frames(3);
    EXPECT_DOUBLE_EQ(boss->health->armor, 0.98) << "shielded";
    const EntityPtr shield = play.find("decal_stage_13_boss_shield");
    ASSERT_TRUE(shield);
    tap(play, tower);
    ASSERT_TRUE(seconds(2, [&] { return boss->extra.get("tanking_ray").truthy(); })) << "the ray goes at the boss";
    ASSERT_TRUE(seconds(4, [&] { return !boss->extra.get("tanking_ray").truthy(); }));
    EXPECT_DOUBLE_EQ(boss->health->armor, 0) << "the broken shield leaves its own armour";
    EXPECT_TRUE(shield->render->sprites.front()->hidden);
    ASSERT_TRUE(seconds(15, [&] { return !boss->extra.get("on_ground").truthy(); })) << "after the stun it jumps";
    EXPECT_TRUE(boss->health->ignore_damage);
    const WaveStatus* first = wave_db_of(store)->get_wave_status("BOSS_1");
    ASSERT_TRUE(seconds(10, [&] { return boss->extra.get("on_ground").truthy(); }));
    EXPECT_EQ(boss->nav_path->pi, 12);
    EXPECT_EQ(boss->nav_path->ni, 26) << "the first landing on the right road";
    EXPECT_TRUE(first == nullptr || (first->state != WaveState::running && first->state != WaveState::pending))
        << "the jump stops the first boss wave";
    const WaveStatus* second = wave_db_of(store)->get_wave_status("BOSS_2");
    ASSERT_TRUE(second);
    EXPECT_NE(second->state, WaveState::idle) << "and starts the second";
    EXPECT_DOUBLE_EQ(boss->health->armor, 0.98) << "shielded again";
    EXPECT_TRUE(seconds(3, [&] { return !shield->render->sprites.front()->hidden; }));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Unanswered, the boss walks to the tower's foot and strikes it: the body
// shows its damage at 2 and 1 strikes left, falls at none, the sorcerers
// die, and 3 s after the camera's move the lives are gone.
TEST_F(SunrayStage, TheBossStrikesTheTowerThreeTimesAndTheStageIsLost) {
    SignalCount signals(play, {"start-cinematic", "end-cinematic"});
    send(9);
    ASSERT_TRUE(seconds(60, [&] { return standing() == 1; }));
    const EntityPtr health = play.find(std::string(k_s13_health));
    const EntityPtr boss = make_at(store, k_s13_boss, *store.services.path_db->node_pos({11, 1, 50}));
    boss->nav_path->pi = 11;
    boss->nav_path->spi = 1;
    boss->nav_path->ni = 50;
    queue_insert(store, boss);
    const auto hits = [&] { return health->extra.get("current_health_boss_hits").number_or(-1); };
    ASSERT_TRUE(seconds(60, [&] { return hits() == 2; })) << "the first strike";
    EXPECT_EQ(tower->render->sprites[1]->prefix, Name("stage_13_sunray_tower_damaged"));
    ASSERT_TRUE(seconds(20, [&] { return hits() == 1; }));
    EXPECT_EQ(tower->render->sprites[1]->prefix, Name("stage_13_sunray_tower_very_damaged"));
    ASSERT_TRUE(seconds(20, [&] { return hits() == 0; }));
    EXPECT_TRUE(seconds(5, [&] { return standing() == 0; })) << "the fall kills the sorcerers";
    EXPECT_TRUE(play.play_until([&] { return !store.game_outcome.is_nil(); }, 6)) << "the stage is lost";
    EXPECT_EQ(store.lives, 0);
    EXPECT_EQ(signals["start-cinematic"], 1);
    EXPECT_EQ(signals["end-cinematic"], 1);
}

// A tap on an obelisk that is not charged is dropped: the obelisk fires
// only on a tap made after its charge.
TEST_F(SunrayStage, TheObeliskRisesIsRebuiltOnItsRingAndFiresOnlyOnATapAfterItsCharge) {
    store.player_gold = 2000;
    const EntityPtr broken = play.find(std::string(k_s13_broken_obelisk));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->ui->can_click) << "blocked before the tower first charges";
    charge();
    ASSERT_TRUE(seconds(3, [&] { return broken->ui->can_click; })) << "risen";
    tap(play, broken);
    ASSERT_EQ(play.gui->menu_entity(), broken) << "its ring opens";
    play.click_view("tower_menu_tw_upgrade");
    play.click_view("tower_menu_tw_upgrade");
    ASSERT_TRUE(seconds(3, [&] { return play.find(std::string(k_s13_obelisk)) != nullptr; })) << "rebuilt";
    const EntityPtr obelisk = play.find(std::string(k_s13_obelisk));
    play.key("escape");
    // The tower's charge is full: the obelisk starts charged; spend it.
    ASSERT_TRUE(seconds(3, [&] { return obelisk->extra.get("_charged").truthy(); }));
    // Within reach of the obelisk and of the tower.
    enemy_at("enemy_troll_crusher", 7, 40);
    seconds(2);
    tap(play, obelisk);
    ASSERT_TRUE(seconds(3, [&] { return !obelisk->extra.get("_charged").truthy(); })) << "a tap fires its burst";
    seconds(2);
    // Uncharged now: a tap is dropped, and the next charge waits for a new tap.
    tap(play, obelisk);
    play.frames(2);
    tap(play, tower);  // the tower's own charge goes at the enemy
    ASSERT_TRUE(seconds(5, [&] { return !s13_is_charged(*tower); }));
    ASSERT_TRUE(seconds(60, [&] { return s13_is_charged(*tower); }));
    ASSERT_TRUE(seconds(3, [&] { return obelisk->extra.get("_charged").truthy(); }));
    seconds(3);
    EXPECT_TRUE(obelisk->extra.get("_charged").truthy()) << "the earlier tap did not fire it";
    EXPECT_TRUE(play.find_all("bullet_stage_13_sunray_obelisk").empty());
    tap(play, obelisk);
    EXPECT_TRUE(seconds(2, [&] { return !play.find_all("bullet_stage_13_sunray_obelisk").empty(); }));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// ---- the whole fight in a real run ----

// The plan's run up to the boss under the ray; the boss is killed then: the
// fight ends and the stage is won, the flag notwithstanding.
TEST(Stage13Boss, ABossKilledUnderTheRayEndsTheFightAndTheStageIsWon) {
    StageRunOptions o = stage_play_kit::seeded_options("level13", GAME_MODE_CAMPAIGN);
    o.plan = "game/stages/testdata/level13_win.plan";
    StrictStageRun run(stage_play_kit::shared_stage_program(), o);
    Store& store = run.store();
    int fights = 0;
    int kills = 0;
    const Subscription a = store.services.signals->subscribe("boss_fight_end", [&](std::span<const Value>) { ++fights; });
    const Subscription b = store.services.signals->subscribe("boss-killed", [&](std::span<const Value>) { ++kills; });
    EntityPtr boss;
    stage_play_kit::tick_until(run, [&] {
        const std::vector<EntityPtr> all = find_all_t(&store, k_s13_boss);
        boss = all.empty() ? nullptr : all.front();
        return boss && boss->extra.get("tanking_ray").truthy();
    }, 30 * 1200);
    ASSERT_TRUE(boss) << "the boss comes after the last wave";
    ASSERT_TRUE(boss->extra.get("tanking_ray").truthy());
    boss->health->hp = 0;
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 60);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(fights, 1);
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(run.report().errors, 0);
}

}  // namespace
}  // namespace zq::game
