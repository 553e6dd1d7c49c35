// Oni's scenes, on his real templates and balance numbers, at 30 and 60
// ticks a second: the level-up of his three blows, the skill blow and the
// talent blow after it, the heal below the threshold, the strike, the ring
// of swords, the life steal that waits for a held enemy, and the decals of
// his return.
#include "game/heroes/hero_oni.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The enemy's 5000 health is the figure the damage checks below subtract from.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_oni_enemy", 5000);
}

// Before insertion: only these timed attacks are on.
std::function<void(Entity&)> only(std::initializer_list<std::size_t> on, std::function<void(Entity&)> more = {}) {
    return [on, more](Entity& e) {
        // Timed attacks are numbered from one here, and 4 is how many the hero has.
        hero_kit::enable_only_timed(e, on, 4);
        // The ultimate has its own skill record, which is turned off as well unless entry 4 was
        // asked for.
        if (std::find(on.begin(), on.end(), 4u) == on.end()) hero_skill(e, "ultimate")->set("active", false);
        if (more) more(e);
    };
}

// Member order matters: strict is built from b, so b must be declared first, which also means it
// is destroyed last.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr oni;
    // The before function changes the hero ahead of insertion, which is when it counts: oni_update
    // collects the enabled skills only once, at its start.
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        oni = hero_kit::place_hero(b, "hero_oni", {300, 300}, before);
    }
    // Takes the same one-based number as only, so timed(1) is list[0].
    Ref<Attack> timed(std::size_t i) const { return oni->timed_attacks->list[i - 1]; }
    EntityPtr enemy(double x, double y = 300) { return hero_kit::enemy_on_path(b, "test_oni_enemy", x, y); }
    double tick_length() const { return b.stage.store.tick_length; }
    // Damage is queued, not applied on the spot, so a scene has to tick before health changes. The
    // default type is true damage.
    void hurt(double value, std::uint32_t type = DAMAGE_TRUE) {
        EntityPtr d = b.db().create_entity("damage");
        d->damage->target_id = oni->id;
        d->damage->value = value;
        d->damage->damage_type = type;
        queue_damage(b.store(), d);
    }
};

// The parameter is the tick length in seconds; durations are divided by it to get a number of
// ticks.
class OniScenes : public ::testing::TestWithParam<double> {};

TEST(OniLevelUp, TheTalentBlowTakesTwiceTheLevelDamageAndTalentTwoItsLevelsLifeSteal) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    b.start();
    const HeroLevelUpFn up = hero_level_up_for("hero_oni");
    ASSERT_NE(up, nullptr);
    for (double level : {1.0, 7.0}) {
        SCOPED_TRACE(level);
        EntityPtr o = b.db().create_entity("hero_oni");
        // Only talent 2 is switched on. Talent 1 stays as the template has it, since its factor
        // must count either way.
        hero_skill(*o, "talent_2")->set("disabled", false);
        o->hero->level = level;
        up(o, b.store(), true);
        // The minimum is 5 at level 1 and 15 at level 7, so the talent blow must show 10 and 30.
        const double lo = level == 1 ? 5 : 15;
        EXPECT_EQ(o->melee->attacks[0]->damage_min, lo);
        EXPECT_EQ(o->melee->attacks[1]->damage_min, lo * 2) << "talent 1's factor, on or off";
        EXPECT_EQ(o->melee->attacks[2]->damage_min, 95) << "the skill blow keeps its own damage";
        EXPECT_EQ(o->melee->attacks[0]->mod, Name("mod_oni_lifesteal_talent_2_" + std::to_string(static_cast<int>(level))));
    }
}

TEST_P(OniScenes, TheSkillBlowComesWhenItsRecordIsReadyAndTheTalentBlowOnceAfter) {
    Scene s(GetParam(), only({1}, [](Entity& e) { hero_skill(e, "talent_1")->set("disabled", false); }));
    EntityPtr foe = s.enemy(330);
    // used_skill turns true in the update once the skill blow is done, which makes it the sign to
    // wait for.
    s.b.ticks_until([&] { return s.oni->extra.get("used_skill").truthy(); }, 300);
    ASSERT_TRUE(s.oni->extra.get("used_skill").truthy()) << "the skill blow landed";
    EXPECT_LE(*foe->health->hp, 5000 - 95);
    EXPECT_NEAR(s.timed(1)->ts, s.b.now(), 2 * s.tick_length()) << "its record restarts";
    const double before = *foe->health->hp;
    // Two waits are needed because the flag is cleared when the talent blow is chosen, some time
    // before its damage arrives.
    s.b.ticks_until([&] { return !s.oni->extra.get("used_skill").truthy(); }, 300);
    s.b.ticks_until([&] { return *foe->health->hp < before; }, 300);
    EXPECT_LE(*foe->health->hp, before - 10) << "the talent blow: twice the level damage";
    EXPECT_FALSE(s.oni->extra.get("used_skill").truthy()) << "spent by one blow";
}

TEST_P(OniScenes, TheHealIsChannelledOnlyAtOrBelowHalfHealth) {
    Scene s(GetParam(), only({2}));
    s.b.ticks(10);
    EXPECT_TRUE(s.b.made("mod_oni_skill_b_heal").empty()) << "at full health";
    // Of 180 health 72 is left, which is under the half of 90.
    s.hurt(s.oni->health->hp_max * 0.6);
    s.b.ticks_until([&] { return !s.b.made("mod_oni_skill_b_heal").empty(); }, 100);
    ASSERT_EQ(s.b.made("mod_oni_skill_b_heal").size(), 1u);
    EXPECT_DOUBLE_EQ(s.b.made("mod_oni_skill_b_heal")[0]->hps->heal_min, 180 * 0.0208);
    const double low = *s.oni->health->hp;
    s.b.ticks(static_cast<int>(3 / s.tick_length()));
    // Eight heals of 3.744 make about 30, a loose lower bound for the dozen expected. Even twelve,
    // about 45, stay below full health, so the cap doesn't distort the result.
    EXPECT_GT(*s.oni->health->hp, low + 180 * 0.0208 * 8) << "a dozen heals over three seconds";
}

TEST_P(OniScenes, TheStrikeHitsADistantEnemyThreeTimesStunsItAndBreaksItsArmour) {
    Scene s(GetParam(), only({3}));
    // At 180 from him the enemy is out of melee, so only the strike can reach it.
    EntityPtr far = s.enemy(480);
    s.b.ticks(1);
    far->health->armor = 0.5;
    s.b.ticks_until([&] { return !s.b.made("decal_oni_skill_c").empty(); }, 300);
    ASSERT_EQ(s.b.made("decal_oni_skill_c").size(), 1u);
    EXPECT_EQ(s.oni->vis->bans, F_ALL) << "vanished";
    // His own bans return only after the decal has finished, so all the hits are over by then.
    s.b.ticks_until([&] { return s.oni->vis->bans != F_ALL; }, 300);
    // The bound is 40 at half armour, 20, plus two hits of 40 at 0.45 armour, 22 each: 64 in
    // total.
    EXPECT_LE(*far->health->hp, 5000 - 64) << "three hits of at least 40 through armour of a half, then less";
    ASSERT_FALSE(s.b.made("mod_oni_skill_c_armor").empty());
    // One break of 0.05 remains after three hits; stacked breaks would have left 0.35.
    EXPECT_NEAR(far->health->armor, 0.45, 1e-9) << "armour broken for a while, the same break refreshed";
    EXPECT_FALSE(s.oni->health->ignore_damage);
    EXPECT_FALSE(s.oni->health_bar->hidden);
}

TEST_P(OniScenes, TheRingOfSwordsNeedsTwoEnemiesAndStandsInFrontOfHim) {
    Scene s(GetParam(), only({4}));
    // A start far in the past makes the ultimate ready at once, so the number of enemies is the
    // only thing that holds it back.
    s.timed(4)->ts = -100;
    s.enemy(330);
    s.b.ticks(10);
    EXPECT_TRUE(s.b.made("aura_oni_ultimate").empty()) << "one enemy is too few";
    s.enemy(350);
    std::vector<EntityPtr> swords;
    EntityPtr blow;
    // The rings appear a frame apart, so the swords are gathered over several ticks, and the
    // search keeps one from being counted twice.
    s.b.ticks_until(
        [&] {
            if (!blow && !s.b.made("aura_oni_ultimate").empty()) blow = s.b.made("aura_oni_ultimate")[0];
            for (const char* t : {"decal_oni_sword_1", "decal_oni_sword_2"})
                for (const EntityPtr& e : s.b.made(t))
                    if (std::find(swords.begin(), swords.end(), e) == swords.end()) swords.push_back(e);
            return swords.size() >= 27;
        },
        300);
    EXPECT_EQ(swords.size(), 27u) << "three rings of 5, 9 and 13";
    ASSERT_TRUE(blow);
    EXPECT_NEAR(blow->pos->x, s.oni->pos->x, 1) << "the blow at his feet";
    double mean = 0;
    // Evenly spaced swords cancel out around their centre, so the mean x gives the middle of the
    // rings. The tolerance of 3 absorbs the random pull inwards, and the absolute value allows for
    // either facing.
    for (const EntityPtr& e : swords) mean += e->pos->x / static_cast<double>(swords.size());
    EXPECT_NEAR(std::abs(mean - s.oni->pos->x), 45, 3) << "the swords stand 45 in front of him";
}

TEST_P(OniScenes, TheLifeStealWaitsForTheSameEnemyToBeHeldItsTime) {
    Scene s(GetParam(), only({}, [](Entity& e) { hero_skill(e, "talent_2")->set("disabled", false); }));
    s.oni->health->hp = 100;
    // With regeneration off and no timed skill enabled, a rise in health can only come from the
    // life steal.
    s.oni->regen->health = 0;
    s.enemy(330);
    s.b.ticks(static_cast<int>(3 / s.tick_length()));
    EXPECT_EQ(*s.oni->health->hp, 100) << "held less than four seconds";
    // This brings the hold to about seven seconds, past the four it needs, with time left for a
    // blow to land.
    s.b.ticks(static_cast<int>(4 / s.tick_length()));
    EXPECT_GT(*s.oni->health->hp, 100) << "healed by his blows";
}

TEST_P(OniScenes, AnOrdinaryDeathLeavesTheDecalsOfHisReturnAfterTheRespawnTime) {
    Scene s(GetParam(), only({}));
    // Far more than his health, and true damage rather than the eating kind, so the decals are
    // left.
    s.hurt(1e6);
    s.b.ticks_until([&] { return s.oni->health->dead; }, 10);
    const double died = s.b.now();
    // The limit of 40 seconds leaves room beyond the 30 of the respawn.
    s.b.ticks_until([&] { return !s.b.made("decal_oni_respawn_1").empty(); }, static_cast<int>(40 / s.tick_length()));
    EXPECT_NEAR(s.b.now() - died, 30 + fts(25), 0.2);
}

INSTANTIATE_TEST_SUITE_P(TickLengths, OniScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
