// What a stage hides from ranged attacks (enemies under stage 10's ice, its
// boss in the entrance cinematic, stage 11's darkness, stage 13's boss off
// stage, stage 14's enemies still in their houses) takes no tower shot: every
// shot a tower launches in a whole plan play on the game's data is aimed at
// an enemy that can be shot at that moment.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

struct HiddenCase {
    std::string_view level;
    std::string_view mechanic;
    std::string_view hidden;  ///< template that must be seen hidden in the play; empty: any enemy
};

bool hidden_from_shots(const Entity& e) {
    return e.vis && (e.vis->bans & F_RANGED) != 0;
}

class HiddenTargets : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenTargets, NoTowerShotFliesAtAnEnemyTheStageHides) {
    const HiddenCase& c = GetParam();
    StageRunOptions o = stage_play_kit::seeded_options(c.level, GAME_MODE_CAMPAIGN);
    o.plan = std::filesystem::path("game/stages/testdata") / (std::string(c.level) + "_win.plan");
    StrictStageRun run(stage_play_kit::program(), o);
    Store& store = run.store();
    std::set<EntityId> seen_shots;
    // A shot is judged against what was hidden when its tick began: it is
    // queued in one tick and shows in the world in the next, and an enemy
    // that hides later in the tick it was made was fair game.
    std::set<EntityId> hidden_before;
    std::set<EntityId> hidden_two_before;
    int tower_shots = 0;
    int hidden_seen = 0;
    int hidden_shots = 0;
    std::vector<std::string> wrong;
    for (int i = 0; i < 30 * 1500 && !run.over(); ++i) {
        run.tick();
        std::set<EntityId> hidden_now;
        for (const auto& [id, e] : store.entities)
            if (e->enemy && hidden_from_shots(*e)) hidden_now.insert(id);
        for (const auto& [id, e] : store.entities) {
            if (e->enemy && hidden_from_shots(*e) && (c.hidden.empty() || e->template_name.view() == c.hidden))
                ++hidden_seen;
            if (!e->bullet || !seen_shots.insert(id).second) continue;
            const EntityPtr source = find_entity(store, e->bullet->source_id);
            if (!source || !source->tower) continue;
            ++tower_shots;
            const EntityPtr target = find_entity(store, e->bullet->target_id);
            if (!target || !hidden_two_before.contains(target->id) || !hidden_now.contains(target->id)) continue;
            if (!c.hidden.empty() && target->template_name.view() != c.hidden) continue;
            if (++hidden_shots <= 10)
                wrong.push_back(std::string(source->template_name.view()) + " shot " +
                                std::string(e->template_name.view()) + " at hidden " +
                                std::string(target->template_name.view()) + " at " + std::to_string(store.tick_ts));
        }
        hidden_two_before = std::move(hidden_before);
        hidden_before = std::move(hidden_now);
    }
    EXPECT_EQ(run.report().outcome, "victory") << c.level << " plan";
    EXPECT_GT(tower_shots, 100) << "the towers fought";
    EXPECT_GT(hidden_seen, 0) << c.mechanic << " hid something in the play";
    EXPECT_EQ(hidden_shots, 0) << c.mechanic;
    EXPECT_EQ(wrong, std::vector<std::string>{}) << c.mechanic;
}

INSTANTIATE_TEST_SUITE_P(Stages, HiddenTargets,
                         ::testing::Values(HiddenCase{"level10", "ice", ""},
                                           HiddenCase{"level10", "the boss's entrance", "enemy_boss_stage_10"},
                                           HiddenCase{"level11", "darkness", ""},
                                           HiddenCase{"level13", "the boss off stage", "enemy_boss_stage_13"},
                                           HiddenCase{"level14", "house enemies", ""}),
                         [](const ::testing::TestParamInfo<HiddenCase>& row) {
                             std::string n = std::string(row.param.level) + "_" + std::string(row.param.mechanic);
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace zq::game
