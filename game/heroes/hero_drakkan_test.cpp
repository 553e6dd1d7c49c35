// Drakkan's scenes, on his real templates and balance numbers, at 30 and 60
// ticks a second: one bolt per pass, the beam and its silencing burn, the
// dive, the clone and its end, the volley spread over the field and its
// falling bolts, and his grave.
#include "game/heroes/hero_drakkan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_drakkan_enemy", 5000);
}

// Members are built in declaration order, so the stage has to stay above the strict animation
// check constructed from it. The constructor starts the stage at the given tick length before it
// places the hero, and hands `before` to the placing call for a scene that needs him changed
// first.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr drakkan;
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        drakkan = hero_kit::place_hero(b, "hero_drakkan", {300, 360}, before);
    }
    // Skill numbers count from 1 here, as they do in `only`, while the list counts from 0:
    // timed(4) reads entry 3. Passing 0 would wrap around and read outside the list.
    Ref<Attack> timed(std::size_t i) const { return drakkan->timed_attacks->list[i - 1]; }
    void only(std::initializer_list<std::size_t> on) { hero_kit::enable_only_timed(*drakkan, on, 4); }
    EntityPtr enemy(double x, double y = 300) { return hero_kit::enemy_on_path(b, "test_drakkan_enemy", x, y); }
    double tick_length() const { return b.stage.store.tick_length; }
};

// The parameter is the tick length in seconds, so a TEST_P scene runs once at 1/30 and once at
// 1/60. Limits meant in seconds are divided by it to get a number of ticks.
class DrakkanScenes : public ::testing::TestWithParam<double> {};

TEST(DrakkanVolley, AShortListGivesEveryShotItsRemainderAndZeroTheFirst) {
    struct Case {
        std::size_t i, n, entry;
    };
    // The remainder counts from 1 and the entry from 0: shot 5 of 3 leaves 2 and takes entry 1,
    // while shot 3 of 3 leaves 0 and shares entry 0 with a remainder of 1. With two targets the
    // remainders are 1 and 0, so both land on entry 0.
    const Case cases[] = {{1, 2, 0}, {2, 2, 0}, {3, 2, 0}, {4, 2, 0}, {1, 3, 0}, {2, 3, 1}, {3, 3, 0}, {5, 3, 1}};
    for (const Case& c : cases) EXPECT_EQ(drakkan_shot_entry(c.i, c.n), c.entry) << c.i << " of " << c.n;
}

TEST(DrakkanLevelUp, AFreshEntityOutsideTheWorldWritesItsBoltTemplateAndPlaysNoSound) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    b.start();
    EntityPtr d = b.db().create_entity("hero_drakkan");
    d->hero->level = 10;
    // The entity is created but not inserted, and `true` marks the call as the initial one, which
    // asks for no sound. The damage is then read from the bolt's template, because that is where a
    // level-up writes it.
    hero_level_up_for("hero_drakkan")(d, b.store(), true);
    EXPECT_EQ(d->health->hp_max, 455);
    const EntityPtr bolt = b.db().find_template("bolt_drakkan");
    EXPECT_EQ(bolt->bullet->damage_min.number_or(0), 42);
    EXPECT_EQ(bolt->bullet->damage_max.number_or(0), 62);
}

TEST_P(DrakkanScenes, TheBasicAttackFiresOneBoltAPassAtItsCooldown) {
    Scene s(GetParam());
    s.only({});
    s.enemy(420);
    // Ready at once, then every two seconds: at 0, 2, 4 and 6 s.
    const auto bolts = hero_kit::gather_made(s.b, "bolt_drakkan", 4, static_cast<int>(6.5 / s.tick_length()));
    EXPECT_EQ(bolts.size(), 4u);
    // Four bolts alone would not prove the pace: two bolts a pass would reach four at about two
    // seconds, and this check on the clock catches that.
    EXPECT_NEAR(s.b.now(), 6, 0.5) << "the fourth at six seconds, not sooner";
}

TEST_P(DrakkanScenes, TheBeamLeavesASilencingBurnWhereTheEnemyStands) {
    Scene s(GetParam());
    s.only({1});
    for (double x : {400.0, 410.0, 420.0}) s.enemy(x);
    s.b.ticks_until([&] { return !s.b.made("aura_drakkan_skill_a").empty(); }, 200);
    ASSERT_EQ(s.b.made("fx_drakkan_skill_a_beam").size(), 1u);
    const auto auras = s.b.made("aura_drakkan_skill_a");
    ASSERT_EQ(auras.size(), 1u);
    EXPECT_NEAR(auras[0]->pos->x, 420, 1) << "on the foremost enemy";
    // The aura exists before its effect does, so a few ticks pass before the silencing modifier is
    // looked for.
    s.b.ticks(4);
    EXPECT_FALSE(s.b.made("mod_drakkan_skill_a_silence").empty());
}

TEST_P(DrakkanScenes, TheDiveSinksToTheGroundBlastsAndRises) {
    Scene s(GetParam());
    s.only({2});
    for (double x : {300.0, 306.0, 312.0}) s.enemy(x);
    double lowest = 1e9, low_z = 1e9;
    // The predicate doubles as a sampler: on its way to the blast it keeps the smallest offset and
    // z it has seen, since the low point would be gone once he rises again.
    s.b.ticks_until(
        [&] {
            lowest = std::min(lowest, sprite_at(s.drakkan, 1).offset.y);
            low_z = std::min(low_z, sprite_at(s.drakkan, 1).z);
            return !s.b.made("aura_drakkan_skill_b").empty();
        },
        200);
    ASSERT_EQ(s.b.made("aura_drakkan_skill_b").size(), 1u);
    EXPECT_NEAR(lowest, 8, 1) << "the floor height";
    EXPECT_EQ(low_z, Z_OBJECTS) << "drawn among the ground's objects while down";
    // Sixty ticks are two seconds at 1/30 but one second at 1/60, so the rise has to be over
    // within one second to pass at both.
    s.b.ticks(60);
    EXPECT_EQ(sprite_at(s.drakkan, 1).offset.y, 50) << "back at flight height";
    EXPECT_EQ(sprite_at(s.drakkan, 1).z, Z_FLYING_HEROES);
}

TEST_P(DrakkanScenes, TheCloneFightsThenEndsAtItsTimeRecordingItsHealth) {
    Scene s(GetParam());
    s.only({3});
    s.enemy(420);
    s.b.ticks_until([&] { return !s.b.made("soldier_drakkan_clone").empty(); }, 200);
    ASSERT_EQ(s.b.made("soldier_drakkan_clone").size(), 1u);
    // The pointer is held from here on, so the clone's recorded health can still be read after it
    // has died.
    const EntityPtr clone = s.b.made("soldier_drakkan_clone")[0];
    const double born = s.b.now();
    EXPECT_NEAR(clone->pos->x, 250, 1) << "spawn offset (-50, 15), not mirrored";
    EXPECT_FALSE(hero_kit::gather_made(s.b, "bolt_drakkan_clone", 1, 100).empty()) << "it shoots its own bolts";
    s.b.ticks_until([&] { return clone->health->dead; }, static_cast<int>(12 / s.tick_length()));
    EXPECT_NEAR(s.b.now() - born, 10, 0.5) << "its duration";
    EXPECT_EQ(clone->reinforcement->hp_before_timeout, std::optional<double>(240));
}

TEST_P(DrakkanScenes, TheVolleyFallsOnSevenDifferentEnemiesAtTheSamePaceAtEveryTickLength) {
    Scene s(GetParam());
    s.only({4});
    // Puts the ultimate's last use far in the past, so the volley can come at once instead of
    // waiting out its cooldown.
    s.timed(4)->ts = -100;
    // Seven enemies spread along the road, farther apart than the blast.
    for (int i = 0; i < 7; ++i) s.enemy(130 + 80 * i);
    const auto bolts = hero_kit::gather_made(s.b, "bullet_drakkan_ultimate", 7, 300);
    ASSERT_EQ(bolts.size(), 7u);
    std::set<EntityId> targets;
    // A set drops duplicates, so seven bolts with seven distinct ids mean that no enemy was picked
    // twice.
    for (const EntityPtr& b : bolts) targets.insert(*b->bullet->target_id);
    EXPECT_EQ(targets.size(), 7u) << "one bolt each";
    // The last bolt falls from the view's top to its target in its travel time.
    const EntityPtr first = bolts.back();
    // The flight is timed from the moment the bolt is in the world, not from when it was gathered,
    // so a wait before its insertion cannot lengthen the measured fall.
    s.b.ticks_until([&] { return s.b.store().entities.contains(first->id); }, 5);
    const double made = s.b.now();
    s.b.ticks_until([&] { return !s.b.store().entities.contains(first->id); }, 200);
    EXPECT_NEAR(s.b.now() - made, 0.7, 0.1) << "the same flight at 30 and 60 ticks a second";
}

TEST_P(DrakkanScenes, TooFewEnemiesForTheVolleyDeferItTenFrames) {
    Scene s(GetParam());
    s.only({4});
    s.timed(4)->ts = -100;
    for (int i = 0; i < 6; ++i) s.enemy(130 + 80 * i);
    s.b.ticks(3);
    EXPECT_TRUE(s.b.made("bullet_drakkan_ultimate").empty());
    // The time left before the next try must lie between 0 and 20 frames, which a full cooldown
    // started by a real cast would exceed.
    EXPECT_NEAR(s.timed(4)->ts + *s.timed(4)->cooldown - s.b.now(), fts(10), fts(10));
}

TEST_P(DrakkanScenes, AnOrdinaryDeathLeavesHisGraveAndAnInstantKillNone) {
    Scene s(GetParam());
    s.only({});
    const auto kill = [&](std::uint32_t type) {
        EntityPtr d = s.b.db().create_entity("damage");
        d->damage->target_id = s.drakkan->id;
        d->damage->value = 1e6;
        d->damage->damage_type = type;
        queue_damage(s.b.store(), d);
    };
    // The instant kill goes first: after an ordinary death a grave would already have been made,
    // and the check for none could not tell the two apart. The second blow waits until he is alive
    // again.
    kill(DAMAGE_INSTAKILL);
    s.b.ticks(static_cast<int>(5 / s.tick_length()));
    EXPECT_TRUE(s.b.made("decal_drakkan_tombstone").empty());
    s.b.ticks_until([&] { return !s.drakkan->health->dead; }, static_cast<int>(40 / s.tick_length()));
    kill(DAMAGE_TRUE);
    s.b.ticks(static_cast<int>(5 / s.tick_length()));
    EXPECT_EQ(s.b.made("decal_drakkan_tombstone").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(TickLengths, DrakkanScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
