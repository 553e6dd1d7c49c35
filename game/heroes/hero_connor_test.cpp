// Connor's scenes, on his real templates and balance numbers, at 30 and 60
// ticks a second: the level-up outside a stage, the bleeding blow, the block
// and its counter, the shocks along the path, the transformation and its
// end, the emblem of talent 1 and the revival of talent 2.
#include "game/heroes/hero_connor.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The foe gets 5000 health, the figure the scenes subtract from. It is far above one blow's
// damage, so the enemies outlive the scene and their loss can be read as a difference.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_connor_enemy", 5000);
}

// The world and the hero for one scene. Members are built in the order they are declared, so `b`
// must stay above `strict`, which takes it, and the hero is placed only after the clock has
// started with the scene's tick length.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr connor;
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        connor = hero_kit::place_hero(b, "hero_connor", {300, 300}, before);
    }
    // Counts from one, so `timed(1)` is `list[0]`, and the numbers match those given to `only`.
    // Zero would wrap round and read far outside the list.
    Ref<Attack> timed(std::size_t i) const { return connor->timed_attacks->list[i - 1]; }
    void only(std::initializer_list<std::size_t> on) { hero_kit::enable_only_timed(*connor, on, 4); }
    EntityPtr enemy(double x, double y = 300) { return hero_kit::enemy_on_path(b, "test_connor_enemy", x, y); }
    double tick_length() const { return b.stage.store.tick_length; }
    // The damage is queued, not applied at once, so a scene has to run ticks before it reads the
    // health.
    void hurt(double value) {
        EntityPtr d = b.db().create_entity("damage");
        d->damage->target_id = connor->id;
        d->damage->value = value;
        d->damage->damage_type = DAMAGE_TRUE;
        queue_damage(b.store(), d);
    }
    // Having a target is not enough, because he may still be walking to it; he must also have
    // arrived. The foe's id is wrapped in an optional so that an empty target compares unequal.
    bool holds(const EntityPtr& foe) const {
        return connor->soldier->target_id == std::optional<EntityId>(foe->id) && connor->motion->arrived;
    }
};

class ConnorScenes : public ::testing::TestWithParam<double> {};

TEST(ConnorLevelUp, AFreshEntityOutsideTheWorldTakesTheLevelAndTheTransformationBlowItsFactor) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    b.start();
    const std::size_t entities = b.store().entities.size();
    // Creating the entity does not queue it for the world. The count taken beforehand is compared
    // after a tick, when something queued by the level-up would have shown.
    EntityPtr connor = b.db().create_entity("hero_connor");
    connor->hero->level = 5;
    const HeroLevelUpFn up = hero_level_up_for("hero_connor");
    ASSERT_NE(up, nullptr);
    up(connor, b.store(), true);
    EXPECT_EQ(connor->health->hp_max, 260);
    EXPECT_EQ(*connor->health->hp, 260);
    EXPECT_EQ(connor->melee->attacks[0]->damage_min, 18);
    EXPECT_EQ(connor->melee->attacks[0]->damage_max, 27);
    EXPECT_EQ(connor->melee->attacks[1]->damage_min, 36) << "twice the level damage while transformed";
    EXPECT_EQ(connor->melee->attacks[1]->damage_max, 54);
    b.ticks(1);
    EXPECT_EQ(b.store().entities.size(), entities) << "nothing entered the world";
}

TEST_P(ConnorScenes, SkillAHitsEveryoneAroundAndMakesThemBleedOnlyWithThreeInReach) {
    Scene s(GetParam());
    s.only({1});
    EntityPtr a = s.enemy(330);
    EntityPtr b = s.enemy(360);
    s.b.ticks(10);
    EXPECT_TRUE(s.b.made("mod_connor_skill_a_bleed").empty()) << "two enemies are too few";
    EntityPtr c = s.enemy(390);
    // The wait also ends at its tick limit, so the count has to be asserted again afterwards. The
    // limit is in ticks: 120 of them are 4 seconds at 30 a second and 2 seconds at 60.
    s.b.ticks_until([&] { return s.b.made("mod_connor_skill_a_bleed").size() == 3; }, 120);
    ASSERT_EQ(s.b.made("mod_connor_skill_a_bleed").size(), 3u);
    // These ticks let the queued damage land. The bleeding can only lower health further, so 4988
    // is an upper bound and not an exact value.
    s.b.ticks(2);
    for (const EntityPtr& e : {a, b, c}) EXPECT_LE(*e->health->hp, 5000 - 12) << "the blow's least damage";
    EXPECT_EQ(s.connor->hero->xp + s.connor->hero->xp_queued >= 16, true) << "skill A's experience";
    EXPECT_EQ(s.b.made("decal_connor_skill_a").size(), 1u);
}

TEST_P(ConnorScenes, TheFirstDodgeInTheBlockWindowBringsTheCounterAndRestartsItsCooldown) {
    Scene s(GetParam());
    s.only({2});
    EntityPtr foe = s.enemy(330);
    s.b.ticks_until([&] { return s.holds(foe) && s.connor->dodge->chance == 1; }, 300);
    ASSERT_EQ(s.connor->dodge->chance, 1) << "the window opens while he holds an enemy";
    // The enemy's blow: the dodge roll every enemy attack makes.
    EXPECT_TRUE(unit_dodges(s.b.store(), s.connor, false));
    const double before = *foe->health->hp;
    const double at = s.b.now();
    // The fall in health is measured from just before the dodge, so a drop of 64 can be told from
    // earlier damage and put down to the counter.
    s.b.ticks_until([&] { return *foe->health->hp <= before - 64; }, 120);
    EXPECT_LE(*foe->health->hp, before - 64) << "the counter's least damage";
    // The slack includes three tick lengths because events land on whole ticks: that part is 0.1
    // seconds at 30 ticks a second and 0.05 at 60.
    EXPECT_NEAR(s.b.now() - at, fts(12), fts(6) + 3 * s.tick_length());
    EXPECT_EQ(s.connor->dodge->chance, 0) << "the window closed with the counter";
    s.b.ticks(10);
    EXPECT_EQ(s.connor->dodge->chance, 0) << "skill B's cooldown runs from the counter";
}

TEST_P(ConnorScenes, AWindowWithNoBlowClosesAfterItsTime) {
    Scene s(GetParam());
    s.only({2});
    EntityPtr foe = s.enemy(330);
    s.b.ticks_until([&] { return s.connor->dodge->chance == 1; }, 300);
    const double opened = s.b.now();
    // The limit has to outlast the window at both rates: 200 ticks are about 6.7 seconds at 30 a
    // second and 3.3 at 60, against a window of 2.
    s.b.ticks_until([&] { return s.connor->dodge->chance == 0; }, 200);
    EXPECT_NEAR(s.b.now() - opened, 2, 2 * s.tick_length()) << "time_to_block";
    (void)foe;
}

TEST_P(ConnorScenes, SkillCShocksFallOnTheSideLanesAheadOfEnemiesYetToPassHim) {
    // The shortened melee range keeps him from holding the enemies up the road, which would
    // otherwise draw him into a fight before the leap.
    Scene s(GetParam(), [](Entity& c) { c.melee->range = 10; });
    s.only({3});
    // Three enemies up the road from him (lower node indexes), none held.
    for (double x : {150.0, 170.0, 190.0}) s.enemy(x);
    const auto shocks = hero_kit::gather_made(s.b, "aura_connor_skill_c", 4, 200);
    ASSERT_EQ(shocks.size(), 4u) << "amount_of_aoes";
    const auto decals = s.b.made("decal_connor_skill_c_shock");
    EXPECT_EQ(decals.size(), 4u);
    // He stands by node 34 (x 298): lane 2 at nodes 27 and 22, lane 3 at 26
    // and 20, each nudged up to 4 units along and 5 to 10 towards the centre.
    const double xs[] = {256, 250, 226, 214};
    for (std::size_t i = 0; i < shocks.size(); ++i) EXPECT_NEAR(shocks[i]->pos->x, xs[i], 4.01) << i;
    // The product of the two offsets from the centre is negative when the shocks lie on opposite
    // sides; zero is allowed for a shock nudged right onto the centre.
    EXPECT_LE((shocks[0]->pos->y - 300) * (shocks[1]->pos->y - 300), 0) << "lanes 2 and 3 lie either side";
    for (const EntityPtr& a : shocks) EXPECT_LE(std::abs(a->pos->y - 300), 5.01) << "nudged towards the centre lane";
    EXPECT_EQ(s.b.made("decal_connor_skill_c").size(), 1u);
}

TEST_P(ConnorScenes, TheTransformationNeedsAWoundAndAHeldFoeThenEndsAfterItsDuration) {
    Scene s(GetParam());
    s.only({4});
    // A last use set this far in the past takes the cooldown out of the question, so full health
    // is what holds the transformation back in the first check.
    s.timed(4)->ts = -100;
    EntityPtr foe = s.enemy(330);
    s.b.ticks_until([&] { return s.holds(foe); }, 300);
    s.b.ticks(20);
    EXPECT_TRUE(s.b.made("mod_connor_ultimate_buff").empty()) << "not at full health";
    // Kept before the change, because the end of the scene compares it with the pace the buff
    // gives back.
    const std::optional<double> pace = s.connor->melee->cooldown;
    s.hurt(100);
    s.b.ticks_until([&] { return !s.b.made("mod_connor_ultimate_buff").empty(); }, 200);
    ASSERT_EQ(s.b.made("mod_connor_ultimate_buff").size(), 1u);
    const double began = s.b.now();
    s.b.ticks(1);
    EXPECT_EQ(first_sprite(*s.connor)->prefix, Name("hero_connor_ultimate"));
    EXPECT_FALSE(s.connor->melee->attacks[1]->disabled);
    EXPECT_TRUE(s.connor->melee->attacks[0]->disabled);
    EXPECT_EQ(s.connor->melee->cooldown, std::optional<double>(1)) << "the buff's pace";
    EXPECT_EQ(s.b.made("mod_connor_ultimate_stun").size(), 1u) << "the shout stuns the one beside him";
    const double hp = *s.connor->health->hp;
    s.hurt(50);
    s.b.ticks(2);
    EXPECT_EQ(*s.connor->health->hp, hp) << "untouchable while transformed";
    // The limit is worked out from seconds, about 360 ticks at 30 a second and 720 at 60, so it
    // outlasts the 10 second buff and its closing animation at either rate.
    s.b.ticks_until([&] { return first_sprite(*s.connor)->prefix == Name("hero_connor"); },
                    static_cast<int>(12 / s.tick_length()));
    EXPECT_NEAR(s.b.now() - began, 10 + fts(8), 0.5) << "duration, then the out-animation";
    const double ended = s.b.now();
    s.b.ticks(2);
    EXPECT_TRUE(s.connor->melee->attacks[1]->disabled);
    EXPECT_EQ(s.connor->melee->cooldown, pace) << "the buff gave the pace back";
    EXPECT_FALSE(s.connor->health->ignore_damage);
    EXPECT_NEAR(s.timed(4)->ts, ended, s.tick_length()) << "the cooldown counts from the end";
}

TEST_P(ConnorScenes, DyingTransformedEndsItAndTalentTwoRaisesHimOnTheSpot) {
    Scene s(GetParam(), [](Entity& c) { hero_skill(c, "talent_2")->set("disabled", false); });
    s.only({});
    s.b.ticks(2);
    s.connor->health->ignore_damage = false;
    s.hurt(1e6);
    s.b.ticks_until([&] { return s.connor->health->dead; }, 10);
    // Thirty ticks are at most one second, which is what tells the talent's revival from an
    // ordinary respawn.
    s.b.ticks_until([&] { return !s.connor->health->dead; }, 30);
    EXPECT_FALSE(s.connor->health->dead) << "revived at once, not after the respawn time";
    EXPECT_DOUBLE_EQ(*s.connor->health->hp, s.connor->health->hp_max * 0.7);
    s.b.ticks(60);
    s.hurt(1e6);
    s.b.ticks(60);
    EXPECT_TRUE(s.connor->health->dead) << "the next revival waits for the talent's cooldown";
}

TEST_P(ConnorScenes, TalentOneStrengthensTheSkillsWhileWoundedAndGivesItBackExactly) {
    Scene s(GetParam(), [](Entity& c) { hero_skill(c, "talent_1")->set("disabled", false); });
    s.only({});
    s.b.ticks(3);
    ASSERT_EQ(s.b.made("mod_connor_talent_1").size(), 1u);
    // This is the shared template and not a living aura. The talent writes its factor there, so a
    // factor left behind would reach later shocks too; hence the check that the old value returns.
    const EntityPtr aura = s.b.db().find_template("aura_connor_skill_c");
    const double base_a = *s.timed(1)->damage_min;
    const double base_aura = *aura->aura->damage_min;
    // Taking 70 percent of his health leaves 30 percent, low enough for the emblem. Skill B's
    // least damage then goes from 64 to 89.6.
    s.hurt(s.connor->health->hp_max * 0.7);
    s.b.ticks(3);
    EXPECT_DOUBLE_EQ(*s.timed(1)->damage_min, base_a * 1.4);
    EXPECT_DOUBLE_EQ(*s.timed(2)->damage_min, 64 * 1.4);
    EXPECT_DOUBLE_EQ(*aura->aura->damage_min, base_aura * 1.4);
    EXPECT_FALSE(sprite_at(s.b.made("mod_connor_talent_1")[0], 1).hidden) << "the emblem shows";
    s.connor->health->hp = s.connor->health->hp_max;  // healed, as a regeneration would
    s.b.ticks(3);
    EXPECT_DOUBLE_EQ(*s.timed(1)->damage_min, base_a);
    EXPECT_DOUBLE_EQ(*aura->aura->damage_min, base_aura);
}

// Each parameterised scene runs once per tick length, so its waits and tolerances must hold at
// both. The level-up test is a plain one and runs once.
INSTANTIATE_TEST_SUITE_P(TickLengths, ConnorScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
