// Rizador's scenes, on her real templates and balance numbers, at 30 and 60
// ticks a second: her level-up and her dragon's, the ride beyond her
// transfer distance, the walk within it, the death and return she and her
// dragon share, the dragon's tagging shot and bite, and the fire stream of
// her ultimate.
#include "game/heroes/hero_rizador.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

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

// Handed to BehaviourStage next to the behaviour registrars, so each scene runs on the real hero
// templates plus one enemy made for these tests.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_rizador_enemy", 5000);
}

// Sets up the stage, the hero at (200, 300) and her dragon. The member order matters: `strict` is
// built from `b`, so `b` has to be declared first.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr rizador;
    EntityPtr dragon;
    explicit Scene(double tick, double level = 1) {
        b.start(tick);
        // The level goes in through the callback rather than after place_hero returns, because the
        // dragon and its bolt are expected to have her level's numbers without a tick being run by
        // the test.
        rizador = hero_kit::place_hero(b, "hero_rizador", {200, 300}, [level](Entity& e) { e.hero->level = level; });
        dragon = b.made("decal_rizador_dragon").at(0);
    }
    double tick_length() const { return b.stage.store.tick_length; }
    // Writes the goal first and raises `new_` last. Her position is left alone, so it is her own
    // update that has to walk or ride her there.
    void rally(Vec2 to) {
        rizador->nav_rally->pos->x = to.x;
        rizador->nav_rally->pos->y = to.y;
        rizador->nav_rally->new_ = true;
    }
    // An exact comparison of doubles. It suits a walk that ends on the goal itself; where the
    // dragon sets her down, the ride scene allows 6 units instead.
    bool at(Vec2 p) const { return rizador->pos->x == p.x && rizador->pos->y == p.y; }
};

class RizadorScenes : public ::testing::TestWithParam<double> {};

TEST(RizadorLevelUp, TheHeroRoomsCallSetsHerShotAndLeavesTheDragonsAlone) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    b.start();
    const EntityPtr dragon_bolt = b.db().find_template("bolt_rizador_dragon");
    // A copy taken before the level-up call, since the template it came from is the very thing the
    // last check compares.
    const Value before = dragon_bolt->bullet->damage_min;
    EntityPtr r = b.db().create_entity("hero_rizador");
    r->hero->level = 10;
    hero_level_up_for("hero_rizador")(r, b.store(), true);
    EXPECT_EQ(r->health->hp_max, 230);
    EXPECT_EQ(b.db().find_template("arrow_rizador")->bullet->damage_max.number_or(0), 31);
    EXPECT_EQ(dragon_bolt->bullet->damage_min, before) << "no dragon yet";
}

// The damage is read from the bolt's template, not from a bolt in flight, so it must be right
// before the dragon shoots at all: 8 to 13 for level 5.
TEST_P(RizadorScenes, HerDragonShootsHerLevelsDamageFromItsFirstBolt) {
    Scene s(GetParam(), 5);
    const EntityPtr bolt = s.b.db().find_template("bolt_rizador_dragon");
    EXPECT_EQ(bolt->bullet->damage_min.number_or(0), 8);
    EXPECT_EQ(bolt->bullet->damage_max.number_or(0), 13);
    EXPECT_EQ(s.dragon->extra.get("id_rizador").number_or(0), static_cast<double>(s.rizador->id));
}

TEST_P(RizadorScenes, AFarRallyIsRiddenOnTheDragonAndANearOneWalked) {
    Scene s(GetParam());
    s.b.ticks(30);
    const Vec2 far{520, 300};
    s.rally(far);
    bool rode = false;
    // The wait ends at the goal or once they part after sharing a position. Dividing 6 by the tick
    // length gives 180 ticks at 30 a second and 360 at 60, the same 6 seconds of game time.
    s.b.ticks_until(
        [&] {
            rode = rode || s.rizador->pos == s.dragon->pos;
            return s.at(far) || (rode && s.rizador->pos != s.dragon->pos);
        },
        static_cast<int>(6 / s.tick_length()));
    EXPECT_TRUE(rode) << "she rode on the dragon's back, sharing its position";
    // She can reach the goal while still on the dragon's back, so the wait above may end too early
    // for the position and sprite checks; this one lasts until the two have parted.
    s.b.ticks_until([&] { return s.rizador->pos != s.dragon->pos; }, 200);
    EXPECT_NEAR(s.rizador->pos->x, far.x, 6) << "set down at her rally point";
    // Walking 320 units at 70 a second takes about 4.57 s. The 1 added to it covers the 30 ticks
    // run before the order, which last 1 s at 30 ticks a second and 0.5 s at 60.
    EXPECT_LT(s.b.now(), 1 + 320.0 / 70) << "faster than walking the way";
    EXPECT_FALSE(sprite_at(s.rizador, 1).hidden);
    EXPECT_EQ(sprite_at(s.rizador, 1).prefix, Name("hero_rizadorDef"));
    // Exactly the transfer distance away: a walk, no ride.
    s.b.ticks(60);
    // Measured from where she really stands, since the ride may have set her down a few units off.
    // That keeps the distance at exactly 160.
    const Vec2 near{s.rizador->pos->x - 160, s.rizador->pos->y};
    s.rally(near);
    bool mounted = false;
    // Looks on each tick for a shared position or a set `mount_ts` and remembers it, so that a
    // ride begun and ended before the goal would still be noticed.
    s.b.ticks_until(
        [&] {
            mounted = mounted || s.rizador->pos == s.dragon->pos || !s.rizador->extra.get("mount_ts").is_nil();
            return s.at(near);
        },
        static_cast<int>(4 / s.tick_length()));
    EXPECT_TRUE(s.at(near));
    EXPECT_FALSE(mounted);
}

TEST_P(RizadorScenes, SheAndHerDragonDieAndComeBackTogether) {
    Scene s(GetParam());
    s.b.ticks(30);
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->target_id = s.rizador->id;
    d->damage->value = 1e6;
    // The blow goes through the damage queue instead of setting her health, so that she dies the
    // way she would in play. A million is far above her health.
    queue_damage(s.b.store(), d);
    s.b.ticks_until([&] { return sprite_at(s.dragon, 1).hidden; }, static_cast<int>(10 / s.tick_length()));
    EXPECT_TRUE(s.rizador->health->dead);
    EXPECT_LT(distance(pos_of(*s.dragon), pos_of(*s.rizador)), 6) << "it landed by her body";
    EXPECT_TRUE(s.rizador->extra.get("trigger_death_animation").truthy());
    s.b.ticks_until([&] { return !s.rizador->health->dead; }, static_cast<int>(40 / s.tick_length()));
    // The wait above stops on the tick her `dead` flag clears. Three more ticks leave the dragon
    // time to show itself again.
    s.b.ticks(3);
    EXPECT_FALSE(s.rizador->health->dead);
    EXPECT_FALSE(sprite_at(s.dragon, 1).hidden) << "the dragon is back with her";
}

// Only the dragon's records listed (1: plain shot, 2: tagging shot; 3: bite,
// 4: fire) and only her timed attacks listed stay on.
void only(Scene& s, std::initializer_list<std::size_t> dragon, std::initializer_list<std::size_t> hers) {
    // Numbers count from 1 across both of the dragon's lists, so 3 and 4 are
    // `timed_attacks->list[0]` and `list[1]`. Her own basic attacks are not touched here; scenes
    // that want them quiet disable them themselves.
    const auto on = [&](std::size_t i) { return std::find(dragon.begin(), dragon.end(), i) != dragon.end(); };
    s.dragon->ranged->attacks[0]->disabled = !on(1);
    s.dragon->ranged->attacks[1]->disabled = !on(2);
    s.dragon->timed_attacks->list[0]->disabled = !on(3);
    s.dragon->timed_attacks->list[1]->disabled = !on(4);
    hero_kit::enable_only_timed(*s.rizador, hers, 3);
}

// Adds the experience still queued to what she already has, so a gain shows whether or not the
// queue has been emptied yet.
double skill_xp(const Scene& s) {
    return s.rizador->hero->xp + s.rizador->hero->xp_queued;
}

TEST_P(RizadorScenes, TheTaggingShotStripsArmourForAWhileAndGivesItBackOnce) {
    Scene s(GetParam());
    only(s, {2}, {});
    s.rizador->melee->attacks[0]->disabled = true;
    s.rizador->ranged->attacks[0]->disabled = true;
    std::vector<EntityPtr> group;
    // All three get the same armour, because the scene does not settle which of them the dragon
    // will pick.
    for (double x : {300.0, 310.0, 320.0}) {
        group.push_back(hero_kit::enemy_on_path(s.b, "test_rizador_enemy", x));
        group.back()->health->armor = 0.5;
    }
    const double xp0 = skill_xp(s);
    const auto tags = hero_kit::gather_made(s.b, "hero_rizador_mod_skill_a", 1, static_cast<int>(4 / s.tick_length()));
    ASSERT_EQ(tags.size(), 1u);
    const EntityPtr tag = tags[0];
    const EntityPtr tagged = find_entity(s.b.store(), tag->modifier->target_id);
    // The tag is caught as soon as it appears; two ticks let it work on its target before the
    // armour is read.
    s.b.ticks(2);
    ASSERT_TRUE(tagged);
    EXPECT_DOUBLE_EQ(tagged->health->armor, 0.25) << "a quarter of its armour is gone";
    EXPECT_GT(skill_xp(s), xp0) << "her skill A earns her experience";
    // Follows the highest armour seen on any tick until the tag is gone. Giving back twice would
    // go from 0.25 to 0.5 to 0.75, and a single reading at the end could miss such a peak.
    double most = tagged->health->armor;
    s.b.ticks_until(
        [&] {
            most = std::max(most, tagged->health->armor);
            return !s.b.in_world(tag) && s.b.made("hero_rizador_mod_skill_a").size() <= 1;
        },
        static_cast<int>(8 / s.tick_length()));
    EXPECT_DOUBLE_EQ(tagged->health->armor, 0.5) << "given back when the tag went";
    EXPECT_DOUBLE_EQ(most, 0.5) << "and only once";
}

TEST_P(RizadorScenes, TheDragonBitesAStunnedEnemyAndHerUltimateWaitsMeanwhile) {
    Scene s(GetParam());
    only(s, {3}, {});
    s.rizador->melee->attacks[0]->disabled = true;
    s.rizador->ranged->attacks[0]->disabled = true;
    const EntityPtr free_one = hero_kit::enemy_on_path(s.b, "test_rizador_enemy", 330);
    const EntityPtr stunned = hero_kit::enemy_on_path(s.b, "test_rizador_enemy", 300);
    // The stun is set by hand, which makes this enemy differ from `free_one` in the one thing the
    // bite is meant to look for.
    stunned->unit->is_stunned = 1;
    s.b.ticks(2);
    const double xp0 = skill_xp(s);
    bool waited = false;
    s.b.ticks_until(
        [&] {
            // The flag is up just while the bite lasts, so it is remembered as soon as it is seen;
            // by the time the checks run it may be down again.
            waited = waited || s.rizador->extra.get("dragon_skill_c_in_progress").truthy();
            return stunned->health->hp < stunned->health->hp_max;
        },
        static_cast<int>(4 / s.tick_length()));
    EXPECT_TRUE(waited) << "her ultimate is held while the dragon bites";
    const double lost = stunned->health->hp_max - stunned->health->hp.value_or(0);
    EXPECT_GE(lost, 42);
    EXPECT_LE(lost, 58);
    EXPECT_EQ(free_one->health->hp, free_one->health->hp_max) << "only a stunned enemy is bitten";
    // The bite lands before the dragon has finished. The experience and height checks wait for the
    // flag to fall, when its sprite offset must be back at 60.
    s.b.ticks_until([&] { return !s.rizador->extra.get("dragon_skill_c_in_progress").truthy(); },
                    static_cast<int>(2 / s.tick_length()));
    EXPECT_GT(skill_xp(s), xp0) << "the bite earns her skill C experience";
    EXPECT_NEAR(sprite_at(s.dragon, 1).offset.y, 60, 1e-9) << "the dragon is back at its height";
}

// Her ultimate from the treat to the end of the fire, with the numbers the
// scene saw.
struct FireRun {
    bool treat = false;
    // A negative stop time means the stream has not been seen to stop. play_ultimate relies on
    // that to note the stop once, and the test to tell whether it happened.
    double stream_start = -1, stream_stop = -1;
    int start_ni = 0, stop_ni = 0;
    std::vector<std::vector<double>> fire_rows;  // the heights of the fires lit in one tick
    double burnt = 0;
    bool done = false;
    bool xp = false;
};

FireRun play_ultimate(double tick) {
    Scene s(tick);
    only(s, {4}, {3});
    s.rizador->melee->attacks[0]->disabled = true;
    s.rizador->ranged->attacks[0]->disabled = true;
    // With her damage factor at 0, hits that are multiplied by it add nothing to `burnt`, which
    // should measure the fire.
    s.rizador->unit->damage_factor = 0;
    hero_kit::set_hero_post(*s.rizador, {500, 300});
    s.dragon->pos->x = 470;
    s.dragon->pos->y = 310;
    std::vector<EntityPtr> group;
    for (double x : {330.0, 345.0, 360.0, 375.0}) group.push_back(hero_kit::enemy_on_path(s.b, "test_rizador_enemy", x));
    // One enemy past her does not count.
    (void)hero_kit::enemy_on_path(s.b, "test_rizador_enemy", 650);
    FireRun run;
    const double xp0 = skill_xp(s);
    EntityPtr aura;
    std::vector<EntityPtr> fires;
    s.b.ticks_until(
        [&] {
            run.treat = run.treat || !s.b.made("bullet_rizador_ultimate_treat").empty();
            const Table* path = s.dragon->extra.get("ult_path").if_table();
            // Keeps the first node seen. The node number falls as the dragon flies on, in the
            // expected run from 65 to 23, so a later reading would be no use as the start.
            if (path && run.start_ni == 0) run.start_ni = static_cast<int>(path->get("ni").number_or(0));
            if (!aura && !s.b.made("aura_rizador_ulti_stream").empty()) {
                aura = s.b.made("aura_rizador_ulti_stream")[0];
                run.stream_start = s.b.now();
            }
            // A stream aura whose duration has been set to 0 is taken as the sign that the dragon
            // stopped breathing fire.
            if (aura && run.stream_stop < 0 && aura->aura->duration == 0) {
                run.stream_stop = s.b.now();
                if (const Table* a = s.dragon->extra.get("ult_path").if_table()) run.stop_ni = static_cast<int>(a->get("ni").number_or(0));
            }
            // Gathers the fires not seen on earlier ticks into one row. The test's alternation of
            // one and two fires therefore depends on each row being lit on a tick of its own.
            std::vector<double> row;
            for (const EntityPtr& f : s.b.made("decal_rizador_ulti_fire")) {
                if (std::find(fires.begin(), fires.end(), f) != fires.end()) continue;
                fires.push_back(f);
                row.push_back(f->pos->y);
            }
            if (!row.empty()) run.fire_rows.push_back(row);
            return run.stream_stop >= 0 && !s.dragon->extra.get("cast_ult").truthy();
        },
        static_cast<int>(12 / tick));
    for (const EntityPtr& e : group) run.burnt += e->health->hp_max - e->health->hp.value_or(0);
    run.done = s.dragon->extra.get("ult_path").is_nil() && s.dragon->extra.get("treat").is_nil();
    run.xp = skill_xp(s) > xp0;
    return run;
}

// Not a parameterised test, because it has to hold the results of both tick lengths side by side
// for the last comparison.
TEST(RizadorUltimate, TheDragonBreathesFireUpTheBusiestPathAndLeavesGroundFires) {
    std::vector<double> lengths;
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        const FireRun run = play_ultimate(tick);
        EXPECT_TRUE(run.treat) << "she threw the treat";
        ASSERT_GE(run.stream_stop, 0) << "the stream ran and stopped";
        EXPECT_EQ(run.start_ni, 65) << "three nodes behind her nearest node, 68";
        EXPECT_EQ(run.start_ni - run.stop_ni, 42) << run.start_ni << " to " << run.stop_ni << "50 nodes less the last 9 or fewer";
        ASSERT_GE(run.fire_rows.size(), 3u);
        for (std::size_t i = 0; i < run.fire_rows.size(); ++i) {
            // Lane 1 runs at y 300, lanes 2 and 3 beside it; a fire whose
            // node fell off the path is skipped, so a row may be short.
            const std::vector<double>& row = run.fire_rows[i];
            for (double y : row) EXPECT_EQ(y == 300, i % 2 == 0) << "row " << i << ": one on the middle lane, then two beside it";
            EXPECT_LE(row.size(), i % 2 == 0 ? 1u : 2u);
        }
        EXPECT_GT(run.burnt, 0) << "the fire burnt the group";
        EXPECT_TRUE(run.done) << "the dragon let go of the path and the treat";
        EXPECT_TRUE(run.xp) << "the fire earns her ultimate experience";
        lengths.push_back(run.stream_stop - run.stream_start);
    }
    // The dragon flies by the second: the stream lasts alike at both tick lengths.
    EXPECT_NEAR(lengths[0], lengths[1], 0.15 * lengths[0]);
}

TEST_P(RizadorScenes, AnUltimateCalledOffByAnEnemyAtHerSideIsTriedAgainASecondLater) {
    Scene s(GetParam());
    only(s, {4}, {3});
    hero_kit::set_hero_post(*s.rizador, {500, 300});
    // Three enemies make the ultimate worth casting. The wait below holds until the dragon has
    // been asked to cast, so the next enemy arrives during the preparation.
    for (double x : {330.0, 345.0, 360.0}) (void)hero_kit::enemy_on_path(s.b, "test_rizador_enemy", x);
    // The dragon cannot make ready in time: an enemy walks up to her.
    s.b.ticks_until([&] { return s.dragon->extra.get("cast_ult").truthy(); }, static_cast<int>(2 / s.tick_length()));
    // At x 490 this enemy stands 10 units from her post at 500, near enough to call the cast off.
    const EntityPtr close = hero_kit::enemy_on_path(s.b, "test_rizador_enemy", 490);
    s.b.ticks_until([&] { return !s.dragon->extra.get("cast_ult").truthy(); }, static_cast<int>(2 / s.tick_length()));
    EXPECT_TRUE(s.b.made("bullet_rizador_ultimate_treat").empty()) << "no treat was thrown";
    const Ref<Attack> u = s.rizador->timed_attacks->list[2];
    // An attack is ready at `ts` plus its cooldown, so a retry in one second means `ts` was moved
    // to now + 1 - cooldown. With a cooldown of 40 that is 39 seconds in the past.
    EXPECT_NEAR(u->ts + u->cooldown.value_or(0) - s.b.now(), 1, 2 * s.tick_length()) << "tried again in a second";
    (void)close;
}

// Runs each TEST_P scene at both tick lengths, which is why the scenes state their limits in
// seconds and divide by the tick length.
INSTANTIATE_TEST_SUITE_P(TickLengths, RizadorScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
