// Stage 24 on the game's own data: played whole by its plan and without
// one, the fleet's orders and ships, the boss landed from the flagship and
// the end screen after the campaign's victory, and the lighthouse fired by
// a tap through the GUI.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_24.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stage_test_case.hpp"

namespace zq::game {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;

using stage_play_kit::program;

constexpr stage_play_kit::LevelOptions options{"level24"};

using stage_play_kit::first;

// ---- the whole stage ----

// What the script needs: the lighthouse everywhere, the boss's manual
// wave in the modes that land it; the game's level files meet them.
TEST(Stage24Play, TheScriptNamesWhatItsLevelFilesMustHold) {
    const StageScript s = stage_24_script();
    std::set<std::string> entities, waves;
    std::set<double> story_modes;
    for (const LevelNeed& n : s.needs) {
        for (const LevelNeed::Entities& e : n.entities) entities.insert(e.template_name);
        for (const std::string& w : n.manual_waves) waves.insert(w);
        if (!n.manual_waves.empty()) story_modes.insert(n.modes.begin(), n.modes.end());
    }
    EXPECT_TRUE(entities.contains(k_s24_faro));
    EXPECT_TRUE(waves.contains("BOSS_1"));
    EXPECT_EQ(story_modes, (std::set<double>{GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1}));
    for (const double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_HEROIC, GAME_MODE_IRON, GAME_MODE_ZQ1}) {
        SCOPED_TRACE(mode);
        StageRun run(program(), options(mode));
        run.tick();
        run.tick();
        EXPECT_EQ(run.report().errors, 0);
        EXPECT_FALSE(run.store().level->broken);
    }
}

// The plan's campaign: the fleet carries out the sheet's orders, the
// flagship lands the boss after the last wave, and the victory names the
// end-of-chapter screen to follow (its showing: game/map/screen_flow_test.cpp).
TEST(Stage24Play, TheCampaignReachesTheBossAndNamesTheChaptersEndScreen) {
    StageRunOptions o = options();
    o.plan = "game/stages/testdata/level24_win.plan";
    StrictStageRun run(program(), o);
    Store& store = run.store();
    int fights = 0, killed = 0;
    std::vector<Subscription> subs;
    subs.push_back(store.services.signals->subscribe("boss_fight_start", [&](std::span<const Value>) { ++fights; }));
    subs.push_back(store.services.signals->subscribe("boss-killed", [&](std::span<const Value>) { ++killed; }));
    std::set<std::string> seen;
    bool boss_shown_while_held = false;
    std::set<std::string> boss_moves;
    while (!run.over()) {
        run.tick();
        for (const auto& [id, e] : store.entities) {
            seen.insert(std::string(e->template_name.view()));
            if (e->template_name.view() == k_s24_boss) boss_moves.insert(std::string(e->render->sprites.front()->name.view()));
            if (e->template_name.view() == k_s24_boss && !e->render->sprites.front()->hidden &&
                free_field(*e, "_hold").truthy())
                boss_shown_while_held = true;
        }
    }
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(run.report().errors, 0);
    // The plan keeps its soldiers out of the deck archers' reach; the
    // archers tests draw their fire.
    for (const char* t : {"decal_stage_24_flagship_airstrike", "enemy_twilight_tideshifter", "decal_stage_24_ship_archer",
                          "decal_stage_24_intro_ship_1", k_s24_boss, k_s24_egg, "fx_boss_stage_24_whiplash_hit"})
        EXPECT_TRUE(seen.contains(t)) << t;
    // The boss lands, leaps between its road's segments, uses its three
    // attacks (the predator's meal heals it) and dies ("boss-killed" below;
    // whether its death animation shows depends on the killing blow: in
    // this plan's run it leaves the road without it).
    for (const char* m : {"landing", "jump_out", "whiplashRightLeft", "predatorRightLeft", "brood"})
        EXPECT_TRUE(boss_moves.contains(m)) << m;
    for (const char* t : {"fx_boss_stage_24_predator_eat", "mod_stage_24_boss_heal", "decal_stage_24_intro_bridge_1",
                          "decal_stage_24_ship_1", "decal_stage_24_ship_2", "decal_stage_24_faro"})
        EXPECT_TRUE(seen.contains(t)) << t;
    EXPECT_TRUE(boss_shown_while_held) << "the boss shows on the flagship's frame and waits for the script";
    EXPECT_EQ(fights, 1);
    EXPECT_EQ(killed, 1);
    const Table* outcome = store.custom_game_outcome.if_table();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->get("next_item_name"), Value("level_24_end"));
    EXPECT_TRUE(outcome->get("after_victory_screen").truthy());
}

// ---- the boss's meal ----

class BossMeal : public ::testing::TestWithParam<double> {};

// Each soldier the predator strike eats gives the wounded boss back the
// strike's heal for the difficulty once, at 30 and 60 ticks a second: the
// meal's heal lasts one step, so a meal is not counted twice.
TEST_P(BossMeal, EachSoldierEatenHealsTheBossOnce) {
    const double tick = GetParam();
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    for (const int meals : {1, 3}) {
        behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
        b.start(tick);
        Store& store = b.store();
        EntityPtr boss = b.db().create_entity(k_s24_boss);
        ASSERT_TRUE(boss && boss->health && boss->timed_attacks && boss->timed_attacks->list.size() >= 3);
        // Held on its landing spot, as the flagship leaves it, out of every fight.
        boss->extra.set("_hold", true);
        boss->pos->x = 500;
        boss->pos->y = 300;
        store.services.simulation->queue_insert_entity(boss);
        b.ticks(1);
        const Value& heal_list = boss->timed_attacks->list[1]->extra.get("heal");
        const double heal = heal_list.is_table()
                                ? heal_list.as_table()->get(Key(static_cast<double>(store.level_difficulty))).number_or(0)
                                : heal_list.number_or(0);
        ASSERT_GT(heal, 0);
        // Wounded far below its hit points, so no heal is cut at the top.
        boss->health->hp_max = 10000;
        const double wounded = 2000;
        boss->health->hp = wounded;
        // What the strike gives for each soldier it ate, in the same tick.
        for (int i = 0; i < meals; ++i) {
            EntityPtr m = b.db().create_entity("mod_stage_24_boss_heal");
            ASSERT_TRUE(m && m->modifier && m->hps);
            m->modifier->target_id = boss->id;
            m->modifier->source_id = boss->id;
            m->hps->heal_min = heal;
            m->hps->heal_max = heal;
            store.services.simulation->queue_insert_entity(m);
        }
        b.ticks(static_cast<int>(std::lround(3 / tick)));
        EXPECT_DOUBLE_EQ(boss->health->hp.value_or(0), wounded + meals * heal)
            << meals << " eaten at " << 1 / tick << " ticks a second";
        EXPECT_TRUE(b.made("mod_stage_24_boss_heal").empty()) << "every meal's heal is over";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(TickRates, BossMeal, ::testing::Values(1.0 / 30, 1.0 / 60));

// A boss that leaves the stage alive (here taken off as the fight starts,
// as one that walks out at the exit is) still ends the fight.
TEST(Stage24Play, ABossGoneAliveEndsTheFight) {
    StageRunOptions o = options();
    o.plan = "game/stages/testdata/level24_win.plan";
    StrictStageRun run(program(), o);
    Store& store = run.store();
    int ended = 0;
    std::vector<Subscription> subs;
    subs.push_back(store.services.signals->subscribe("boss_fight_start", [&](std::span<const Value> a) {
        if (const EntityPtr b = find_entity(store, static_cast<EntityId>(a[0].number_or(0)))) queue_remove(store, b);
    }));
    subs.push_back(store.services.signals->subscribe("boss_fight_end", [&](std::span<const Value>) { ++ended; }));
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 1200);
    EXPECT_TRUE(run.over());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(run.report().errors, 0);
}

// Only the campaign and the first edition land the boss; the others end
// with their last wave.
TEST(Stage24Play, TheHeroicModeEndsWithItsWavesAndNoBoss) {
    StageRunOptions o = options(GAME_MODE_HEROIC);
    o.auto_player = true;
    StrictStageRun run(program(), o);
    bool boss = false;
    while (!run.over()) {
        run.tick();
        boss = boss || first(run.store(), k_s24_boss);
    }
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_FALSE(boss);
    EXPECT_TRUE(run.store().custom_game_outcome.is_nil());
}

// Iron mode: the second troop ship is docked from the start, the first
// comes on its order (the sheet's first event), sailing in.
TEST(Stage24Play, InIronTheSecondShipStartsDocked) {
    StageRunOptions o = options(GAME_MODE_IRON);
    StrictStageRun run(program(), o);
    for (int i = 0; i < 5; ++i) run.tick();
    const EntityPtr one = first(run.store(), "decal_stage_24_ship_1");
    const EntityPtr two = first(run.store(), "decal_stage_24_ship_2");
    ASSERT_TRUE(one && two);
    const Sprite& s1 = *one->render->sprites.front();
    EXPECT_TRUE(s1.hidden || s1.name == Name("start")) << "ship 1 is away or arriving";
    EXPECT_FALSE(two->render->sprites.front()->hidden);
    EXPECT_EQ(two->render->sprites.front()->name, Name("idlespawning")) << "ship 2 is docked without arriving";
}

// ---- the flagship's orders, as the sheet's events hand them over ----

struct FlagshipOrders : ::testing::Test {
    StrictStageRun run{program(), options(GAME_MODE_HEROIC)};
    Store& store = run.store();
    EntityPtr flagship;
    void SetUp() override {
        for (int i = 0; i < 3; ++i) run.tick();
        flagship = first(store, k_s24_flagship);
        ASSERT_TRUE(flagship);
    }
    void order(std::string_view name, std::vector<Value> args = {}) {
        for (const Ref<Event>& ev : flagship->events->list)
            if (ev->name && ev->name->view() == name) ev->on_event(flagship, store, name, args);
    }
    int count(std::string_view t) { return static_cast<int>(find_all_t(&store, t).size()); }
};

TEST_F(FlagshipOrders, OrdersWhileAwayAreLoggedAndDropped) {
    order("flagship_airstrike");
    EXPECT_EQ(run.report().errors, 1);
    EXPECT_TRUE(free_field(*flagship, "airstrikes_pending").is_nil());
}

// Two calls in one tick are carried out by one call animation, before the
// airstrike ordered with them; the cells arrive as text.
TEST_F(FlagshipOrders, ReinforcementsOfOneTickComeTogetherAndBeforeAnAirstrike) {
    order("flagship_arrive");
    stage_play_kit::tick_until(run, [&] { return free_field(*flagship, "_arriving_or_docked").truthy(); });
    stage_play_kit::tick_until(run, [&] { return flagship->render->sprites.front()->name == Name("idlespawning"); });
    const int before = count("enemy_twilight_tideshifter");
    order("flagship_tideshifters", {Value("1"), Value("20"), Value("60")});
    order("flagship_tideshifters", {Value("1"), Value("30"), Value("70"), Value(""), Value("x")});
    order("flagship_airstrike");
    run.tick();
    run.tick();
    EXPECT_EQ(flagship->render->sprites.front()->name, Name("calltideshifters"));
    stage_play_kit::tick_until(run, [&] { return count("enemy_twilight_tideshifter") > before; }, 120);
    EXPECT_EQ(count("enemy_twilight_tideshifter"), before + 2) << "both orders, in one call";
    EXPECT_EQ(free_field(*flagship, "airstrikes_pending").number_or(0), 1) << "the airstrike waits for a soldier";
    EXPECT_EQ(run.report().errors, 0);
}

// ---- the lighthouse, tapped through the GUI ----

struct LighthousePlay : ::testing::Test {
    GuiPlay play{GuiPlayOptions{.level = "level24", .mode = GAME_MODE_HEROIC}};
    EntityPtr faro = play.find(k_s24_faro);
    void SetUp() override {
        ASSERT_TRUE(faro);
        play.store().lives = 1000;
    }
};

TEST_F(LighthousePlay, ATapBeforeTheChargeDoesNothingAndAChargedTapStunsEveryEnemy) {
    tap(play, faro);
    play.frames(2);
    EXPECT_FALSE(faro->ui->can_click) << "no charge before the first wave";
    EXPECT_EQ(faro->render->sprites.front()->name, Name("startidle"));
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, [&] { return faro->ui->can_click; }, 120));
    std::vector<EntityPtr> enemies;
    ASSERT_TRUE(play.play_until([&] {
        enemies.clear();
        for (const auto& [id, e] : play.store().entities)
            if (e->enemy && e->health && !e->health->dead && e->nav_path) enemies.push_back(e);
        return enemies.size() >= 2;
    }, 60));
    tap(play, faro);
    play.frames(2);
    EXPECT_FALSE(faro->ui->can_click) << "the flash spends the charge";
    EXPECT_EQ(faro->render->sprites.front()->name, Name("chargedshoot"));
    int stunned = 0;
    for (const EntityPtr& e : enemies)
        if (!e->health->dead && e->unit && e->unit->is_stunned) ++stunned;
    EXPECT_GE(stunned, 2) << "the flash reaches enemies anywhere on the stage";
}

// ---- the archers on a troop ship's deck ----

// Iron: ship 2 lies docked from the start; a hero sent by the player to
// the landing road below it draws its archers' fire.
TEST(Stage24Archers, TheDeckArchersFollowTheirShipAndShootASoldierInReach) {
    GuiPlay play{GuiPlayOptions{.level = "level24", .mode = GAME_MODE_IRON}};
    play.store().lives = 1000;
    play.frames(3);
    const EntityPtr ship = play.find("decal_stage_24_ship_2");
    ASSERT_TRUE(ship);
    std::vector<EntityPtr> archers;
    for (const EntityPtr& a : play.find_all(k_s24_archer))
        if (free_field(*a, "ship_id").number_or(0) == static_cast<double>(ship->id)) archers.push_back(a);
    ASSERT_EQ(archers.size(), 2u);
    EXPECT_NE(where(*archers[0]).x, where(*archers[1]).x) << "each on its own attach point";
    EXPECT_GT(where(*archers[0]).x, where(*ship).x + 200) << "on the deck, off the ship's anchor point";
    // The docked points a run without skeletons puts its archers on are
    // where the skeletons' attach points stand in the docked frame.
    int checked = 0;
    for (const EntityPtr& a : play.find_all(k_s24_archer)) {
        const EntityPtr carrier = find_entity(play.store(), static_cast<EntityId>(free_field(*a, "ship_id").number_or(0)));
        if (!carrier || carrier->render->sprites.front()->hidden) continue;
        const std::string point(free_field(*a, "attach_point").string_or(""));
        const std::optional<Vec2> deck = point_of(free_field(*carrier, "archer_deck").as_table()->get(point));
        ASSERT_TRUE(deck) << carrier->template_name.view() << " " << point;
        EXPECT_NEAR(where(*a).x, where(*carrier).x + deck->x, 2) << carrier->template_name.view() << " " << point;
        EXPECT_NEAR(where(*a).y, where(*carrier).y - deck->y, 2) << carrier->template_name.view() << " " << point;
        ++checked;
    }
    EXPECT_GE(checked, 3) << "the docked ship's two and the landing's";
    ASSERT_FALSE(play.store().hero_team.empty());
    const EntityPtr hero = play.store().hero_team.front();
    play.key("f1");
    play.click_world({790, 180});
    EntityPtr arrow;
    const bool shot = play.play_until([&] {
        for (const EntityPtr& b : play.find_all("arrow_stage_24_ship_archer"))
            if (b->bullet && b->bullet->target_id == hero->id) arrow = b;
        return arrow != nullptr;
    }, 60);
    EXPECT_TRUE(shot) << "the hero at " << where(*hero).x << ", " << where(*hero).y;
}

// Headless, where no skeleton is drawn, the docked ship's archers stand on
// their deck points and shoot the hero the player sends below them; the
// arrows hurt him.
TEST(Stage24Archers, HeadlessTheDeckArchersShootFromTheirDockedPoints) {
    StrictStageRun run(program(), options(GAME_MODE_IRON));
    Store& store = run.store();
    EXPECT_EQ(store.services.skeletons, nullptr) << "the run draws no skeletons";
    store.lives = 1000;
    for (int i = 0; i < 3; ++i) run.tick();
    const EntityPtr ship = first(store, "decal_stage_24_ship_2");
    ASSERT_TRUE(ship);
    ASSERT_FALSE(store.hero_team.empty());
    const EntityPtr hero = store.hero_team.front();
    ASSERT_TRUE(move_hero(store, hero, {790, 180}).ok());
    std::set<EntityId> shooters;
    double hurt = 0;
    const double hp = hero->health->hp.value_or(0);
    for (int i = 0; i < 60 * 30 && shooters.empty(); ++i) {
        run.tick();
        for (const auto& [id, b] : store.entities)
            if (b->template_name.view() == "arrow_stage_24_ship_archer" && b->bullet && b->bullet->target_id == hero->id)
                if (b->bullet->source_id) shooters.insert(*b->bullet->source_id);
    }
    ASSERT_FALSE(shooters.empty()) << "the hero at " << where(*hero).x << ", " << where(*hero).y;
    for (const EntityId id : shooters) {
        const EntityPtr a = find_entity(store, id);
        ASSERT_TRUE(a);
        EXPECT_EQ(free_field(*a, "ship_id").number_or(0), static_cast<double>(ship->id)) << "an archer of the docked ship";
        const std::optional<Vec2> deck =
            point_of(free_field(*ship, "archer_deck").as_table()->get(free_field(*a, "attach_point").string_or("")));
        ASSERT_TRUE(deck);
        EXPECT_NEAR(where(*a).x, where(*ship).x + deck->x, 1e-9);
        EXPECT_NEAR(where(*a).y, where(*ship).y - deck->y, 1e-9);
    }
    for (int i = 0; i < 3 * 30; ++i) run.tick();
    hurt = hp - hero->health->hp.value_or(0);
    EXPECT_GT(hurt, 0) << "an arrow landed";
    EXPECT_EQ(run.report().errors, 0);
}

// ---- the test stage ----

// A run of the test stage with the test case `name` (empty: none), as the
// start parameter `custom` names it.
struct TestStageRun {
    explicit TestStageRun(const std::string& name, double mode = GAME_MODE_CAMPAIGN)
        : run(program(), stage_play_kit::seeded_options("level9000", mode)) {
        if (!name.empty()) run.store().level->extra.set("custom", Value(name));
    }
    StrictStageRun run;
    Store& store() { return run.store(); }
};

TEST(TestStage, WithoutATestCaseItPlaysItsWaves) {
    TestStageRun t("");
    ASSERT_TRUE(t.store().level->test_case);
    t.run.tick();
    ASSERT_TRUE(call_next_wave(t.store()).ok());
    stage_play_kit::tick_until(t.run, [] { return false; });
    EXPECT_EQ(t.run.report().outcome, "victory") << "the party holds the road against three brigands";
    EXPECT_TRUE(t.run.report().waves_finished);
    EXPECT_EQ(t.run.report().errors, 0);
}

TEST(TestStage, ACaseNoOneRegisteredIsAnErrorNotAWin) {
    TestStageRun t("no_such_case");
    stage_play_kit::tick_until(t.run, [] { return false; }, 30 * 120);
    EXPECT_NE(t.run.report().outcome, "victory");
    EXPECT_GE(t.run.report().errors, 1);
}

// The lighthouse case: its flash stuns the enemies of the wave, and the
// storms dissipate as the light's front reaches them.
TEST(TestStage, TheLightsFrontReachesEachStormByItsDistance) {
    TestStageRun t("stage_24_light");
    Store& store = t.store();
    t.run.tick();
    t.run.tick();
    const EntityPtr faro = first(store, k_s24_faro);
    ASSERT_TRUE(faro);
    const std::vector<EntityPtr> clouds = find_all_t(&store, "decal_twilight_tideshifter_storm");
    ASSERT_EQ(clouds.size(), 3u);
    if (store.wave_group_number == 0) {
        ASSERT_TRUE(call_next_wave(store).ok());
    }
    std::vector<EntityPtr> walking;
    stage_play_kit::tick_until(t.run, [&] {
        walking.clear();
        for (const auto& [id, e] : store.entities)
            if (e->enemy && e->health && !e->health->dead) walking.push_back(e);
        return faro->ui->can_click && walking.size() >= 2;
    }, 30 * 60);
    ASSERT_TRUE(faro->ui->can_click);
    ASSERT_GE(walking.size(), 2u);
    ASSERT_TRUE(tap_entity(store, faro).ok());
    t.run.tick();
    const double shot = store.tick_ts - free_field(*faro, "hit_delay").number_or(0);
    EXPECT_FALSE(faro->ui->can_click);
    t.run.tick();
    for (const EntityPtr& e : walking) EXPECT_TRUE(e->unit->is_stunned) << e->template_name.view();
    const double delay = free_field(*faro, "light_start_delay").number_or(0);
    const double expand = free_field(*faro, "light_expand_duration").number_or(0);
    for (const EntityPtr& c : clouds) {
        const double f = std::min(1.0, free_field(*c, "case_distance").number_or(-1));
        const double want = std::max(shot + delay + f * expand, shot + fts(12));
        SCOPED_TRACE(f);
        EXPECT_NEAR(free_field(*c, "_dissipate_ts").number_or(-1), want, 1e-6);
    }
    // The case's key charges the lighthouse again at once.
    EXPECT_TRUE(stage_test_case_keypressed(store, "k", false));
    EXPECT_FALSE(stage_test_case_keypressed(store, "l", false));
    stage_play_kit::tick_until(t.run, [&] { return faro->ui->can_click; }, 30 * 5);
    EXPECT_TRUE(faro->ui->can_click) << "charged long before its cooldown";
    EXPECT_EQ(t.run.report().errors, 0);
}

// The boss's leap at its segment's end: out of reach while it is out of
// sight, its slow gone, and back on lane 1 of the next segment's start.
TEST(TestStage, TheBossLeapsFromItsSegmentsEndToTheNextOnesStart) {
    TestStageRun t("stage_24_boss_leap");
    Store& store = t.store();
    stage_play_kit::tick_until(t.run, [&] { return first(store, k_s24_boss) != nullptr; }, 10);
    const EntityPtr boss = first(store, k_s24_boss);
    ASSERT_TRUE(boss);
    const auto slowed = [&] {
        for (const auto& [id, m] : store.entities)
            if (m->modifier && m->modifier->target_id == boss->id && m->template_name == Name("mod_twilight_tideshifter_slow"))
                return true;
        return false;
    };
    stage_play_kit::tick_until(t.run, [&] { return slowed(); }, 10);
    EXPECT_TRUE(slowed());
    stage_play_kit::tick_until(t.run, [&] { return boss->render->sprites.front()->hidden; }, 30 * 120);
    ASSERT_TRUE(boss->render->sprites.front()->hidden) << "the boss reached node " << boss->nav_path->ni;
    EXPECT_GE(boss->nav_path->ni, 40);
    EXPECT_TRUE(boss->health->ignore_damage);
    EXPECT_EQ(boss->vis->bans, F_ALL);
    EXPECT_FALSE(slowed()) << "the leap shakes off its modifiers";
    stage_play_kit::tick_until(t.run, [&] { return !boss->render->sprites.front()->hidden; }, 30 * 5);
    EXPECT_EQ(boss->nav_path->ni, 80);
    EXPECT_EQ(boss->nav_path->spi, 1);
    stage_play_kit::tick_until(t.run, [&] { return !boss->health->ignore_damage; }, 30 * 5);
    EXPECT_FALSE(boss->health->ignore_damage);
    EXPECT_NE(boss->vis->bans, F_ALL);
    EXPECT_FALSE(boss->health_bar->hidden);
    EXPECT_EQ(t.run.report().errors, 0);
}

}  // namespace
}  // namespace zq::game
