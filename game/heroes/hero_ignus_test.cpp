// Ignus's scenes, on his real templates and balance numbers, at 30 and 60
// ticks a second: the fireball's three strikes and return, its speed per
// second, the blast and the delayed cooldowns, the burning walk, the
// flight, and the heal of talent 2.
#include "game/heroes/hero_ignus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The templates are registered beside the real heroes, so the scenes run on the shipped numbers
// against a plain enemy made for these tests.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_ignus_enemy", 5000);
}

// The members are built in order, so `strict` already has its stage when the constructor starts
// the clock. `before` is handed on to place_hero, which is where a scene changes his attacks and
// skills.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr ignus;
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}, Vec2 at = {300, 300}) {
        b.start(tick);
        ignus = hero_kit::place_hero(b, "hero_ignus", at, before);
    }
    // Counts from 1, as the slot constants k_skill_a to k_ultimate do, so timed(2) is list entry
    // 1; 0 is not a valid argument.
    Ref<Attack> timed(std::size_t i) const { return ignus->timed_attacks->list[i - 1]; }
    EntityPtr enemy(double x, double y = 300) { return hero_kit::enemy_on_path(b, "test_ignus_enemy", x, y); }
    double tick_length() const { return b.stage.store.tick_length; }
    void rally(Vec2 to) {
        ignus->nav_rally->pos->x = to.x;
        ignus->nav_rally->pos->y = to.y;
        ignus->nav_rally->new_ = true;
    }
};

// Before insertion: only these timed attacks are on (the insertion turns
// the ultimate on again unless its skill is inactive).
std::function<void(Entity&)> only(std::initializer_list<std::size_t> on, std::function<void(Entity&)> more = {}) {
    // The closure copies the initializer_list, not the numbers behind it, so it has to run within
    // the full expression that called only(). Passing it straight to Scene's constructor keeps to
    // that; storing it for later would not.
    return [on, more](Entity& e) {
        hero_kit::enable_only_timed(e, on, 4);
        if (std::find(on.begin(), on.end(), 4u) == on.end()) hero_skill(e, "ultimate")->set("active", false);
        // Runs last, so a scene's own changes override the switches set above.
        if (more) more(e);
    };
}

class IgnusScenes : public ::testing::TestWithParam<double> {};

TEST_P(IgnusScenes, TheFireballStrikesThreeEnemiesInTurnAndFliesBack) {
    // The enemies stand 80, 140 and 200 units to his right, so a melee range of 5 keeps them out
    // of his reach and leaves the scene to skill C.
    Scene s(GetParam(), only({3}, [](Entity& e) { e.melee->range = 5; }));
    for (double x : {380.0, 440.0, 500.0}) s.enemy(x);
    const auto strikes = hero_kit::gather_made(s.b, "decal_ignus_hit_skill_c", 3, 300);
    ASSERT_EQ(strikes.size(), 3u);
    std::set<double> targets;
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        // A strike without a target reads as 0, so two such strikes would merge in the set and
        // fail the count below.
        targets.insert(strikes[i]->extra.get("target_id").number_or(0));
        EXPECT_EQ(sprite_at(strikes[i], 1).prefix, Name("skill0" + std::to_string(i + 1) + "Def"));
    }
    EXPECT_EQ(targets.size(), 3u) << "three different enemies";
    EXPECT_TRUE(s.ignus->vis->bans == F_ALL) << "untargetable while he is the fireball";
    // The limit counts ticks: 10 seconds at 30 a second, 5 at 60.
    s.b.ticks_until([&] { return s.ignus->vis->bans != F_ALL; }, 300);
    EXPECT_FALSE(s.ignus->health->ignore_damage);
    EXPECT_EQ(s.ignus->hero->xp + s.ignus->hero->xp_queued >= 15, true) << "skill C's experience";
}

TEST_P(IgnusScenes, TheFireballsSpeedGrowsPerSecondWhateverTheTickLength) {
    Scene s(GetParam(), only({3}, [](Entity& e) { e.melee->range = 5; }));
    s.enemy(395);
    s.b.ticks_until([&] { return !s.b.made("bullet_ignus_skill_c").empty(); }, 200);
    const EntityPtr ball = s.b.made("bullet_ignus_skill_c")[0];
    s.b.ticks(1);
    const double t0 = s.b.now();
    const double v0 = std::hypot(ball->bullet->speed.x, ball->bullet->speed.y);
    // Rounding gives 3 ticks at 30 a second and 6 at 60, so both runs span 0.1 seconds and expect
    // a gain of about 150. Growth per tick would give the second run twice the gain of the first.
    s.b.ticks(static_cast<int>(std::lround(0.1 / s.tick_length())));
    const double v1 = std::hypot(ball->bullet->speed.x, ball->bullet->speed.y);
    EXPECT_NEAR(v1 - v0, 1500 * (s.b.now() - t0), 1) << "acceleration per second";
}

TEST_P(IgnusScenes, TheBlastNeedsThreeEnemiesAndHoldsTheOtherSkillsBackASecond) {
    Scene s(GetParam(), only({1, 2}, [](Entity& e) {
                e.timed_attacks->list[0]->cooldown = 1e6;
                e.melee->range = 5;
            }));
    s.b.ticks(2);
    s.timed(1)->ts = s.b.now() - 2e6;  // skill A ready, as if long unused
    for (double x : {330.0, 340.0, 350.0}) s.enemy(x);
    s.b.ticks_until([&] { return !s.b.made("aura_ignus_skill_b").empty(); }, 200);
    ASSERT_EQ(s.b.made("aura_ignus_skill_b").size(), 1u);
    // Stops on the very tick skill B's time is stamped. A tick later the wait left to skill A
    // would already be shorter than the 1 second checked below.
    s.b.ticks_until([&] { return s.timed(2)->ts == s.b.now(); }, 200);
    // The throttle shows as a moved `ts`: with a cooldown of 1e6 it must end at now minus 999999
    // for the skill to be ready in 1 second.
    EXPECT_NEAR(s.timed(1)->ts + *s.timed(1)->cooldown - s.b.now(), 1, 1e-6) << "skill A waits the throttle";
}

TEST_P(IgnusScenes, TheBurningWalkIsUntouchableAndEndsWithHisSpeedAsItWas) {
    Scene s(GetParam(), only({4}), {300, 330});
    // Last used at -100, so a cooldown of up to 100 seconds has run out when the scene begins.
    s.timed(4)->ts = -100;
    const double speed = s.ignus->motion->max_speed;
    for (double x : {320.0, 340.0}) s.enemy(x);
    s.b.ticks_until([&] { return !s.b.made("aura_ignus_ultimate").empty(); }, 300);
    ASSERT_EQ(s.b.made("aura_ignus_ultimate").size(), 1u);
    EXPECT_EQ(s.ignus->vis->bans, F_ALL);
    EXPECT_TRUE(s.ignus->health->ignore_damage);
    EXPECT_DOUBLE_EQ(s.ignus->motion->max_speed, speed * 0.21);
    s.b.ticks_until([&] { return s.ignus->vis->bans != F_ALL; }, static_cast<int>(5 / s.tick_length()));
    EXPECT_DOUBLE_EQ(s.ignus->motion->max_speed, speed);
    EXPECT_LT(s.ignus->pos->y, 330) << "he walked towards the road";
    EXPECT_FALSE(s.ignus->health->ignore_damage);
}

TEST_P(IgnusScenes, AFarRallyIsFlownUntouchableAndLandsWithHisSpeedExactlyBack) {
    Scene s(GetParam(), [](Entity& e) {
        hero_kit::enable_only_timed(e, {}, 4);
        hero_skill(e, "ultimate")->set("active", false);
        e.extra.get("flywalk").as_table()->set("disabled", false);
    });
    const double speed = s.ignus->motion->max_speed;
    s.rally({600, 300});
    s.b.ticks(8);
    EXPECT_EQ(s.ignus->vis->bans, F_ALL) << "untargetable in the air";
    EXPECT_GT(s.ignus->motion->max_speed, speed * 5) << "flying fast";
    // Both conditions are needed: he can stand on x 600 before his bans are lifted, and the speed
    // is checked after the landing is complete.
    s.b.ticks_until([&] { return s.ignus->pos->x == 600 && s.ignus->vis->bans != F_ALL; }, 300);
    EXPECT_EQ(s.ignus->pos->x, 600);
    EXPECT_DOUBLE_EQ(s.ignus->motion->max_speed, speed);
    EXPECT_LT(s.b.now(), 2.5) << "much faster than a walk of 300 units at 70 a second";
    // A point just 160 away is walked.
    s.rally({440, 300});
    s.b.ticks(4);
    EXPECT_DOUBLE_EQ(s.ignus->motion->max_speed, speed) << "walked at his own speed";
}

TEST_P(IgnusScenes, TalentTwoHealsAShareOfHisHealthAfterASkill) {
    Scene s(GetParam(), only({1}, [](Entity& e) { hero_skill(e, "talent_2")->set("disabled", false); }));
    s.ignus->health->hp = 50;
    s.enemy(390);
    s.b.ticks_until([&] { return !s.b.made("mod_ignus_talent_2_heal").empty(); }, 200);
    s.b.ticks(3);
    // 50 plus 31.5 is 81.5, so the check passes from 69.5 to 93.5; without the heal he would still
    // be near 50.
    EXPECT_NEAR(*s.ignus->health->hp, 50 + 210 * 0.15, 12) << "the heal, beside a step of regeneration";
}

INSTANTIATE_TEST_SUITE_P(TickLengths, IgnusScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
