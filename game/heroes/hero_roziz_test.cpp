// Roziz's scenes on his real templates and balance numbers, at 30 and 60
// ticks a second: the shield's damage hook, the whirl, the knock-away kill's
// limits, the slam's cooldown, and his stats by level.
#include "game/heroes/hero_roziz.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// An enemy no soldier may block.
void blocked(const EntityPtr& e) {
    // The new flag is added to the bans the enemy already has, so nothing its template bans is
    // lost.
    set_bans(*e->vis, e->vis->bans | F_BLOCK);
}

// The template name given here must match the one `Scene::enemy` creates.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_roziz_enemy", 1000);
}

// One stage with one Roziz at (300, 400), built afresh by each test or case. `b` must stay
// declared ahead of `strict`, which is constructed from it.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr roziz;
    // `before` is handed to `place_hero`, for tests that need other skill or talent values on him
    // from the start.
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        roziz = hero_kit::place_hero(b, "hero_roziz", {300, 400}, before);
    }
    // Counts from 1, so `timed(4)` is `list[3]`.
    Ref<Attack> timed(std::size_t i) const { return roziz->timed_attacks->list[i - 1]; }
    // Also counts from 1; an empty list leaves none of the four timed skills on, for tests of
    // other behaviour.
    void only(std::initializer_list<std::size_t> on) {
        hero_kit::enable_only_timed(*roziz, on, 4);
    }
    // A negative `hp` leaves current health as the template has it. The enemy is only queued here,
    // so run ticks before expecting it in the world.
    EntityPtr enemy(Vec2 at, double hp_max = 1000, double hp = -1) {
        EntityPtr e = b.db().create_entity("test_roziz_enemy");
        e->health->hp_max = hp_max;
        if (hp >= 0) e->health->hp = hp;
        e->pos->x = at.x;
        e->pos->y = at.y;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Goes through the damage queue like any blow, so health changes only once a tick has run. No
    // source is set on it.
    void hit(const EntityPtr& target, double value, std::uint32_t type = DAMAGE_PHYSICAL) {
        EntityPtr d = b.db().create_entity("damage");
        d->damage->target_id = target->id;
        d->damage->value = value;
        d->damage->damage_type = type;
        queue_damage(b.store(), d);
    }
    // An unset target never equals the wrapped id, so this is false while he blocks no one.
    bool blocking(const EntityPtr& e) const { return roziz->soldier->target_id == std::optional<EntityId>(e->id); }
};

class RozizScenes : public ::testing::TestWithParam<double> {};

// In numbers: the shield holds 50 + 1000 * 0.3 = 350. A blow of 340 leaves 10; the next, of 25,
// uses those up and lets 15 through.
TEST_P(RozizScenes, ShieldSizedByTheBlockedEnemyAbsorbsThenLetsTheExcessThroughAndRestoresTheHook) {
    Scene s(GetParam());
    s.only({1});
    // Taken before any shield exists, to tell later both that the hook was replaced and that it
    // was put back.
    const DamageHook before = s.roziz->health->on_damage;
    EntityPtr foe = s.enemy({330, 400}, 1000);
    s.b.ticks_until([&] { return !s.b.made("mod_roziz_skill_a").empty(); }, 200);
    const EntityPtr shield = s.b.made("mod_roziz_skill_a")[0];
    EXPECT_DOUBLE_EQ(shield->extra.get("shield_max_damage").number_or(0), 50 + 1000 * 0.3);
    s.b.ticks(2);
    ASSERT_NE(s.roziz->health->on_damage, before) << "the shield's hook is in place";
    EXPECT_EQ(s.roziz->unit->blood_color, Name(BLOOD_NONE));
    const double hp = *s.roziz->health->hp;
    s.hit(s.roziz, 340);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(*s.roziz->health->hp, hp) << "absorbed whole";
    EXPECT_DOUBLE_EQ(*shield->health->hp, 10);
    s.hit(s.roziz, 25);
    s.b.ticks(2);
    EXPECT_DOUBLE_EQ(*s.roziz->health->hp, hp - 15) << "only the excess goes through";
    // The hook and the blood colour are compared only once the shield has left the world.
    s.b.ticks_until([&] { return !s.b.in_world(shield); }, 60);
    EXPECT_EQ(s.roziz->health->on_damage, before);
    EXPECT_EQ(s.roziz->unit->blood_color, Name(BLOOD_RED));
    (void)foe;
}

TEST_P(RozizScenes, ShieldBreaksOnTheBlowsItCannotHold) {
    struct Case {
        double value;
        std::uint32_t type;
        double through;
    };
    // `through` is the part of the blow that must still reach him, with the shield at a flat 50.
    const Case cases[] = {
        {60, DAMAGE_PHYSICAL, 10},  // the excess of a fresh shield of 50
        {50, DAMAGE_PHYSICAL, 0},   // exactly used up: absorbed whole
        {30, DAMAGE_EAT, 30},       // these types pass whole and break it
        {30, DAMAGE_IGNORE_SHIELD, 30},
        {30, DAMAGE_DISINTEGRATE, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // With no share of the enemy's health added, the shield is its base of 50 whoever he
        // blocks.
        Scene s(GetParam(), [](Entity& r) { r.timed_attacks->list[0]->extra.set("hp_increase_ptg", 0); });
        s.only({1});
        s.enemy({330, 400});
        s.b.ticks_until([&] { return !s.b.made("mod_roziz_skill_a").empty(); }, 200);
        const EntityPtr shield = s.b.made("mod_roziz_skill_a")[0];
        s.b.ticks(2);
        // Ignore the eat's own effects on the hero: only the hook's answer matters here.
        s.roziz->health->immune_to = 0;
        const double hp = *s.roziz->health->hp;
        // Physical blows are measured by the health lost after a tick. The other types go straight
        // to the hook, which must return true and leave the value at 30.
        if (c.type == DAMAGE_PHYSICAL) {
            s.hit(s.roziz, c.value, c.type);
            s.b.ticks(1);
            EXPECT_DOUBLE_EQ(hp - *s.roziz->health->hp, c.through);
        } else {
            EntityPtr d = s.b.db().create_entity("damage");
            d->damage->value = c.value;
            d->damage->damage_type = c.type;
            EXPECT_TRUE(s.roziz->health->on_damage(s.roziz, s.b.store(), d));
            EXPECT_DOUBLE_EQ(d->damage->value, c.through);
        }
        // Holds for all five cases, also for the blow of exactly 50 that lets nothing through.
        EXPECT_TRUE(shield->extra.get("shield_broken").truthy());
    }
}

TEST_P(RozizScenes, WhirlNeedsThreeEnemiesKeepsHimUntouchableWhileHeMovesAndCoolsDownFromItsEnd) {
    Scene s(GetParam());
    s.only({4});
    // A last use far in the past makes the whirl ready at once, so only the number of enemies
    // holds it back.
    s.timed(4)->ts = -100;
    // Enemies he cannot block, so he stands where he is.
    for (Vec2 at : {Vec2{320, 400}, Vec2{290, 410}}) blocked(s.enemy(at));
    s.b.ticks(3);
    EXPECT_TRUE(s.b.made("aura_roziz_ultimate").empty());
    Ref<Attack> u = s.timed(4);
    // The tolerance equals the delay, so a remaining wait of 0 to 20 frames passes.
    EXPECT_NEAR(u->ts + *u->cooldown - s.b.now(), fts(10), fts(10)) << "deferred 10 frames";

    // The third enemy makes up the number the whirl needs.
    blocked(s.enemy({310, 380}));
    s.b.ticks_until([&] { return !s.b.made("aura_roziz_ultimate").empty(); }, 60);
    const std::uint32_t bans = s.roziz->vis->bans;
    EXPECT_EQ(bans, F_ALL);
    // A new rally point 100 to the right orders him to walk while the whirl runs.
    s.roziz->nav_rally->pos->x = 400;
    s.roziz->nav_rally->new_ = true;
    s.b.ticks(30);
    EXPECT_GT(s.roziz->pos->x, 300) << "he moves during the whirl";
    EXPECT_EQ(s.roziz->vis->bans, F_ALL) << "and stays untouchable";
    // The bans changing back marks the end of the whirl; the last use must be stamped within two
    // ticks of it.
    s.b.ticks_until([&] { return s.roziz->vis->bans != F_ALL; }, 400);
    EXPECT_NEAR(u->ts, s.b.now(), 2 * s.b.store().tick_length) << "the cooldown counts from the end";
    EXPECT_TRUE(s.b.made("aura_roziz_ultimate").empty() || !s.b.in_world(s.b.made("aura_roziz_ultimate")[0]));
}

// Whole ticks: the 5-s whirl lasts the same number of ticks whichever tick
// it starts on (a clock compared exactly lasted one tick more from some).
TEST_P(RozizScenes, TheWhirlLastsTheSameTicksFromEveryStartTick) {
    std::vector<int> lengths;
    // Over these start ticks the exact clock read a hair short at least once at either rate.
    for (int wait = 70; wait < 160; wait += 2) {
        Scene s(GetParam());
        s.only({4});
        // A last use far in the future holds the whirl back while `wait` ticks pass; setting it to
        // -100 then releases it, which shifts the start tick from case to case.
        s.timed(4)->ts = 1e9;  // not yet
        for (Vec2 at : {Vec2{320, 400}, Vec2{290, 410}, Vec2{310, 380}}) blocked(s.enemy(at));
        s.b.ticks(wait);
        s.timed(4)->ts = -100;
        s.b.ticks_until([&] { return !s.b.made("aura_roziz_ultimate").empty(); }, 60);
        const std::vector<EntityPtr> aura = s.b.made("aura_roziz_ultimate");
        ASSERT_EQ(aura.size(), 1u) << wait;
        s.b.ticks(1);
        // The 1 stands for the tick run just above, before the wait for the aura's end begins.
        lengths.push_back(1 + s.b.ticks_until([&] { return !s.b.in_world(aura[0]); }, 400));
    }
    // Every length must equal the first. The next check ties that length to 5 seconds, give or
    // take three ticks, which is 0.1 s at 30 ticks a second.
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), lengths.front()), static_cast<long>(lengths.size()))
        << ::testing::PrintToString(lengths);
    EXPECT_NEAR(lengths.front() * GetParam(), 5, 3 * GetParam());
}

TEST_P(RozizScenes, KnockAwayTakesOnlyEnemiesWithinItsHealthLimits) {
    struct Case {
        double hp_max, hp;
        bool taken;
    };
    // Both limits are inclusive: 1500 is the largest full health taken and 80 the least current
    // health. The other two cases each miss one limit by a single point.
    const Case cases[] = {{1500, 80, true}, {1501, 1000, false}, {1000, 79, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp_max);
        Scene s(GetParam());
        s.only({3});
        EntityPtr foe = s.enemy({330, 400}, c.hp_max, c.hp);
        s.b.ticks_until([&] { return s.blocking(foe); }, 200);
        // He already blocks the enemy here, so 40 ticks without the kill modifier mean a refusal,
        // not a lack of target.
        if (!c.taken) {
            s.b.ticks(40);
            EXPECT_TRUE(s.b.made("mod_roziz_skill_c_instakill").empty());
            continue;
        }
        s.b.ticks_until([&] { return !s.b.made("decal_roziz_skill_c_clone").empty(); }, 60);
        EXPECT_TRUE(foe->unit->is_stunned) << "held";
        const EntityPtr copy = s.b.made("decal_roziz_skill_c_clone")[0];
        const double x0 = copy->pos->x;
        s.b.ticks(5);
        EXPECT_NE(copy->pos->x, x0) << "the copy flies off";
        s.b.ticks_until([&] { return foe->health->dead; }, 120);
    }
}

TEST_P(RozizScenes, AnInterruptedSlamStillSpendsItsCooldown) {
    Scene s(GetParam());
    s.only({2});
    EntityPtr foe = s.enemy({330, 400});
    // A last use above zero shows that the slam has begun and been stamped; `spent` keeps that
    // stamp.
    s.b.ticks_until([&] { return s.timed(2)->ts > 0; }, 200);
    const double spent = s.timed(2)->ts;
    // The rally order pulls him away in mid-slam. The stamp must stay as it was, and the enemy
    // must keep its full 1000.
    s.roziz->nav_rally->pos->x = 200;
    s.roziz->nav_rally->new_ = true;
    s.b.ticks(20);
    EXPECT_EQ(s.timed(2)->ts, spent);
    EXPECT_EQ(*foe->health->hp, 1000) << "the cut slam never hit";
}

TEST_P(RozizScenes, TalentTwoRaisesHisDamageOnlyWhileNoOneStandsNear) {
    // The talent is switched on before he is placed, not in the middle of the scene.
    Scene s(GetParam(), [](Entity& r) { hero_skill(r, "talent_2")->set("disabled", false); });
    s.only({});
    s.b.ticks(2);
    EXPECT_DOUBLE_EQ(*s.roziz->melee->attacks[0]->damage_min, 10 * 1.25);
    // This enemy stands 120 from him, close enough to end the bonus: 12.5 falls back to 10.
    EntityPtr near = s.enemy({420, 400});
    s.b.ticks(2);
    EXPECT_DOUBLE_EQ(*s.roziz->melee->attacks[0]->damage_min, 10) << "the bonus goes the tick a unit comes near";
    (void)near;
}

TEST_P(RozizScenes, ASuccessfulReviveRollRaisesHimInPlace) {
    Scene s(GetParam(), [](Entity& r) {
        // A chance of 1 makes the roll certain, and half of his 200 health gives the 100 checked
        // below.
        r.extra.set("chance_to_revive", 1);
        r.extra.set("hp_ptg_on_revive", 0.5);
    });
    s.only({});
    // Far more than his health, so this one blow kills him.
    s.hit(s.roziz, 1e6);
    s.b.ticks_until([&] { return s.roziz->health->dead; }, 10);
    s.b.ticks_until([&] { return !s.roziz->health->dead; }, 10);
    EXPECT_DOUBLE_EQ(*s.roziz->health->hp, 100);
    EXPECT_DOUBLE_EQ(s.roziz->pos->x, 300) << "where he fell";
    EXPECT_TRUE(s.b.made("decal_hero_tombstone").empty());
}

INSTANTIATE_TEST_SUITE_P(TickRates, RozizScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

TEST(RozizLevels, StatsAtLevelsOneFiveAndTenWithAndWithoutTheHealthBonus) {
    struct Case {
        double level, hp_max, regen, dmin, dmax;
    };
    const Case cases[] = {{1, 200, 16, 10, 14}, {5, 320, 26, 14, 22}, {10, 470, 38, 20, 31}};
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    const HeroLevelUpFn up = hero_level_up_for("hero_roziz");
    ASSERT_NE(up, nullptr);
    // The hero is never inserted: the level-up alone must fill full health, current health,
    // regeneration, armour and the damage of the first melee attack from the level set on him.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EntityPtr r = b.db().create_entity("hero_roziz");
        r->hero->level = c.level;
        up(r, b.store(), true);
        EXPECT_EQ(r->health->hp_max, c.hp_max);
        EXPECT_EQ(*r->health->hp, c.hp_max);
        EXPECT_EQ(r->regen->health, c.regen);
        EXPECT_EQ(r->health->armor, 0);
        EXPECT_EQ(*r->melee->attacks[0]->damage_min, c.dmin);
        EXPECT_EQ(*r->melee->attacks[0]->damage_max, c.dmax);
    }
    // The health-bound bonus, while active, multiplies the new level's damage.
    EntityPtr holder = b.spawn_at("hero_roziz", {500, 500});
    b.ticks(1);
    EntityPtr bonus = b.db().create_entity("mod_roziz_upgrade_b");
    bonus->modifier->target_id = holder->id;
    b.stage.sim.queue_insert_entity(bonus);
    b.ticks(2);
    ASSERT_TRUE(bonus->extra.get("active").truthy()) << "the holder stands at full health";
    // The bonus sits on `holder`, while this second Roziz stays out of the world. His level-up
    // still finds it active and gives 14 * 1.15 = 16.1.
    EntityPtr r = b.db().create_entity("hero_roziz");
    r->hero->level = 5;
    up(r, b.store(), true);
    EXPECT_DOUBLE_EQ(*r->melee->attacks[0]->damage_min, 14 * 1.15);
}

}  // namespace
}  // namespace zq::game
