// The zq1 barbarian barracks, arcane wizard and sorcerer on a test
// stage with every record of the game: the barbarian's information and
// two-axe blow, the arcane wizard's order of attacks and its purchases, the
// disintegration, the sorcerer's choice of target and its elemental, the
// sheep polymorph, the sheep and the slow curse.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/zq1_barrack_towers.hpp"
#include "game/towers/zq1_mage_towers.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// Adds an enemy stripped of its insert and update scripts, so it stays on the node where a test
// puts it. Its health is large enough to outlast the tower's shots, and its gold, lives cost and
// speed are the figures the sheep test expects back.
void register_mage_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("mage_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
        e.enemy->gold = 9;
        e.enemy->lives_cost = 2;
        e.motion->max_speed = 40;
    });
}

// A stage with the game's own templates plus the test enemy, and helpers to place enemies by node,
// buy ranks, attach modifiers and record what gets spawned.
class MageStage : public BehaviourStage {
public:
    MageStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, &register_mage_targets,
                          static_cast<Registration>(&register_game_tower_templates)}) {
        strict_animations(game_test::game_animation_keys());
        store().player_gold = tower_kit::k_starting_gold;
    }
    // An enemy on node `ni` of lane 1 (x = 100 + 6 (ni - 1), y = 300).
    EntityPtr enemy_at(int ni, std::string_view name = "mage_test_enemy") {
        // Position and node are set together, because range is judged by the one and progress
        // along the path by the other. Node 40 lies at x = 334.
        EntityPtr e = spawn_at(name, {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    // Rounds to the nearest whole tick, so that a quotient just under an integer does not lose
    // one.
    int secs(double s) const { return static_cast<int>(std::lround(s / stage.store.tick_length)); }
    // One more rank of `key`, bought as the tower menu buys it.
    void buy(const EntityPtr& t, std::string_view key) { tower_kit::buy_power(*this, t, key, named_power_level(*t, key) + 1); }
    // The entities of `name` made while ticking `n` times, with the tick
    // each first showed up at.
    std::map<EntityId, double> watch(std::string_view name, int n) {
        // Entities already made before the watch are left out, so consecutive watches in one test
        // do not count the same shot twice.
        std::set<EntityId> before;
        for (const EntityPtr& e : made(name)) before.insert(e->id);
        std::map<EntityId, double> seen;
        for (; n > 0; --n) {
            ticks(1);
            for (const EntityPtr& e : made(name)) {
                // `emplace` keeps the first entry for an id, so the recorded time is that of its
                // first appearance even if it lives on for many ticks.
                if (!before.count(e->id)) seen.emplace(e->id, now());
            }
        }
        return seen;
    }
    EntityPtr put_mod(std::string_view name, const EntityPtr& target) {
        EntityPtr m = db().create_entity(name);
        // The target has to be set before the insertion, as the insert hooks read it to decide
        // whether they accept.
        m->modifier->target_id = target->id;
        stage.sim.queue_insert_entity(m);
        return m;
    }
};

TEST(Zq1Barbarian, InfoShowsBothAxesAtTheBoughtLevel) {
    MageStage b;
    const EntityPtr proto = b.db().find_template("soldier_barbarian_zq1");
    const Attack& blow = *proto->melee->attacks.front();
    const Table& share = *blow.extra.get("multi_hit_factor").if_table();
    struct Case {
        double level;
        double factor;
    };
    // Level 0 covers the single axe without any share for a second hit, and the case with factor
    // 1.5 shows that the tower's damage factor is applied too.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1.5}, Case{3, 1}}) {
        SCOPED_TRACE(c.level);
        const EntityPtr t = b.db().create_entity("tower_barbarian_zq1");
        t->tower->damage_factor = c.factor;
        named_power(*t, "dual")->set("level", c.level);
        const TablePtr info = barbarian_tower_get_info(t, b.store());
        const double lo = *blow.damage_min + c.level * *blow.damage_inc;
        // The second axe adds its share of the same blow: with a share of 0.5 both hits together
        // make 1.5 times the damage.
        const double mult = c.level > 0 ? 1 + share.at(static_cast<std::size_t>(c.level)).number_or(0) : 1;
        EXPECT_EQ(info->get("type"), Value(STATS_TYPE_TOWER_BARRACK));
        // Rounded up once, after all factors, and not at each step.
        EXPECT_EQ(info->get("damage_min").number_or(-1), std::ceil(lo * mult * c.factor));
        EXPECT_EQ(info->get("hp_max").number_or(-1), proto->health->hp_max);
    }
}

TEST(Zq1Barbarian, DualTakesTheTwoAxeLookOnceAndTheSecondAxeHitsHarder) {
    MageStage b;
    b.start();
    const EntityPtr s = b.db().create_entity("soldier_barbarian_zq1");
    const std::string blow_name(s->melee->attacks[0]->animation->view());
    const std::string death(s->unit->death_animation.view());
    // Upgraded twice on purpose: the level must reach 2 while the "2" is appended to the animation
    // names just once.
    soldier_power_upgrade(s, "dual");
    soldier_power_upgrade(s, "dual");
    Attack& blow = *s->melee->attacks[0];
    EXPECT_EQ(std::string(blow.animation->view()), blow_name + "2");
    EXPECT_EQ(std::string(s->unit->death_animation.view()), death + "2");
    EXPECT_EQ(blow.hit_times.size(), 2u);
    EXPECT_FALSE(blow.hit_time);
    EXPECT_EQ(*blow.level, 2);
    // Fixed bounds show the factor of each hit.
    blow.damage_min = 10;
    blow.damage_max = 10;
    blow.ts = b.now();
    // With both bounds at 10 the roll is fixed, so the first hit has to give exactly 10 and the
    // second 10 times this factor, rounded up.
    const double factor2 = blow.extra.get("multi_hit_factor").if_table()->at(2).number_or(0);
    EXPECT_EQ(barbarian_attack_fn(s, b.store(), s->melee->attacks[0], {}), 10);
    // Moves the start of the blow back to just past the second hit time, which makes the function
    // treat this call as the second axe.
    blow.ts = b.now() - blow.hit_times[1] - 0.01;
    EXPECT_EQ(barbarian_attack_fn(s, b.store(), s->melee->attacks[0], {}), std::ceil(10 * factor2));
}

// Buys both powers at once, so that both are ready in the same tick and only the order of turns
// and the shared gap decide which comes first and when.
TEST(Zq1Arcane, DisintegrationFirstThenTeleportAfterTheGap) {
    MageStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(50);
    const EntityPtr t = b.spawn_at("tower_arcane_wizard_zq1", {300, 250});
    b.ticks(1);
    t->attacks->list[0]->ts = b.now() + 100;  // the ray stays out of the way
    b.buy(t, "disintegrate");
    b.buy(t, "teleport");
    b.ticks(1);
    std::map<EntityId, double> rays = b.watch("ray_arcane_disintegrate_zq1", b.secs(1));
    ASSERT_EQ(rays.size(), 1u);
    const double first = rays.begin()->second;
    const std::map<EntityId, double> auras = b.watch("aura_teleport_arcane_zq1", b.secs(2));
    ASSERT_EQ(auras.size(), 1u);
    // The gap is taken between the first appearances of the ray and the aura.
    EXPECT_GE(auras.begin()->second - first, t->attacks->extra.get("min_cooldown").number_or(0));
    // Disintegration level 2 right after: ready at once with its new cooldown.
    b.buy(t, "disintegrate");
    rays = b.watch("ray_arcane_disintegrate_zq1", b.secs(1.5));
    // Exactly one: the new rank readies the attack at once, and the cooldown it sets then keeps a
    // second ray out of the window.
    EXPECT_EQ(rays.size(), 1u);
    const Table& p = *named_power(*t, "disintegrate");
    EXPECT_EQ(*t->attacks->list[1]->cooldown,
              p.get("cooldown_base").number_or(0) + 2 * p.get("cooldown_inc").number_or(0));
    (void)enemy;
}

// The enemy stands one node short of the limit, so the node test alone should hold the teleport
// back. The ray is delayed as in the previous test.
TEST(Zq1Arcane, TeleportSkipsEnemiesNotFarEnoughAlong) {
    MageStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_arcane_wizard_zq1", {300, 250});
    const double min_nodes = b.db().find_template("tower_arcane_wizard_zq1")->attacks->list[2]->extra.get("min_nodes").number_or(0);
    b.enemy_at(static_cast<int>(min_nodes) - 1);
    b.ticks(1);
    t->attacks->list[0]->ts = b.now() + 100;
    b.buy(t, "teleport");
    EXPECT_TRUE(b.watch("aura_teleport_arcane_zq1", b.secs(2)).empty());
}

// Runs the same modifier twice, on a target that survives and on one that dies before the time is
// up. In both cases the modifier must be gone at the end, but only the survivor may have lost
// health.
TEST(Zq1Arcane, DisintegrationStrikesOnceAfterItsTime) {
    for (bool dies_first : {false, true}) {
        SCOPED_TRACE(dies_first);
        MageStage b;
        b.start();
        const EntityPtr enemy = b.enemy_at(40);
        b.ticks(1);
        const EntityPtr m = b.put_mod("mod_ray_arcane_disintegrate", enemy);
        // The update reads the duration on every tick, so setting it after the insertion was
        // queued still works. The run after it is about twice as long.
        m->modifier->duration = 0.5;
        b.ticks(2);
        if (dies_first) enemy->health->dead = true;
        b.ticks(b.secs(1));
        EXPECT_FALSE(b.in_world(m));
        // Health that was never set counts as full, the same reading the polymorph uses.
        const bool struck = enemy->health->hp.value_or(enemy->health->hp_max) < enemy->health->hp_max;
        EXPECT_EQ(struck, !dies_first);
    }
}

// The enemy on node 40 is the foremost and carries the curse, so every bolt has to go to the one
// on node 30, the next in order, and not to the one on node 20.
TEST(Zq1Sorcerer, BoltPrefersAnEnemyNotYetCursed) {
    MageStage b;
    b.start();
    b.enemy_at(20);
    const EntityPtr second = b.enemy_at(30);
    const EntityPtr first = b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_sorcerer_zq1", {300, 250});
    const EntityPtr curse = b.put_mod("mod_slow_curse", first);
    // Long enough for the curse to last through the whole watch; if it ran out, the foremost enemy
    // would become the right target again.
    curse->modifier->duration = 100;
    b.ticks(2);
    ASSERT_TRUE(b.in_world(curse));
    std::map<EntityId, double> bolts = b.watch("bolt_sorcerer_zq1", b.secs(2.5));
    ASSERT_FALSE(bolts.empty());
    for (const EntityPtr& bolt : b.made("bolt_sorcerer_zq1")) {
        // Looks only at bolts first seen during the watch, so one fired earlier is not judged.
        if (bolts.count(bolt->id)) {
            EXPECT_EQ(bolt->bullet->target_id, second->id);
        }
    }
    // A second curse on a cursed enemy is refused.
    const EntityPtr again = b.put_mod("mod_slow_curse", first);
    b.ticks(1);
    EXPECT_FALSE(b.in_world(again));
    (void)t;
}

// Moves the rally point before the elemental is bought, then checks that the held change is
// announced once and that the elemental starts from it.
TEST(Zq1Sorcerer, ElementalStartsAtTheMovedRallyPointAndGrows) {
    MageStage b;
    b.start();
    SignalLog moved(*b.store().services.signals, "rally-point-changed");
    const EntityPtr t = b.spawn_at("tower_sorcerer_zq1", {300, 250});
    b.ticks(1);
    t->barrack->rally_pos = Ref<Pos>::make();
    t->barrack->rally_pos->x = 320;
    t->barrack->rally_pos->y = 200;
    // Sets the flag by hand, in place of a player moving the rally point.
    t->barrack->rally_new = true;
    b.ticks(2);
    EXPECT_TRUE(moved.calls.empty()) << "a rally change before the elemental is held";
    EXPECT_TRUE(b.made("soldier_elemental_zq1").empty());
    b.buy(t, "elemental");
    b.ticks(2);
    ASSERT_EQ(b.made("soldier_elemental_zq1").size(), 1u);
    const EntityPtr e = b.made("soldier_elemental_zq1").front();
    EXPECT_EQ(moved.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(e->nav_rally->pos->x, 320);
    EXPECT_DOUBLE_EQ(e->nav_rally->pos->y, 200);
    const EntityPtr proto = b.db().find_template("soldier_elemental_zq1");
    const double inc = proto->health->extra.get("hp_inc").number_or(0);
    // Created at level 1, it gets exactly one step of `hp_inc` over its template.
    EXPECT_DOUBLE_EQ(e->health->hp_max, proto->health->hp_max + inc);
    // Nearly dead, so that the next rank visibly refills it as well as raising its maximum.
    e->health->hp = 1;
    b.buy(t, "elemental");
    b.ticks(1);
    EXPECT_DOUBLE_EQ(e->health->hp_max, proto->health->hp_max + 2 * inc);
    EXPECT_DOUBLE_EQ(*e->health->hp, e->health->hp_max);
    EXPECT_EQ(e->unit->level, 2);
    // Still a single elemental: the second rank raised the existing one instead of making another.
    EXPECT_EQ(b.made("soldier_elemental_zq1").size(), 1u);
}

// Polymorphs a wounded, slowed, flying enemy, so that health, speed and the choice of form are all
// checked on one sheep, and then taps that sheep to death.
TEST(Zq1Sheep, PolymorphCarriesTheEnemyOverIntoASheep) {
    MageStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    enemy->health->hp_max = 160;
    enemy->health->hp = 100;
    enemy->vis->flags |= F_FLYING;
    b.ticks(1);
    const EntityPtr slow = b.put_mod("mod_slow", enemy);
    slow->modifier->duration = 100;
    slow->slow->factor = 0.5;
    b.ticks(1);
    const double walking = enemy->motion->max_speed;
    // Makes sure the slow is really in force, 40 times 0.5; otherwise the speed check on the sheep
    // would prove nothing.
    ASSERT_DOUBLE_EQ(walking, 20);
    b.put_mod("mod_polymorph_zq1mode_zq6", enemy);
    b.ticks(2);
    ASSERT_EQ(b.made("enemy_sheep_fly_zq1").size(), 1u);
    EXPECT_TRUE(b.made("enemy_sheep_ground_zq1").empty());
    const EntityPtr sheep = b.made("enemy_sheep_fly_zq1").front();
    // Half of 160, and below half of the 100 the enemy had left, so the sheep is as badly wounded
    // in proportion.
    EXPECT_DOUBLE_EQ(sheep->health->hp_max, 80);
    EXPECT_DOUBLE_EQ(*sheep->health->hp, 50);
    EXPECT_DOUBLE_EQ(sheep->enemy->gold, 9);
    EXPECT_DOUBLE_EQ(sheep->enemy->lives_cost, 2);
    EXPECT_DOUBLE_EQ(sheep->motion->max_speed, 40) << "the sheep kept the enemy's slow";
    // The enemy's 9 gold has moved to the sheep and must not remain on the eaten enemy too.
    EXPECT_EQ(enemy->enemy->gold, 0);
    // Either state will do, since the eaten enemy may already have been removed from the world by
    // now.
    EXPECT_TRUE(is_dead(*enemy) || !b.in_world(enemy));
    // Taps: the third one kills it.
    for (int tap = 1; tap <= 3; ++tap) {
        sheep->ui->clicked = true;
        // One tick may go by before the tap is counted and another before the death shows, so two
        // are run for each tap.
        b.ticks(2);
        EXPECT_EQ(is_dead(*sheep), tap == 3) << "tap " << tap;
    }
}

TEST(Zq1Sheep, PolymorphRefusesBannedTargets) {
    MageStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    // Adds the polymorph ban to those the enemy already has. The hook must then refuse: no sheep,
    // a living enemy, and a modifier that never stays in the world.
    set_bans(*enemy->vis, enemy->vis->bans | F_POLYMORPH);
    b.ticks(1);
    const EntityPtr m = b.put_mod("mod_polymorph_zq1mode_zq6", enemy);
    b.ticks(2);
    EXPECT_TRUE(b.made("enemy_sheep_ground_zq1").empty());
    EXPECT_FALSE(is_dead(*enemy));
    EXPECT_FALSE(b.in_world(m));
}

}  // namespace
}  // namespace zq::game
