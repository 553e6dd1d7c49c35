// Varovav's barrage, sneeze, bolts and the embers' burn, on his real
// templates and balance numbers, at 30 and 60 ticks a second.
#include "game/heroes/hero_varovav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// `remaining` counts the fireball being chosen, so the three calls pass 3, 2 and 1. In the first
// case target 1 dies with the cursor at 1: four targets are left for two fireballs, so it is
// passed over and 2 and 3 are taken. In the second case two targets are left for two fireballs, so
// the dead one is taken all the same. In the third the cursor has run past both targets and the
// last pick is empty.
TEST(VarovavBarrage, EachFireballTakesAnotherTargetAndADeadOneOnlyWhenNoneCanBeSpared) {
    struct Case {
        const char* name;
        std::size_t targets;
        std::size_t fireballs;
        std::size_t dies;  // index dying before the second fireball; targets: none
        std::vector<std::optional<std::size_t>> expected;
    };
    const Case cases[] = {
        {"five targets, the second dies", 5, 3, 1, {0, 2, 3}},
        {"three targets, the second dies", 3, 3, 1, {0, 1, 2}},
        {"two targets for three fireballs", 2, 3, 99, {0, 1, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> alive(c.targets, true);
        std::size_t cursor = 0;
        std::vector<std::optional<std::size_t>> picks;
        for (std::size_t i = 0; i < c.fireballs; ++i) {
            // The death falls between the first and the second pick. The bound lets a case give an
            // index beyond the list, such as 99 with two targets, to mean that nobody dies.
            if (i == 1 && c.dies < alive.size()) alive[c.dies] = false;
            picks.push_back(varovav_barrage_pick(alive, cursor, c.fireballs - i));
        }
        EXPECT_EQ(picks, c.expected);
    }
}

// The test's own variants are built from the real templates, so a scene changes just the fields
// set here and keeps the rest. The shared enemy has 5000 health, enough to outlast the hits whose
// damage the scenes measure.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_varovav_enemy", 5000);
    Catalogue c(db, TemplateOptions{});
    // Two seconds of burning give the eight hits that the armour scene counts, each taking 0.01 of
    // armour.
    c.t("test_long_burn", "mod_varovav_skill_b_burn").set([](Entity& e) {
        e.modifier->duration = 2;
        e.dps->extra.set("armor_sunder", 0.01);
    });
    // Gravity, flight time and damage are fixed so that the launch speed can be worked out by
    // hand. With a blast radius of 0 the bolt has just its own target to hurt.
    c.t("test_plain_bolt", "bolt_varovav").set([](Entity& e) {
        e.bullet->g = -900;
        e.bullet->flight_time = 0.5;
        e.bullet->damage_radius = 0;
        e.bullet->damage_min = 10;
        e.bullet->damage_max = 10;
    });
}

// `strict` is built from `b`, so `b` has to stay declared before it: members are initialised in
// the order of their declaration.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr varovav;
    explicit Scene(double tick) { b.start(tick); }
    // `before` changes the hero while he is not yet queued, so his behaviours start with the
    // altered attacks. His position and his rally point are set to the same spot, which leaves him
    // no walk to make before he fights. The two ticks let the queued insertion take effect.
    void place_hero(const std::function<void(Entity&)>& before) {
        varovav = b.db().create_entity("hero_varovav");
        for (Ref<Pos> p : {varovav->pos, varovav->nav_rally->pos}) {
            p->x = 400;
            p->y = 420;
        }
        before(*varovav);
        b.stage.sim.queue_insert_entity(varovav);
        b.ticks(2);
    }
    // A standing enemy on the path's node under x.
    EntityPtr enemy(double x, double hp_max = 5000) {
        EntityPtr e = b.db().create_entity("test_varovav_enemy");
        e->pos->x = x;
        e->pos->y = 300;
        // Nodes lie 6 units apart from x = 100, and their numbers start at 1: x = 400 gives 300 /
        // 6 + 1 = 51. The node must agree with the position, or searches that go by path progress
        // would rank the enemy elsewhere than where it stands.
        e->nav_path->ni = (x - 100) / 6 + 1;
        e->health->hp_max = hp_max;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
};

class VarovavScenes : public ::testing::TestWithParam<double> {};

// Four fireballs meet three enemies, so the last has no target of its own and must reuse the
// previous aim point. With the other attacks disabled, the damage measured at the end comes from
// the barrage alone.
TEST_P(VarovavScenes, BarrageSoundsWaitTheCastTimeInSecondsAndASpareFireballLandsWhereTheLastWasAimed) {
    Scene s(GetParam());
    std::vector<EntityPtr> foes{s.enemy(250), s.enemy(400), s.enemy(550)};  // farther apart than a blast
    s.place_hero([](Entity& v) {
        for (std::size_t i = 1; i <= 3; ++i) v.timed_attacks->list[i - 1]->disabled = true;
        v.ranged->attacks[0]->disabled = true;
        // One fireball more than targets.
        v.timed_attacks->list[3]->extra.set("fireball_timings", Value(Table::make({fts(4), fts(6), fts(6), fts(6)})));
    });
    // Bolts land while later ones are still to come: gather each as it appears.
    std::vector<EntityPtr> bolts;
    // The list keeps bolts that have already landed and left the world, which a single look at
    // `made` at the end would miss. Order of appearance is kept, so `bolts[3]` is the spare one.
    s.b.ticks_until(
        [&] {
            for (const EntityPtr& e : s.b.made("bolt_varovav_ultimate")) {
                if (std::find(bolts.begin(), bolts.end(), e) == bolts.end()) bolts.push_back(e);
            }
            return bolts.size() == 4;
        },
        200);
    ASSERT_EQ(bolts.size(), 4u);
    std::set<EntityId> struck;
    for (std::size_t i = 0; i < 3; ++i) struck.insert(bolts[i]->bullet->target_id.value_or(0));
    EXPECT_EQ(struck, (std::set<EntityId>{foes[0]->id, foes[1]->id, foes[2]->id}));
    EXPECT_FALSE(bolts[3]->bullet->target_id.has_value());
    EXPECT_EQ(*bolts[3]->bullet->to, *bolts[2]->bullet->to) << "aimed where the last fireball went";

    // The same delay is expected at both tick rates, so a delay counted in ticks would fail in one
    // of the two runs.
    const double cast = fts(12);
    bool heard = false;
    for (const auto& r : s.b.sounds.requests) {
        if (r.id != "VarovavUltimateCast") continue;
        heard = true;
        const Table* o = r.options.if_table();
        ASSERT_NE(o, nullptr);
        EXPECT_DOUBLE_EQ(o->get("delay").number_or(-1), cast);
    }
    EXPECT_TRUE(heard);
    const EntityPtr last = find_entity(s.b.store(), bolts[2]->bullet->target_id);
    ASSERT_TRUE(last);
    // Waiting for the last bolt to vanish and then two ticks more lets the queued damage reach the
    // enemies before their health is read.
    s.b.ticks_until([&] { return s.b.made("bolt_varovav_ultimate").empty(); }, 120);
    s.b.ticks(2);
    // Two hits of at least 64 leave at most 5000 - 128 = 4872, while a single hit of at most 96
    // leaves at least 4904. The two ranges do not overlap, so the check tells one fireball from
    // two.
    EXPECT_LE(*last->health->hp, 5000 - 2 * 64) << "its own fireball and the spare one's blast";
    for (const EntityPtr& f : foes) {
        if (f != last) {
            EXPECT_GE(*f->health->hp, 5000 - 96) << "one fireball each";
        }
    }
}

// The two enemies of 9000 health would win on health alone, but one is already stunned and the
// other cannot be stunned. That leaves 3000 against 300, and the bolt must go to the former
// although the latter stands further along the path.
TEST_P(VarovavScenes, SneezePicksTheHealthiestEnemyThatCanBeStunnedAndLeavesEmbers) {
    Scene s(GetParam());
    EntityPtr front = s.enemy(460, 300);
    EntityPtr big = s.enemy(300, 3000);
    EntityPtr stunned = s.enemy(380, 9000);
    stunned->unit->is_stunned = true;
    EntityPtr proof = s.enemy(420, 9000);
    proof->unit->ignore_stun = true;
    s.place_hero([](Entity& v) {
        // Slots are numbered from 1 here while the list starts at 0, hence `i - 1`. Slot 2, the
        // sneeze, is the one left enabled.
        for (std::size_t i : {1u, 3u, 4u}) v.timed_attacks->list[i - 1]->disabled = true;
        v.ranged->attacks[0]->disabled = true;
    });
    s.b.ticks_until([&] { return !s.b.made("bolt_varovav_skill_b").empty(); }, 200);
    ASSERT_FALSE(s.b.made("bolt_varovav_skill_b").empty());
    EXPECT_EQ(s.b.made("bolt_varovav_skill_b")[0]->bullet->target_id, std::optional<EntityId>(big->id));
    s.b.ticks_until([&] { return !s.b.made("aura_varovav_skill_b_embers").empty(); }, 120);
    s.b.ticks(2);
    EXPECT_GE(s.varovav->hero->xp, 20) << "skill B's experience";
    (void)front;
}

// Both enemies start at 0.5 armour and carry the same burn. Eight hits of 0.01 bring the plain one
// to 0.42 and eight times 4 damage to 4968 health, while the boss flag must keep the other at
// exactly 0.5.
TEST_P(VarovavScenes, EmberBurnSundersArmourForGoodExceptOnBosses) {
    Scene s(GetParam());
    EntityPtr plain = s.enemy(300);
    EntityPtr boss = s.enemy(400);
    boss->vis->flags |= F_BOSS;
    for (const EntityPtr& e : {plain, boss}) e->health->armor = 0.5;
    s.b.ticks(1);
    for (const EntityPtr& e : {plain, boss}) {
        EntityPtr m = s.b.db().create_entity("test_long_burn");
        m->modifier->target_id = e->id;
        s.b.stage.sim.queue_insert_entity(m);
    }
    s.b.ticks_until([&] { return s.b.made("test_long_burn").empty(); }, 200);
    EXPECT_NEAR(plain->health->armor, 0.42, 1e-9) << "eight hits of 0.01";
    EXPECT_DOUBLE_EQ(boss->health->armor, 0.5);
    EXPECT_NEAR(*plain->health->hp, 5000 - 8 * 4, 1e-9);
    s.b.ticks(30);
    EXPECT_NEAR(plain->health->armor, 0.42, 1e-9) << "the loss stays after the burn";
}

// From (0, 100) to (100, 0) in 0.5 s under gravity -900, the speed across is 100 / 0.5 = 200. The
// speed upward is (-100 + 900 * 0.25 / 2) / 0.5 = 12.5 / 0.5 = 25.
TEST_P(VarovavScenes, ArcBoltStartsOnItsParabolaAndMissesATargetThatDiedInFlight) {
    Scene s(GetParam());
    EntityPtr foe = s.enemy(500);
    s.b.ticks(1);
    EntityPtr bolt = s.b.db().create_entity("test_plain_bolt");
    bolt->pos->x = 0;
    bolt->pos->y = 100;
    bolt->bullet->from = Vec2{0, 100};
    bolt->bullet->to = Vec2{100, 0};
    bolt->bullet->target_id = foe->id;
    s.b.stage.sim.queue_insert_entity(bolt);
    s.b.ticks(2);
    EXPECT_NEAR(bolt->bullet->speed.x, 200, 1e-9);
    EXPECT_NEAR(bolt->bullet->speed.y, 25, 1e-9);
    // The flag is set directly and the health left alone, so health that is still 5000 at the end
    // shows that the bolt dealt nothing.
    foe->health->dead = true;
    s.b.ticks_until([&] { return !s.b.in_world(bolt); }, 60);
    EXPECT_EQ(*foe->health->hp, 5000) << "a dead target is missed";
    EXPECT_EQ(s.b.made("fx_varovav_bolt_hit").size(), 1u) << "the impact still shows";
}

// The scene follows one dive from end to end: refusal of an enemy outside the health band,
// landing, melee, the prey's death and the return to the air. Slot 3 is the one left enabled.
TEST_P(VarovavScenes, DivesOnAnEnemyInItsHealthBandFightsOnTheGroundAndTakesOff) {
    Scene s(GetParam());
    EntityPtr too_big = s.enemy(382, 1000);  // exactly the band's top: never dived on
    s.place_hero([](Entity& v) {
        for (std::size_t i : {1u, 2u, 4u}) v.timed_attacks->list[i - 1]->disabled = true;
        v.ranged->attacks[0]->disabled = true;
    });
    too_big->pos->y = 400;
    s.b.ticks(30);
    EXPECT_TRUE(too_big->enemy->blockers.empty()) << "no enemy is held from the air";
    EXPECT_EQ(s.varovav->render->sprites[0]->z, Z_FLYING_HEROES);

    EntityPtr prey = s.enemy(418, 500);
    prey->pos->y = 400;
    s.b.ticks_until([&] { return !(s.varovav->vis->flags & F_FLYING); }, 200);  // the feeding flags: landed
    EXPECT_EQ(s.varovav->soldier->target_id, std::optional<EntityId>(prey->id)) << "the enemy dived on, not the nearer";
    EXPECT_EQ(prey->enemy->blockers, std::vector<EntityId>{s.varovav->id});
    EXPECT_EQ(s.varovav->render->sprites[0]->z, Z_OBJECTS);
    EXPECT_NEAR(s.varovav->render->sprites[0]->offset.y, 0, 1e-9);
    s.b.ticks_until([&] { return *prey->health->hp < 500; }, 200);

    // The prey dies through the damage queue, as it would in play, rather than by a flag set on
    // it, so the hero meets an ordinary death of his target.
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->target_id = prey->id;
    d->damage->value = 1e6;
    queue_damage(s.b.store(), d);
    s.b.ticks_until([&] { return s.varovav->render->sprites[0]->z == Z_FLYING_HEROES; }, 60);
    s.b.ticks_until([&] { return s.varovav->vis->flags & F_FLYING; }, 60);
    EXPECT_NEAR(s.varovav->render->sprites[0]->offset.y, 60, 1e-9) << "back at its flight height";
    // Two ticks of slack cover the gap between the moment the cooldown is stamped and the moment
    // the loop above notices the flying flag.
    EXPECT_NEAR(s.varovav->timed_attacks->list[2]->ts, s.b.now(), 2 * s.b.stage.store.tick_length)
        << "the cooldown runs from the take-off";
    EXPECT_GE(s.varovav->hero->xp, 30) << "skill C's experience";
}

TEST_P(VarovavScenes, BreathNeedsThreeEnemiesAndBurnsTheGroundUnderTheForemost) {
    Scene s(GetParam());
    EntityPtr a = s.enemy(394);
    EntityPtr b = s.enemy(400);
    for (const EntityPtr& e : {a, b}) e->pos->y = 330;
    s.place_hero([](Entity& v) {
        for (std::size_t i : {2u, 3u, 4u}) v.timed_attacks->list[i - 1]->disabled = true;
        v.ranged->attacks[0]->disabled = true;
    });
    s.b.ticks(5);
    Ref<Attack> breath = s.varovav->timed_attacks->list[0];
    EXPECT_TRUE(s.b.made("aura_varovav_skill_a").empty()) << "two enemies are too few";
    // The time left is the last use plus the cooldown minus now. A positive value while too few
    // enemies stand near means that the failed attempt pushed the attack back.
    EXPECT_GT(breath->ts + *breath->cooldown - s.b.now(), 0) << "deferred, not retried every tick";
    // At x = 406 this enemy has the highest node of the three and becomes the foremost, so it both
    // completes the count and fixes where the burning ground must appear.
    EntityPtr front = s.enemy(406);
    front->pos->y = 330;
    s.b.ticks_until([&] { return !s.b.made("aura_varovav_skill_a").empty(); }, 120);
    const EntityPtr burn = s.b.made("aura_varovav_skill_a")[0];
    EXPECT_EQ(burn->pos->x, front->pos->x) << "under the foremost enemy";
    const auto flames = s.b.made("fx_varovav_skill_a_breath");
    ASSERT_FALSE(flames.empty());
    EXPECT_LE(flames[0]->render->sprites[0]->scale->x, 1.5);
    s.b.ticks(30);
    EXPECT_LT(*front->health->hp, 5000);
    EXPECT_LT(*a->health->hp, 5000) << "the area burns its neighbours too";
}

// Running each scene at both rates exposes timing that depends on the number of ticks instead of
// on seconds.
INSTANTIATE_TEST_SUITE_P(TickRates, VarovavScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
