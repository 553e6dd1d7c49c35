/*
 * Checks where a blocker is placed beside its enemy and where a soldier is placed around its rally
 * point. Two helpers build bare entities with just the components the placement reads, so no store
 * or simulation is involved. The melee tests fix the slot offsets, compare the side with the full
 * trigonometric formula at its boundaries, and then cover the rank lookup and the sum of offsets.
 * The rally tests fix the points on the ellipse, the default count and the single-soldier case.
 */
#include "framework/script/melee_slots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zq {
namespace {

// Enemy::melee_slot keeps its default, which the tables below rely on being {38, 0}. The blockers
// list matters only to calls that give no rank.
EntityPtr make_enemy(Vec2 pos, double heading, std::vector<EntityId> blockers = {}) {
    EntityPtr e = EntityPtr::make();
    e->id = 100;
    e->pos = Ref<Pos>::make();
    e->pos->x = pos.x;
    e->pos->y = pos.y;
    e->heading = Ref<Heading>::make();
    e->heading->angle = heading;
    e->enemy = Ref<Enemy>::make();
    e->enemy->blockers = std::move(blockers);
    return e;
}

// Spread and own offset stay at their defaults, so slots 2 and 3 differ from slot 1 by
// MELEE_SLOT_SPREAD alone.
EntityPtr make_soldier(EntityId id) {
    EntityPtr s = EntityPtr::make();
    s->id = id;
    s->soldier = Ref<Soldier>::make();
    return s;
}

TEST(MeleeSlots, BlockersStandInThreeSlotsMirroredByFacing) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        double heading;
        bool back;
        int rank;
        Vec2 offset;
        bool right;
    };
    // Rank 5 gives (5 - 1) mod 3 + 1 = slot 2, so {38 - 3, 0 - 6} = {35, -6}; at heading pi the x
    // turns to -35 and y stays -6. Headings past pi in size, such as 3 pi, take the sine and
    // cosine route, and so does pi / 2, which lies inside the margin.
    const Case cases[] = {
        {0, false, 1, {38, 0}, true},        {0, false, 2, {35, -6}, true},
        {0, false, 3, {35, 6}, true},        {0, false, 4, {38, 0}, true},
        {0, false, 5, {35, -6}, true},       {0, false, 7, {38, 0}, true},
        {pi, false, 1, {-38, 0}, false},     {pi, false, 2, {-35, -6}, false},
        {pi, false, 3, {-35, 6}, false},     {0, true, 2, {-35, -6}, false},
        {pi, true, 3, {35, 6}, true},  // back mirrors x, never y
        {pi / 3, false, 1, {38, 0}, true},   {-pi / 3, false, 1, {38, 0}, true},
        {pi / 2, false, 1, {-38, 0}, false},  // a quarter turn is no longer facing right
        {3 * pi, false, 1, {-38, 0}, false}, {-2 * pi + 0.1, false, 1, {38, 0}, true},  // brought into (-pi, pi]
    };
    for (const Case& c : cases) {
        const EntityPtr enemy = make_enemy({200, 100}, c.heading);
        const std::optional<MeleeSlot> slot = melee_slot_position(*make_soldier(1), *enemy, c.rank, c.back);
        ASSERT_TRUE(slot);
        EXPECT_DOUBLE_EQ(slot->pos.x, 200 + c.offset.x) << c.heading << " rank " << c.rank;
        EXPECT_DOUBLE_EQ(slot->pos.y, 100 + c.offset.y) << c.heading << " rank " << c.rank;
        EXPECT_EQ(slot->right, c.right) << c.heading << " rank " << c.rank;
    }
}

// Most headings are settled by plain comparisons and the rest by trigonometry. This test holds
// both routes to the one formula, so a wrong margin or a wrong comparison shows up as a differing
// side.
TEST(MeleeSlots, SideIsTheHeadingsBroughtIntoRangeAtEveryTurn) {
    constexpr double pi = std::numbers::pi;
    const auto brought_in_faces_right = [](double h) { return std::abs(std::atan2(std::sin(h), std::cos(h))) < pi / 2; };
    // Around each quarter and half turn, and around a margin of a millionth
    // either side of the quarter turns, step by step in ulps.
    std::vector<double> headings;
    // The last two edges are where the code switches between comparison and trigonometry; 3 pi / 2
    // and 5 pi / 2 are quarter turns outside (-pi, pi].
    for (const double edge : {pi / 2, pi, 3 * pi / 2, 5 * pi / 2, pi / 2 - 1e-6, pi / 2 + 1e-6}) {
        for (const double sign : {1.0, -1.0}) {
            double h = sign * edge;
            // Goes 40 representable values down from the edge, then records 80 on the way up: the
            // 40 below it, the edge itself and the 39 above.
            for (int i = 0; i < 40; ++i) h = std::nextafter(h, -1e9);
            for (int i = 0; i < 80; ++i, h = std::nextafter(h, 1e9)) headings.push_back(h);
        }
    }
    // A coarse sweep from -4 pi to 4 pi in steps of pi / 1000, for the headings between the edges
    // and those turned more than once.
    for (int i = -4000; i <= 4000; ++i) headings.push_back(i * pi / 1000);
    for (const double h : headings) {
        const EntityPtr enemy = make_enemy({0, 0}, h);
        for (const bool back : {false, true}) {
            const std::optional<MeleeSlot> slot = melee_slot_position(*make_soldier(1), *enemy, 1, back);
            ASSERT_TRUE(slot);
            // Neighbouring doubles print alike in decimal, so the failing heading is shown in
            // hexfloat, which is exact.
            ASSERT_EQ(slot->right, brought_in_faces_right(h) != back) << std::hexfloat << h << " back " << back;
        }
    }
}

TEST(MeleeSlots, RankComesFromTheBlockersListOrNothing) {
    const EntityPtr enemy = make_enemy({0, 0}, 0, {7, 8, 9});
    // Id 9 is third in {7, 8, 9}, so it gets rank 3 and slot 3: {38 - 3, 0 + 6}. Id 4 is not in
    // the list and gets no slot.
    const std::optional<MeleeSlot> third = melee_slot_position(*make_soldier(9), *enemy);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->pos, (Vec2{35, 6}));
    EXPECT_FALSE(melee_slot_position(*make_soldier(4), *enemy));
    // A given rank places a soldier that does not block the enemy yet.
    EXPECT_EQ(melee_slot_position(*make_soldier(4), *enemy, 2)->pos, (Vec2{35, -6}));
}

TEST(MeleeSlots, EnemySlotSoldierSpreadAndOwnOffsetAdd) {
    const EntityPtr enemy = make_enemy({0, 0}, std::numbers::pi);
    enemy->enemy->melee_slot = {20, 4};
    const EntityPtr soldier = make_soldier(1);
    soldier->soldier->melee_slot_spread = Vec2{-1, -2};
    soldier->soldier->melee_slot_offset = {5, 1};
    // Facing left: x = -(20 + spread x + 5); y = 4 + spread y + 1, unmirrored.
    EXPECT_EQ(melee_slot_position(*soldier, *enemy, 1)->pos, (Vec2{-25, 5}));
    // Slot 2: x = -(20 - 1 + 5) = -24 and y = 4 - 2 + 1 = 3. Slot 3 flips only the spread's y: 4 +
    // 2 + 1 = 7.
    EXPECT_EQ(melee_slot_position(*soldier, *enemy, 2)->pos, (Vec2{-24, 3}));
    EXPECT_EQ(melee_slot_position(*soldier, *enemy, 3)->pos, (Vec2{-24, 7}));
}

TEST(RallyFormation, SoldiersSpreadOnTheRangeEllipse) {
    Barrack barrack;
    barrack.rally_pos = Ref<Pos>::make();
    barrack.rally_pos->x = 400;
    barrack.rally_pos->y = 300;
    struct Case {
        int count;
        std::vector<Vec2> offsets;
    };
    // Index 1 starts at -pi / 2, the point with the smallest y. With three soldiers the second is
    // at 2 pi / 3 - pi / 2 = pi / 6, so x = 25 cos(pi / 6) = 21.650635 and y = 17.5 sin(pi / 6) =
    // 8.75. The default radius is thus expected to be 25, with y scaled by 0.7.
    const Case cases[] = {
        {1, {{0, 0}}},
        {2, {{0, -17.5}, {0, 17.5}}},
        {3, {{0, -17.5}, {21.650635, 8.75}, {-21.650635, 8.75}}},
        {4, {{0, -17.5}, {25, 0}, {0, 17.5}, {-25, 0}}},
    };
    for (const Case& c : cases) {
        for (int i = 1; i <= c.count; ++i) {
            const RallyPlace place = rally_formation_position(i, barrack, c.count);
            const Vec2 want = c.offsets[static_cast<std::size_t>(i - 1)];
            // The tolerance covers the table's six decimals and a cosine that is not exactly zero
            // at a quarter turn.
            EXPECT_NEAR(place.pos.x, 400 + want.x, 1e-6) << c.count << " #" << i;
            EXPECT_NEAR(place.pos.y, 300 + want.y, 1e-6) << c.count << " #" << i;
            EXPECT_EQ(place.center, (Vec2{400, 300}));
        }
    }
}

TEST(RallyFormation, CountDefaultsToTheSoldiersAndOffsetTurnsTheFormation) {
    Barrack barrack;
    barrack.rally_pos = Ref<Pos>::make();
    barrack.rally_radius = 40;
    barrack.soldiers = {11, 12};
    // Without a count the two listed soldiers give n = 2, so the second is at pi - pi / 2 = pi /
    // 2, which is 40 x 0.7 = 28 along y.
    const RallyPlace second = rally_formation_position(2, barrack);
    EXPECT_NEAR(second.pos.x, 0, 1e-9);
    EXPECT_NEAR(second.pos.y, 28, 1e-9);
    // The offset cancels the starting -pi / 2, so the first soldier lands at angle 0, a full
    // radius along x.
    const RallyPlace turned = rally_formation_position(1, barrack, {}, std::numbers::pi / 2);
    EXPECT_NEAR(turned.pos.x, 40, 1e-9);
    EXPECT_NEAR(turned.pos.y, 0, 1e-9);
    // No soldier listed yet: the first stands on the point, not at a NaN.
    barrack.soldiers.clear();
    EXPECT_EQ(rally_formation_position(1, barrack).pos, (Vec2{0, 0}));
    // The centre is a copy: moving the rally point later does not move it.
    RallyPlace p = rally_formation_position(1, barrack, 3);
    barrack.rally_pos->x = 99;
    EXPECT_EQ(p.center, (Vec2{0, 0}));
}

}  // namespace
}  // namespace zq
