/*
 * Plays the power in a small scene and checks what comes of it. Each test edits the templates
 * first, because the soldier is built from them, then launches and steps the scene tick by tick.
 * Settings that would disturb the measured number, such as the landing aura or the war cry, are
 * switched off in the test that measures it. Results are read from health drops, from sound
 * requests and from the effect entities made. Tests that need a marked enemy use `tap`, while the
 * others call `launch` directly and skip the point check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

struct SolScene : PowerScene {
    // Rounds instead of truncating, so a quotient that lands just under a whole number of ticks
    // does not lose one.
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    // Null until the soldier has been made, so callers step the scene first and assert on the
    // result.
    EntityPtr soldier() {
        const std::vector<EntityPtr> s = made("soldier_aspect_of_sol");
        return s.empty() ? EntityPtr() : s[0];
    }
    // The GUI's way: the point check on the template, then the launcher.
    EntityPtr tap(Vec2 at) {
        const EntityPtr t = tpl("power_aspect_of_sol_control");
        // The check also writes the chosen enemy's id into the template's `id_enemy`, which is
        // where the tests read it back.
        EXPECT_TRUE(db().scripts().get("power_aspect_of_sol_control").can_select_point(t, at.x, at.y, store()));
        return launch("aspect_of_sol", at);
    }
    // An unset `hp` counts as full health, so an enemy never hurt reports 0.
    double damage_to(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
};

TEST(AspectOfSol, MarksTheStrongestEnemyAtTheTapAndStrikesItByItsKind) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        double expected;
    };
    const Case cases[] = {{"plain", 0, 300}, {"boss", F_BOSS, 120}, {"miniboss", F_MINIBOSS, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolScene scene;
        Entity& soldier = *scene.tpl("soldier_aspect_of_sol");
        // Three different amounts, so the size of the health drop tells which of the cases was
        // applied.
        soldier.extra.set("on_select_enemy", Table::make_record({{"damage", 300}, {"max_boss_damage", 120},
                                                                 {"max_miniboss_damage", 200}, {"damage_type", DAMAGE_TRUE}}));
        // Without the landing aura the strike on the marked enemy is the one entrance damage left
        // to measure.
        soldier.extra.set("spawn_aura", Value());
        // The strong one stands far enough from the landing not to be hit by his blows.
        const EntityPtr weak = scene.enemy_at(50);
        // The health values decide who is strongest: 200 here against 350 for the other.
        weak->health->hp = 200;
        const EntityPtr strong = scene.enemy_at(53);
        // More than the largest strike, so the enemy survives it and the whole drop can be read:
        // 350 - 300 leaves 50.
        strong->health->hp = 350;
        strong->vis->flags |= c.flags;
        scene.ticks(1);
        // The tap is placed from the weak enemy's position, so marking the other one has to come
        // from its health.
        const Vec2 at = pos_of(*weak) + Vec2{0, 15};
        scene.tap(at);
        EXPECT_EQ(scene.tpl("power_aspect_of_sol_control")->extra.get("id_enemy"), Value(static_cast<double>(strong->id)));
        scene.ticks(scene.seconds(0.6));
        EXPECT_EQ(350 - strong->health->hp.value_or(0), c.expected);
    }
}

TEST(AspectOfSol, AnEmptyTapMarksNothingAndTheLandingHitsEnemiesAroundOnce) {
    SolScene scene;
    // Tapped before any enemy exists, so nothing can be marked and later damage comes from the
    // landing.
    scene.tap(*scene.path_db.node_pos({1, 1, 50}));
    EXPECT_TRUE(scene.tpl("power_aspect_of_sol_control")->extra.get("id_enemy").is_nil());
    // Out of the marking radius, inside the landing's.
    const EntityPtr near = scene.enemy_at(60);
    const EntityPtr far = scene.enemy_at(90);
    // Each one hit shows the landing's hit effect where shots strike it.
    const int landed = scene.ticks_until([&] { return !scene.made("fx_aspect_of_sol_hit").empty(); }, scene.seconds(0.6));
    // Exactly one effect is expected for two enemies: the near one is hit and the far one is not.
    const std::vector<EntityPtr> hits = scene.made("fx_aspect_of_sol_hit");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(pos_of(*hits[0]).x, hit_point(*near).x, 1e-9);
    EXPECT_NEAR(pos_of(*hits[0]).y, hit_point(*near).y, 1e-9);
    // The ticks already spent waiting for the landing are taken off, so the damage is read 0.6 s
    // after the tap in total.
    scene.ticks(scene.seconds(0.6) - landed);
    EXPECT_GE(scene.damage_to(near), 60);
    EXPECT_LE(scene.damage_to(near), 90);
    EXPECT_EQ(scene.damage_to(far), 0);
    EXPECT_FALSE(scene.made("mod_aspect_of_sol_stun").empty());
    scene.ticks(scene.seconds(0.5));
    EXPECT_TRUE(scene.made("aura_power_aspect_of_sol_summon").empty());
}

TEST(AspectOfSol, CapsHisBlowsOnBossesAndDealsSpecialBlowsFromTheFourth) {
    for (const bool boss : {false, true}) {
        SCOPED_TRACE(boss ? "boss" : "plain");
        SolScene scene;
        Entity& t = *scene.tpl("soldier_aspect_of_sol");
        t.extra.set("spawn_aura", Value());
        // Longer than the 14 s watched below, so he does not leave in the middle of the count.
        t.reinforcement->duration = 100;
        // The second melee attack is the special one, and it joins the sequence when this flag is
        // set.
        t.melee->attacks[1]->extra.set("has_upgrade", true);
        t.timed_attacks->list[0]->disabled = true;  // his war cry would raise his blows
        const EntityPtr foe = scene.enemy_at(50, boss ? "power_test_boss" : "power_test_enemy");
        // Health far beyond what 14 s of blows can take, so the foe lives through the whole count.
        foe->health->hp_max = 1e6;
        foe->health->hp = 1e6;
        scene.launch("aspect_of_sol", pos_of(*foe) + Vec2{0, 15});
        scene.ticks(2);
        const EntityPtr s = scene.soldier();
        ASSERT_TRUE(s);
        // Each blow shows as one drop of the foe's health; a special one is
        // at least 98 (49 on a boss), a normal one at most 64 (32).
        const double factor = boss ? 0.5 : 1;
        std::vector<int> kinds;
        double hp = *foe->health->hp;
        for (int i = 0; i < scene.seconds(14); ++i) {
            scene.ticks(1);
            const double dealt = hp - *foe->health->hp;
            hp = *foe->health->hp;
            // Ticks without a drop are not blows and must not enter the sequence.
            if (dealt <= 0) continue;
            // No blow may fall in the gap between the two ranges, which is what makes sorting them
            // by size reliable.
            EXPECT_TRUE(dealt <= 64 * factor || dealt >= 98 * factor) << dealt;
            kinds.push_back(dealt >= 98 * factor ? 1 : 0);
        }
        ASSERT_GE(kinds.size(), 8u);
        for (std::size_t n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            // Specials come fourth and then every third blow, so the first eight read 0, 0, 0, 1,
            // 0, 0, 1, 0.
            EXPECT_EQ(kinds[n - 1], n >= 4 && (n - 4) % 3 == 0 ? 1 : 0);
        }
        // The cap is visible in the soldier's own attack as well: 21 and 32 against a boss, 42 and
        // 64 otherwise.
        EXPECT_EQ(*s->melee->attacks[0]->damage_min, 42 * factor);
        EXPECT_EQ(*s->melee->attacks[0]->damage_max, 64 * factor);
    }
}

TEST(AspectOfSol, HisWarCrySoundsWhenTheMarkedEnemyDiesAndOnItsCooldownUnlessSwitchedOff) {
    for (const bool periodic_off : {false, true}) {
        SCOPED_TRACE(periodic_off ? "only on the death" : "also on its cooldown");
        SolScene scene;
        Entity& t = *scene.tpl("soldier_aspect_of_sol");
        t.extra.set("spawn_aura", Value());
        // With no entrance strike, the marked enemy's death is left for the test to bring about at
        // a known time.
        t.extra.set("on_select_enemy", Value());
        t.extra.set("l5b_disabled", periodic_off);  // the template's is on until its upgrade
        const Vec2 at = *scene.path_db.node_pos({1, 1, 50});
        const EntityPtr marked = scene.enemy_at(50);
        const EntityPtr ally = scene.spawn_at("soldier_militia", at + Vec2{20, 20});
        // Lets the enemy and the ally enter the world before the tap looks for someone to mark.
        scene.ticks(1);
        scene.tap(at + Vec2{0, 15});
        const auto cries = [&] {
            const auto& r = scene.sounds.requests;
            return std::count_if(r.begin(), r.end(), [](const auto& q) { return q.id == "PowerAspectOfSolWarcry"; });
        };
        // Counts the modifiers of one name that target the ally, leaving out those on other
        // soldiers.
        const auto on_ally = [&](const char* mod) {
            std::size_t n = 0;
            for (const EntityPtr& m : scene.made(mod)) n += *m->modifier->target_id == ally->id ? 1 : 0;
            return n;
        };
        scene.ticks(scene.seconds(1));
        EXPECT_EQ(cries(), periodic_off ? 0 : 1);
        // Kills the marked enemy directly, which should set off a cry whether or not the periodic
        // one is on.
        marked->health->hp = 0;
        scene.ticks(scene.seconds(1));
        // At once, though its cooldown runs.
        EXPECT_EQ(cries(), periodic_off ? 1 : 2);
        // One modifier of each kind even after two cries, so a repeated cry does not stack its
        // buff on the same soldier.
        EXPECT_EQ(on_ally("mod_aspect_of_sol_damage"), 1u);
        EXPECT_EQ(on_ally("mod_aspect_of_sol_armor"), 1u);
    }
}

TEST(AspectOfSol, WithTheBeamHisEntranceSoundsTwiceAndTheBeamShowsBeforeHeLands) {
    for (const bool beam : {false, true}) {
        SCOPED_TRACE(beam ? "beam" : "plain");
        SolScene scene;
        scene.tpl("soldier_aspect_of_sol")->extra.set("spawn_with_beam", beam);
        scene.launch("aspect_of_sol", *scene.path_db.node_pos({1, 1, 50}));
        // Enough ticks for the entrance to begin, but too few for the beam's delay to end.
        scene.ticks(3);
        const auto& r = scene.sounds.requests;
        const auto heard = [&](const char* id) { return std::count_if(r.begin(), r.end(), [&](const auto& q) { return q.id == id; }); };
        EXPECT_EQ(heard("PowerAspectOfSolEntranceBeam"), beam ? 2 : 0);
        EXPECT_EQ(heard("PowerAspectOfSolEntrance"), beam ? 0 : 1);
        EXPECT_EQ(scene.made("decal_aspect_of_sol_beam").size(), beam ? 1u : 0u);
        // The crack comes with the landing, after the beam's delay.
        EXPECT_TRUE(scene.made("decal_aspect_of_sol_crack").empty());
    }
}

TEST(AspectOfSol, LeavesWhenHisTimeIsUp) {
    SolScene scene;
    scene.tpl("soldier_aspect_of_sol")->reinforcement->duration = 2;
    scene.launch("aspect_of_sol", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(2);
    const EntityPtr s = scene.soldier();
    ASSERT_TRUE(s);
    // Counts from the moment he is in the world until he is out of it, giving up after 5 s.
    const int ticks = scene.ticks_until([&] { return !scene.in_world(s); }, scene.seconds(5));
    // His time, then "leave" of 1/3 s.
    EXPECT_NEAR(ticks * scene.store().tick_length, 2 + 1.0 / 3, 0.15);
    // One crack belongs to his landing, and a second has appeared by the time he is gone.
    EXPECT_EQ(scene.made("decal_aspect_of_sol_crack").size(), 2u);
}

}  // namespace
}  // namespace zq::game
