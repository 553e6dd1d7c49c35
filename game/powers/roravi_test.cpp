/*
 * Plays whole uses of the power in a small scene, tick by tick, and checks what is left behind:
 * hp, damage factors, requested sounds and the arguments of the cooldown signals. `RoraviScene`
 * sets up a fresh world per case, and tests edit the templates before launching to switch on
 * upgrades. Most wait with `until_gone`, so cooldown signals sent on leaving have arrived when
 * they are checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/roravi.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

bool in_world(PowerScene& scene, const EntityPtr& e) { return find_entity(scene.store(), e->id) == e; }

// Gives an empty pointer when he is not in the world, which the waiting loops use as their end
// condition.
EntityPtr roravi_of(PowerScene& scene) {
    for (const auto& [id, e] : scene.store().entities) {
        if (e->template_name.view() == "decal_power_roravi") return e;
    }
    return {};
}

std::vector<std::string> sounds_of(PowerScene& scene) {
    std::vector<std::string> out;
    for (const auto& r : scene.sounds.requests) out.push_back(r.id);
    return out;
}

int count_of(const std::vector<std::string>& list, const std::string& s) {
    return static_cast<int>(std::count(list.begin(), list.end(), s));
}

// Plays until Roravi has come and gone.
void until_gone(PowerScene& scene) {
    // The first three ticks run regardless, since the launcher needs time to bring him in. The cap
    // of 600 makes a visit that does not end fail the checks instead of hanging the test.
    for (int i = 0; i < 600 && (i < 3 || roravi_of(scene)); ++i) scene.ticks(1);
}

// Member order matters: the signal log and the point `at` are initialised from `scene`, so it must
// be declared first.
struct RoraviScene {
    PowerScene scene;
    SignalLog cooldowns{scene.stage.signals, "power-cooldown-reduce"};
    Vec2 at = *scene.path_db.node_pos({1, 1, 50});
    RoraviScene() { scene.tpl("power_roravi_control")->user_power->power_id = 2; }
    EntityPtr launch(Vec2 where) {
        EntityPtr l = scene.launch("roravi", where);
        scene.ticks(1);
        return l;
    }
    EntityPtr enemy(double hp_max, std::uint32_t flags = 0) {
        EntityPtr e = scene.enemy_at(50);
        e->health->hp_max = hp_max;
        e->vis->flags |= flags;
        scene.ticks(1);
        return e;
    }
};

TEST(Roravi, WithNoEnemyNearThePointHeSulksEarnsNothingAndGivesTheCooldownBack) {
    RoraviScene s;
    (void)s.scene.enemy_at(10);  // far from the point
    s.scene.ticks(1);
    const EntityPtr launcher = s.launch(s.at);
    EXPECT_EQ(launcher->user_power->xp_per_use, 0);
    until_gone(s.scene);
    const std::vector<std::string> sounds = sounds_of(s.scene);
    EXPECT_EQ(count_of(sounds, "PowerRoraviFrustration"), 1);
    ASSERT_EQ(s.cooldowns.calls.size(), 1u);
    ASSERT_EQ(s.cooldowns.calls[0].size(), 1u);  // the power id alone: the cooldown ends
    EXPECT_EQ(s.cooldowns.calls[0][0].number_or(0), 2);
    EXPECT_FALSE(in_world(s.scene, launcher));
}

// The limit of 1000 is inclusive. Above it 2000 loses 500 and keeps 1500; a miniboss is spared the
// kill even at 800 and keeps 600; a boss loses 500 of 10000.
TEST(Roravi, KillsOrdinaryEnemiesOutrightAndTakesAShareOfTheOthers) {
    struct Case {
        const char* name;
        double hp_max;
        std::uint32_t flags;
        bool dies;
        double hp_left;
    };
    // Bosses lose 5 % of their hp maximum, other tough enemies 25 %.
    const Case cases[] = {
        {"ordinary", 900, 0, true, 0},
        {"at the limit", 1000, 0, true, 0},
        {"tough", 2000, 0, false, 1500},
        {"miniboss", 800, F_MINIBOSS, false, 600},
        {"boss", 10000, F_BOSS, false, 9500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoraviScene s;
        const EntityPtr e = s.enemy(c.hp_max, c.flags);
        (void)s.launch(s.at);
        until_gone(s.scene);
        EXPECT_EQ(is_dead(*e), c.dies);
        if (!c.dies) {
            EXPECT_DOUBLE_EQ(e->health->hp.value_or(e->health->hp_max), c.hp_left);
        }
        EXPECT_TRUE(s.cooldowns.calls.empty());  // a use with a target keeps its cooldown
    }
}

TEST(Roravi, CutsGrowTowardTheFinalBlow) {
    RoraviScene s;
    const EntityPtr boss = s.enemy(10000, F_BOSS);
    (void)s.launch(s.at);
    std::vector<double> taken;
    double last = 10000;
    for (int i = 0; i < 300 && (i < 3 || roravi_of(s.scene)); ++i) {
        s.scene.ticks(1);
        const double hp = boss->health->hp.value_or(boss->health->hp_max);
        // Records one entry per tick in which hp fell, so this relies on the cuts landing in
        // different ticks.
        if (hp != last) taken.push_back(last - hp);
        last = hp;
    }
    // 10 %, 20 %, 30 % and 40 % of 500.
    EXPECT_EQ(taken, (std::vector<double>{50, 100, 150, 200}));
}

// The second strike meets a damage factor of 1.25. Its total is cut to 400 beforehand and raised
// to 500 again when dealt, so hp falls from 9500 to 9000 and not to 8875.
TEST(Roravi, HisOwnMarkNeverRaisesHisStrikeButRaisesOtherDamage) {
    RoraviScene s;
    s.scene.tpl("decal_power_roravi")->extra.set("cutthroat_mod_t", "mod_power_roravi_cutthroat");
    const EntityPtr boss = s.enemy(10000, F_BOSS);
    (void)s.launch(s.at);
    until_gone(s.scene);
    EXPECT_DOUBLE_EQ(boss->health->hp.value_or(0), 9500);
    EXPECT_DOUBLE_EQ(boss->health->damage_factor, 1.25);
    (void)s.launch(s.at);
    until_gone(s.scene);
    EXPECT_DOUBLE_EQ(boss->health->hp.value_or(0), 9000);
    // The mark fades at the end of its time and takes its factor with it.
    s.scene.ticks(static_cast<int>(7 / s.scene.store().tick_length));
    EXPECT_DOUBLE_EQ(boss->health->damage_factor, 1);
}

// The use without a target before use 3 must not advance the counter, or the refresh would come at
// use 3. Use 4 refreshes, use 5 plays the recast taunt, and uses 1, 2, 3, 4 and 6 play the other
// one, which makes five.
TEST(Roravi, EveryFourthUseWithATargetGivesTheCooldownBackAndTheNextTauntsTheRecast) {
    RoraviScene s;
    s.scene.tpl("power_roravi_control")->extra.set("refresh_every", 4);
    const EntityPtr boss = s.enemy(100000, F_BOSS);
    std::vector<std::size_t> refreshes;
    for (int use = 1; use <= 6; ++use) {
        if (use == 3) {
            (void)s.launch(*s.scene.path_db.node_pos({1, 1, 5}));  // no target: not counted
            until_gone(s.scene);
        }
        // Read after the use without a target, whose own cooldown signal would otherwise be taken
        // for a refresh.
        const std::size_t before = s.cooldowns.calls.size();
        (void)s.launch(s.at);
        until_gone(s.scene);
        if (s.cooldowns.calls.size() > before) refreshes.push_back(static_cast<std::size_t>(use));
    }
    EXPECT_EQ(refreshes, (std::vector<std::size_t>{4}));
    const std::vector<std::string> sounds = sounds_of(s.scene);
    EXPECT_EQ(count_of(sounds, "PowerRoraviTauntRecast"), 1);
    EXPECT_EQ(count_of(sounds, "PowerRoraviTauntLvl6"), 5);
}

TEST(Roravi, NearTheRightEdgeHeArrivesOnTheOtherSide) {
    struct Case {
        double right;
        bool left_of_target;
    };
    // The tap lies left of the enemy in both cases, so he would stand on its left. Moving the
    // right edge in to 420 leaves too little room to walk off that way, and he has to mirror.
    const Case cases[] = {{1024, true}, {420, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        RoraviScene s;
        s.scene.store().visible_coords.right = c.right;
        const EntityPtr e = s.enemy(900);
        (void)s.launch(s.at - Vec2{5, 0});  // tapped left of the enemy
        s.scene.ticks(2);
        const EntityPtr r = roravi_of(s.scene);
        ASSERT_TRUE(r);
        EXPECT_EQ(pos_of(*r).x < pos_of(*e).x, c.left_of_target);
        EXPECT_EQ(r->render->sprites[0]->flip_x, !c.left_of_target);
    }
}

TEST(Roravi, ATargetKilledByAnotherBeforeTheBlowEndsTheStrikeAndTheSpinFollows) {
    RoraviScene s;
    Entity& t = *s.scene.tpl("decal_power_roravi");
    t.extra.set("spin_active", true);
    t.extra.set("cooldown_reduction_per_kill", 4);
    // With 5000 hp the target is above the kill limit and outlives the first cuts, so its death
    // can be set by hand in the middle of the strike.
    const EntityPtr target = s.enemy(5000);
    const EntityPtr bystander = s.scene.enemy_at(52);
    bystander->health->hp_max = 100;
    s.scene.ticks(1);
    (void)s.launch(s.at);
    s.scene.ticks(static_cast<int>(0.6 / s.scene.store().tick_length));  // into the cuts
    ASSERT_FALSE(is_dead(*target));
    target->health->hp = 0;
    target->health->dead = true;
    until_gone(s.scene);
    EXPECT_TRUE(is_dead(*bystander));  // the spin's cuts
    // The hand-made death is in no damage record of his, so the bystander is the one kill counted:
    // 1 * 4 = 4.
    ASSERT_EQ(s.cooldowns.calls.size(), 1u);
    ASSERT_EQ(s.cooldowns.calls[0].size(), 2u);
    EXPECT_DOUBLE_EQ(s.cooldowns.calls[0][1].number_or(0), 4);  // one kill by the spin
}

}  // namespace
}  // namespace zq::game
