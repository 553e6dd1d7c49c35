// Stages 13 to 15 played whole through the headless runner on the game's
// data, and their objects inside a running stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_14_buildings.hpp"
#include "game/stages/stage_paths.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stages_13_15.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

const StageProgram& program() {
    static const StageProgram p = game_stage_program();
    return p;
}

using stage_play_kit::read_text;

StageRunOptions options(const char* level, double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options(level, mode);
}

TEST(Stages1315Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    for (const char* level : {"level14"}) {
        SCOPED_TRACE(level);
        const std::string text = read_text(fs::path("data/levels") / (std::string(level) + "_paths.tbl"));
        std::string error;
        const std::optional<std::string> again = regenerate_path_lanes(text, error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(*again, text) << "curves changed without regenerating the lanes (zq6-stage-paths-06-08)";
    }
}

TEST(Stages1315Play, APlanWinsAndNoPlanLoses) {
    for (const char* level : {"level14"}) {
        SCOPED_TRACE(level);
        StageRunOptions won = options(level);
        won.plan = fs::path("game/stages/testdata") / (std::string(level) + "_win.plan");
        const StageReport w = strict_run_stage(program(), won);
        EXPECT_EQ(w.outcome, "victory");
        EXPECT_TRUE(w.waves_finished);
        EXPECT_EQ(w.errors, 0);
        const StageReport l = strict_run_stage(program(), options(level));
        EXPECT_EQ(l.outcome, "defeat");
        EXPECT_EQ(l.errors, 0);
    }
}

TEST(Stages1315LevelData, WhatAStageNeedsAndItsDataLacksIsNamed) {
    StageScript level;
    level.data = Table::make();
    TablePtr list = Table::make();
    list->push(Value(Table::make_record({{"template", Value("decal_stage_14_house")}})));
    list->push(Value(Table::make_record({{"pos", Value(1)}})));
    level.data->set("entities_list", Value(list));
    const std::string_view needs[] = {"decal_stage_14_house", "controller_stage_14_houses"};
    EXPECT_EQ(stage_level_data_lacks(level, needs), std::vector<std::string>{"controller_stage_14_houses"});
    EXPECT_EQ(stage_level_data_lacks(StageScript{}, needs).size(), 2u) << "no data lacks everything";
    // The game's own stage 14 has all it needs: no error in its plays.
    StageRun run(program(), options("level14"));
    run.tick();
    EXPECT_EQ(run.report().errors, 0);
}

// ---- stage 14's objects in a running stage, its waves' enemies taken away ----

struct VillageStage : ::testing::Test {
    StrictStageRun run{program(), options("level14")};
    Store& store = run.store();
    std::vector<std::string> errors;
    std::vector<Subscription> subs;
    int community = 0;

    void SetUp() override {
        until([&] { return !find_all_t(&store, "controller_stage_14_house_spawner").empty(); });
        run.tick();
        subs.push_back(store.services.signals->subscribe(std::string(k_stage_14_community_signal),
                                                         [this](std::span<const Value>) { ++community; }));
        clear_enemies();
    }
    void clear_enemies() {
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
        run.tick();
    }
    void until(const std::function<bool()>& done, int max_ticks = 30 * 120) {
        for (int i = 0; i < max_ticks && !done() && !run.over(); ++i) run.tick();
    }
    void seconds(double s) {
        for (int i = 0; i < static_cast<int>(s * 30) && !run.over(); ++i) run.tick();
    }
    EntityPtr first(std::string_view t) {
        const std::vector<EntityPtr> all = find_all_t(&store, t);
        return all.empty() ? EntityPtr() : all.front();
    }
    // A corpse of `t` lying on the road, dead since now.
    EntityPtr corpse(std::string_view t) {
        EntityPtr e = make_at(store, t, {400, 440});
        e->nav_path->pi = 1;
        e->nav_path->ni = 40;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        run.tick();
        e->health->dead = true;
        e->health->death_ts = store.tick_ts;
        return e;
    }
    std::vector<EntityPtr> raised(std::string_view t) { return find_all_t(&store, t); }
};

TEST_F(VillageStage, TheGraveyardRaisesACorpseByItsWeightAfterItsDeadTimeWithoutGold) {
    const EntityPtr g = first("controller_graveyard_ZQ6");
    ASSERT_TRUE(g && g->graveyard);
    const EntityPtr brigand = corpse("enemy_brigand");
    seconds(g->graveyard->dead_time * 0.5);
    EXPECT_TRUE(raised("enemy_skeleton_raised").empty()) << "not before the dead time";
    until([&] { return !raised("enemy_skeleton_raised").empty(); }, 30 * 5);
    const std::vector<EntityPtr> up = raised("enemy_skeleton_raised");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->enemy->gold, 0) << "the risen give no gold";
    EXPECT_TRUE(up[0]->motion->forced_waypoint) << "it walks to its road first";
    EXPECT_LT(distance(where(*up[0]), where(*g)), 120) << "it rises at the graveyard";
    EXPECT_TRUE(brigand->extra.get("_in_graveyard").truthy());
    seconds(3);
    EXPECT_EQ(raised("enemy_skeleton_raised").size(), 1u) << "a corpse is taken once";
}

TEST_F(VillageStage, TheGraveyardPassesOverTheUndeadTheHeaviestAndReinforcementsThatLeft) {
    struct Case {
        const char* what;
        std::string_view t;
        std::function<void(Entity&)> prepare;
    };
    const Case cases[] = {
        {"excluded", "enemy_skeleton", [](Entity&) {}},
        {"heavier than every bound", "enemy_death_rider", [](Entity&) {}},
        {"left by time-out", "enemy_brigand",
         [](Entity& e) {
             if (!e.reinforcement) e.reinforcement = Ref<Reinforcement>::make();
             e.reinforcement->hp_before_timeout = 10.0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityPtr e = corpse(c.t);
        c.prepare(*e);
        seconds(3);
        EXPECT_TRUE(raised("enemy_skeleton_raised").empty());
        EXPECT_TRUE(raised("enemy_skeleton_big").empty());
    }
}

std::vector<EntityPtr> from_spawner(Store& store, EntityId spawner) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (e->enemy && num(free_field(*e, "source_id")) == static_cast<double>(spawner)) out.push_back(e);
    return out;
}

TEST_F(VillageStage, AHouseLetsItsBladesOutOntoItsRoadUnseenUntilTheyMoveOn) {
    std::vector<EntityPtr> spawners = find_all_t(&store, "controller_stage_14_house_spawner");
    ASSERT_EQ(spawners.size(), 3u);
    std::sort(spawners.begin(), spawners.end(),
              [](const EntityPtr& a, const EntityPtr& b) { return where(*a).x < where(*b).x; });
    const Value args[] = {Value("2"), Value("2")};
    dispatch_event(store, "house", args);
    const EntityPtr mid = spawners[1];
    until([&] { return !from_spawner(store, mid->id).empty(); });
    const std::vector<EntityPtr> out = from_spawner(store, mid->id);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->template_name, Name("enemy_shadow_blades"));
    EXPECT_EQ(out[0]->nav_path->pi, 1) << "the controller's road, not the event's";
    EXPECT_EQ(out[0]->vis->bans, F_ALL);
    const double ni = out[0]->nav_path->ni;
    until([&] { return out[0]->nav_path->ni != ni; });
    run.tick();
    EXPECT_NE(out[0]->vis->bans, F_ALL);
    until([&] { return from_spawner(store, mid->id).size() == 2; });
    EXPECT_EQ(from_spawner(store, mid->id).size(), 2u);
    EXPECT_TRUE(from_spawner(store, spawners[0]->id).empty());
    // An event that is not two whole numbers lets no one out.
    const Value bad[] = {Value("1"), Value("x")};
    dispatch_event(store, "house", bad);
    seconds(5);
    EXPECT_TRUE(from_spawner(store, spawners[0]->id).empty());
}

TEST_F(VillageStage, EachBlacksmithLevelSwapsItsAuraAndTheTowersKeepOneFactorAtATime) {
    store.player_gold = 5000;
    ASSERT_TRUE(build_tower(store, "5", "tower_archers_lvl1").ok());  // beside the forge
    ASSERT_TRUE(build_tower(store, "10", "tower_archers_lvl1").ok());  // far off
    seconds(1);
    const EntityPtr near = tower_on_holder(store, "5");
    const EntityPtr far = tower_on_holder(store, "10");
    ASSERT_TRUE(near && far);
    const double factors[] = {1.1, 1.2, 1.35};
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(buy_tower_power(store, "blacksmith", "skill_a").ok());
        seconds(2);
        EXPECT_EQ(find_all_t(&store, "aura_stage_14_blacksmith_", true).size(), 1u) << "one aura at a time";
        EXPECT_EQ(find_all_t(&store, "aura_stage_14_blacksmith_" + std::to_string(level)).size(), 1u);
        EXPECT_NEAR(near->tower->damage_factor, factors[level - 1], 1e-9);
        EXPECT_EQ(far->tower->damage_factor, 1);
    }
    EXPECT_TRUE(first("decal_stage_14_blacksmith_alert")->render->sprites[0]->hidden) << "no alert once repaired";
    // A tower sold inside the aura leaves no modifier behind.
    ASSERT_TRUE(sell_tower(store, "5").ok());
    seconds(2);
    EXPECT_TRUE(find_all_t(&store, "mod_stage_14_blacksmith_towers").empty());
    EXPECT_EQ(community, 0) << "the armory is not maxed";
}

TEST_F(VillageStage, TheRepairAlertWaitsForTheGoldAndComesOnceItSuffices) {
    const EntityPtr alert = first("decal_stage_14_armory_alert");
    ASSERT_TRUE(alert);
    store.player_gold = 10;
    seconds(20);
    EXPECT_TRUE(alert->render->sprites[0]->hidden) << "no alert the player cannot pay for";
    store.player_gold = 1000;
    run.tick();
    run.tick();
    EXPECT_FALSE(alert->render->sprites[0]->hidden) << "the due alert comes once the gold suffices";
}

TEST_F(VillageStage, TheRepairedArmorySendsMilitiaThatItsPowersStrengthenAndBothMaxedEarnTheAchievement) {
    store.player_gold = 5000;
    ASSERT_TRUE(upgrade_tower(store, "armory", "tower_stage_14_armory").ok());
    until([&] { return find_all_t(&store, "soldier_stage_14_armory").size() == 3; }, 30 * 10);
    const EntityPtr armory = tower_on_holder(store, "armory");
    ASSERT_TRUE(armory && armory->barrack);
    ASSERT_EQ(armory->template_name, Name("tower_stage_14_armory"));
    EXPECT_TRUE(find_all_t(&store, "tower_stage_14_broken_armory").empty());
    seconds(5);
    std::vector<Vec2> places;
    for (const EntityPtr& s : find_all_t(&store, "soldier_stage_14_armory")) places.push_back(where(*s));
    ASSERT_TRUE(buy_tower_power(store, "armory", "skill_a").ok());
    run.tick();
    run.tick();
    const std::vector<EntityPtr> strong = find_all_t(&store, "soldier_stage_14_armory_2");
    ASSERT_EQ(strong.size(), 3u) << "every living soldier is replaced on the spot";
    for (const EntityPtr& s : strong)
        EXPECT_TRUE(std::any_of(places.begin(), places.end(), [&](Vec2 p) { return distance(p, where(*s)) < 5; }));
    EXPECT_EQ(armory->barrack->soldier_type, Name("soldier_stage_14_armory_2"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(buy_tower_power(store, "armory", "skill_b").ok());
    run.tick();
    run.tick();
    for (const EntityId id : armory->barrack->soldiers)
        EXPECT_EQ(find_entity(store, id)->health->dead_lifetime, 10) << "the third level's respawn time";
    EXPECT_EQ(community, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(buy_tower_power(store, "blacksmith", "skill_a").ok());
        seconds(1.5);
    }
    seconds(1);
    EXPECT_EQ(community, 1) << "the second maxed building earns it";
    seconds(3);
    EXPECT_EQ(community, 1) << "once";
}

}  // namespace
}  // namespace zq::game
