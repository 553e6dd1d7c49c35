// The forger on the game's own templates: the stock forged one weapon a turn
// up to its spawn positions and launched whole at the first enemy, the
// crystal that stops at its share of damage, the stun on a random choice of
// at most its count, and the maw that takes a group under its health cap.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_forger.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_forger_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("forger_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class ForgerStage : public TowerKitStage {
public:
    ForgerStage() : TowerKitStage(&register_forger_targets, "forger_test_enemy") {}
    std::size_t stocked(const EntityPtr& t) {
        const Table* s = t->tower_upgrade_persistent_data->extra.get("current_bullets").if_table();
        return s ? s->length() : 0;
    }
};

// Three spawn positions and nothing in range: a weapon a turn, then only
// retries; none flies.
TEST(ForgerScene, ForgesOneWeaponATurnUpToItsSpawnPositions) {
    ForgerStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_forger_lvl3", {200, 240});
    b.ticks(1);
    EXPECT_EQ(b.stocked(t), 0u);
    b.ticks(b.secs(1.2));
    EXPECT_EQ(b.stocked(t), 1u) << "the first turn forges at once";
    b.ticks(b.secs(10));
    EXPECT_EQ(b.stocked(t), 3u);
    EXPECT_EQ(b.made("bullet_forger_lvl3").size(), 3u) << "no fourth weapon";
    for (const EntityPtr& w : b.made("bullet_forger_lvl3")) EXPECT_FALSE(w->bullet->target_id);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// An enemy meeting a full stock draws the whole stock, no reload, all at it.
TEST(ForgerScene, LaunchesTheWholeStockAtTheFirstEnemyInRange) {
    ForgerStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_forger_lvl3", {200, 240});
    b.ticks(b.secs(12));
    ASSERT_EQ(b.stocked(t), 3u);
    const EntityPtr e = b.enemy_at(20);
    b.ticks(b.secs(1.2));
    EXPECT_EQ(b.stocked(t), 0u);
    for (const EntityPtr& w : b.made("bullet_forger_lvl3")) {
        ASSERT_TRUE(w->bullet->target_id);
        EXPECT_EQ(*w->bullet->target_id, e->id);
    }
    b.ticks(b.secs(1));
    EXPECT_GT(ForgerStage::lost(e), 0);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}


// A crystal of 6 a hit and 120 at most stops after the hit that passes its
// share, long before its time is up, and its ray is gone with it.
TEST(ForgerCrystal, StopsAtItsMaximumDamage) {
    ForgerStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_forger_lvl4", {200, 240});
    const EntityPtr e = b.enemy_at(30);
    const EntityPtr c = b.spawn_at("crystal_forger_skill_b_lvl1", {pos_of(*e).x, 320});
    c->extra.set("tower_id", static_cast<double>(t->id));
    t->tower->blocked = true;  // the crystal alone
    b.ticks(1);
    const double cap = tower_kit::kit_balance("towers.forger.skill_b.max_damage[1]");
    const double hit = tower_kit::kit_balance("towers.forger.skill_b.damage[1]");
    const double duration = tower_kit::kit_balance("towers.forger.skill_b.duration");
    b.ticks_until([&] { return !b.in_world(c) && b.made("bullet_forger_skill_b_lvl1").empty(); }, b.secs(duration + 3));
    EXPECT_FALSE(b.in_world(c));
    EXPECT_LT(b.now(), duration) << "the share, not the time, ended it";
    EXPECT_GT(ForgerStage::lost(e), cap);
    EXPECT_LE(ForgerStage::lost(e), cap + hit) << "no hit after the one that passed the share";
    const double lost = ForgerStage::lost(e);
    b.ticks(b.secs(2));
    EXPECT_EQ(ForgerStage::lost(e), lost);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Skill c with six enemies in reach stuns its first level's count of them,
// each with its ground mark lasting as long as the stun.
TEST(ForgerStun, StunsARandomChoiceOfItsCount) {
    ForgerStage b;
    b.start();
    std::vector<EntityPtr> es;
    for (int i = 0; i < 6; ++i) es.push_back(b.enemy_at(24 + 3 * i));
    const EntityPtr t = b.spawn_at("tower_forger_lvl4", {200, 240});
    b.ticks(1);
    t->attacks->list[0]->ts = 1e9;
    b.buy(t, "skill_c");
    b.ticks_until([&] { return !b.made("mod_forger_skill_c_stun_lvl1").empty(); }, b.secs(3));
    b.ticks(2);
    const auto stuns = b.made("mod_forger_skill_c_stun_lvl1");
    EXPECT_EQ(stuns.size(), static_cast<std::size_t>(tower_kit::kit_balance("towers.forger.skill_c.max_targets[1]")));
    const auto marks = b.made("mod_forger_skill_c_floor");
    ASSERT_EQ(marks.size(), stuns.size());
    for (const EntityPtr& m : marks) EXPECT_DOUBLE_EQ(*m->modifier->duration, tower_kit::kit_balance("towers.forger.skill_c.duration[1]"));
    int stunned = 0;
    for (const EntityPtr& e : es) stunned += e->unit->is_stunned ? 1 : 0;
    EXPECT_EQ(stunned, static_cast<int>(stuns.size()));
    b.ticks(b.secs(tower_kit::kit_balance("towers.forger.skill_c.duration[1]") + 0.5));
    for (const EntityPtr& e : es) EXPECT_FALSE(e->unit->is_stunned);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Health 300, 400, 500 and 900 under a cap of 1200: 300, 900 (front and
// back) then 400 would pass it, 500 too; the maw takes 300 and 900 at
// once, and leaves the others standing.
TEST(ForgerUltimate, TheMawSwallowsTheGroupUnderItsHealthCap) {
    ForgerStage b;
    b.start();
    const double hps[] = {300, 400, 500, 900};
    std::vector<EntityPtr> es;
    for (int i = 0; i < 4; ++i) {
        es.push_back(b.enemy_at(30 + i));
        es.back()->health->hp = hps[i];
    }
    const EntityPtr t = b.spawn_at("tower_forger_lvl4", {200, 240});
    tower_power(*t, "ultimate")->set("active", true);
    b.store().wave_group_number = 1;
    b.ticks(1);
    t->attacks->list[0]->ts = 1e9;
    t->timed_attacks->list[3]->ts = b.now() - 1000;
    const auto maws = b.watch_all("decal_forger_ult", b.secs(4));
    EXPECT_TRUE(is_dead(*es[0]));
    EXPECT_FALSE(is_dead(*es[1]));
    EXPECT_FALSE(is_dead(*es[2]));
    EXPECT_TRUE(is_dead(*es[3]));
    EXPECT_EQ(maws.size(), 1u);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Skill a rolls three discs, one per lane, back along the path; their
// auras grind what they meet and they end with their distance.
TEST(ForgerDiscs, RollBackAlongTheLanesAndEnd) {
    ForgerStage b;
    b.start();
    const EntityPtr e1 = b.enemy_at(40);
    const EntityPtr e2 = b.enemy_at(36);
    const EntityPtr t = b.spawn_at("tower_forger_lvl4", {260, 240});
    b.ticks(1);
    t->attacks->list[0]->ts = 1e9;
    b.buy(t, "skill_a");
    const auto discs = b.watch_all("soldier_forger_skill_a_lvl1", b.secs(2));
    ASSERT_EQ(discs.size(), 3u);
    std::set<double> lanes;
    for (const auto& [id, d] : discs) lanes.insert(d->extra.get("spi").number_or(0));
    EXPECT_EQ(lanes, (std::set<double>{1, 2, 3}));
    b.ticks(b.secs(12));
    for (const auto& [id, d] : discs) EXPECT_FALSE(b.in_world(d)) << "ended after its distance";
    EXPECT_GT(ForgerStage::lost(e1) + ForgerStage::lost(e2), 0);
    EXPECT_TRUE(b.made("aura_forger_skill_a_lvl1").empty()) << "the auras end with their discs";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
