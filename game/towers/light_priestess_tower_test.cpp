// The light priestess on the game's own templates: its bolts, the passive
// blessing, each of its modifiers undoing exactly what it applied (the
// invulnerability of a target that died included), the bell's skill and
// the boost going to the tower nearest the threat.

#include <gtest/gtest.h>

#include <string>

#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_priestess_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    // All scenes share this one enemy template, built on the kit's target base and adjusted by
    // make_standing_target.
    c.t("priestess_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class PriestessStage : public TowerKitStage {
public:
    PriestessStage() : TowerKitStage(&register_priestess_targets, "priestess_test_enemy") {}
    EntityPtr soldier_at(Vec2 at) {
        EntityPtr s = spawn_at("soldier_militia", at);
        // With no update script the soldier takes no actions of its own, so a change in its armour
        // or flags comes from the modifier or aura under test.
        s->main_script->update = nullptr;
        return s;
    }
    // Builds a modifier by hand, without the tower that would normally cast it. It is only queued
    // here, so a test has to run some ticks before it looks for the effect.
    EntityPtr mod_on(std::string_view name, const EntityPtr& target, const EntityPtr& source = {}) {
        EntityPtr m = db().create_entity(name);
        m->modifier->target_id = target->id;
        // The source is optional. The modifiers in these tests are placed without one, so their
        // insert and removal must work from the target alone.
        if (source) m->modifier->source_id = source->id;
        queue_insert(store(), m);
        return m;
    }
};

TEST(LightPriestessScene, BoltsStrikeTheForemostEnemyInRange) {
    PriestessStage b;
    b.start();
    const EntityPtr near = b.enemy_at(20);
    const EntityPtr ahead = b.enemy_at(40);
    b.spawn_at("tower_light_priestess_lvl1", {200, 260});
    b.ticks(b.secs(3));
    // Both enemies are on the path together, so damage on one and none on the other shows a choice
    // of target and not just that the tower fires.
    EXPECT_GT(PriestessStage::lost(ahead), 0) << "the foremost enemy takes the bolts";
    EXPECT_EQ(PriestessStage::lost(near), 0);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(LightPriestessScene, PassiveBlessingRaisesArmourNearTheTowerOnly) {
    PriestessStage b;
    b.start();
    const EntityPtr close = b.soldier_at({220, 280});
    // This soldier stands 500 units to the right of the tower, the close one only 20, which makes
    // it the control for the aura's radius.
    const EntityPtr far = b.soldier_at({700, 280});
    const EntityPtr t = b.spawn_at("tower_light_priestess_lvl2", {200, 260});
    b.ticks(b.secs(1));
    // The index in the balance key is the tower level, so [2] has to go along with the lvl2
    // template spawned above.
    const double inc = tower_kit::kit_balance("towers.light_priestess.passive.armor_inc[2]");
    EXPECT_NEAR(close->health->raw_armor.value_or(0), inc, 1e-9);
    EXPECT_NEAR(far->health->raw_armor.value_or(0), 0, 1e-9);
    EXPECT_FALSE(b.made("decal_light_priestess_passive_shield").empty()) << "a shield over the blessed soldier";
    // Removal is queued, and the second that follows also gives the last blessing time to run out
    // once nothing renews it.
    queue_remove(b.store(), t);
    b.ticks(b.secs(1));
    EXPECT_NEAR(close->health->raw_armor.value_or(0), 0, 1e-9) << "the blessing leaves with the tower";
}

// Each modifier is put on, checked, then left to run out: what it changed
// comes back to the exact value it found.
TEST(LightPriestessMods, EachUndoesExactlyWhatItApplied) {
    PriestessStage b;
    b.start();
    // Armour over the clamp: 0.9 + 0.35 shows 1.0, keeps 1.25, and falls back to 0.9.
    const EntityPtr s = b.soldier_at({220, 280});
    // Both fields are set because they are checked apart: raw_armor holds the unclamped sum and
    // armor the value shown. Setting just one would start the soldier in a state where the two
    // disagree.
    s->health->raw_armor = 0.9;
    s->health->armor = 0.9;
    b.mod_on("mod_light_priestess_skill_a_lvl3", s);
    b.ticks(2);
    EXPECT_DOUBLE_EQ(s->health->armor, 1.0);
    EXPECT_NEAR(*s->health->raw_armor, 1.25, 1e-9);
    // Silences counted: the first ending leaves the second in force.
    const EntityPtr e = b.enemy_at(20);
    const EntityPtr s1 = b.mod_on("mod_light_priestess_skill_b_silence_lvl1", e);
    // The pause staggers the two silences, so they do not start on the same tick and cannot end as
    // one.
    b.ticks(b.secs(2));
    b.mod_on("mod_light_priestess_skill_b_silence_lvl3", e);
    b.ticks(2);
    EXPECT_FALSE(e->enemy->can_do_magic);
    // The slow takes its factor off the speed and gives it back.
    const double speed = e->motion->max_speed;
    // The speed was read after the silences went on and before this slow, so the ratio checked
    // below belongs to the slow alone.
    b.mod_on("mod_light_priestess_skill_b_slow_lvl1", e);
    b.ticks(2);
    EXPECT_NEAR(e->motion->max_speed, speed * tower_kit::kit_balance("towers.light_priestess.skill_b.slow_factor[1]"),
                1e-9);
    // The boost multiplies the tower's damage factor.
    const EntityPtr other = b.spawn_at("tower_light_priestess_lvl1", {400, 260});
    b.ticks(1);
    // A starting factor other than 1 tells multiplying from overwriting. A removal that simply
    // wrote 1 back would fail the check for 1.2 at the end.
    other->tower->damage_factor = 1.2;
    b.mod_on("mod_light_priestess_skill_c_lvl2", other);
    b.ticks(2);
    EXPECT_NEAR(other->tower->damage_factor, 1.2 * tower_kit::kit_balance("towers.light_priestess.skill_c.dmg_factor[2]"),
                1e-9);
    // Invulnerability on a soldier.
    const EntityPtr guard = b.soldier_at({260, 280});
    b.mod_on("mod_light_priestess_ult_invulnerability", guard);
    b.ticks(2);
    EXPECT_TRUE(guard->health->ignore_damage);

    // Twelve seconds let the modifiers placed above run out, so the checks below see targets with
    // nothing left on them.
    b.ticks(b.secs(12));
    EXPECT_TRUE(b.made("mod_light_priestess_skill_b_silence_lvl1").empty()) << s1->id;
    EXPECT_NEAR(s->health->armor, 0.9, 1e-9);
    EXPECT_NEAR(*s->health->raw_armor, 0.9, 1e-9);
    EXPECT_TRUE(e->enemy->can_do_magic);
    // The silence must leave both magic flags as they were: a target that can cast again but still
    // refuses magic would fail here.
    EXPECT_TRUE(e->enemy->can_accept_magic);
    EXPECT_NEAR(e->motion->max_speed, speed, 1e-9);
    EXPECT_NEAR(other->tower->damage_factor, 1.2, 1e-9);
    EXPECT_FALSE(guard->health->ignore_damage);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// A soldier that dies under the ultimate's invulnerability is cleared, so a
// revival brings it back vulnerable.
TEST(LightPriestessMods, InvulnerabilityIsClearedFromADeadTarget) {
    PriestessStage b;
    b.start();
    const EntityPtr guard = b.soldier_at({260, 280});
    const EntityPtr m = b.mod_on("mod_light_priestess_ult_invulnerability", guard);
    b.ticks(2);
    ASSERT_TRUE(guard->health->ignore_damage);
    // Death is set by hand because damage could not kill a soldier that ignores it.
    guard->health->dead = true;
    b.ticks(b.secs(1));
    // The modifier has to leave by itself as well, not just clear the flag, or it would stay
    // attached to a dead target.
    EXPECT_FALSE(b.in_world(m));
    EXPECT_FALSE(guard->health->ignore_damage);
}

TEST(LightPriestessMods, BoostCarriedThroughAnUpgradeLeavesTheNewTowerOnly) {
    PriestessStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_light_priestess_lvl1", {400, 260});
    // The tower needs a tick to enter the world before a modifier can aim at it.
    b.ticks(1);
    b.mod_on("mod_light_priestess_skill_c_lvl1", t);
    b.ticks(2);
    const double f = tower_kit::kit_balance("towers.light_priestess.skill_c.dmg_factor[1]");
    EXPECT_NEAR(t->tower->damage_factor, f, 1e-9);
    t->tower->upgrade_to = Name("tower_light_priestess_lvl2");
    b.ticks(3);
    ASSERT_EQ(b.made("tower_light_priestess_lvl2").size(), 1u);
    // The upgrade puts a new entity in place of the old one, so t no longer stands for the tower
    // in play and the new one is looked up by template name.
    const EntityPtr next = b.made("tower_light_priestess_lvl2")[0];
    b.ticks(b.secs(1));
    EXPECT_NEAR(next->tower->damage_factor, f, 1e-9) << "the boost rides on into the new level";
    b.ticks(b.secs(12));
    // A plain tower has a factor of 1. If the removal divided the old entity's factor, the new
    // tower would keep f for good.
    EXPECT_NEAR(next->tower->damage_factor, 1, 1e-9);
}

TEST(LightPriestessSkills, BellSlowsAndSilencesOnlyWithEnoughEnemies) {
    PriestessStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_light_priestess_lvl4", {200, 260});
    b.ticks(1);
    b.buy(t, "skill_b");
    const EntityPtr first = b.enemy_at(20);
    b.ticks(b.secs(2));
    // The absence of the aura is checked first, so the later silence can be put down to the second
    // enemy arriving.
    EXPECT_TRUE(b.made("aura_light_priestess_skill_b_lvl1").empty()) << "one enemy is fewer than the skill needs";
    const EntityPtr second = b.enemy_at(22);
    b.ticks(b.secs(2));
    EXPECT_TRUE(t->extra.get("sb_bell").is_number()) << "the bell rang";
    EXPECT_FALSE(first->enemy->can_do_magic);
    EXPECT_FALSE(second->enemy->can_do_magic);
}

TEST(LightPriestessSkills, BoostGoesToTheTowerNearestTheThreatSkippingBarracks) {
    PriestessStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_light_priestess_lvl4", {200, 200});
    // The barrack is the candidate that must be passed over, and the expected target is the
    // archers' tower. Its id is printed if the check fails, to show whether it was picked.
    const EntityPtr barrack = b.barrack_at("tower_knights_lvl1", {130, 260});
    const EntityPtr archers = b.spawn_at("tower_archers_lvl1", {330, 260});
    b.ticks(1);
    b.buy(t, "skill_c");
    b.enemy_at(5);
    b.ticks(b.secs(2));
    const auto mods = b.made("mod_light_priestess_skill_c_lvl1");
    // Exactly one modifier must exist, so the boost is neither spread over several towers nor
    // placed twice within the two seconds.
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]->modifier->target_id, archers->id) << barrack->id;
}

}  // namespace
}  // namespace zq::game
