/*
 * Checks the hiding rules directly on single entities, then the controller and its marks in a
 * running scene. The scene's templates have fixed prices, so each expectation follows from
 * comparing the gold with one of them: 70 for the cheapest tower, 110 for its upgrade and 300 for
 * the dear one. The running tests must tick far enough for a search, an insert and a decision to
 * happen before they look at the sprites.
 */
#include <gtest/gtest.h>

#include "framework/script/step_kit.hpp"
#include "framework/world/level_files.hpp"
#include "game/powers/buy_available.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Level 2 is the top of the `power_test` family because no level 3 template exists, not because a
// maximum is set.
struct BuyScene : PowerScene {
    BuyScene() {
        Catalogue c(db(), TemplateOptions{.target = db().target});
        c.t("tower_power_test_lvl1", "power_test_tower").set([](Entity& e) {
            e.tower->price = 70;
            e.tower->level = 1;
            e.tower->type = Name("power_test");
        });
        c.t("tower_power_test_lvl2", "tower_power_test_lvl1").set([](Entity& e) {
            e.tower->price = 110;
            e.tower->level = 2;
        });
        // Only the price matters here; this tower serves to be the dearer choice when the cheapest
        // one is looked up.
        c.t("tower_pricey_lvl1", "tower_power_test_lvl1").set([](Entity& e) { e.tower->price = 300; });
        // A build spot's still look, as the game's holders have.
        c.t("power_test_holder", "tower").comps({"tower_holder"}).set([](Entity& e) {
            e.render->sprites[0]->name = Name("build_terrain_%04i");
            e.render->sprites[0]->animated = false;
        });
        // Cases write the stage's locked and available towers through this pointer, so it must be
        // set before they run.
        store().level = std::make_shared<StageScript>();
    }
};

// Prices are tested at the exact amount and one below, which pins the rule that gold equal to the
// price is enough: 70 shows the holder, 69 hides it. The cases with 1e6 gold show that something
// other than money hides the mark.
TEST(BuyAvailable, EachKindOfTargetIsShownByTheGoldItsNextPurchaseNeeds) {
    struct Case {
        const char* name;
        const char* tpl;
        std::function<void(Entity&, Store&)> setup;
        double gold;
        bool hidden;
    };
    // Gives the tower a skill priced 100 and 200, unless `ultimate_only`, and an ultimate at 50.
    // At level 1 the skill's next price is 200, so hiding at 199 also proves that the cheaper
    // ultimate is left out.
    const auto powers = [](Entity& e, double level, bool ultimate_only) {
        e.powers = Ref<Powers>::make();
        if (!ultimate_only) {
            e.powers->extra.set("skill_a", Table::make_record({{"level", level}, {"price", Table::make({100, 200})}}));
        }
        e.powers->extra.set("ultimate", Table::make_record({{"level", 0}, {"price", Table::make({50})}}));
    };
    const std::vector<Case> cases = {
        {"a holder at the cheapest tower", "power_test_holder", {}, 70, false},
        {"a holder short of it", "power_test_holder", {}, 69, true},
        {"a blocked holder", "power_test_holder", [](Entity& e, Store&) {
             e.tower_holder->blocked = true;
             e.tower_holder->unblock_price = 150;
         }, 149, true},
        {"a blocked holder bought free", "power_test_holder", [](Entity& e, Store&) {
             e.tower_holder->blocked = true;
             e.tower_holder->unblock_price = 150;
         }, 150, false},
        {"an upgrade", "tower_power_test_lvl1", {}, 110, false},
        {"an upgrade short", "tower_power_test_lvl1", {}, 109, true},
        {"an upgrade the stage locks", "tower_power_test_lvl1", [](Entity&, Store& s) {
             s.level->locked_towers = Value(Table::make({"tower_power_test_lvl2"}));
         }, 1e6, true},
        {"a top-level tower", "tower_power_test_lvl2", {}, 1e6, true},
        {"a skill level", "tower_power_test_lvl2", [&](Entity& e, Store&) { powers(e, 1, false); }, 200, false},
        {"a skill level short", "tower_power_test_lvl2", [&](Entity& e, Store&) { powers(e, 1, false); }, 199, true},
        {"only the ultimate left", "tower_power_test_lvl2", [&](Entity& e, Store&) { powers(e, 2, true); }, 1e6, true},
        {"a repair", "tower_power_test_lvl2", [](Entity& e, Store&) {
             e.extra.set("repair", Table::make_record({{"active", false}, {"cost", 40}}));
         }, 40, false},
        {"a repair on its way", "tower_power_test_lvl2", [](Entity& e, Store&) {
             e.extra.set("repair", Table::make_record({{"active", true}, {"cost", 40}}));
         }, 1e6, true},
        {"a tower that cannot be clicked", "tower_power_test_lvl1", [](Entity& e, Store&) { e.ui->can_click = false; }, 1e6, true},
        {"the player's switch", "power_test_holder", [](Entity&, Store& s) { s.ephemeral->set("hide_buy_av", true); }, 1e6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case, since the setups change the store and the stage and would
        // leak into the next one.
        BuyScene scene;
        // The cheapest of these two is 70, which is the `min_cost` the holder cases compare with.
        scene.store().selected_towers = Value(Table::make({"power_test", "pricey"}));
        // The entity is never inserted; the decision needs only its parts and the store.
        const EntityPtr e = scene.db().create_entity(c.tpl);
        // Cases written with `{}` hold an empty function, which must not be called.
        if (c.setup) c.setup(*e, scene.store());
        scene.store().player_gold = c.gold;
        EXPECT_EQ(buy_available_hidden(scene.store(), *e, buy_available_min_cost(scene.store())), c.hidden);
    }
}

// The stage's only tower costs 300 and the selected one 70, so the result shows that the list is
// replaced and not merged. The entry also has to lose its "tower_build_" prefix for the price to
// be found.
TEST(BuyAvailable, TheStagesListGivesTheCheapestTowerBeforeTheSelectedOnes) {
    BuyScene scene;
    scene.store().selected_towers = Value(Table::make({"power_test"}));
    EXPECT_EQ(buy_available_min_cost(scene.store()), 70);
    scene.store().level->available_towers = Value(Table::make({"tower_build_pricey"}));
    EXPECT_EQ(buy_available_min_cost(scene.store()), 300);
}

// Follows two marks through a change of gold and the loss of one tower.
TEST(BuyAvailable, TheControllerAttachesOneHighlightPerTowerThatFollowsTheGold) {
    BuyScene scene;
    scene.store().selected_towers = Value(Table::make({"power_test"}));
    const EntityPtr holder = scene.spawn_at("power_test_holder", {300, 200});
    const EntityPtr tower = scene.spawn_at("tower_power_test_lvl1", {500, 200});
    scene.spawn("controller_show_buy_available");
    // 80 lies between the holder's 70 and the upgrade's 110, so the two marks must differ.
    scene.store().player_gold = 80;
    scene.ticks(20);
    const std::vector<EntityPtr> marks = scene.made("mod_buy_available");
    // Stops the test here on a wrong count, because `mark_of` reads both entries.
    ASSERT_EQ(marks.size(), 2u);
    // The search order is not relied on: with exactly two marks, the one that does not point at
    // `t` is the other tower's.
    const auto mark_of = [&](const EntityPtr& t) {
        return *marks[0]->modifier->target_id == t->id ? marks[0] : marks[1];
    };
    EXPECT_FALSE(mark_of(holder)->render->sprites[0]->hidden);
    EXPECT_TRUE(mark_of(tower)->render->sprites[0]->hidden);
    EXPECT_EQ(pos_of(*mark_of(tower)), pos_of(*tower));
    scene.store().player_gold = 200;
    // Seven ticks have to span the 0.2 seconds between two decisions, or the mark would still show
    // the old gold.
    scene.ticks(7);
    EXPECT_FALSE(mark_of(tower)->render->sprites[0]->hidden);
    // A sold tower's highlight goes; no second one is attached meanwhile.
    scene.stage.sim.queue_remove_entity(tower);
    // Leaves time for the mark's next decision, in which it finds its tower gone and queues its
    // own removal.
    scene.ticks(10);
    // The one left belongs to the holder.
    EXPECT_EQ(scene.made("mod_buy_available").size(), 1u);
}

TEST(BuyAvailable, ThePlayersAdvancedSettingOnTheStageHidesEveryHighlight) {
    BuyScene scene;
    scene.store().selected_towers = Value(Table::make({"power_test"}));
    // Must be set before the controller is spawned, which reads it once at the start of its
    // routine.
    scene.store().level->extra.set("adv_hide_buy_av", true);
    scene.spawn_at("power_test_holder", {300, 200});
    scene.spawn("controller_show_buy_available");
    // Rules out a lack of gold as the reason for hiding.
    scene.store().player_gold = 1e6;
    scene.ticks(20);
    // The controller copies the setting into `ephemeral`, where the decision of every mark looks
    // for it; marks are still attached, but hidden.
    EXPECT_TRUE(scene.store().ephemeral->get("hide_buy_av").truthy());
    for (const EntityPtr& m : scene.made("mod_buy_available")) EXPECT_TRUE(m->render->sprites[0]->hidden);
}

}  // namespace
}  // namespace zq::game
