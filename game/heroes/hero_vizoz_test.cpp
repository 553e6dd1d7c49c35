// Vizoz's scenes on his real templates and balance numbers, at 30 and 60
// ticks a second, beside one straight path along y = 300 (nodes 6 apart
// from x = 100, the goal to the right): the death explosion, rifle shots
// with their casings and the talent-2 explosions, the volley, the mines, the
// giant-slayer shot, and his stats by level.
#include "game/heroes/hero_vizoz.hpp"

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
#include "game/projectiles/simple_rays.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The scenes take the real hero templates and add one plain enemy, which individual tests then
// resize through hp_max.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_vizoz_enemy", 3000);
}

// The rifle and volley scenes need the ray behaviours as well as the heroes' own, so the two
// registrations go together.
void scene_behaviours(EntityDb& db) {
    register_hero_behaviours(db);
    register_simple_ray_behaviours(db);
}

// Member order matters here: `strict` is built from `b`, so the stage has to be declared first,
// and the hero is placed only once the constructor has started the stage.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &scene_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr vizoz;
    // The hook first switches skill C off and then runs the test's own `before`, so a test's
    // changes come last and win. He stands at (400, 340), 40 away from the path at y = 300.
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        // Skill C is learnt on the tree: these scenes start without it, as a
        // slot that has not learnt it does.
        vizoz = hero_kit::place_hero(b, "hero_vizoz", {400, 340}, [&](Entity& e) {
            if (Table* c = hero_skill(e, "skill_c")) c->set("disabled", true);
            if (before) before(e);
        });
    }
    // Counts from one, so timed(1) is list[0]. In the scenes below 1 is the mortar, 2 the mines
    // and 3 the volley.
    Ref<Attack> timed(std::size_t i) const { return vizoz->timed_attacks->list[i - 1]; }
    Ref<Attack> rifle() const { return vizoz->ranged->attacks[0]; }
    // Only the listed timed attacks (and the rifle when `rifle_on`).
    void only(std::initializer_list<std::size_t> on, bool rifle_on = false) {
        // The rifle is not in the timed list, so it has a switch of its own. With both off he
        // can't disturb what a test measures.
        hero_kit::enable_only_timed(*vizoz, on, 3);
        rifle()->disabled = !rifle_on;
    }
    // An enemy standing on the path at `x`.
    EntityPtr enemy(double x, double hp_max = 3000) {
        // hp_max is changed right after the spawn, before another tick runs, so the enemy starts
        // its fight at the size the test asked for.
        EntityPtr e = hero_kit::enemy_on_path(b, "test_vizoz_enemy", x);
        e->health->hp_max = hp_max;
        return e;
    }
    // Ticks in `seconds` at this scene's rate.
    int ticks_for(double seconds) const { return static_cast<int>(seconds / b.stage.store.tick_length) + 1; }
    // Reads the optional `hp` directly, so call it only after a tick has given the enemy its
    // health.
    double lost(const EntityPtr& e) const { return e->health->hp_max - *e->health->hp; }
    // Entities of a template as they appear, over up to `limit` ticks.
    std::vector<EntityPtr> gather(std::string_view name, std::size_t count, int limit) {
        // Stops at `count` entities or at the tick limit, so callers check the size before they
        // index the result.
        return hero_kit::gather_made(b, name, count, limit);
    }
};

// The parameter is the tick length in seconds. Waits that stand for real time therefore go through
// ticks_for, while short settling waits are plain tick counts.
class VizozScenes : public ::testing::TestWithParam<double> {};

TEST_P(VizozScenes, HisDeathLeavesADelayedExplosionWhereHeFell) {
    Scene s(GetParam());
    // With every attack off, the only thing that can hurt the two enemies is the explosion itself.
    s.only({});
    // From his spot at (400, 340) this enemy is about 41 away and the next one about 204, so one
    // stands inside the blast and the other well outside.
    EntityPtr near = s.enemy(410);
    EntityPtr far = s.enemy(600);
    s.b.ticks(2);
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->target_id = s.vizoz->id;
    // Far above his health at any level in the table below, so the one blow surely kills him.
    d->damage->value = 1e6;
    queue_damage(s.b.store(), d);
    s.b.ticks_until([&] { return !s.b.made("controller_vizoz_death_explosion").empty(); }, 10);
    const double died = s.b.now();
    s.b.ticks_until([&] { return !s.b.made("aura_vizoz_death_explosion").empty(); }, s.ticks_for(2));
    // The wait is one second, give or take two ticks: about 0.067 s at 30 ticks a second and 0.033
    // s at 60.
    EXPECT_NEAR(s.b.now() - died, 1, 2 * s.b.store().tick_length) << "after the controller's wait";
    const EntityPtr blast = s.b.made("aura_vizoz_death_explosion")[0];
    EXPECT_DOUBLE_EQ(blast->pos->x, s.vizoz->pos->x);
    s.b.ticks(3);
    // Both ends of the damage roll count as hits, hence the inclusive bounds 20 and 30.
    EXPECT_GE(s.lost(near), 20);
    EXPECT_LE(s.lost(near), 30);
    EXPECT_EQ(s.lost(far), 0);
}

TEST_P(VizozScenes, RifleShotHitsTheForemostEnemyAndEjectsOneSilentCasing) {
    Scene s(GetParam());
    s.only({}, true);
    // Enemies walk towards larger x, so the one at 520 is further along than the one at 300 and
    // has to be the target, whatever the order of spawning.
    EntityPtr back = s.enemy(300);
    EntityPtr front = s.enemy(520);
    // The rifle keeps its template's time stamp: ready one cooldown into the stage.
    const std::vector<EntityPtr> shots = s.gather("bullet_vizoz", 1, s.ticks_for(4));
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0]->bullet->target_id, std::optional<EntityId>(front->id));
    // The ray needs a moment to land its damage; reading the health on the tick it appears would
    // be too early.
    s.b.ticks(2);
    EXPECT_GE(s.lost(front), 20) << "level 1 damage";
    EXPECT_LE(s.lost(front), 30);
    EXPECT_EQ(s.lost(back), 0);
    const std::vector<EntityPtr> casings = s.gather("fx_vizoz_bullet_casing", 1, 30);
    ASSERT_EQ(casings.size(), 1u);
    EXPECT_TRUE(s.b.made("fx_vizoz_bullet_casing").size() <= 1);
    const auto& sounds = s.b.sounds.requests;
    EXPECT_TRUE(std::none_of(sounds.begin(), sounds.end(), [](const auto& r) { return r.id == "VizozCasings"; }))
        << "a lone casing makes no sound";
}

TEST_P(VizozScenes, TalentTwoPutsTheExplosionOnEverySixthCountedShot) {
    Scene s(GetParam(), [](Entity& v) { hero_skill(v, "talent_2")->set("disabled", false); });
    s.only({}, true);
    // A short cooldown brings the twelve shots within the tick limit; the count of shots, not the
    // time, decides where the payload goes.
    s.rifle()->cooldown = 0.2;
    s.enemy(520);
    const std::vector<EntityPtr> shots = s.gather("bullet_vizoz", 12, 2000);
    ASSERT_EQ(shots.size(), 12u);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The payload is expected on shots 6 and 11 alone: five plain shots come first, then four
        // (7 to 10) between the two explosions.
        EXPECT_EQ(static_cast<bool>(shots[i]->bullet->hit_payload), i + 1 == 6 || i + 1 == 11);
    }
}

TEST_P(VizozScenes, VolleyNeedsThreeEnemiesOrOneStrongOne) {
    struct Case {
        std::vector<double> hp;
        bool fires;
    };
    // The cases sit on the edge of the rule: two enemies of 499 are too few and too weak, a single
    // one of 500 is strong enough, and three of 100 pass by number alone.
    const Case cases[] = {{{499, 499}, false}, {{500}, true}, {{100, 100, 100}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp.size());
        Scene s(GetParam());
        s.only({3});
        // With a cooldown of 35, a stamp of -100 was ready at -65, so the volley can be tried from
        // the first tick.
        s.timed(3)->ts = -100;
        std::vector<EntityPtr> foes;
        for (std::size_t i = 0; i < c.hp.size(); ++i) {
            foes.push_back(s.enemy(520 + 10 * static_cast<double>(i), c.hp[i]));
        }
        if (!c.fires) {
            s.b.ticks(20);
            EXPECT_TRUE(s.b.made("decal_vizoz_ultimate").empty());
            // A refusal moves the stamp so that the next try lies about ten frames ahead. The
            // tolerance accepts from now up to twenty frames, as the twenty ticks may end anywhere
            // between two tries.
            EXPECT_NEAR(s.timed(3)->ts + 35 - s.b.now(), fts(10), fts(10)) << "deferred 10 frames";
            continue;
        }
        const std::vector<EntityPtr> shots = s.gather("bullet_vizoz_ultimate", 8, 600);
        if (c.hp.size() == 1) {
            EXPECT_EQ(shots.size(), 8u);
        } else {
            EXPECT_FALSE(shots.empty()) << "the pool may empty before the eighth";
        }
        s.b.ticks(30);
        // The stamp has to have left -100 for a recent time; 1.5 s leaves room for the shots and
        // the thirty ticks just run.
        EXPECT_NEAR(s.timed(3)->ts, s.b.now(), 1.5) << "the cooldown is spent";
    }
}

TEST_P(VizozScenes, MinesWaitForTheFirstWaveAndAQuietMomentThenGoOffUnderAnEnemy) {
    Scene s(GetParam());
    s.only({2});
    // No enemy is near during these seven seconds, so the missing wave is the one thing that can
    // hold the mines back.
    s.b.ticks(s.ticks_for(7));
    EXPECT_TRUE(s.b.made("bullet_vizoz_skill_b_mine").empty()) << "not before the first wave";
    // The enemy is there before the wave number rises, so there is no quiet tick in between. It is
    // about 89 from him, inside the 150.
    EntityPtr close = s.enemy(480);
    s.b.store().wave_group_number = 1;
    s.b.ticks(30);
    EXPECT_TRUE(s.b.made("bullet_vizoz_skill_b_mine").empty()) << "an enemy within 150";
    // The enemy is marked dead, given one tick, and only then taken out, which leaves the path
    // quiet for the throw.
    close->health->dead = true;
    s.b.ticks(1);
    s.b.stage.sim.queue_remove_entity(close);
    const std::vector<EntityPtr> mines = s.gather("aura_vizoz_skill_b_trigger", 1, s.ticks_for(9));
    ASSERT_EQ(mines.size(), 1u);
    const EntityPtr mine = mines[0];
    s.b.ticks(20);
    // The walker is put almost on the mine, at the mine's own y, so the result doesn't depend on
    // where on the path it landed.
    EntityPtr walker = s.enemy(mine->pos->x + 5);
    walker->pos->y = mine->pos->y;
    // The mine leaves the world when it goes off, so its absence marks the moment to read the
    // damage.
    s.b.ticks_until([&] { return !s.b.in_world(mine); }, 120);
    EXPECT_GE(s.lost(walker), 12);
    EXPECT_LE(s.lost(walker), 18);
}

TEST_P(VizozScenes, MortarShellsFallOneBehindTheOtherTowardWhereTheEnemiesComeFrom) {
    Scene s(GetParam());
    s.only({1});
    s.timed(1)->ts = -100;
    for (double x : {616, 628, 640}) s.enemy(x);
    const std::vector<EntityPtr> shells = s.gather("bullet_vizoz_skill_a_shell", 3, s.ticks_for(2));
    ASSERT_EQ(shells.size(), 3u);
    // The airtime of a throw that peaks 120 high under a pull of 900: the square root of 216000 is
    // about 464.8, and twice that over 900 gives about 1.033 s.
    const double t = 2 * std::sqrt(2 * 120 * 900.0) / 900;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        // Later shells fly 0.18 s longer each, about 1.033, 1.213 and 1.393 s, so they come down
        // one after the other.
        EXPECT_NEAR(*shells[k]->bullet->flight_time, t + 0.18 * static_cast<double>(k), 1e-9);
        // Nodes are 6 apart, so ten nodes make 60, and the shells aim at 640, 580 and 520.
        EXPECT_DOUBLE_EQ(shells[k]->bullet->to->x, 640 - 60 * static_cast<double>(k)) << "ten nodes apart, upstream";
    }
    EXPECT_EQ(shells[0]->bullet->damage_min.number_or(0), 10);
    // Two seconds outlast the longest flight of about 1.39 s.
    s.b.ticks(s.ticks_for(2));
    EXPECT_FALSE(s.b.made("aura_vizoz_skill_a_slow").empty()) << "each shell leaves its slowing area";
}

INSTANTIATE_TEST_SUITE_P(TickRates, VizozScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

// The shot is inserted without a hero, so the test fills in by hand what a cast would: damage,
// both end points and the target.
TEST(VizozShots, GiantSlayerRaisesBothBoundsToTheCap) {
    BehaviourStage b{{&register_framework_behaviours, &scene_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    EntityPtr foe = b.spawn_at("test_vizoz_enemy", {500, 300});
    foe->health->hp_max = 300;
    b.ticks(1);
    EntityPtr shot = b.db().create_entity("bullet_vizoz_skill_c");
    shot->bullet->damage_min = 20;
    shot->bullet->damage_max = 30;
    shot->bullet->damage_factor = 2;
    shot->bullet->from = Vec2{400, 300};
    shot->bullet->to = Vec2{500, 300};
    shot->bullet->target_id = foe->id;
    shot->extra.set("damage_cap", 50);
    shot->pos->x = 400;
    shot->pos->y = 300;
    b.stage.sim.queue_insert_entity(shot);
    b.ticks(5);
    // With both bounds raised to 50 the roll can only be 50, and the factor 2 makes it 100.
    // Raising the upper bound alone would leave a roll from 20 to 50 and a varying result.
    EXPECT_EQ(300 - *foe->health->hp, 100) << "50 times the damage factor";
}

TEST(VizozLevels, StatsAtLevelsOneFiveAndTenWithoutAHeal) {
    struct Case {
        double level, hp_max, armor, regen, mmin, mmax, rmin, rmax;
    };
    const Case cases[] = {
        {1, 170, 0.05, 14, 8, 12, 20, 30}, {5, 210, 0.09, 17, 11, 17, 28, 42}, {10, 260, 0.15, 21, 15, 23, 38, 57}};
    BehaviourStage b{{&register_framework_behaviours, &scene_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    const HeroLevelUpFn up = hero_level_up_for("hero_vizoz");
    ASSERT_NE(up, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EntityPtr v = b.db().create_entity("hero_vizoz");
        // 100 lies below every hp_max in the table, so a heal to full would show at each level.
        v->health->hp = 100;
        v->hero->level = c.level;
        up(v, b.store(), true);
        EXPECT_EQ(v->health->hp_max, c.hp_max);
        EXPECT_EQ(*v->health->hp, 100) << "a level-up does not heal";
        EXPECT_DOUBLE_EQ(v->health->armor, c.armor);
        EXPECT_EQ(v->regen->health, c.regen);
        EXPECT_EQ(*v->melee->attacks[0]->damage_min, c.mmin);
        EXPECT_EQ(*v->melee->attacks[0]->damage_max, c.mmax);
        for (std::string_view t : {"bullet_vizoz", "bullet_vizoz_skill_c", "bullet_vizoz_ultimate"}) {
            SCOPED_TRACE(t);
            // The level-up writes the rifle damage into the shared bullet templates, not into the
            // hero, so the values are read back from the database after each call.
            const EntityPtr tpl = b.db().find_template(t);
            EXPECT_EQ(tpl->bullet->damage_min.number_or(0), c.rmin);
            EXPECT_EQ(tpl->bullet->damage_max.number_or(0), c.rmax);
        }
    }
}

}  // namespace
}  // namespace zq::game
