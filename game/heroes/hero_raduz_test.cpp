// Raduz on his real template and balance numbers: the walk attack during a
// rally walk, the stampede's three runners upstream (each enemy hit once by
// each), a rally order cutting the stampede short, and the ultimate's strike
// with its hold on the stampede's cooldown.
#include "game/heroes/hero_raduz.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/hero_moves.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The 5000 is the foe's full health and the baseline the tests subtract from, so a change here
// must also be made in their literals.
void raduz_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_raduz_enemy", 5000);
}

// A stage of 30 ticks a second with him placed on it. The tests' limits are counted in those
// ticks, so 30 * 6 allows six seconds.
struct RaduzScene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&raduz_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr hero;
    RaduzScene(Vec2 at, const std::function<void(Entity&)>& edit, double tick = 1.0 / 30) {
        b.start(tick);
        hero = hero_kit::place_hero(b, "hero_raduz", at, [&](Entity& e) {
            e.ranged->attacks[0]->disabled = true;  // no throw muddles the counts
            // Off by default, so that its damage stays out of the other tests. The test's own edit
            // runs after these defaults and can switch it on again.
            hero_skill(e, "ultimate")->set("active", false);
            if (edit) edit(e);
        });
    }
    void rally(Vec2 to) {
        hero->nav_rally->pos = Ref<Pos>::make();
        hero->nav_rally->pos->x = to.x;
        hero->nav_rally->pos->y = to.y;
        hero->nav_rally->center = to;
        hero->nav_rally->new_ = true;
    }
    // A missing key reads as 0, but the table itself must exist, because its pointer is used
    // unchecked.
    double field(std::string_view table, std::string_view key) const {
        return hero->extra.get(table).if_table()->get(key).number_or(0);
    }
};

void no_stampede(Entity& e) {
    hero_skill(e, "skill_c")->set("level", 0);
}

TEST(RaduzWalkAttack, HitsGroundEnemiesOnceALoopWhileHeRunsAndEarnsItsExperienceOnce) {
    // Both failing rows differ from the first in a single condition, so a failure points at that
    // condition.
    const struct {
        const char* what;
        bool learnt;
        bool flying;
        bool hits;
    } cases[] = {
        {"a ground enemy on the way", true, false, true},
        {"skill A not learnt", false, false, false},
        {"only a flying enemy", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaduzScene s({100, 300}, [&](Entity& e) {
            no_stampede(e);
            if (!c.learnt) hero_skill(e, "skill_a")->set("level", 0);
        });
        const EntityPtr foe = s.b.spawn_at("test_raduz_enemy", {250, 300});
        if (c.flying) foe->vis->flags |= F_FLYING;
        s.b.ticks(1);
        // Experience may sit in either the queue or the total, so the gain is measured over their
        // sum.
        const double xp = s.hero->hero->xp + s.hero->hero->xp_queued;
        s.rally({420, 300});
        std::vector<EntityPtr> hits;
        // The condition also collects the effects as the run goes on, because an effect may be
        // gone by the end of it. One that lives for several ticks is counted once.
        s.b.ticks_until(
            [&] {
                for (const EntityPtr& fx : s.b.made("fx_hero_raduz_hit"))
                    if (std::find(hits.begin(), hits.end(), fx) == hits.end()) hits.push_back(fx);
                // Arrival alone would not do: he may still count as arrived from standing before
                // the order is taken up.
                return !rally_pending(*s.hero) && s.hero->motion->arrived;
            },
            30 * 6);
        const double gained = s.hero->hero->xp + s.hero->hero->xp_queued - xp;
        if (c.hits) {
            EXPECT_GE(hits.size(), 2u) << "a hit each loop of the walk attack";
            EXPECT_DOUBLE_EQ(gained, 5) << "the skill's experience once for the run";
            EXPECT_LT(foe->health->hp.value_or(5000), 5000);
        } else {
            EXPECT_EQ(hits.size(), 0u);
            EXPECT_DOUBLE_EQ(foe->health->hp.value_or(5000), 5000);
        }
    }
}

TEST(RaduzStampede, ThreeRunnersUpstreamHitEachEnemyOnceEach) {
    RaduzScene s({300, 300}, nullptr);
    std::vector<EntityPtr> foes;
    for (double x : {150.0, 162.0, 174.0}) foes.push_back(hero_kit::enemy_on_path(s.b, "test_raduz_enemy", x));
    const std::vector<EntityPtr> runners = hero_kit::gather_made(s.b, "hero_raduz_stampede_unit", 3, 60);
    ASSERT_EQ(runners.size(), 3u);
    std::vector<double> lanes;
    for (const EntityPtr& r : runners) {
        lanes.push_back(r->nav_path->spi);
        EXPECT_LT(r->pos->x, 300) << "upstream of him";
        EXPECT_DOUBLE_EQ(r->extra.get("attack").if_table()->get("damage").number_or(0), 20);
    }
    // The lists are compared in order, so each lane must appear once and in the order in which the
    // runners were gathered.
    EXPECT_EQ(lanes, (std::vector<double>{1, 2, 3}));
    s.b.ticks_until([&] { return s.b.made("hero_raduz_stampede_unit").empty(); }, 30 * 6);
    for (const EntityPtr& f : foes) {
        // With 20 a hit, a foe struck by two runners is left with 4960: it lost 40, a multiple of
        // 20 and no more than 60.
        const double lost = 5000 - f->health->hp.value_or(5000);
        EXPECT_GT(lost, 0);
        EXPECT_LE(lost, 3 * 20) << "at most once by each runner";
        EXPECT_DOUBLE_EQ(std::fmod(lost, 20), 0);
    }
    EXPECT_NEAR(s.hero->extra.get("stampede_ts").number_or(0), s.b.now(), s.field("stampede", "unit_duration") + 1);
}

TEST(RaduzStampede, ARallyOrderDuringTheCastLeavesNoRunnersAndTheSkillReady) {
    RaduzScene s({300, 300}, nullptr);
    hero_kit::enemy_on_path(s.b, "test_raduz_enemy", 160);
    // Stops in the middle of the cast, before the runners are due. The assertion after it tells a
    // real cast from a wait that merely ran out.
    s.b.ticks_until([&] { return first_sprite(*s.hero)->name == Name("stampade"); }, 30);
    ASSERT_EQ(first_sprite(*s.hero)->name, Name("stampade"));
    s.rally({300, 250});
    // Waits five ticks past the moment when the runners would have appeared, so that an empty list
    // proves the cast was cut.
    s.b.ticks(static_cast<int>(s.field("stampede", "spawn_time") * 30) + 5);
    EXPECT_TRUE(s.b.made("hero_raduz_stampede_unit").empty());
    EXPECT_DOUBLE_EQ(s.hero->extra.get("stampede_ts").number_or(0), -1000);
}

TEST(RaduzUltimate, TheStrikeHurtsTheGroupAndHoldsTheStampedeBack) {
    RaduzScene s({300, 300}, [](Entity& e) {
        // With the stampede unlearnt, the foe's loss and the change of stampede_ts can both be put
        // down to the ultimate.
        no_stampede(e);
        hero_skill(e, "ultimate")->set("active", true);
    });
    const EntityPtr foe = hero_kit::enemy_on_path(s.b, "test_raduz_enemy", 200);
    s.b.ticks_until([&] { return s.hero->extra.get("ulti_ts").number_or(-1000) > 0; }, 60);
    const double cast = s.b.now();
    s.b.ticks(15);  // the rays, then the blow where the unit lands
    EXPECT_DOUBLE_EQ(5000 - foe->health->hp.value_or(5000), s.field("ulti", "spawn_damage"));
    // The stamp may lie at most three quarters of the cooldown back, which leaves at least a
    // quarter to wait. For a cooldown of 40 that is 10 seconds. The tiny margin absorbs rounding.
    EXPECT_GE(s.hero->extra.get("stampede_ts").number_or(0), cast - 0.75 * s.field("stampede", "cooldown") - 1e-9);
}

}  // namespace
}  // namespace zq::game
