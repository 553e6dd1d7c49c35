#include "game/powers/auto_player.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/store.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/tools/stage_fixture.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/powers/power_templates.hpp"

namespace zq::game {
namespace {

TEST(AutoPlayer, TheStageIndexPicksTheTerrainList) {
    struct Case {
        double idx;
        int terrain;
    };
    for (const Case c : {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{11, 3}, Case{12, 2}, Case{16, 4}, Case{17, 5},
                         Case{20, 6}, Case{25, 7}, Case{28, 8}, Case{29, 1}, Case{0, 1}}) {
        SCOPED_TRACE(c.idx);
        EXPECT_EQ(auto_player_terrain(c.idx), c.terrain);
    }
}

// The test stage's archer as the first level of its family, and the player's
// lists for that stage.
void fixture_player(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    for (int level = 1; level <= 4; ++level) {
        c.t("tower_archer_lvl" + std::to_string(level), "tower_archer_fixture").set([level](Entity& e) {
            e.tower->level = level;
        });
    }
    EntityPtr player = db.find_template("tool_auto_player");
    Table& ap = *player->extra.get("auto_player").if_table();
    ap.set("override_towers", Table::make({"archer"}));
    ap.set("override_enemies", Table::make({"enemy_fixture"}));
    ap.set("spawn_enemy_interval", 20);
}

StageProgram auto_program() {
    StageProgram p = stage_fixture_program();
    p.registrations.push_back(&register_power_behaviours_zq6);
    p.registrations.push_back(&register_power_templates);
    p.registrations.push_back(&fixture_player);
    return p;
}

TEST(AutoPlayer, PlaysTheRunnersTestStageToItsEndWithoutAPlan) {
    StageRunOptions o;
    o.data_dir = k_stage_fixture_dir;
    o.level = "level01";
    o.seed = 3;
    o.auto_player = true;
    o.max_seconds = 900;
    o.log_to_stderr = false;
    StageRun run(auto_program(), o);
    double most_lives = 0;
    bool built = false;
    while (!run.over()) {
        run.tick();
        most_lives = std::max(most_lives, run.store().lives);
        for (const auto& [id, e] : run.store().entities) built = built || e->template_name.view() == "tower_archer_lvl2";
    }
    const StageReport report = run.report();
    EXPECT_EQ(report.outcome, "victory");
    EXPECT_EQ(most_lives, 1000);
    EXPECT_TRUE(built);
    EXPECT_EQ(report.errors, 0);
}

// With the stage's own lives and gold it never refills them, sends no enemy
// of its own and still builds from the gold the stage gives.
TEST(AutoPlayer, WithTheStagesOwnLivesAndGoldItOnlyBuildsAndBuys) {
    StageRunOptions o;
    o.data_dir = k_stage_fixture_dir;
    o.level = "level01";
    o.seed = 3;
    o.auto_player = o.auto_player_real = true;
    o.max_seconds = 900;
    o.log_to_stderr = false;
    StageRun run(auto_program(), o);
    const double start_lives = run.store().lives;
    double most_lives = 0;
    bool built = false;
    while (!run.over()) {
        run.tick();
        most_lives = std::max(most_lives, run.store().lives);
        for (const auto& [id, e] : run.store().entities)
            built = built || (e->tower && !e->tower_holder && e->template_name.view().starts_with("tower_archer"));
    }
    const StageReport report = run.report();
    EXPECT_LE(most_lives, start_lives);
    EXPECT_LT(report.gold, 1000);
    EXPECT_TRUE(built);
    EXPECT_EQ(report.errors, 0);
    // Only the waves' enemies: the plain player's run of the same seed sees more.
    o.auto_player_real = false;
    StageRun plain(auto_program(), o);
    while (!plain.over()) plain.tick();
    EXPECT_LT(report.enemies, plain.report().enemies);
}

// A stage object that takes every life once told to, as stage 11's loss
// does when its boss reaches the camp.
Task<> stage_loss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!self->extra.get("lose").truthy()) co_await next_tick();
    store.lives = 0;
    for (;;) co_await next_tick();
}

void stage_loss(EntityDb& db) {
    db.scripts()["test_stage_loss"].update = &stage_loss_update;
    Catalogue c(db, TemplateOptions{});
    c.t("test_stage_loss", "decal").comps({"main_script"}).main_script({"test_stage_loss.update"});
}

// Its refills keep the enemies that get through from ending the run, not a
// loss the stage itself decides by taking every life: that run ends in a
// defeat at once, even when the stage object's routine runs before its own.
TEST(AutoPlayer, ALossTheStageDecidesStands) {
    StageProgram program = auto_program();
    program.registrations.push_back(&stage_loss);
    StageRunOptions o;
    o.data_dir = k_stage_fixture_dir;
    o.level = "level01";
    o.seed = 3;
    o.log_to_stderr = false;
    StageRun run(program, o);
    Store& store = run.store();
    // The stage's object first, the player after it, as a level loads them.
    const EntityPtr loss = store.services.db->create_entity("test_stage_loss");
    ASSERT_TRUE(loss);
    queue_insert(store, loss);
    run.tick();
    const EntityPtr player = store.services.db->create_entity("tool_auto_player");
    ASSERT_TRUE(player);
    queue_insert(store, player);
    for (int i = 0; i < 30 * 20; ++i) run.tick();
    ASSERT_FALSE(run.over());
    ASSERT_EQ(store.lives, 1000) << "the player keeps its lives";
    loss->extra.set("lose", true);
    for (int i = 0; i < 30 && !run.over(); ++i) run.tick();
    EXPECT_EQ(run.report().outcome, "defeat");
}

TEST(AutoPlayer, TheRunnerRefusesItsOptionWithoutThePlayer) {
    StageRunOptions o;
    o.data_dir = k_stage_fixture_dir;
    o.level = "level01";
    o.auto_player = true;
    o.log_to_stderr = false;
    EXPECT_THROW(StageRun(stage_fixture_program(), o), StageRunError);
}

}  // namespace
}  // namespace zq::game
