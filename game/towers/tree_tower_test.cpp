// The tree tower on a test stage with every record of the game: its
// templates against the balance table, the strike in tower mode, the treant
// that walks out, fights and walks home at the change-mode command, its
// death, the withered tree and its revival, upgrades in unit mode, the grab,
// the seed bomb and its seedlings, and what a sale takes with it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tree_tower.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using tower_kit::kit_balance;

void register_tree_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("tree_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    c.t("tree_test_small_enemy", "tree_test_enemy").set([](Entity& e) { e.health->hp_max = 300; });
    register_game_build_spot(db);
}

class TreeStage : public tower_kit::TowerKitStage {
public:
    TreeStage() : TowerKitStage(&register_tree_targets, "tree_test_enemy") {}

    EntityPtr tower(int level) { return barrack_at("tower_tree_lvl" + std::to_string(level), {300, 250}); }
    static FreeFields& kept(const EntityPtr& t) { return t->tower_upgrade_persistent_data->extra; }
    static double mode(const EntityPtr& t) { return kept(t).get("current_mode").number_or(-1); }
    std::vector<EntityPtr> live(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : made(name)) {
            if (in_world(e) && !e->pending_removal) out.push_back(e);
        }
        return out;
    }
    EntityPtr unit(const EntityPtr& t) {
        const std::vector<EntityPtr> s = soldiers_of(t);
        return s.empty() ? EntityPtr() : s.front();
    }
    static void change_mode(const EntityPtr& t) { t->extra.set("change_mode", true); }
    // The tower and its treant out and standing at the rally point.
    EntityPtr tower_with_unit_out(int level) {
        const EntityPtr t = tower(level);
        ticks(2);
        change_mode(t);
        ticks_until([&] { return unit(t) != nullptr; }, secs(1));
        ticks_until([&] { return unit(t) && unit(t)->motion->arrived && !unit(t)->nav_rally->new_; }, secs(20));
        return t;
    }
};

TEST(TreeTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    TreeStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_tree_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.tree.price" + i));
        EXPECT_EQ(t->attacks->range, kit_balance("towers.tree.basic_attack.range" + i));
        EXPECT_EQ(t->attacks->list[0]->damage_max.optional().value_or(0), kit_balance("towers.tree.basic_attack.damage_max" + i));
        const EntityPtr aura = b.db().find_template(t->attacks->list[0]->extra.get("damage_aura").string_or(""));
        ASSERT_TRUE(aura && aura->aura);
        EXPECT_EQ(aura->aura->damage_min.value_or(0), kit_balance("towers.tree.basic_attack.damage_min" + i));
        const EntityPtr k = b.db().find_template(t->barrack->soldier_type.view());
        ASSERT_TRUE(k);
        EXPECT_EQ(k->health->hp_max, kit_balance("towers.tree.soldier.hp" + i));
        EXPECT_EQ(k->health->dead_lifetime, kit_balance("towers.tree.soldier.dead_lifetime"));
        EXPECT_EQ(k->melee->attacks[0]->damage_max.optional().value_or(0),
                  kit_balance("towers.tree.soldier.basic_attack.damage_max" + i));
        EXPECT_EQ(t->tower_upgrade_persistent_data->extra.get("current_mode").number_or(-1), TREE_MODE_TOWER);
    }
    const EntityPtr t4 = b.db().find_template("tower_tree_lvl4");
    EXPECT_EQ(tower_power(*t4, "skill_b")->get("max_hp_max").if_table()->at(2).number_or(0),
              kit_balance("towers.tree.skill_b.max_hp_max[2]"));
}

// At both tick lengths the tree in tower mode strikes every enemy in its
// range, times its damage factor; one out of range is untouched.
TEST(TreeScene, TowerModeStrikesTheWholeRange) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TreeStage b;
        b.start(tick);
        const EntityPtr near = b.enemy_at(35);
        const EntityPtr near2 = b.enemy_at(40);
        const EntityPtr far = b.enemy_at(120);
        const EntityPtr t = b.tower(1);
        b.ticks(b.secs(0.2));
        t->tower->damage_factor = 2;
        const auto roots = b.watch_new("decal_tree_attack_root", b.secs(2));
        EXPECT_GE(TreeStage::lost(near), 2 * kit_balance("towers.tree.basic_attack.damage_min[1]"));
        EXPECT_LE(TreeStage::lost(near), 2 * kit_balance("towers.tree.basic_attack.damage_max[1]"));
        EXPECT_GT(TreeStage::lost(near2), 0);
        EXPECT_EQ(TreeStage::lost(far), 0);
        EXPECT_EQ(roots.size(), 2u) << "roots under the two enemies struck";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// The command makes exactly one treant and signals it; it walks to the rally
// point and holds an enemy there while the tree strikes nothing; a second
// command sends it home, a third back out, a fourth home again; home, the
// tree takes it back and strikes again.
TEST(TreeScene, ChangeModeSendsTheTreantOutAndCallsItHome) {
    TreeStage b;
    b.start();
    SignalLog spawned(*b.store().services.signals, "tower-spawn");
    const EntityPtr foe = b.enemy_at(35);
    const EntityPtr t = b.tower(2);
    b.ticks(2);
    TreeStage::change_mode(t);
    // The strike under way ends before the tree hears the command.
    b.ticks_until([&] { return !b.live("soldier_tree_lvl2").empty(); }, b.secs(1));
    b.ticks(2);
    ASSERT_EQ(b.live("soldier_tree_lvl2").size(), 1u);
    EXPECT_EQ(spawned.calls.size(), 1u);
    EXPECT_EQ(TreeStage::mode(t), TREE_MODE_UNIT);
    EXPECT_TRUE(t->tower->extra.get("show_rally").truthy());
    EXPECT_EQ(sprite_at(t, 2).name, Name("empty"));
    const EntityPtr u = b.unit(t);
    b.ticks_until([&] { return !foe->enemy->blockers.empty(); }, b.secs(20));
    const double lost_before = TreeStage::lost(foe);
    EXPECT_TRUE(b.watch_new("aura_tree_attack_damage_lvl2", b.secs(4)).empty()) << "the tree strikes nothing while out";
    EXPECT_GT(TreeStage::lost(foe), lost_before) << "the treant fights";

    TreeStage::change_mode(t);
    b.ticks(2);
    EXPECT_TRUE(TreeStage::kept(t).get("returning_to_tower").truthy());
    TreeStage::change_mode(t);
    b.ticks(2);
    EXPECT_FALSE(TreeStage::kept(t).get("returning_to_tower").truthy()) << "a second command cancels the return";
    TreeStage::change_mode(t);
    b.ticks(2);
    EXPECT_TRUE(TreeStage::kept(t).get("returning_to_tower").truthy());
    b.ticks_until([&] { return TreeStage::mode(t) == TREE_MODE_TOWER; }, b.secs(30));
    b.ticks(2);
    EXPECT_FALSE(b.in_world(u));
    EXPECT_TRUE(t->barrack->soldiers.empty());
    EXPECT_FALSE(t->tower->extra.get("show_rally").truthy());
    EXPECT_EQ(sprite_at(t, 2).offset.y, 10) << "the tree stands on its spot again";
    EXPECT_EQ(spawned.calls.size(), 1u);
    EXPECT_FALSE(b.watch_new("aura_tree_attack_damage_lvl2", b.secs(4)).empty()) << "home, the tree strikes again";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// A dead treant withers the tree and blocks the command; the revive
// animation starts dead_lifetime less its length after the death, and a new
// treant comes out at its end.
TEST(TreeScene, DeathWithersTheTreeUntilTheTreantIsRaised) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TreeStage b;
        b.start(tick);
        const EntityPtr t = b.tower_with_unit_out(1);
        const EntityPtr u = b.unit(t);
        ASSERT_TRUE(u);
        b.hit(u, 1e6);
        b.ticks(2);
        ASSERT_TRUE(is_dead(*u));
        const double died = b.now();
        EXPECT_TRUE(TreeStage::kept(t).get("disable_change_mode").truthy());
        b.ticks(b.secs(2.5));
        EXPECT_TRUE(TreeStage::kept(t).get("dead").truthy());
        EXPECT_EQ(sprite_at(t, 2).prefix, std::optional<Name>(Name("tower_tree_dead_lvl1")));
        const double lifetime = kit_balance("towers.tree.soldier.dead_lifetime");
        b.ticks(b.secs(lifetime - 4));
        EXPECT_EQ(b.unit(t), u) << "no new treant while the old one lies";
        b.ticks_until([&] { return b.unit(t) != u; }, b.secs(6));
        EXPECT_GE(b.now() - died, lifetime - 1 - 1e-6) << "the revive counts from the death";
        b.ticks(2);
        EXPECT_FALSE(TreeStage::kept(t).get("dead").truthy());
        EXPECT_FALSE(TreeStage::kept(t).get("disable_change_mode").truthy());
        EXPECT_EQ(sprite_at(t, 2).prefix, std::optional<Name>(Name("tower_tree_lvl1")));
        EXPECT_FALSE(b.in_world(u)) << "the body goes when the new treant comes";
        EXPECT_EQ(b.live("soldier_tree_lvl1").size(), 1u);
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// An upgrade keeps unit mode and the treant (of the new level), and a walk
// home goes on; an upgrade while the treant lies dead raises one at once.
TEST(TreeScene, UpgradesKeepTheModeTheWalkHomeAndRaiseTheDead) {
    {
        TreeStage b;
        b.start();
        const EntityPtr t = b.tower_with_unit_out(1);
        TreeStage::change_mode(t);
        b.ticks(2);
        t->tower->upgrade_to = Name("tower_tree_lvl2");
        b.ticks(3);
        ASSERT_EQ(b.made("tower_tree_lvl2").size(), 1u);
        const EntityPtr next = b.made("tower_tree_lvl2")[0];
        EXPECT_EQ(TreeStage::mode(next), TREE_MODE_UNIT);
        EXPECT_EQ(b.live("soldier_tree_lvl1").size(), 0u);
        ASSERT_EQ(b.live("soldier_tree_lvl2").size(), 1u);
        EXPECT_EQ(sprite_at(next, 2).name, Name("empty"));
        b.ticks_until([&] { return TreeStage::mode(next) == TREE_MODE_TOWER; }, b.secs(30));
        EXPECT_EQ(b.live("soldier_tree_lvl2").size(), 0u) << "the walk home went on and ended in the tree";
    }
    {
        TreeStage b;
        b.start();
        const EntityPtr t = b.tower_with_unit_out(1);
        b.hit(b.unit(t), 1e6);
        b.ticks(b.secs(3));
        ASSERT_TRUE(TreeStage::kept(t).get("dead").truthy());
        t->tower->upgrade_to = Name("tower_tree_lvl2");
        b.ticks(3);
        const EntityPtr next = b.made("tower_tree_lvl2")[0];
        EXPECT_EQ(b.live("soldier_tree_lvl2").size(), 1u) << "raised at once";
        EXPECT_FALSE(TreeStage::kept(next).get("dead").truthy());
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// Skill B kills one enemy whose maximum health lies in the level's window
// and never one above it; it buys ready at once.
TEST(TreeScene, TheGrabKillsOnlyWithinTheHealthWindow) {
    TreeStage b;
    b.start();
    const EntityPtr big = b.enemy_at(30);
    const EntityPtr small = b.enemy_at(40, "tree_test_small_enemy");
    const EntityPtr t = b.tower(4);
    b.ticks(2);
    b.buy(t, "skill_b", 1);
    b.ticks_until([&] { return !b.made("decal_tree_skill_b_instakill").empty(); }, b.secs(2));
    b.ticks_until([&] { return is_dead(*small); }, b.secs(3));
    EXPECT_FALSE(is_dead(*big));
    EXPECT_EQ(b.made("decal_tree_skill_b_instakill").size(), 1u);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// The ultimate waits for the first wave, throws a seed onto the path; the
// seed bursts and grows its seedlings round it as one squad, and they leave
// after their duration.
TEST(TreeScene, TheSeedGrowsSeedlingsThatExpire) {
    TreeStage b;
    b.start();
    SignalLog used(*b.store().services.signals, "tower-ultimate-used");
    b.enemy_at(35);
    tower_power(*b.db().find_template("tower_tree_lvl4"), "ultimate")->set("active", true);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    EXPECT_TRUE(used.calls.empty()) << "no ultimate before the first wave";
    b.store().wave_group_number = 1;
    const double cooldown = kit_balance("towers.tree.ultimate.cooldown");
    b.ticks(b.secs(cooldown - 1));
    EXPECT_TRUE(used.calls.empty());
    b.ticks_until([&] { return !used.calls.empty(); }, b.secs(3));
    b.ticks_until([&] { return !b.made("soldier_tree_ultimate_seedling").empty(); }, b.secs(4));
    b.ticks(2);
    const std::vector<EntityPtr> seedlings = b.live("soldier_tree_ultimate_seedling");
    ASSERT_EQ(seedlings.size(), static_cast<std::size_t>(kit_balance("towers.tree.ultimate.spawn_count")));
    for (const EntityPtr& s : seedlings) EXPECT_EQ(s->reinforcement->extra.get("squad_id").number_or(0), t->id);
    b.ticks(b.secs(kit_balance("towers.tree.ultimate.seedling.duration") + 3));
    EXPECT_TRUE(b.live("soldier_tree_ultimate_seedling").empty());
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// A sale takes the treant with the tree; a treant that was winding up its
// seed when its tree left throws nothing.
TEST(TreeScene, ASaleTakesTheTreantAndItsSeed) {
    TreeStage b;
    b.start();
    b.store().wave_group_number = 1;
    b.enemy_at(40);
    tower_power(*b.db().find_template("tower_tree_lvl4"), "ultimate")->set("active", true);
    tower_power(*b.db().find_template("soldier_tree_lvl4"), "ultimate")->set("active", true);
    const EntityPtr t = b.tower_with_unit_out(4);
    const EntityPtr u = b.unit(t);
    ASSERT_TRUE(u);
    t->timed_attacks->list[2]->ts = b.now() - 1000;
    b.ticks_until([&] { return sprite_at(u, 1).name == Name("ultimate"); }, b.secs(3));
    t->tower->sell = true;
    b.ticks(b.secs(2));
    EXPECT_FALSE(b.in_world(u));
    EXPECT_TRUE(b.made("bullet_tree_ultimate").empty()) << "no seed from a treant whose tree was sold";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
