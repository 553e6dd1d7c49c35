/*
 * Plays the items from the launcher to their last effect on a test stage. The `use` helper goes
 * the launcher's way, point check included, so an item's controller appears only after some ticks.
 * Credits are checked on the store with a live driver, and the bomb by its damage, signals and
 * sounds. Waits are chosen around the scripts' own timings, so a changed delay there needs changed
 * waits here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/items.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

struct ItemScene : PowerScene {
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    // The GUI's way: the launcher's point check, then the launcher.
    EntityPtr use(const char* item, Vec2 at) {
        // The item's name and point are set before the launcher is queued, as it needs both when
        // it runs.
        EntityPtr l = db().create_entity("item_control_custom");
        l->extra.set("item", item);
        EXPECT_TRUE(item_control_custom_can_select_point(l, at.x, at.y, store()));
        l->pos->x = at.x;
        l->pos->y = at.y;
        stage.sim.queue_insert_entity(l);
        return l;
    }
    // Counts over the scene's whole life, so a later check includes the earlier requests.
    std::size_t heard(std::string_view id) {
        const auto& r = sounds.requests;
        return static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [&](const auto& q) { return q.id == id; }));
    }
};

TEST(Items, HeartsAndGoldAreCreditedByTheListeningGuiAtAnyPoint) {
    ItemScene scene;
    // The credits come from this driver alone; without it the signals would change neither lives
    // nor gold.
    ItemCreditDriver gui(scene.store());
    // A second listener on the same signal, there to see the arguments.
    SignalLog hearts(scene.stage.signals, "item-hearts-zq6");
    scene.store().lives = 3;
    scene.store().player_gold = 100;
    // Far off the road and the grid: still a valid point.
    scene.use("hearts", {-500, 2000});
    scene.use("gold", {40, 50});
    scene.ticks(2);
    // 3 lives and 5 hearts; the gold below rises from 100 by 500.
    EXPECT_EQ(scene.store().lives, 8);
    EXPECT_EQ(scene.store().player_gold, 600);
    ASSERT_EQ(hearts.calls.size(), 1u);
    EXPECT_EQ(hearts.calls[0][0].if_table()->get("x"), Value(-500));
    // Gold never enters the world; hearts stay for their cast sound.
    EXPECT_TRUE(scene.made("controller_item_gold").empty());
    EXPECT_EQ(scene.heard("ItemGoldCast"), 1u);
    const EntityPtr h = scene.made("controller_item_hearts").at(0);
    // The lives are already credited while the sound is still waiting.
    EXPECT_EQ(scene.heard("ItemHeartsCast"), 0u);
    scene.ticks(scene.seconds(0.6));
    EXPECT_EQ(scene.heard("ItemHeartsCast"), 1u);
    EXPECT_FALSE(scene.in_world(h));
}

TEST(Items, TheBombStrikesEveryEligibleEnemyOnceAfterItsShow) {
    for (const bool censored : {false, true}) {
        SCOPED_TRACE(censored ? "censored" : "plain");
        ItemScene scene;
        if (censored) scene.store().services.features = Table::make_record({{"censored_cn", true}});
        // Put on the template before the item is used, so the controller made from it carries the
        // list.
        scene.tpl("controller_item_bomb")->extra.set("excluded_templates", Table::make({"power_test_boss"}));
        SignalLog overlay(scene.stage.signals, "fat-boy-explosion-sequence");
        const EntityPtr weak = scene.enemy_at(20);
        const EntityPtr strong = scene.enemy_at(40);
        // Far above the bomb's roll of 2000, so this enemy survives and shows the plain damage.
        // Ignoring damage at first, it also proves that the bomb lifts that.
        strong->health->hp_max = 5000;
        strong->health->hp = 5000;
        strong->health->ignore_damage = true;
        const EntityPtr flying = scene.enemy_at(60);
        flying->vis->flags |= F_FLYING;
        const EntityPtr excluded = scene.enemy_at(80, "power_test_boss");
        // Brings the enemies into the world before the bomb is launched.
        scene.ticks(1);
        scene.use("bomb", {600, 300});
        // Just short of the show's 96 frames, which take 3.2 s.
        scene.ticks(scene.seconds(3.1));
        EXPECT_EQ(*weak->health->hp, 1000);  // the show first
        EXPECT_EQ(scene.heard("ItemBombIn"), 1u);
        // Each strike waits a half to twice the mean gap of 60 / 3 frames.
        const EntityPtr bomb = scene.made("controller_item_bomb").at(0);
        // Three waits of at most 40 frames make 4 s, the longest the strikes can take.
        scene.ticks_until([&] { return !scene.in_world(bomb); }, scene.seconds(4.1));
        EXPECT_FALSE(scene.in_world(bomb));
        // The feature silences the overlay; all the other results must be the same in both runs.
        EXPECT_EQ(overlay.calls.size(), censored ? 0u : 1u);
        EXPECT_FALSE(scene.made("aura_screen_shake").empty());
        EXPECT_TRUE(weak->health->dead);
        EXPECT_TRUE(weak->unit->hide_during_death);
        EXPECT_FALSE(weak->unit->can_explode);
        EXPECT_TRUE(flying->health->dead);
        EXPECT_FALSE(strong->health->dead);
        // 5000 less the roll of 2000. The blow took effect, so the enemy no longer ignored damage
        // when it landed.
        EXPECT_EQ(*strong->health->hp, 3000);
        EXPECT_FALSE(strong->health->ignore_damage);
        EXPECT_EQ(*excluded->health->hp, 1000);
        // One sound for each strike: three enemies struck once, and none for the excluded one.
        EXPECT_EQ(scene.heard("ItemBombAshes"), 3u);
    }
}

TEST(Items, TheBombOnAnEmptyStagePlaysItsWholeShow) {
    ItemScene scene;
    SignalLog overlay(scene.stage.signals, "fat-boy-explosion-sequence");
    scene.use("bomb", {300, 300});
    // Past the 3.2 s show. With no targets there are no strike waits, so the controller goes right
    // after it.
    scene.ticks(scene.seconds(3.4));
    EXPECT_EQ(overlay.calls.size(), 1u);
    EXPECT_EQ(scene.heard("ItemBombIn"), 1u);
    EXPECT_EQ(scene.heard("ItemBombAshes"), 0u);
    scene.ticks(2);
    EXPECT_TRUE(scene.made("controller_item_bomb").empty());
}

TEST(Items, BombExplosionsComeRoundThePositionsAgainFromTheSecond) {
    ItemScene scene;
    Entity& t = *scene.tpl("controller_item_bomb_explosions");
    t.extra.set("possible_positions", Table::make({Value(Table::make_record({{"x", 100}, {"y", 100}})),
                                                   Value(Table::make_record({{"x", 200}, {"y", 200}})),
                                                   Value(Table::make_record({{"x", 300}, {"y", 300}}))}));
    // Two more than there are positions, so the list has to come round.
    t.extra.set("amount_explosions", 5);
    // Equal bounds fix the wait: five explosions take about 0.5 s, well within the second below.
    t.extra.set("min_wait", 0.1);
    t.extra.set("max_wait", 0.1);
    scene.tpl("decal_item_bomb_explosion")->tween.reset();  // kept, so the test can see them
    const EntityPtr c = scene.spawn("controller_item_bomb_explosions");
    scene.ticks(scene.seconds(1));
    EXPECT_FALSE(scene.in_world(c));
    const std::vector<EntityPtr> booms = scene.made("decal_item_bomb_explosion");
    ASSERT_EQ(booms.size(), 5u);
    std::vector<Vec2> at;
    for (const EntityPtr& b : booms) at.push_back(pos_of(*b));
    std::sort(at.begin(), at.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    // The three positions once each, then the shuffled list's second and third.
    EXPECT_EQ(std::count_if(at.begin(), at.end(), [](Vec2 p) { return p.x == 100; }) +
                  std::count_if(at.begin(), at.end(), [](Vec2 p) { return p.x == 200; }) +
                  std::count_if(at.begin(), at.end(), [](Vec2 p) { return p.x == 300; }),
              5);
    // The two repeats fall on different positions, so none is hit three times; which ones they are
    // depends on the shuffle.
    for (double x : {100.0, 200.0, 300.0}) {
        const auto n = std::count_if(at.begin(), at.end(), [&](Vec2 p) { return p.x == x; });
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 2);
    }
}

}  // namespace
}  // namespace zq::game
