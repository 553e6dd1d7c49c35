/*
 * Launches the shop in a test scene and checks it by counting what it makes and where that goes.
 * The fixture changes the templates before launch, giving the bullets long flight times, and the
 * tests then run ticks and look at the unit, its bombs and its controller. A separate plain test
 * covers the choice of shot kind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/soaring_shop.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

TEST(SoaringShop, SpecialShotsFollowTheirRatesAndTheFirstWins) {
    // Index n - 1 holds the kind for shot n with rates 3 and 5; the last entry is 1 because both
    // rates divide 15.
    const int expected[] = {0, 0, 1, 0, 2, 1, 0, 0, 1, 2, 0, 1, 0, 0, 1};
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(soaring_shop_shot_kind(n, 3, 5), expected[n - 1]);
    }
}

// Settings are made on the templates, so a test must adjust the attacks or the duration before it
// calls launch.
struct ShopScene : PowerScene {
    ShopScene() {
        Entity& unit = *tpl("soldier_soaring_shop");
        unit.extra.set("spawn_flight_height", 30);  // three ticks down
        unit.extra.set("duration", 100);
        // The shop with every upgrade: the carpet and the heavy drop too.
        for (const Ref<Attack>& a : unit.timed_attacks->list) a->disabled = false;
        // Kept in flight, so the test can count them.
        for (const char* b : {"bomb_soaring_shop", "bomb_soaring_shop_special_1", "bomb_soaring_shop_special_2",
                              "bomb_soaring_shop_carpet", "bomb_soaring_shop_heavy"}) {
            tpl(b)->bullet->flight_time = 100;
        }
    }
    // Rounds to whole ticks instead of cutting off, as the division may come out just below a
    // whole number.
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    EntityPtr unit() {
        const std::vector<EntityPtr> u = made("soldier_soaring_shop");
        return u.empty() ? EntityPtr() : u[0];
    }
    // Index 0 is the carpet and 1 the heavy drop, as shop_update reads them.
    Attack& timed(std::size_t i) { return *tpl("soldier_soaring_shop")->timed_attacks->list[i]; }
    Attack& main() { return *tpl("soldier_soaring_shop")->ranged->attacks[0]; }
};

TEST(SoaringShop, ArrivesBobsAndLeavesWithItsControllerAfterItsTime) {
    ShopScene scene;
    scene.tpl("soldier_soaring_shop")->extra.set("duration", 3);
    const Vec2 at{400, 100};  // far from the road: nothing to bomb
    const EntityPtr l = scene.launch("soaring_shop", at);
    scene.ticks(3);
    const double started = scene.now();
    EXPECT_FALSE(scene.in_world(l));
    const EntityPtr u = scene.unit();
    ASSERT_TRUE(u);
    EXPECT_EQ(pos_of(*u), at);
    EXPECT_EQ(u->nav_rally->pos->x, at.x);
    scene.ticks(scene.seconds(1));
    const EntityPtr c = scene.made("controller_soaring_shop").at(0);
    EXPECT_TRUE(scene.in_world(c));
    // Bobs within its limits around its flight height.
    double low = 1e9, high = -1e9;
    for (int i = 0; i < scene.seconds(1.5); ++i) {
        scene.ticks(1);
        low = std::min(low, u->render->sprites[0]->offset.y);
        high = std::max(high, u->render->sprites[0]->offset.y);
    }
    // One unit of slack is left on each side, as the bob turns round after the step that reached
    // or passed its limit.
    EXPECT_GE(low, 50 - 6 - 1);
    EXPECT_LE(high, 50 + 6 + 1);
    EXPECT_GT(high - low, 4);
    scene.ticks_until([&] { return !scene.in_world(u); }, scene.seconds(5));
    EXPECT_FALSE(scene.in_world(u));
    EXPECT_GE(scene.now() - started, 3);
    // The unit may outlast its 3 seconds by the time "out" takes, since removal waits for that
    // animation.
    EXPECT_LT(scene.now() - started, 3 + 1);
    scene.ticks(2);
    EXPECT_FALSE(scene.in_world(c));
}

TEST(SoaringShop, ThrowsAtOnceButHoldsItsHeavyDropForOneCooldown) {
    ShopScene scene;
    scene.timed(0).disabled = true;
    const EntityPtr foe = scene.enemy_at(50);
    scene.launch("soaring_shop", pos_of(*foe) + Vec2{0, 20});
    scene.ticks(scene.seconds(1.5));
    EXPECT_GE(scene.made("bomb_soaring_shop").size(), 1u);
    EXPECT_TRUE(scene.made("bomb_soaring_shop_heavy").empty());
    scene.ticks(scene.seconds(8));
    EXPECT_TRUE(scene.made("bomb_soaring_shop_heavy").empty());
    // Nothing has dropped after 9.5 seconds; by 11.5 the cooldown counted from the start has run
    // out once.
    scene.ticks(scene.seconds(2));
    ASSERT_EQ(scene.made("bomb_soaring_shop_heavy").size(), 1u);
    EXPECT_EQ(scene.made("bomb_soaring_shop_heavy")[0]->bullet->target_id, foe->id);
    // Every third and fifth shot is special, the first rate winning.
    EXPECT_GE(scene.made("bomb_soaring_shop_special_1").size(), 3u);
    // Shot 5 is the first of this kind, while the third of the other kind comes at shot 9.
    EXPECT_GE(scene.made("bomb_soaring_shop_special_2").size(), 1u);
}

TEST(SoaringShop, TheCarpetFallsBackAlongThePathSkippingNodesThatRefuseIt) {
    ShopScene scene;
    // Node 20, which a fourth bomb would reach from node 50 in steps of 10, lies in this range and
    // is refused.
    scene.path_db.add_invalid_range(1, 15, 25, NF_NO_BACKWARDS);
    scene.timed(1).disabled = true;
    const EntityPtr foe = scene.enemy_at(50);
    scene.launch("soaring_shop", pos_of(*foe) + Vec2{0, 20});
    scene.ticks(scene.seconds(2));
    const std::vector<EntityPtr> bombs = scene.made("bomb_soaring_shop_carpet");
    ASSERT_EQ(bombs.size(), 3u);
    for (std::size_t k = 0; k < bombs.size(); ++k) {
        EXPECT_EQ(bombs[k]->bullet->to, *scene.path_db.node_pos({1, 1, 50 - 10 * static_cast<int>(k)}));
    }
}

TEST(SoaringShop, FliesToARallyPointWithoutBobbingOrBombing) {
    ShopScene scene;
    const EntityPtr foe = scene.enemy_at(50);
    scene.launch("soaring_shop", pos_of(*foe) + Vec2{0, 20});
    scene.ticks(scene.seconds(0.5));
    const EntityPtr u = scene.unit();
    ASSERT_TRUE(u);
    // Let any throw under way end, then send it far off.
    scene.ticks(scene.seconds(1));
    const std::size_t thrown = scene.made("bomb_soaring_shop").size() + scene.made("bomb_soaring_shop_special_1").size();
    u->nav_rally->pos->x = pos_of(*u).x + 500;
    u->nav_rally->new_ = true;
    // Two ticks let the unit take up the order and set the moving flag before the offset is
    // sampled.
    scene.ticks(2);
    const double offset = u->render->sprites[0]->offset.y;
    scene.ticks(scene.seconds(2));
    EXPECT_TRUE(scene.made("controller_soaring_shop").at(0)->extra.get("moving").truthy());
    // Exact equality holds because the controller leaves the offset alone while moving is set.
    EXPECT_EQ(u->render->sprites[0]->offset.y, offset);
    EXPECT_EQ(scene.made("bomb_soaring_shop").size() + scene.made("bomb_soaring_shop_special_1").size(), thrown);
}

}  // namespace
}  // namespace zq::game
