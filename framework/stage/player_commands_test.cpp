/*
 * Runs the commands on a small fixture stage and checks the refusal and its words, the mark or
 * balance left in the store and, where systems carry out the order, the result some ticks later.
 * CommandStage sets up the ground, the spatial index, 1000 gold and two free build spots, which
 * are queued but not yet in the world when a test begins. Tower tests therefore settle first, or
 * give orders to the queued spots on purpose. The last test holds the tower lookup against a plain
 * walk through the world.
 */
#include "framework/stage/player_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/stage/stage_systems.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/templates/templates.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// Powers and items of the fixture may be used left of x = 500 only.
bool left_of_500(const EntityPtr&, double x, double, Store&) { return x < 500; }

// Build spots, an archer in two levels, a barrack, a power control and a
// bag item with a point check, a hero and a stage object with a choice, on
// the framework's bases (their behaviours left unbound: only the systems run).
void register_command_fixture(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("tower_holder", "tower").comps({"tower_holder"}).set([](Entity& e) { e.tower->type = Name("holder"); });
    // The prices explain the balances in the tests: 1000 - 70 = 930 after building, then 930 - 110
    // = 820 after the upgrade.
    for (const auto& [name, price] : {std::pair{"tower_archer", 70.0}, std::pair{"tower_archer_2", 110.0}}) {
        c.t(name, "tower").set([price](Entity& e) { e.tower->price = price; });
    }
    // The range the rally cases are laid out around: points up to 150 from the spot are within
    // reach.
    c.t("tower_barrack", "tower").comps({"barrack"}).set([](Entity& e) { e.barrack->rally_range = 150; });
    // The power and the item share one check, so both launch tests can use 600 as a bad x.
    for (const char* name : {"power_fixture_control", "controller_item_bomb"}) {
        c.t(name, "user_item").set([](Entity& e) { e.user_selection->can_select_point_fn = &left_of_500; });
    }
    c.t("hero_fixture", "hero");
    // A tower base with a choice added; the archers go without one and serve as the refused
    // counterpart.
    c.t("crane_fixture", "tower").comps({"user_selection"});
}

// Build spot "1" at (300, 300) and "2" at (620, 300), queued; the towers'
// requests carried out by the stage's own systems, with the spatial index.
// Ground: land left of x = 400, water right of it, one cell of land that
// cannot be walked at (100, 100).
struct CommandStage {
    // Members are made in the order they are declared: the log must exist before the grid that
    // takes it, and the stage before the reference to its store.
    LogHub quiet{LogOptions{.to_stderr = false}};
    SpatialIndex index;  // outlives the run, which releases it at its end
    TerrainGrid grid{quiet, GridFolders{}};
    TestStage stage{{&register_components, &register_framework_templates, &register_command_fixture}, true};
    Store& store = stage.store;

    CommandStage() {
        grid.init_grid(64, 44, 0, 0);
        // Cells count from 1 and are 16 units wide (1024 / 64), so 25 columns of land end at x =
        // 400. The point x = 380 falls in column 24, on land, and 430 in column 27, on water.
        for (int i = 1; i <= 64; ++i) {
            for (int j = 1; j <= 44; ++j) grid.set_cell(i, j, i <= 25 ? TERRAIN_LAND : TERRAIN_WATER);
        }
        // Cell 7 spans 96 to 112 on both axes and so holds the point (100, 100). It keeps its land
        // bit, so only the ban on no-walk ground can refuse it.
        grid.set_cell(7, 7, TERRAIN_LAND | TERRAIN_NOWALK);
        store.services.grid = &grid;
        store.services.index = &index;
        store.visible_coords = {.left = 0, .right = 1024, .bottom = 0, .top = 704};
        store.player_gold = 1000;
        stage.start(make_stage_systems(stage.hub, {}), {"sso", "tower_upgrade", "sso_post"});
        for (const auto& [holder, x] : {std::pair{"1", 300.0}, std::pair{"2", 620.0}}) {
            EntityPtr spot = stage.db.create_entity("tower_holder");
            spot->pos->x = x;
            spot->pos->y = 300;
            spot->tower->holder_id = holder;
            // No tick runs here, so until a test ticks the spots can be found only in the queue.
            stage.sim.queue_insert_entity(spot);
        }
    }
    // A request is carried out on the next tick and the swap taken in on the one after.
    void settle() { stage.ticks(2); }
    std::string on(const std::string& holder) {
        const EntityPtr t = tower_on_holder(store, holder);
        // An empty string stands for no tower, so a failed comparison prints a name instead of
        // following a null pointer.
        return t ? t->template_name.str() : "";
    }
};

TEST(PlayerCommands, BuildUpgradeAndSellAreCarriedOutByTheTowerSystem) {
    CommandStage c;
    // Brings the two spots into the world before the first order.
    c.settle();
    ASSERT_EQ(c.on("1"), "tower_holder");
    EXPECT_TRUE(build_tower(c.store, "1", "tower_archer").ok());
    c.settle();
    EXPECT_EQ(c.on("1"), "tower_archer");
    EXPECT_EQ(c.store.player_gold, 930);
    EXPECT_TRUE(upgrade_tower(c.store, "1", "tower_archer_2").ok());
    c.settle();
    EXPECT_EQ(c.on("1"), "tower_archer_2");
    // The upgrade costs its full 110, not the difference to the 70 already paid.
    EXPECT_EQ(c.store.player_gold, 820);
    EXPECT_TRUE(sell_tower(c.store, "1").ok());
    c.settle();
    EXPECT_EQ(c.on("1"), "tower_holder");
    // The refund is 70 + 110 = 180, both payments together, which brings 820 back to 1000.
    EXPECT_EQ(c.store.player_gold, 1000) << "all back before the first wave";
    EXPECT_EQ(c.on("2"), "tower_holder") << "the other spot untouched";
}

// The runner logs these words after "plan line N: ", so zq6-sim's logs
// hold them byte for byte.
TEST(PlayerCommands, ACommandOnASpotWithoutATowerIsRefusedAndChangesNothing) {
    CommandStage c;
    c.settle();
    // All four go through the same lookup, so one reason and one text must fit them all; building
    // gets there by way of upgrading.
    const std::function<CommandResult()> commands[] = {
        [&] { return build_tower(c.store, "9", "tower_archer"); },
        [&] { return upgrade_tower(c.store, "9", "tower_archer_2"); },
        [&] { return sell_tower(c.store, "9"); },
        [&] { return set_rally_point(c.store, "9", {300, 250}); },
    };
    for (const auto& command : commands) {
        const CommandResult r = command();
        EXPECT_EQ(r.refusal, Refusal::no_tower);
        EXPECT_EQ(r.message, "no tower stands on holder 9");
    }
    // These ticks would carry out any request that a refused command had left behind.
    c.settle();
    EXPECT_EQ(c.on("1"), "tower_holder");
    EXPECT_EQ(c.store.player_gold, 1000);
}

// A blocked tower (frozen, webbed, a broken stage tower not yet freed) takes
// no click in the window; no order reaches it here either.
TEST(PlayerCommands, ABlockedTowerTakesNoOrderAndStaysAsItIs) {
    CommandStage c;
    c.settle();
    ASSERT_TRUE(build_tower(c.store, "1", "tower_archer").ok());
    c.settle();
    const EntityPtr archer = tower_on_holder(c.store, "1");
    ASSERT_EQ(c.on("1"), "tower_archer");
    // Set by hand, since nothing in the fixture freezes a tower.
    archer->tower->blocked = true;
    // The archer has no rally point, and no skill_a is set up for it. That all five still answer
    // "blocked" shows that the block is tested before a command looks at what the tower has.
    const std::function<CommandResult()> commands[] = {
        [&] { return upgrade_tower(c.store, "1", "tower_archer_2"); },
        [&] { return sell_tower(c.store, "1"); },
        [&] { return set_rally_point(c.store, "1", {300, 250}); },
        [&] { return change_tower_mode(c.store, "1"); },
        [&] { return buy_tower_power(c.store, "1", "skill_a"); },
    };
    for (const auto& command : commands) {
        const CommandResult r = command();
        EXPECT_EQ(r.refusal, Refusal::not_offered);
        EXPECT_EQ(r.message, "the tower on holder 1 is blocked");
    }
    c.settle();
    EXPECT_EQ(c.on("1"), "tower_archer");
    // Still 1000 - 70: neither the refused upgrade nor the refused sale moved any gold.
    EXPECT_EQ(c.store.player_gold, 930);
    archer->tower->blocked = false;
    EXPECT_TRUE(sell_tower(c.store, "1").ok()) << "free again, it takes orders";
    c.settle();
    EXPECT_EQ(c.on("1"), "tower_holder");
}

TEST(PlayerCommands, ARallyPointMovesOnlyWithinTheBarracksReachOnItsGround) {
    CommandStage c;
    // Both orders are given before the first tick, so they reach spots that are still queued.
    build_tower(c.store, "1", "tower_barrack");
    build_tower(c.store, "2", "tower_archer");
    c.settle();
    const EntityPtr barrack = tower_on_holder(c.store, "1");
    ASSERT_TRUE(barrack && barrack->barrack);
    struct Case {
        const char* what;
        std::string holder;
        Vec2 to;
        Refusal refusal;
        std::string message;
    };
    // Each refused row breaks one rule. The point (100, 450) is land but 250 away; (430, 300) is
    // only 130 away but water. The archer's point is on water as well, yet the missing rally point
    // is reported because it is checked first.
    const Case cases[] = {
        {"in range on land", "1", {380, 250}, Refusal::none, ""},
        {"beyond the rally range", "1", {100, 450}, Refusal::out_of_reach, "the tower on holder 1 cannot rally at (100, 450)"},
        {"in range on water", "1", {430, 300}, Refusal::out_of_reach, "the tower on holder 1 cannot rally at (430, 300)"},
        {"a tower without soldiers", "2", {600, 300}, Refusal::no_rally_point, "the tower on holder 2 has no rally point"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The accepted row leaves the flag set, and nothing ticks in between to clear it, so each
        // row starts from false.
        barrack->barrack->rally_new = false;
        const CommandResult r = set_rally_point(c.store, k.holder, k.to);
        EXPECT_EQ(r.refusal, k.refusal);
        EXPECT_EQ(r.message, k.message);
        ASSERT_TRUE(barrack->barrack->rally_pos);
        EXPECT_EQ(barrack->barrack->rally_new, r.ok() && k.holder == "1");
    }
    // The good row comes first, so a refused row that wrote its point anyway would show up here.
    EXPECT_EQ(barrack->barrack->rally_pos->x, 380) << "only the good point was taken";
    EXPECT_EQ(barrack->barrack->rally_pos->y, 250);
}

TEST(PlayerCommands, APowerIsLaunchedWhereItsPointCheckLetsItAndNowhereElse) {
    CommandStage c;
    const CommandResult wrong = use_power(c.store, "power_fixture_control", {600, 300});
    EXPECT_EQ(wrong.refusal, Refusal::bad_point);
    EXPECT_EQ(wrong.message, "power_fixture_control cannot be used at (600, 300)");
    // The point (100, 100) would pass the check, so only the unknown name can be the reason.
    EXPECT_EQ(use_power(c.store, "power_missing_control", {100, 100}).refusal, Refusal::unknown);
    // Neither refusal may leave a control behind, not even a queued one.
    EXPECT_TRUE(c.stage.made("power_fixture_control").empty());

    EXPECT_TRUE(use_power(c.store, "power_fixture_control", {250, 120}).ok());
    // The launch only queues the control; this tick brings it into the world.
    c.stage.ticks(1);
    const std::vector<EntityPtr> made = c.stage.made("power_fixture_control");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(c.stage.in_world(made[0]));
    EXPECT_EQ(made[0]->pos->x, 250);
    EXPECT_EQ(made[0]->pos->y, 120);
}

TEST(PlayerCommands, AnItemIsSpentOnlyWhenItIsUsed) {
    CommandStage c;
    // The bag's counts sit two tables deep, under "items" and then "status", where the commands
    // look for them.
    c.stage.slots.save_slot(Table::make_record(
        {{"items", Table::make_record({{"status", Table::make_record({{"bomb", 1}})}})}}));
    EXPECT_EQ(item_control("bomb"), "controller_item_bomb");
    EXPECT_EQ(use_item(c.store, "bomb", {600, 300}).refusal, Refusal::bad_point);
    EXPECT_EQ(items_left(c.store, "bomb"), 1) << "a wrong point spends nothing";
    EXPECT_TRUE(use_item(c.store, "bomb", {200, 300}).ok());
    EXPECT_EQ(items_left(c.store, "bomb"), 0);
    EXPECT_EQ(c.stage.made("controller_item_bomb").size(), 1u);
    // The point is the good one from before, so the refusal comes from the empty bag alone.
    const CommandResult none = use_item(c.store, "bomb", {200, 300});
    EXPECT_EQ(none.refusal, Refusal::none_left);
    EXPECT_EQ(none.message, "no bomb is left in the bag");
    EXPECT_EQ(c.stage.made("controller_item_bomb").size(), 1u);
}

TEST(PlayerCommands, AnItemIsBoughtOnlyWithGemsEnoughAndEachSaleIsSaved) {
    CommandStage c;
    // The sum of the three purchases that go through, 400 + 400 + 349, so the last one ends at
    // exactly 0 gems.
    c.stage.slots.save_slot(Table::make_record({{"gems", 1149}}));
    // Setting up the slot was a save as well, so the count is taken from here.
    const int saves = c.stage.slots.saves;
    // Each row: the item, its price, the gems and the item's count after it.
    struct Buy {
        const char* item;
        double cost;
        Refusal refusal;
        double gems, count;
    };
    // The rows run on one slot and build on each other: the refused one is a single gem short,
    // with 749 against 750.
    const Buy buys[] = {
        {"hearts", 400, Refusal::none, 749, 1},  // a slot without counts starts from 0
        {"gold", 750, Refusal::short_of_gems, 749, 0},
        {"hearts", 400, Refusal::none, 349, 2},
        {"hearts", 349, Refusal::none, 0, 3},  // gems equal to the price still buy
    };
    for (const Buy& b : buys) {
        EXPECT_EQ(buy_item(c.store, b.item, b.cost).refusal, b.refusal) << b.item << " at " << b.gems;
        // The fallback of -1 keeps a missing gems field from passing for the expected 0 in the
        // last row.
        EXPECT_EQ(c.stage.slots.load_slot()->get("gems").number_or(-1), b.gems);
        EXPECT_EQ(items_left(c.store, b.item), b.count);
    }
    // Four rows, three of them sales, each saved once.
    EXPECT_EQ(c.stage.slots.saves, saves + 3) << "a refusal saves nothing";
    EXPECT_EQ(buy_item(c.store, "gold", 750).message, "gold costs 750 gems; the slot has 0");
}

TEST(PlayerCommands, AHeroWalksOnlyToGroundItMayStandOn) {
    CommandStage c;
    const EntityPtr hero = c.stage.spawn("hero_fixture");
    struct Case {
        const char* what;
        Vec2 to;
        bool walks;
    };
    // The no-walk point is land too, so that row fails on the ban alone, while the water row fails
    // on the terrain.
    const Case cases[] = {{"land", {200, 200}, true}, {"water", {700, 200}, false}, {"land not to be walked", {100, 100}, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Cleared before each row, or the first order's flag would make the refused ones look
        // accepted.
        hero->nav_rally->new_ = false;
        const CommandResult r = move_hero(c.store, hero, k.to);
        EXPECT_EQ(hero->nav_rally->new_, k.walks);
        EXPECT_EQ(r.refusal, k.walks ? Refusal::none : Refusal::bad_point);
    }
    ASSERT_TRUE(hero->nav_rally->pos);
    // Still the point of the first row: the two refused orders left the walk as it was.
    EXPECT_EQ(hero->nav_rally->pos->x, 200);
    EXPECT_EQ(hero->nav_rally->center, (Vec2{200, 200}));
    // The ground is good here; the order fails because a tower has no nav_rally to write to.
    EXPECT_EQ(move_hero(c.store, c.stage.spawn("tower_archer"), {200, 200}).refusal, Refusal::no_choice);
}

TEST(PlayerCommands, AStageObjectHearsOfItsMenuAndTakesTheChoice) {
    CommandStage c;
    const EntityPtr crane = c.stage.spawn("crane_fixture");
    set_menu_shown(crane, true);
    EXPECT_TRUE(crane->user_selection->menu_shown);
    EXPECT_TRUE(tap_stage_object(crane).ok());
    EXPECT_TRUE(crane->user_selection->in_progress);
    set_menu_shown(crane, false);
    EXPECT_FALSE(crane->user_selection->menu_shown);
    // An archer has no user_selection, so there is no choice to confirm.
    const CommandResult plain = tap_stage_object(c.stage.spawn("tower_archer"));
    EXPECT_EQ(plain.refusal, Refusal::no_choice);
    EXPECT_EQ(plain.message, "tower_archer offers no choice");

    set_selected_entity(c.store, crane);
    EXPECT_EQ(c.store.ephemeral->get("selected_entity_id"), Value(static_cast<double>(crane->id)));
    // Choosing nothing must clear the old id, not leave the crane selected.
    set_selected_entity(c.store, nullptr);
    EXPECT_TRUE(c.store.ephemeral->get("selected_entity_id").is_nil());
}

TEST(PlayerCommands, TheWaveCallAndThePauseAskTheStage) {
    CommandStage c;
    // No tick runs in this test, so the flags are seen just as the commands left them.
    EXPECT_TRUE(call_next_wave(c.store).ok());
    EXPECT_TRUE(c.store.send_next_wave);
    EXPECT_TRUE(toggle_pause(c.store).ok());
    EXPECT_TRUE(c.store.paused);
    EXPECT_TRUE(toggle_pause(c.store).ok());
    EXPECT_FALSE(c.store.paused);
    // Having an outcome at all is what ends the stage for the command; it does not look at who
    // won.
    c.store.game_outcome = Value(Table::make_record({{"victory", true}}));
    EXPECT_EQ(toggle_pause(c.store).refusal, Refusal::stage_over);
    EXPECT_FALSE(c.store.paused) << "an ended stage stays as it is";
}

TEST(PlayerCommands, ACutsceneIsSkippedOnlyWhileOneOfAStageThatAllowsItPlays) {
    struct Case {
        bool cinematic, skippable, over;
        Refusal refusal;
    };
    // The first row meets every condition and each later one changes a single condition. The last
    // still has a cinematic that may be skipped, so its refusal shows that the outcome is asked
    // first.
    const Case cases[] = {
        {true, true, false, Refusal::none},
        {false, true, false, Refusal::no_cutscene},
        {true, false, false, Refusal::no_cutscene},
        {true, true, true, Refusal::stage_over},
    };
    for (const Case& k : cases) {
        CommandStage c;
        // The permission to skip sits in the stage's script, so one has to exist before it can be
        // given.
        c.store.level = std::make_shared<StageScript>();
        if (k.skippable) c.store.level->skippable_cutscenes = Value(true);
        c.store.cinematic = k.cinematic;
        if (k.over) c.store.game_outcome = Value(Table::make_record({{"victory", true}}));
        const CommandResult r = skip_cutscene(c.store);
        EXPECT_EQ(r.refusal, k.refusal) << r.message;
        // The request must be set when the command applies and stay unset after each refusal.
        EXPECT_EQ(c.store.skip_cinematic, k.refusal == Refusal::none);
    }
}

// Once the index is live a spot's tower is found in the index's list of
// towers; it must stay the world walk's answer whatever changed: a build
// replacing the spot, a holder rewritten in place, a lower id joining.
TEST(PlayerCommands, ASpotsTowerIsTheWorldWalksAnswerWhateverChanged) {
    CommandStage c;
    Store& store = c.store;
    // The lookup's rule written out once more without the index: the first match in the world,
    // then the first in the queue. It is what the command's answer is measured against.
    const auto walked = [&](const std::string& holder) {
        const auto on = [&](const EntityPtr& e) { return e->tower && e->tower->holder_id == holder && !e->pending_removal; };
        for (const auto& [id, e] : store.entities) {
            if (on(e)) return e;
        }
        for (const EntityPtr& e : store.pending_inserts) {
            if (on(e)) return e;
        }
        return EntityPtr();
    };
    const auto agree = [&](const char* step) {
        // Spot 9 has no tower at first, so agreeing on null is covered too, until a tower is moved
        // there further down.
        for (const std::string h : {"1", "2", "9"}) EXPECT_EQ(tower_on_holder(store, h), walked(h)) << step << ", spot " << h;
    };
    agree("before the first tick");
    c.settle();
    // Without a live index both sides would walk the world, and the steps below would prove
    // nothing about the index.
    ASSERT_TRUE(live_index(store));
    const EntityPtr spot = walked("1");
    ASSERT_TRUE(spot && walked("2"));
    agree("spots");
    // The request is written straight to the tower, as upgrade_tower would leave it.
    spot->tower->upgrade_to = Name("tower_archer");
    c.settle();
    EXPECT_NE(walked("1"), spot);
    agree("built");
    // The holder changes while the tower stays in the world, with nothing inserted or removed. The
    // lookup passes because it reads holder_id on each call instead of remembering which tower had
    // which spot.
    walked("2")->tower->holder_id = "9";
    agree("moved in place");
    EntityPtr low = store.services.db->create_entity("tower_archer");
    ASSERT_TRUE(low);
    // The id is set before the tower is queued and is lower than the others, so it comes first
    // once it is in the world's order.
    low->id = -5;
    low->tower->holder_id = "1";
    store.services.simulation->queue_insert_entity(low);
    // While it waits in the queue, the archer already in the world still answers for spot 1.
    agree("queued");
    c.stage.ticks(1);
    // Now both stand on spot 1, and the lower id must win in the index's list as it does in the
    // walk.
    EXPECT_EQ(walked("1"), low);
    agree("a lower id");
}

}  // namespace
}  // namespace zq
