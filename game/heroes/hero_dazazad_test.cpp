// Dazazad on his real templates and balance numbers: the orb shield raised
// by the first hit after its cooldown, catching hits and throwing a share
// back, then giving his hook back (also when another shield stands on him);
// the ultimate's poisoned dead rising as husks up to the limit.
#include "game/heroes/hero_dazazad.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/vis_flags.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The 5000 is the enemies' health, high enough that the hits thrown back in these tests leave them
// alive; the checks below subtract from it.
void dazazad_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_dazazad_enemy", 5000);
}

// One hero at (300, 300) on a running stage. `b` is declared before `strict` because members are
// built in that order and `strict` takes the stage.
struct DazazadScene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&dazazad_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr hero;
    explicit DazazadScene(double tick = 1.0 / 30) {
        b.start(tick);
        // Only the shield: no shot or skill of his own touches the enemies.
        hero = hero_kit::place_hero(b, "hero_dazazad", {300, 300}, [](Entity& e) {
            // Skill numbers count from one, list places from zero: 2 to 4 switch off places 1 to
            // 3, so the shield at place 0 stays on. With the ranged attack off too, health an
            // enemy loses here comes from the shield.
            for (std::size_t i = 2; i <= 4; ++i) e.timed_attacks->list[i - 1]->disabled = true;
            e.ranged->attacks[0]->disabled = true;
        });
    }
    // Null while no shield stands, so tests use the result as a yes or no.
    EntityPtr shield() const {
        const auto all = b.made("mod_dazazad_skill_a");
        return all.empty() ? EntityPtr{} : all.front();
    }
    // Takes the value before the type, while `deal` wants the type first. Tests tick the stage
    // before they read the outcome.
    void hit(const EntityPtr& from, double value, std::uint32_t type = DAMAGE_PHYSICAL) {
        herokit::deal(b.store(), from->id, hero->id, type, value);
    }
    // An unset `hp` reads as full health.
    double hp() const { return hero->health->hp.value_or(hero->health->hp_max); }
};

// Follows one shield from start to end. The hit of 40 is caught whole, three quarters of it,
// ceil(40 * 0.75) = 30, go back to the enemy, and 5000 - 30 = 4970 is left there.
TEST(DazazadShield, TheFirstHitAfterTheCooldownRaisesItCatchesTheHitAndThrowsAShareBack) {
    DazazadScene s;
    const EntityPtr foe = s.b.spawn_at("test_dazazad_enemy", {240, 300});
    s.b.ticks(2);
    // The starting point for the later hook checks: without it, the last comparison could not show
    // that his own hook came back.
    ASSERT_EQ(s.hero->health->on_damage, &dazazad_on_damage);
    const double hp = s.hp();
    s.hit(foe, 40);
    s.b.ticks(2);
    ASSERT_TRUE(s.shield()) << "the hit raised the shield";
    EXPECT_DOUBLE_EQ(s.hp(), hp) << "and the shield caught it";
    EXPECT_NE(s.hero->health->on_damage, &dazazad_on_damage) << "the shield's hook stands in his";
    // The throw-back waits for an orb in the quarter facing the enemy (left).
    s.b.ticks_until([&] { return s.b.made("bullet_dazazad_skill_a").size() > 3; }, 90);
    // The orbs share one template name, so the thrown one is told apart by its target, which is
    // the enemy that struck.
    EntityPtr thrown;
    for (const EntityPtr& o : s.b.made("bullet_dazazad_skill_a"))
        if (o->bullet->target_id == std::optional<EntityId>(foe->id)) thrown = o;
    ASSERT_TRUE(thrown);
    EXPECT_DOUBLE_EQ(thrown->bullet->damage_min.number_or(0), std::ceil(40 * 0.75));
    s.b.ticks_until([&] { return foe->health->hp.value_or(5000) < 5000; }, 90);
    EXPECT_DOUBLE_EQ(foe->health->hp.value_or(5000), 5000 - 30);

    // Every hit while it stands is caught, instant kills too.
    s.hit(foe, 1e6, DAMAGE_INSTAKILL);
    s.b.ticks(1);
    EXPECT_FALSE(s.hero->health->dead);

    // At 30 ticks a second this allows eight seconds for the shield to run out.
    s.b.ticks_until([&] { return !s.shield(); }, 30 * 8);
    ASSERT_FALSE(s.shield());
    EXPECT_EQ(s.hero->health->on_damage, &dazazad_on_damage) << "his own hook is back";
    // The skill's `ts` must lie within a tick and a half of now, 0.05 seconds. A cooldown counted
    // from the moment the shield was raised would miss this by the shield's whole life.
    EXPECT_NEAR(s.hero->timed_attacks->list[0]->ts, s.b.now(), 1.5 / 30) << "the cooldown runs from the shield's end";
    s.hit(foe, 40);
    s.b.ticks(1);
    // Measured from full health, so the exact 40 also shows that neither the first hit nor the
    // instant kill took anything from him.
    EXPECT_DOUBLE_EQ(s.hp(), s.hero->health->hp_max - 40) << "during the cooldown hits reach him";
    EXPECT_FALSE(s.shield());
}

// Both shields keep the hook they replaced: in either order of ending
// he is left with his own.
TEST(DazazadShield, TwoShieldsOnHimLeaveHisHookWhicheverEndsFirst) {
    // A fresh scene for either order, so that no hook or cooldown carries over from the first
    // pass.
    for (const bool orbs_first : {true, false}) {
        SCOPED_TRACE(orbs_first ? "orb shield ends first" : "other shield ends first");
        DazazadScene s;
        const EntityPtr foe = s.b.spawn_at("test_dazazad_enemy", {240, 300});
        s.b.ticks(2);
        s.hit(foe, 10);
        s.b.ticks(2);
        const EntityPtr orbs = s.shield();
        ASSERT_TRUE(orbs);
        // The second shield is built by hand and joins after the orbs, so its hook is laid over
        // theirs. A duration of 100 and room for 1e6 damage keep it from ending by itself before
        // the test removes it.
        EntityPtr other = s.b.db().create_entity("mod_roziz_skill_a");
        other->modifier->target_id = s.hero->id;
        other->modifier->source_id = s.hero->id;
        other->modifier->duration = 100;
        other->extra.set("shield_max_damage", 1e6);
        queue_insert(s.b.store(), other);
        s.b.ticks(2);
        ASSERT_TRUE(s.b.in_world(other));
        // With `orbs_first` the older shield goes, whose hook lies beneath the other one;
        // otherwise the newer goes from the top. The first case is the hard one, since the hook in
        // force still leads to a shield that has left.
        queue_remove(s.b.store(), orbs_first ? orbs : other);
        s.b.ticks(2);
        const double hp = s.hp();
        s.hit(foe, 40);
        s.b.ticks(1);
        EXPECT_DOUBLE_EQ(s.hp(), hp) << "the shield still standing catches the hit";
        queue_remove(s.b.store(), orbs_first ? other : orbs);
        s.b.ticks(2);
        EXPECT_EQ(s.hero->health->on_damage, &dazazad_on_damage);
    }
}

// The foremost enemy stands almost under him: the breath goes to the next
// one, and the gas runs from there along the road, lane after lane.
TEST(DazazadUltimate, TheBreathSkipsEnemiesUnderHimAndTheGasRunsDownTheRoad) {
    // Builds its own stage because DazazadScene switches off skill 4, the one under test here.
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&dazazad_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    const EntityPtr hero = hero_kit::place_hero(b, "hero_dazazad", {300, 220}, [](Entity& e) {
        hero_kit::enable_only_timed(e, {4}, 4);
        e.ranged->attacks[0]->disabled = true;
    });
    // At x = 310 this enemy is 10 from the hero's x of 300. The one at 250 is the expected target,
    // and the one at 200 shows that the breath does not pass over more enemies than it must.
    const EntityPtr under = hero_kit::enemy_on_path(b, "test_dazazad_enemy", 310);
    const EntityPtr next = hero_kit::enemy_on_path(b, "test_dazazad_enemy", 250);
    hero_kit::enemy_on_path(b, "test_dazazad_enemy", 200);
    b.ticks_until([&] { return !b.made("controller_hero_dazazad_ultimate").empty(); }, 90);
    const auto made = b.made("controller_hero_dazazad_ultimate");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->extra.get("target_id").number_or(0), static_cast<double>(next->id));
    EXPECT_LT(made[0]->pos->x, 300 - 28) << "aimed past the mouth's reach, not at the enemy under him";
    const EntityPtr tpl = b.db().find_template("controller_hero_dazazad_ultimate");
    // Read from the template, so a change in balance moves the expected count along with the game.
    const auto count = static_cast<std::size_t>(tpl->extra.get("gas_count").number_or(0));
    const std::vector<EntityPtr> gas = hero_kit::gather_made(b, "aura_dazazad_ultimate_gas", count, 90);
    ASSERT_EQ(gas.size(), count);
    // Neighbouring auras may lie on different lanes, so an aura may sit up to 12 to the left of
    // the one before it and still count as further down the road.
    for (std::size_t i = 1; i < gas.size(); ++i)
        EXPECT_GT(gas[i]->pos->x, gas[i - 1]->pos->x - 12) << "down the road, by increasing nodes";
    EXPECT_NE(gas[0]->pos->y, gas[1]->pos->y) << "the next aura on the next lane";
    (void)under;
    (void)hero;
}

// Seven poisoned enemies, 6 apart, get their killing blows with no tick between them, so the limit
// has to hold among raisers that start together and not just against husks already standing.
TEST(DazazadHusks, PoisonedDeadRiseUpToTheLimitEvenWhenTheyDieInOneTick) {
    DazazadScene s;
    std::vector<EntityPtr> foes;
    for (int i = 0; i < 7; ++i) foes.push_back(s.b.spawn_at("test_dazazad_enemy", {500.0 + 6 * i, 300}));
    s.b.ticks(1);
    for (const EntityPtr& f : foes) herokit::mod_on(s.b.store(), "mod_hero_dazazad_ultimate", f, s.hero);
    s.b.ticks(2);
    for (const EntityPtr& f : foes) herokit::deal(s.b.store(), s.hero->id, f->id, DAMAGE_TRUE, 1e6);
    const EntityPtr tpl = s.b.db().find_template("controller_dazazad_husk_spawn");
    const double max = tpl->extra.get("max_husks").number_or(0);
    // The template's limit must lie above zero and below the seven dead, or the final count would
    // not show that a limit was applied.
    ASSERT_GT(max, 0);
    ASSERT_LT(max, 7);
    s.b.ticks(30 * 6);
    EXPECT_EQ(s.b.made("controller_dazazad_husk_spawn").size(), 0u) << "every raiser is done";
    EXPECT_EQ(static_cast<double>(s.b.made("dazazad_husk").size()), max);
    for (const EntityPtr& h : s.b.made("dazazad_husk")) EXPECT_TRUE(h->extra.get("_dazazad_husk").truthy());
}

// Each row is one enemy, killed or left alive, with the husk expected from it. A null `edit` keeps
// the enemy as its template has it, and a null `husk` means that nothing may rise.
TEST(DazazadHusks, WhoRisesAndAsWhat) {
    const struct {
        const char* what;
        std::function<void(Entity&)> edit;
        std::uint32_t kill_type;
        bool dies;
        const char* husk;  // none: nothing rises
    } cases[] = {
        {"a small enemy", nullptr, DAMAGE_TRUE, true, "dazazad_husk"},
        {"a medium enemy", [](Entity& e) { e.unit->size = UNIT_SIZE_MEDIUM; }, DAMAGE_TRUE, true, "dazazad_husk_big"},
        {"a skeleton-proof enemy", [](Entity& e) { set_bans(*e.vis, e.vis->bans | F_SKELETON); }, DAMAGE_TRUE, true, nullptr},
        {"a boss", [](Entity& e) { e.vis->flags |= F_BOSS; }, DAMAGE_TRUE, true, nullptr},
        {"an eaten enemy", nullptr, DAMAGE_EAT, true, nullptr},
        {"a death without spawns", nullptr, DAMAGE_TRUE | DAMAGE_NO_SPAWNS, true, nullptr},
        {"an enemy the poison leaves alive", nullptr, DAMAGE_TRUE, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DazazadScene s;
        // Created by hand, not through `spawn_at`, so the row's edit is in place before the enemy
        // enters the world.
        EntityPtr foe = s.b.db().create_entity("test_dazazad_enemy");
        if (c.edit) c.edit(*foe);
        foe->pos->x = 500;
        foe->pos->y = 300;
        s.b.stage.sim.queue_insert_entity(foe);
        s.b.ticks(1);
        herokit::mod_on(s.b.store(), "mod_hero_dazazad_ultimate", foe, s.hero);
        s.b.ticks(2);
        // The last row skips the killing blow: poison alone must not raise a husk from a living
        // enemy.
        if (c.dies) herokit::deal(s.b.store(), s.hero->id, foe->id, c.kill_type, 1e6);
        s.b.ticks(30 * 6);
        const std::size_t small = s.b.made("dazazad_husk").size();
        const std::size_t big = s.b.made("dazazad_husk_big").size();
        if (!c.husk) {
            EXPECT_EQ(small + big, 0u);
        } else {
            // The sum catches a second husk of the other size, which the check by name would let
            // through.
            EXPECT_EQ(small + big, 1u);
            EXPECT_EQ(s.b.made(c.husk).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace zq::game
