// Ruvuva's scenes on his real templates and balance numbers, at 30 and 60
// ticks a second, on one straight path along y = 300 (nodes 6 apart from
// x = 100, the goal to the right): the spinner's run and return, the crust,
// the sun bolt, the beam, and his stats by level.
#include "game/heroes/hero_ruvuva.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The 2000 is the enemies' starting health, which the damage checks below compare against and
// subtract from, so the two must change together.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_ruvuva_enemy", 2000);
}

// The stage is declared before the animation checker because the checker is built from it; members
// are built in declaration order and destroyed in reverse. The constructor starts the clock first,
// then places him at x = 400, and passes `before` on so that a scene can edit his skill records,
// as the talent scenes do.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr ruvuva;
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        ruvuva = hero_kit::place_hero(b, "hero_ruvuva", {400, 300}, before);
    }
    // Counts from 1 to match the numbers given to `only`, so `timed(3)` reads `list[2]`. Zero is
    // not a valid argument: the unsigned subtraction would wrap.
    Ref<Attack> timed(std::size_t i) const { return ruvuva->timed_attacks->list[i - 1]; }
    void only(std::initializer_list<std::size_t> on) {
        hero_kit::enable_only_timed(*ruvuva, on, 4);
    }
    // An enemy standing on the path at `x`.
    EntityPtr enemy(double x, double y = 300) { return hero_kit::enemy_on_path(b, "test_ruvuva_enemy", x, y); }
    // The health value is dereferenced unchecked, so the entity must have one set.
    double hp(const EntityPtr& e) const { return *e->health->hp; }
};

// The parameter is the tick length in seconds. Waits are counted in ticks, so 60 ticks last 2 s at
// the slower rate and 1 s at the faster one.
class RuvuvaScenes : public ::testing::TestWithParam<double> {};

TEST_P(RuvuvaScenes, SpinnerRunsUpstreamTurnsComesBackAndReleasesHim) {
    Scene s(GetParam());
    s.only({3});
    const std::vector<EntityPtr> foes = {s.enemy(280), s.enemy(290), s.enemy(300)};
    s.b.ticks_until([&] { return !s.b.made("aura_ruvuva_skill_c").empty(); }, 60);
    // Holding the pointer keeps the spinner readable after it leaves the world, when `made` no
    // longer lists it.
    const EntityPtr spinner = s.b.made("aura_ruvuva_skill_c")[0];
    s.b.ticks(2);
    EXPECT_TRUE(s.ruvuva->extra.get("_waiting_for_spinner").truthy());
    EXPECT_TRUE(s.ruvuva->unit->ignore_stun) << "immune to stuns while it runs";
    double leftmost = spinner->pos->x;
    // The predicate also samples the position, so the minimum covers the whole run and not just
    // its end.
    s.b.ticks_until(
        [&] {
            leftmost = std::min(leftmost, spinner->pos->x);
            return !s.b.in_world(spinner);
        },
        600);
    // 18 nodes of 6 put the turn at 400 - 108 = 292; the slack of four nodes accepts 268 to 316.
    EXPECT_NEAR(leftmost, 400 - 18 * 6, 4 * 6) << "as far as its nodes allow, then back";
    EXPECT_DOUBLE_EQ(spinner->pos->x, 400) << "it ends where it started";
    EXPECT_FALSE(s.ruvuva->extra.get("_waiting_for_spinner").truthy());
    s.b.ticks(2);
    // A cooldown stamped at the launch would lag by the whole run, far more than three ticks.
    EXPECT_NEAR(s.timed(3)->ts, s.b.now(), 3 * s.b.store().tick_length) << "the cooldown counts from the return";
    s.b.ticks(20);
    EXPECT_FALSE(s.ruvuva->unit->ignore_stun);
    for (const EntityPtr& f : foes) EXPECT_LT(s.hp(f), 2000);
    EXPECT_EQ(s.ruvuva->hero->xp, 16) << "skill C's experience at level 1";
}

TEST_P(RuvuvaScenes, SpinnerWaitsForEnemiesOnAPathHeStandsOn) {
    Scene s(GetParam());
    s.only({3});
    // Far off the path, though on it by their addresses.
    for (double x : {320, 330, 340}) s.enemy(x, 420);
    s.ruvuva->pos->y = 420;
    // The rally point moves with him, so that his post agrees with his new position 120 off the
    // path.
    s.ruvuva->nav_rally->pos->y = 420;
    s.b.ticks(20);
    EXPECT_TRUE(s.b.made("aura_ruvuva_skill_c").empty());
}

TEST_P(RuvuvaScenes, CrustArmoursAndHealsWhenHurtAndGivesTheArmourBackOnce) {
    Scene s(GetParam());
    s.only({2});
    s.enemy(430);
    s.b.ticks(2);
    // Read before the wound, as the baseline for both armour checks.
    const double armor = s.ruvuva->health->armor;
    s.ruvuva->health->hp = s.ruvuva->health->hp_max * 0.25;
    s.b.ticks_until([&] { return !s.b.made("mod_ruvuva_skill_b_armor").empty(); }, 400);
    const EntityPtr crust = s.b.made("mod_ruvuva_skill_b_armor")[0];
    s.b.ticks(2);
    EXPECT_NEAR(s.ruvuva->health->armor, armor + 0.3, 1e-9);
    EXPECT_FALSE(s.b.made("mod_ruvuva_skill_b_heal").empty()) << "hurt, so the heal takes";
    s.b.ticks_until([&] { return !s.b.in_world(crust); }, 400);
    s.b.ticks(2);
    // Taking the 0.3 off twice would leave him below the baseline, and not taking it off would
    // leave him above it.
    EXPECT_NEAR(s.ruvuva->health->armor, armor, 1e-9) << "lowered exactly once";
}

TEST_P(RuvuvaScenes, SunBoltGoesToTheForemostEnemyInItsRing) {
    Scene s(GetParam());
    s.only({1});
    EntityPtr near = s.enemy(380);  // inside the inner ring
    EntityPtr front = s.enemy(560);
    // Nearer to him than `front` (120 away against 160), so a choice by distance would pick the
    // wrong one.
    EntityPtr back = s.enemy(520);
    s.b.ticks_until([&] { return !s.b.made("bolt_ruvuva_skill_a").empty(); }, 60);
    const EntityPtr bolt = s.b.made("bolt_ruvuva_skill_a")[0];
    // The target is optional, so the expected id is wrapped; a bolt with no target fails here too.
    EXPECT_EQ(bolt->bullet->target_id, std::optional<EntityId>(front->id));
    EXPECT_FALSE(s.ruvuva->render->sprites[0]->flip_x);
    (void)near;
    (void)back;
}

TEST_P(RuvuvaScenes, BeamRunsUpstreamFromTheCrowdAndStopsAtThePathEntrance) {
    Scene s(GetParam());
    s.only({4});
    s.ruvuva->pos->x = 330;
    s.ruvuva->nav_rally->pos->x = 330;
    const std::vector<EntityPtr> foes = {s.enemy(160), s.enemy(170), s.enemy(180)};
    s.b.ticks_until([&] { return !s.b.made("ray_ruvuva_ultimate").empty(); }, 120);
    const EntityPtr beam = s.b.made("ray_ruvuva_ultimate")[0];
    s.b.ticks(2);
    const double first = beam->bullet->to->x;
    s.b.ticks(20);
    EXPECT_LT(beam->bullet->to->x, first) << "upstream";
    // The attack's timestamp turning positive serves as the signal that the cast is over.
    s.b.ticks_until([&] { return s.timed(4)->ts > 0; }, 200);
    EXPECT_LT(s.b.now(), 3.5) << "cut short at the entrance, before its three seconds";
    EXPECT_GE(beam->bullet->to->x, 100 - 1e-9);
    // Damage is summed over the three, so the scene passes if even one was hit.
    double hurt = 0;
    for (const EntityPtr& f : foes) hurt += 2000 - s.hp(f);
    EXPECT_GT(hurt, 0);
}

TEST_P(RuvuvaScenes, TalentOneArmourComesAndGoesWithHisHealthAroundItsBound) {
    Scene s(GetParam(), [](Entity& r) { hero_skill(r, "talent_1")->set("disabled", false); });
    // With no timed attacks the crust cannot add its own 0.3 and blur the armour sums.
    s.only({});
    s.b.ticks(3);
    const double base = 0.23;
    ASSERT_EQ(s.b.made("mod_ruvuva_talent_1").size(), 1u);
    EXPECT_NEAR(s.ruvuva->health->armor, base + 0.2, 1e-9);
    // The bound itself counts as low: at 50 the modifier goes, at 51 it returns.
    s.ruvuva->health->hp = 50;  // the bound: a quarter of 200
    s.b.ticks(3);
    EXPECT_TRUE(s.b.made("mod_ruvuva_talent_1").empty());
    EXPECT_NEAR(s.ruvuva->health->armor, base, 1e-9);
    s.ruvuva->health->hp = 51;
    s.b.ticks(3);
    EXPECT_EQ(s.b.made("mod_ruvuva_talent_1").size(), 1u) << "back as soon as he is above it";
}

TEST_P(RuvuvaScenes, TalentTwoKeepsStunsOffHimForGood) {
    Scene s(GetParam(), [](Entity& r) { hero_skill(r, "talent_2")->set("disabled", false); });
    s.only({3});
    // Checked before any cast, so the immunity cannot come from the spinner.
    EXPECT_TRUE(s.ruvuva->unit->ignore_stun);
    EXPECT_TRUE(s.ruvuva->vis->bans & F_STUN);
    for (double x : {280, 290, 300}) s.enemy(x);
    s.b.ticks_until([&] { return !s.b.made("aura_ruvuva_skill_c").empty(); }, 60);
    const EntityPtr spinner = s.b.made("aura_ruvuva_skill_c")[0];
    s.b.ticks_until([&] { return !s.b.in_world(spinner); }, 600);
    // The same 20 ticks after which the spinner scene finds the immunity gone when the talent is
    // off.
    s.b.ticks(20);
    EXPECT_TRUE(s.ruvuva->unit->ignore_stun) << "the spinner's return does not lift it";
}

INSTANTIATE_TEST_SUITE_P(TickRates, RuvuvaScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

TEST(RuvuvaLevels, StatsAtLevelsOneFiveAndTenOnBothAttacks) {
    struct Case {
        double level, hp_max, armor, regen, dmin, dmax;
    };
    // Health grows by 25 a level, armour by 0.03 and regeneration by 2: level 5 has 200 + 4 * 25 =
    // 300. Damage grows less evenly, its minimum by 5 over the first four levels and by 6 over the
    // next five.
    const Case cases[] = {{1, 200, 0.23, 14, 8, 13}, {5, 300, 0.35, 22, 13, 20}, {10, 425, 0.5, 32, 19, 29}};
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    const HeroLevelUpFn up = hero_level_up_for("hero_ruvuva");
    // Stops the test here, since calling an empty function below would crash it.
    ASSERT_NE(up, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // A fresh entity for each case, so no stats carry over from the level before.
        EntityPtr r = b.db().create_entity("hero_ruvuva");
        // Must precede the call, which is given no level of its own and can only take it from the
        // hero.
        r->hero->level = c.level;
        up(r, b.store(), true);
        EXPECT_EQ(r->health->hp_max, c.hp_max);
        EXPECT_DOUBLE_EQ(r->health->armor, c.armor);
        EXPECT_EQ(r->regen->health, c.regen);
        for (std::size_t i : {0u, 1u}) {
            EXPECT_EQ(*r->melee->attacks[i]->damage_min, c.dmin);
            EXPECT_EQ(*r->melee->attacks[i]->damage_max, c.dmax);
        }
    }
}

}  // namespace
}  // namespace zq::game
