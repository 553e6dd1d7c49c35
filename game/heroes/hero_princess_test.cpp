// The princess on her real template and balance numbers: the ultimate's
// lock and its three outcomes, its health window, her dodge rule, and the
// blast waves that hit each enemy once and stop at the road's start.
#include "game/heroes/hero_princess.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/unit_counters.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The 600 is the enemy's health, which the blast wave test subtracts from below.
void princess_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_princess_enemy", 600);
}

// The distinct entities of template `name` seen over `ticks` ticks.
std::vector<EntityPtr> seen_over(BehaviourStage& b, std::string_view name, int ticks) {
    // Looks after each single tick, so an effect that lives for a few ticks is still caught, and
    // counts an entity once however long it stays.
    std::vector<EntityPtr> seen;
    for (int i = 0; i < ticks; ++i) {
        b.ticks(1);
        for (const EntityPtr& e : b.made(name))
            if (std::find(seen.begin(), seen.end(), e) == seen.end()) seen.push_back(e);
    }
    return seen;
}

// One stage with the princess at (300, 300). `edit` lets a test change her entity, for example to
// switch attacks off, as part of placing her.
struct PrincessScene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&princess_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr hero;
    explicit PrincessScene(const std::function<void(Entity&)>& edit = nullptr) {
        b.start();
        hero = hero_kit::place_hero(b, "hero_princess", {300, 300}, [&](Entity& e) {
            if (edit) edit(e);
        });
    }
    EntityPtr enemy(Vec2 at) { return b.spawn_at("test_princess_enemy", at); }
};

TEST(PrincessUltimate, TheLockEndsInAThrowAndAKillUnlessSheOrItsTargetSlipsAway) {
    const struct {
        const char* what;
        std::function<void(PrincessScene&, const EntityPtr&)> during;  // half way through the lock
        bool killed;
    } cases[] = {
        {"the lock runs its course", nullptr, true},
        {"she is stunned during it", [](PrincessScene& s, const EntityPtr&) { stun_inc(s.hero); }, false},
        {"she is killed during it", [](PrincessScene& s, const EntityPtr&) { s.hero->health->dead = true; }, false},
        {"its enemy is teleporting when it ends",
         [](PrincessScene& s, const EntityPtr& foe) {
             // The teleport is played by a modifier of that type on the enemy. Its long duration
             // makes sure it is still there when the lock ends.
             EntityPtr tp = s.b.db().create_entity("modifier");
             tp->modifier->type = Name(MOD_TYPE_TELEPORT);
             tp->modifier->target_id = foe->id;
             tp->modifier->duration = 100;
             queue_insert(s.b.store(), tp);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two melee attacks are switched off, so their damage cannot kill the enemy in
        // the cases where it has to survive.
        PrincessScene s([](Entity& e) { e.melee->attacks[0]->disabled = e.melee->attacks[1]->disabled = true; });
        const EntityPtr foe = s.enemy({420, 300});
        s.b.ticks(1);
        const EntityPtr lock = herokit::mod_on(s.b.store(), "mod_princess_ulti_lock", foe, s.hero);
        ASSERT_TRUE(lock);
        const double duration = lock->modifier->duration.value_or(0);
        // The stage runs 30 ticks a second, so 15 per second of lock is half of it: a lock of 2
        // seconds gets 30 of its 60 ticks before the event.
        s.b.ticks(static_cast<int>(duration * 15));
        if (c.during) c.during(s, foe);
        // A full duration and another second leave room for the throw and the kill after the
        // remaining half.
        s.b.ticks(static_cast<int>(duration * 30) + 30);
        EXPECT_EQ(is_dead(*foe), c.killed);
        if (c.killed) {
            // Tells a kill by the ultimate from one by plain damage.
            EXPECT_TRUE(foe->health->last_damage_types & DAMAGE_INSTAKILL);
        }
        EXPECT_FALSE(s.b.in_world(lock)) << "the lock is gone either way";
    }
}

// The lower bound is read from her real template, so the test follows a change of balance. It
// tries 50 above the bound and 10 below it.
TEST(PrincessUltimate, SheLocksOnlyAnEnemyWhoseHealthLiesInTheWindow) {
    for (const bool in_window : {true, false}) {
        SCOPED_TRACE(in_window ? "in the window" : "below it");
        PrincessScene s;
        const Ref<Attack> ult = s.hero->melee->attacks[3];
        ASSERT_FALSE(ult->disabled);
        const double lo = ult->extra.get("target_min_hp").number_or(0);
        EntityPtr foe = s.b.db().create_entity("test_princess_enemy");
        // The health is set before the enemy enters the stage, so she cannot judge it by its
        // template's value.
        foe->health->hp_max = in_window ? lo + 50 : lo - 10;
        foe->pos->x = 320;
        foe->pos->y = 300;
        s.b.stage.sim.queue_insert_entity(foe);
        // 90 ticks give her three seconds to choose the ultimate, and the lock may appear and
        // vanish within them.
        EXPECT_EQ(!seen_over(s.b, "mod_princess_ulti_lock", 90).empty(), in_window);
    }
}

// Calls the dodge hook directly and sets by hand the fields it reads, with no tick in between, so
// the routine cannot change them. Each step alters one or two conditions and keeps the rest.
TEST(PrincessDodge, EngagedSheDodgesBetweenHerAttacksNotWhileSheAttacksUnlessSilentInTheWindow) {
    // The window belongs to this talent, so it is enabled before the assertions on silent dodges.
    PrincessScene s([](Entity& e) { hero_skill(e, "talent_1")->set("disabled", false); });
    const EntityPtr foe = s.enemy({320, 300});
    const DodgeHook can = s.hero->dodge->can_dodge;
    ASSERT_TRUE(can);
    Store& store = s.b.store();
    s.hero->soldier->target_id.reset();
    s.hero->extra.set("_t1_until", store.tick_ts + 10);
    EXPECT_FALSE(can(store, s.hero, false, {}, foe)) << "not engaged: never, window or not";
    s.hero->soldier->target_id = foe->id;
    EXPECT_TRUE(can(store, s.hero, false, {}, foe)) << "engaged in the window";
    s.hero->extra.set("_attacking", true);
    s.hero->dodge->silent = false;
    EXPECT_FALSE(can(store, s.hero, false, {}, foe)) << "attacking without silent dodges";
    s.hero->dodge->silent = true;
    EXPECT_TRUE(can(store, s.hero, false, {}, foe)) << "silent in the window";
    // An end that lies one second back closes the window, leaving silence alone, which is not
    // enough.
    s.hero->extra.set("_t1_until", store.tick_ts - 1);
    EXPECT_FALSE(can(store, s.hero, false, {}, foe)) << "silent after the window";
    s.hero->extra.set("_attacking", false);
    // From here the window stays closed and the chance decides. 0 and 1 are used because their
    // outcome does not depend on the draw.
    s.hero->extra.set("_dodge_chance", 0);
    EXPECT_FALSE(can(store, s.hero, false, {}, foe)) << "engaged, no window, the level's chance 0";
    s.hero->extra.set("_dodge_chance", 1);
    EXPECT_TRUE(can(store, s.hero, false, {}, foe)) << "engaged, the level's chance 1";
}

// Places a controller by hand with the same fields that skill C fills in, and so tests the waves
// without the punch.
TEST(PrincessBlastWaves, EachEnemyIsHitOnceAndTheWavesStopAtTheRoadsStart) {
    PrincessScene s([](Entity& e) { e.melee->attacks[0]->disabled = e.melee->attacks[1]->disabled = true; });
    const EntityPtr tpl = s.b.db().find_template("controller_princess_skill_c");
    const int between = static_cast<int>(tpl->extra.get("nodes_between_waves").number_or(0));
    ASSERT_GT(tpl->extra.get("wave_count").number_or(0), 2);
    // Two waves fit between node 1 and this one.
    const int start = 1 + between + between / 2;
    // Puts the enemy midway between the two waves. In the same example that is node 16 - 5 = 11,
    // at x = 100 + 6 * 10 = 160, with node 1 at x = 100.
    const EntityPtr between_waves = hero_kit::enemy_on_path(s.b, "test_princess_enemy", 100 + 6.0 * (start - between / 2 - 1));
    s.b.ticks(1);
    EntityPtr c = s.b.db().create_entity("controller_princess_skill_c");
    c->pos->x = 100 + 6.0 * (start - 1);
    c->pos->y = 300;
    c->aura->source_id = s.hero->id;
    c->extra.set("path_pi", 1);
    c->extra.set("path_ni", start);
    queue_insert(s.b.store(), c);
    // Collected tick by tick, because the first blast may be gone when the second appears.
    const std::vector<EntityPtr> blasts = seen_over(s.b, "fx_princess_skill_c_blast", 60);
    EXPECT_EQ(blasts.size(), 2u) << "the third wave would fall before the road's start";
    // The loss has to fit within the damage range of one hit, which is how a second hit by the
    // other wave would show.
    const double lost = 600 - between_waves->health->hp.value_or(600);
    EXPECT_GE(lost, c->aura->damage_min.value_or(0));
    EXPECT_LE(lost, c->aura->damage_max.value_or(0)) << "one hit, though both waves reach it";
}

}  // namespace
}  // namespace zq::game
