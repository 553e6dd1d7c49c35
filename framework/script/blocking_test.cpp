/*
 * Runs the blocking operations on a small simulated stage and checks both the enemy's list and the
 * soldiers' target ids afterwards. Each test starts the stage, spawns enemies and soldiers from
 * two templates, pairs them, and compares the list as a string of letters, so a wrong rank shows
 * as a wrong letter order. Removals are queued on the simulation and followed by a tick before the
 * result is checked.
 */
#include "framework/script/blocking.hpp"

#include <gtest/gtest.h>

#include "framework/script/melee_slots.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// The templates carry just the components these tests touch; `vis` and `health` on the enemy are
// what the validity test changes.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("enemy"), {"pos", "heading", "health", "vis", "enemy"});
    db.add_comps(db.register_t("soldier"), {"pos", "health", "soldier"});
}

struct Blocking : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};

    EntityPtr add(std::string_view name) {
        EntityPtr e = stage.spawn(name);
        stage.ticks(1);
        return e;
    }
    // All the soldiers are spawned before one shared tick. Their index in the result fixes their
    // letter: 0 is A, 1 is B.
    std::vector<EntityPtr> soldiers(int n) {
        std::vector<EntityPtr> out;
        for (int i = 0; i < n; ++i) out.push_back(stage.spawn("soldier"));
        stage.ticks(1);
        return out;
    }
    // Blocker ids of the enemy, as letters of `named` (A for named[0] ...).
    static std::string letters(const Entity& enemy, const std::vector<EntityPtr>& named) {
        std::string out;
        for (const EntityId id : enemy.enemy->blockers) {
            // The outer loop follows the blocker list, so the letters come out in rank order. An
            // id outside `named` adds no letter.
            for (std::size_t i = 0; i < named.size(); ++i) {
                if (named[i]->id == id) out += static_cast<char>('A' + i);
            }
        }
        return out;
    }
    void start() { stage.start({}, {}); }
};

TEST_F(Blocking, UnblockingPromotesTheLastBlocker) {
    start();
    struct Case {
        int count;
        int leaving;  // index into the soldiers
        const char* left;
    };
    // With A, B, C and A leaving, B, C remain and C moves to the front, giving CB. With C leaving,
    // A, B remain and become BA: the promotion happens whichever rank left. A single survivor has
    // nothing to rotate.
    const Case cases[] = {
        {3, 0, "CB"}, {3, 1, "CA"}, {3, 2, "BA"}, {2, 0, "B"}, {2, 1, "A"}, {1, 0, ""},
    };
    for (const Case& c : cases) {
        // A new enemy and new soldiers for each case keep one case's list from affecting the next.
        const EntityPtr enemy = add("enemy");
        const std::vector<EntityPtr> s = soldiers(c.count);
        for (const EntityPtr& x : s) block_enemy(stage.store, *x, *enemy);
        // The expected results hold only from this starting order, so a mismatch ends the test
        // here. A count of 2 compares with AB.
        ASSERT_EQ(letters(*enemy, s), std::string("ABC").substr(0, static_cast<std::size_t>(c.count)));
        unblock_target(stage.store, *s[static_cast<std::size_t>(c.leaving)]);
        EXPECT_EQ(letters(*enemy, s), c.left) << c.count << " leaving " << c.leaving;
        EXPECT_FALSE(s[static_cast<std::size_t>(c.leaving)]->soldier->target_id);
        // Everyone still listed still names the enemy.
        for (const EntityId id : enemy->enemy->blockers) {
            EXPECT_EQ(find_entity(stage.store, id)->soldier->target_id, enemy->id);
        }
    }
}

TEST_F(Blocking, BlockingMovesASoldierBetweenEnemiesAndTwiceChangesNothing) {
    start();
    const EntityPtr first = add("enemy");
    const EntityPtr second = add("enemy");
    const std::vector<EntityPtr> s = soldiers(2);
    block_enemy(stage.store, *s[0], *first);
    block_enemy(stage.store, *s[1], *first);
    // The target already matches, so nothing is released, and the id is already listed, so it is
    // not added a second time; the result is AB and not ABB.
    block_enemy(stage.store, *s[1], *first);
    EXPECT_EQ(letters(*first, s), "AB");

    // Releasing A from the first enemy leaves B alone, which makes B its main blocker with rank 1.
    block_enemy(stage.store, *s[0], *second);
    EXPECT_EQ(letters(*first, s), "B");
    EXPECT_EQ(letters(*second, s), "A");
    EXPECT_EQ(s[0]->soldier->target_id, second->id);
    EXPECT_EQ(get_blocker(stage.store, *first), s[1]);
    EXPECT_EQ(get_blocked(stage.store, *s[0]), second);
    EXPECT_EQ(blocker_rank(stage.store, *s[1]), 1);
}

TEST_F(Blocking, UnblockingASoldierTheListDoesNotHoldKeepsTheOrder) {
    start();
    const EntityPtr enemy = add("enemy");
    const std::vector<EntityPtr> s = soldiers(4);
    for (int i = 0; i < 3; ++i) block_enemy(stage.store, *s[static_cast<std::size_t>(i)], *enemy);
    s[3]->soldier->target_id = enemy->id;  // a stale pairing
    // The lookup reaches the enemy, but the erase removes nothing, so the rotation is skipped.
    // Rotating anyway would turn ABC into CAB.
    unblock_target(stage.store, *s[3]);
    EXPECT_EQ(letters(*enemy, s), "ABC");
    EXPECT_FALSE(s[3]->soldier->target_id);
    EXPECT_FALSE(blocker_rank(stage.store, *s[3]));
}

TEST_F(Blocking, ReplacingKeepsTheRankAndSoTheSlot) {
    start();
    const EntityPtr enemy = add("enemy");
    const std::vector<EntityPtr> s = soldiers(4);
    for (int i = 0; i < 3; ++i) block_enemy(stage.store, *s[static_cast<std::size_t>(i)], *enemy);
    // D overwrites B's entry in place; releasing B and then blocking with D would give CAD
    // instead.
    replace_blocker(stage.store, *s[1], *s[3]);
    EXPECT_EQ(letters(*enemy, s), "ADC");
    EXPECT_EQ(s[3]->soldier->target_id, enemy->id);
    EXPECT_FALSE(s[1]->soldier->target_id);
    EXPECT_EQ(blocker_rank(stage.store, *s[3]), 2);
    EXPECT_EQ(melee_slot_position(*s[3], *enemy)->pos, (Vec2{35, -6}));

    // An old soldier that blocks nothing replaces nothing.
    replace_blocker(stage.store, *s[1], *s[3]);
    // The first replacement cleared B's target, so the second returns before it touches the list
    // or D's pairing.
    EXPECT_EQ(letters(*enemy, s), "ADC");
}

TEST_F(Blocking, UnblockAllReleasesEveryListedSoldier) {
    start();
    const EntityPtr enemy = add("enemy");
    const EntityPtr other = add("enemy");
    const std::vector<EntityPtr> s = soldiers(3);
    for (const EntityPtr& x : s) block_enemy(stage.store, *x, *enemy);
    // Removal from the world leaves the id in the enemy's list, so unblock_all meets an id that
    // names no entity and has to skip it.
    stage.sim.queue_remove_entity(s[0]);
    stage.ticks(1);
    // A soldier paired elsewhere by hand keeps that pairing.
    s[2]->soldier->target_id = other->id;
    unblock_all(stage.store, *enemy);
    EXPECT_TRUE(enemy->enemy->blockers.empty());
    EXPECT_FALSE(s[1]->soldier->target_id);
    EXPECT_EQ(s[2]->soldier->target_id, other->id);
    EXPECT_FALSE(get_blocker(stage.store, *enemy));
}

TEST_F(Blocking, CleanupDropsIdsThatLeftTheWorldAndLogsThem) {
    start();
    const EntityPtr enemy = add("enemy");
    const std::vector<EntityPtr> s = soldiers(3);
    for (const EntityPtr& x : s) block_enemy(stage.store, *x, *enemy);
    // The first and last blockers go, so the cleanup has to erase at both ends of the list while
    // keeping the middle entry.
    stage.sim.queue_remove_entity(s[0]);
    stage.sim.queue_remove_entity(s[2]);
    stage.ticks(1);
    EXPECT_FALSE(get_blocker(stage.store, *enemy));  // the main blocker's id names nothing now
    // The captured log is compared as a whole below, so lines from the setup must not be in it.
    stage.capture->clear();
    cleanup_blockers(stage.store, *enemy);
    EXPECT_EQ(letters(*enemy, s), "B");
    // The cleanup walks the list from its end, so the third soldier is logged before the first.
    const std::vector<std::string> want = {
        "cleanup_blockers for (" + std::to_string(enemy->id) + ") enemy removing id " + std::to_string(s[2]->id),
        "cleanup_blockers for (" + std::to_string(enemy->id) + ") enemy removing id " + std::to_string(s[0]->id),
    };
    EXPECT_EQ(stage.logs(LogLevel::debug), want);
    EXPECT_EQ(get_blocker(stage.store, *enemy), s[1]);
}

// Changes one condition at a time and restores it before the next, so each failure has a single
// cause.
TEST_F(Blocking, BlockedTargetIsValidWhileAliveAndBlockable) {
    start();
    const EntityPtr enemy = add("enemy");
    const EntityPtr soldier = soldiers(1)[0];
    // The soldier has no target yet, so the lookup finds nothing.
    EXPECT_FALSE(is_blocked_valid(stage.store, *soldier));
    block_enemy(stage.store, *soldier, *enemy);
    EXPECT_TRUE(is_blocked_valid(stage.store, *soldier));
    write_vis_bans(*enemy->vis, enemy->vis->bans | F_BLOCK);
    EXPECT_FALSE(is_blocked_valid(stage.store, *soldier));
    // Replaces the whole mask with a different flag, showing that a ban other than F_BLOCK does
    // not matter.
    write_vis_bans(*enemy->vis, F_RANGED);
    EXPECT_TRUE(is_blocked_valid(stage.store, *soldier));
    enemy->health->dead = true;
    EXPECT_FALSE(is_blocked_valid(stage.store, *soldier));
    // Without this reset the check after the removal could fail because of the dead flag alone.
    enemy->health->dead = false;
    stage.sim.queue_remove_entity(enemy);
    stage.ticks(1);
    EXPECT_FALSE(is_blocked_valid(stage.store, *soldier));
    // The soldier's target id is still set, but it no longer names an entity, so there is no list
    // to rank in.
    EXPECT_FALSE(blocker_rank(stage.store, *soldier));
}

}  // namespace
}  // namespace zq
