// Myriath's scenes, on her real templates and balance numbers, at 30 and 60
// ticks a second: the thrown clone, the dodge and the clone it leaves, the
// mirror slash with her clones, the clones' share of her damage and their
// end, and the runners of her ultimate with the clones their aura drops.
#include "game/heroes/hero_myriath.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The 5000 handed to the enemy template is the full health that the damage checks below subtract
// from, so changing it here means changing them too.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_myriath_enemy", 5000);
}

// Member order matters: `strict` is built from `b`, so `b` must be declared first. The constructor
// starts the stage before it places the hero.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr myriath;
    explicit Scene(double tick, Vec2 at = {300, 300}) {
        b.start(tick);
        // She begins with no timed attack enabled and her ultimate inactive, so a scene sees only
        // the skills it turns on through `only`.
        myriath = hero_kit::place_hero(b, "hero_myriath", at, [](Entity& e) {
            hero_kit::enable_only_timed(e, {}, 4);
            hero_skill(e, "ultimate")->set("active", false);
        });
    }
    // Counts from one, like the skill numbers in the scenes: `timed(3)` reads `list[2]`. Zero
    // would wrap round to a huge index.
    Ref<Attack> timed(std::size_t i) const { return myriath->timed_attacks->list[i - 1]; }
    void only(std::initializer_list<std::size_t> on) { hero_kit::enable_only_timed(*myriath, on, 4); }
    EntityPtr enemy(double x, double y = 300) { return hero_kit::enemy_on_path(b, "test_myriath_enemy", x, y); }
    double tick_length() const { return b.stage.store.tick_length; }
};

// The parameter is the tick length in seconds. Bare tick counts therefore cover different times:
// 300 ticks are ten seconds at 1/30 but five at 1/60.
class MyriathScenes : public ::testing::TestWithParam<double> {};

TEST_P(MyriathScenes, TheThrownCloneLandsBesideTheEnemyStrikingAndTakesAShareOfHerDamage) {
    Scene s(GetParam());
    s.only({1});
    // The enemy stands 100 units away, so a reach of 5 keeps her own melee out of the scene.
    s.myriath->melee->range = 5;
    EntityPtr foe = s.enemy(400);
    s.b.ticks_until([&] { return !s.b.made("soldier_myriath_clone").empty(); }, 300);
    ASSERT_EQ(s.b.made("soldier_myriath_clone").size(), 1u);
    const EntityPtr clone = s.b.made("soldier_myriath_clone")[0];
    EXPECT_TRUE(clone->extra.get("animation_spawn").string_or("").starts_with("ultimate_attack_"));
    // An upper bound, 4988, because any further hit before this line only lowers the health.
    EXPECT_LE(*foe->health->hp, 5000 - 12) << "the throw's damage";
    s.b.ticks(2);
    // 12 * 0.68 = 8.16, read two ticks after the clone was first seen.
    EXPECT_NEAR(*clone->melee->attacks[0]->damage_min, 12 * 0.68, 1e-9) << "a share of her level damage";
    EXPECT_EQ(clone->soldier->target_id, std::optional<EntityId>(foe->id)) << "it blocks the enemy";
}

TEST_P(MyriathScenes, ADodgeWithSkillBReadyLeavesACloneAndSendsHerDownTheAttackersRoad) {
    Scene s(GetParam(), {250, 300});
    s.only({2});
    EntityPtr foe = s.enemy(270);
    s.b.ticks_until([&] { return s.myriath->soldier->target_id == std::optional<EntityId>(foe->id); }, 300);
    // The dodge is asked for directly, with an empty attack, so the scene need not wait for a real
    // blow. The clone and the move follow in later ticks.
    EXPECT_TRUE(unit_dodges(s.b.store(), s.myriath, false, Ref<Attack>(), foe)) << "far from its goal";
    s.b.ticks_until([&] { return !s.b.made("soldier_myriath_clone").empty(); }, 100);
    ASSERT_EQ(s.b.made("soldier_myriath_clone").size(), 1u) << "the clone left behind";
    // She starts at 250 and should land near 270 + 48 = 318, so passing 300 shows that she has
    // moved. The tolerance of 6.5 allows for one node of six either way.
    s.b.ticks_until([&] { return s.myriath->pos->x > 300; }, 100);
    // Fifty units on: eight nodes of six down the road from the enemy's node.
    EXPECT_NEAR(s.myriath->pos->x, 270 + 8 * 6, 6.5);
    EXPECT_NEAR(s.myriath->nav_rally->pos->x, s.myriath->pos->x, 1e-9) << "her post moved with her";
}

TEST_P(MyriathScenes, NoDodgeWhileSkillBIsReadyAndTheAttackerIsNearItsGoal) {
    Scene s(GetParam(), {650, 300});
    s.only({2});
    EntityPtr foe = s.enemy(680);  // node 97 of 100: a few nodes from the goal
    s.b.ticks(3);
    EXPECT_FALSE(unit_dodges(s.b.store(), s.myriath, false, Ref<Attack>(), foe));
    // A refused dodge must also leave no destination behind.
    EXPECT_TRUE(s.myriath->dodge->extra.get("new_pos").is_nil());
}

TEST_P(MyriathScenes, TheMirrorSlashStrikesHerTargetAndEveryCloneJoinsIt) {
    Scene s(GetParam());
    s.only({1, 3});
    s.timed(3)->ts = s.b.now();  // the slash waits until a clone stands
    // Her real reach is kept here because the slash needs it back once the clone has been thrown.
    const std::optional<double> reach = s.myriath->melee->range;
    s.myriath->melee->range = 5;
    EntityPtr foe = s.enemy(378);  // beyond the throw's least range, within her reach
    s.b.ticks_until([&] { return !s.b.made("soldier_myriath_clone").empty(); }, 300);
    ASSERT_FALSE(s.b.made("soldier_myriath_clone").empty());
    const EntityPtr clone = s.b.made("soldier_myriath_clone")[0];
    // With the throw off, no further clone is thrown while the slash is awaited.
    s.timed(1)->disabled = true;
    s.myriath->melee->range = reach;
    // Backdating the stamp makes the slash ready at once.
    s.timed(3)->ts = s.b.now() - 100;
    s.b.ticks_until([&] { return clone->health->ignore_damage; }, 300);
    EXPECT_TRUE(clone->health->ignore_damage) << "the clone slashes with her";
    // `ignore_damage` is also false before she slashes, so it can't show the end alone. The
    // backdated stamp is negative while the clock is under 100, and turns positive only when it is
    // set anew.
    s.b.ticks_until([&] { return !s.myriath->health->ignore_damage && s.timed(3)->ts > 0; }, 300);
    // Six hits of at least 6 take 36, leaving 4964 at most.
    EXPECT_LE(*foe->health->hp, 5000 - 6 * 6) << "her six hits at least";
}

TEST_P(MyriathScenes, ACloneEndsAfterItsTimeAndLeavesHerList) {
    Scene s(GetParam());
    s.only({1});
    s.myriath->melee->range = 5;
    s.enemy(400);
    s.b.ticks_until([&] { return !s.b.made("soldier_myriath_clone").empty(); }, 300);
    const EntityPtr clone = s.b.made("soldier_myriath_clone")[0];
    s.timed(1)->disabled = true;
    const double born = s.b.now();
    // One second, whatever the tick length: 30 or 60 ticks.
    s.b.ticks(static_cast<int>(1 / s.tick_length()));
    EXPECT_EQ(s.myriath->extra.get("clone_ids").if_table()->array().size(), 1u) << "registered";
    // The held pointer keeps the clone's id readable after the store drops it. The nine-second cap
    // only stops a hang; the next check wants an end between five and seven seconds.
    s.b.ticks_until([&] { return !s.b.store().entities.contains(clone->id); }, static_cast<int>(9 / s.tick_length()));
    EXPECT_NEAR(s.b.now() - born, 6, 1) << "its duration and end";
    EXPECT_TRUE(s.myriath->extra.get("clone_ids").if_table()->array().empty());
}

TEST_P(MyriathScenes, TheUltimateSendsThreeRunnersAndTheFirstDropsAtMostThreeClones) {
    Scene s(GetParam(), {450, 300});
    s.only({4});
    s.timed(4)->disabled = false;
    s.timed(4)->ts = -100;
    s.myriath->melee->range = 5;
    // Enemies yet to pass her, up the road.
    for (double x : {380.0, 390.0, 400.0, 410.0, 420.0}) s.enemy(x);
    const auto runners = hero_kit::gather_made(s.b, "soldier_myriath_ult", 3, 200);
    ASSERT_EQ(runners.size(), 3u);
    // A set merges duplicates, so equality with three values proves that no two runners share a
    // lane. A missing `spi` reads as 0 and fails.
    std::set<double> lanes;
    for (const EntityPtr& r : runners) lanes.insert(r->extra.get("spi").number_or(0));
    EXPECT_EQ(lanes, (std::set<double>{1, 2, 3}));
    // Ids are gathered over three seconds of ticks, so a clone seen on many ticks counts once and
    // one that ends early still counts.
    std::set<EntityId> clones;
    for (int i = 0; i < static_cast<int>(3 / s.tick_length()); ++i) {
        s.b.ticks(1);
        for (const EntityPtr& c : s.b.made("soldier_myriath_clone")) clones.insert(c->id);
    }
    EXPECT_EQ(clones.size(), 3u) << "clone_count, beside the first enemies burnt";
    for (const EntityPtr& r : runners) EXPECT_TRUE(r->extra.get("ts").is_number()) << "its time stamp is set";
    s.b.ticks(static_cast<int>(7 / s.tick_length()));
    for (const EntityPtr& r : runners) EXPECT_FALSE(s.b.store().entities.contains(r->id)) << "gone by its duration";
}

INSTANTIATE_TEST_SUITE_P(TickLengths, MyriathScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
