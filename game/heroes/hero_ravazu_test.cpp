// Ravazu on her real template and balance numbers: the teleport to a far
// rally point with skill C's buff behind it, her bolt from range, and skill
// B's aura, whose armour comes off again when it ends.
#include "game/heroes/hero_ravazu.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The 5000 is the enemy's health. The ultimate's test calls a foe hurt when its health is below
// 5000, so the two numbers have to change together.
void ravazu_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_ravazu_enemy", 5000);
}

// Starts the stage, then puts her at (300, 300) with her rally point on the same spot, so the
// tests can measure distances from 300. `strict` is built from `b` and must stay declared after
// it.
struct RavazuScene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&ravazu_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr ravazu;
    explicit RavazuScene(bool skill_b) {
        b.start();
        ravazu = b.db().create_entity("hero_ravazu");
        for (Ref<Pos> p : {ravazu->pos, ravazu->nav_rally->pos}) {
            p->x = 300;
            p->y = 300;
        }
        ravazu->nav_rally->center = Vec2{300, 300};
        // Opened before the entity is queued, so the skill is already on when her insert runs.
        if (skill_b) hero_skill(*ravazu, "skill_b")->set("disabled", false);
        b.stage.sim.queue_insert_entity(ravazu);
        b.ticks(2);
    }
    // Gives her a new `Pos` object instead of writing into the old one, so whatever still holds
    // the former rally point keeps its values. `new_` marks the order as one she has yet to take
    // up.
    void rally(Vec2 to) {
        ravazu->nav_rally->pos = Ref<Pos>::make();
        ravazu->nav_rally->pos->x = to.x;
        ravazu->nav_rally->pos->y = to.y;
        ravazu->nav_rally->center = to;
        ravazu->nav_rally->new_ = true;
    }
};

TEST(RavazuMoves, AFarRallyPointIsReachedByTeleportAndBuffsHerNoOftenerThanSkillCAllows) {
    RavazuScene s(false);
    // Read from the template, so a change of balance moves the target with it. The check for more
    // than 0 keeps the case meaningful: the point 60 units past this reach has to be a far one.
    const double reach = s.ravazu->teleport->min_distance;
    ASSERT_GT(reach, 0);
    s.rally({300 + reach + 60, 300});
    s.b.ticks_until([&] { return !s.b.made("mod_ravazu_skill_c_dmg_buff").empty(); }, 150);
    s.b.ticks(2);  // inserted
    EXPECT_NEAR(s.ravazu->pos->x, 300 + reach + 60, 1);
    ASSERT_EQ(s.b.made("mod_ravazu_skill_c_dmg_buff").size(), 1u);
    EXPECT_GT(s.ravazu->unit->damage_factor, 1);  // the buff is on
    // Straight back: the cooldown (2 s) has not passed, so no second buff.
    s.rally({300, 300});
    // Long enough for the way back, yet short enough that the first buff is still on: it is the
    // one entity counted below.
    s.b.ticks(40);
    EXPECT_NEAR(s.ravazu->pos->x, 300, 1);
    EXPECT_EQ(s.b.made("mod_ravazu_skill_c_dmg_buff").size(), 1u);
    // The buff wears off and takes its factor with it.
    s.b.ticks_until([&] { return s.b.made("mod_ravazu_skill_c_dmg_buff").empty(); }, 300);
    EXPECT_DOUBLE_EQ(s.ravazu->unit->damage_factor, 1);
}

TEST(RavazuAttacks, SheShootsHerBoltAtAnEnemyInRange) {
    RavazuScene s(false);
    EntityPtr enemy = s.b.spawn_at("test_ravazu_enemy", {410, 300});
    s.b.ticks_until([&] { return !s.b.made("bolt_ravazu").empty(); }, 120);
    // The wait above may also end on its tick limit, so this has to hold before element 0 is read.
    ASSERT_FALSE(s.b.made("bolt_ravazu").empty());
    EXPECT_EQ(s.b.made("bolt_ravazu")[0]->bullet->target_id, std::optional<EntityId>(enemy->id));
}

// A stunned tick ends at the hold: the level-up and the bolt wait for its end.
TEST(RavazuAttacks, StunEndsTheTickBeforeTheLevelUpAndTheBolt) {
    RavazuScene s(false);
    // Set by hand with no modifier behind it, so the stun lasts until the test clears it.
    s.ravazu->unit->is_stunned = true;
    hero_gain_xp(s.b.store(), s.ravazu, 100000, "test");
    s.b.spawn_at("test_ravazu_enemy", {410, 300});
    s.b.ticks(60);
    EXPECT_EQ(s.ravazu->hero->level, 1);
    EXPECT_TRUE(s.b.made("bolt_ravazu").empty()) << "no shot while stunned";
    s.ravazu->unit->is_stunned = false;
    s.b.ticks(1);
    EXPECT_GT(s.ravazu->hero->level, 1) << "the level-up on the first free tick";
    s.b.ticks_until([&] { return !s.b.made("bolt_ravazu").empty(); }, 120);
    EXPECT_FALSE(s.b.made("bolt_ravazu").empty()) << "then the bolt";
}

TEST(RavazuSkillB, HoldingAnEnemyCallsTheAuraAndItsArmourComesOffWithIt) {
    RavazuScene s(true);
    const double armor = s.ravazu->health->armor;
    s.b.spawn_at("test_ravazu_enemy", {310, 300});
    // At most 750 ticks, since the aura has to wait for its skill to be ready and for the enemy to
    // be held 10 units away from her.
    s.b.ticks_until([&] { return !s.b.made("aura_ravazu_skill_b").empty(); }, 30 * 25);
    ASSERT_FALSE(s.b.made("aura_ravazu_skill_b").empty());
    s.b.ticks(2);  // inserted
    EXPECT_GT(s.ravazu->health->armor, armor);
    s.b.ticks_until([&] { return s.b.made("aura_ravazu_skill_b").empty(); }, 30 * 6);
    // Armour is added and taken off again in floating point, hence a tolerance instead of an exact
    // match.
    EXPECT_NEAR(s.ravazu->health->armor, armor, 1e-9);
}

TEST(RavazuTalent, TheShredTakesAShareOfArmourNearHerAndGivesExactlyThatBack) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&ravazu_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    EntityPtr ravazu = b.db().create_entity("hero_ravazu");
    for (Ref<Pos> p : {ravazu->pos, ravazu->nav_rally->pos}) {
        p->x = 300;
        p->y = 300;
    }
    hero_skill(*ravazu, "talent_1")->set("disabled", false);
    // Both basic attacks are off, so what happens to the enemy's armour comes from the talent and
    // not from her blows.
    ravazu->melee->attacks[0]->disabled = true;
    ravazu->ranged->attacks[0]->disabled = true;
    b.stage.sim.queue_insert_entity(ravazu);
    EntityPtr enemy = b.db().create_entity("test_ravazu_enemy");
    enemy->pos->x = 320;
    enemy->pos->y = 300;
    enemy->health->armor = 0.5;
    b.stage.sim.queue_insert_entity(enemy);
    b.ticks(15);
    // The shred is a share and not an amount: 0.5 * (1 - 0.3) = 0.35, where taking off 0.3 flat
    // would leave 0.2.
    EXPECT_NEAR(enemy->health->armor, 0.5 * (1 - 0.3), 1e-9);
    // Out of reach the shred runs out and the armour is whole again, once.
    enemy->pos->x = 600;
    b.ticks(60);
    EXPECT_NEAR(enemy->health->armor, 0.5, 1e-9);
}

TEST(RavazuUltimate, SpearsRiseTowardEnemiesStillComingAndNeverForTooFewOrPassedOnes) {
    // The cases vary one condition at a time against her place at x = 500: enough foes on the way
    // to her, one too few, and enough foes that are already beyond her.
    struct Case {
        const char* name;
        std::vector<double> xs;  // enemies on the path, she stands at 500
        bool spears;
    };
    for (const Case& c : {Case{"three coming", {400, 420, 440}, true}, Case{"two coming", {400, 420}, false},
                          Case{"three passed", {560, 580, 600}, false}}) {
        SCOPED_TRACE(c.name);
        BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&ravazu_templates}};
        hero_kit::StrictAnimations strict{b};
        b.start();
        b.stage.store.wave_group_number = 1;  // the ultimate's lock is over
        std::vector<EntityPtr> foes;
        for (const double x : c.xs) {
            EntityPtr e = b.db().create_entity("test_ravazu_enemy");
            e->pos->x = x;
            e->pos->y = 300;
            // The node index is set to match x, because being ahead of her or past her is a matter
            // of path order: x = 400 gives 300 / 6 + 1 = 51, while x = 560 gives about 77.7.
            e->nav_path->ni = (x - 100) / 6 + 1;
            b.stage.sim.queue_insert_entity(e);
            foes.push_back(e);
        }
        EntityPtr ravazu = b.db().create_entity("hero_ravazu");
        for (Ref<Pos> p : {ravazu->pos, ravazu->nav_rally->pos}) {
            p->x = 500;
            p->y = 300;
        }
        ravazu->nav_rally->center = Vec2{500, 300};
        ravazu->melee->attacks[0]->disabled = true;
        ravazu->ranged->attacks[0]->disabled = true;
        b.stage.sim.queue_insert_entity(ravazu);
        b.ticks(60);
        const std::size_t spears = b.made("decal_ravazu_ultimate_spear").size();
        if (!c.spears) {
            EXPECT_EQ(spears, 0u);
            continue;
        }
        EXPECT_EQ(spears, 21u);
        double hurt = 0;
        // Each foe adds 1 when it has lost health, and one without a health value counts as hurt.
        // One hurt foe is enough, as where the spears rise may vary.
        for (const EntityPtr& e : foes) hurt += e->health->hp.value_or(0) < 5000;
        EXPECT_GT(hurt, 0);
        b.ticks(90);
        EXPECT_TRUE(b.made("decal_ravazu_ultimate_spear").empty()) << "the spears sink again";
    }
}

}  // namespace
}  // namespace zq::game
