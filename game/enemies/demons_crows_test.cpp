/*
 * Runs the demon, shadow blade and crow behaviours inside a simulated scene and judges them by the
 * fields they leave on entities and on the store. Scenes built from the game's data read their
 * expected numbers from the balance records, so most checks follow a change of tuning, while a few
 * first pin the value their cases are written for. Scenes built from unbound_templates use the
 * fixed numbers set there. Insertions and damage are queued, so a test has to tick or run the
 * scene before it reads a result.
 */
#include "game/enemies/demons_crows.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_shield = "mod_demon_shield";
constexpr const char* k_smoke = "aura_shadow_blades_smoke";
constexpr const char* k_puff = "decal_shadow_blades_smoke";

// Health that was never set counts as full, so an untouched target compares equal to its hp_max.
double hp(const EntityPtr& e) {
    return e->health->hp.value_or(e->health->hp_max);
}

// Stand-ins: no template of the game's data binds a lord with nobody to
// shield, a shot with a random reach, or a burn whose damage goes by level.
void unbound_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    // This lord may shield only "scene_enemy" units, and its own template is not on that list. A
    // scene holding just the lord therefore gives its search no target.
    c.t("t_demon_lord", "enemy")
        .comps({"timed_attacks"})
        .set([](Entity& e) {
            e.motion->max_speed = 10;
            e.health->hp_max = 1000;
            Ref<Attack> shield = Ref<Attack>::make();
            shield->cooldown = 2;
            shield->cast_time = 0.5;
            shield->max_range = 100;
            shield->animation = Name("shield");
            shield->mod = Name("t_shield");
            shield->extra.set("allowed_templates", Value(Table::make({"scene_enemy"})));
            shield->extra.set("max_count", 2);
            e.timed_attacks->list = {shield};
        })
        .main_script({"enemy_basic.insert", "enemy_demon_lord.update"});
    // Reached only through the mod of the lord's attack above; no test spawns it by itself.
    c.t("t_shield", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.modifier->duration = -1;
            e.render->sprites.push_back(Ref<Sprite>::make());
            e.extra.set("shield_ignore_hits", 3);
        })
        .main_script({"mod_demon_shield.insert", "mod_demon_shield.update", "mod_demon_shield.remove"});
    c.t("fx_demon_lord_shield_end", "fx");

    // Two attacks on one archer, one with a variance and one without: the first must end between
    // 100 and 120, the second must stay at 80.
    c.t("t_archer", "enemy")
        .comps({"ranged"})
        .set([](Entity& e) {
            Ref<Attack> shot = Ref<Attack>::make();
            shot->max_range = 100;
            shot->extra.set("max_range_variance", 20);
            Ref<Attack> plain = Ref<Attack>::make();
            plain->max_range = 80;
            e.ranged->attacks = {shot, plain};
        })
        .main_script({"enemy_basic_with_random_range.insert", "enemy_mixed.update"});

    // The damage is picked from damage_config by level, counted from 1: level 1 deals 2 and level
    // 3 deals 9 every half second.
    c.t("t_burn", "modifier")
        .comps({"dps"})
        .set([](Entity& e) {
            e.modifier->duration = 1;
            e.dps->damage_every = 0.5;
            e.dps->damage_type = DAMAGE_TRUE;
            e.dps->extra.set("damage_config", Value(Table::make({2, 5, 9})));
        })
        .main_script({"mod_configurable_dps.insert", "mod_dps.update"});
}

// Only queues the damage, with no attack behind it; the target's health changes once a later tick
// has worked through the queue. The source is passed in because a shield can count hits by who
// dealt them.
void hit(EnemyScene& s, const EntityPtr& target, double value, std::uint32_t type, EntityId source) {
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = value;
    d->damage->damage_type = type;
    d->damage->source_id = source;
    d->damage->target_id = target->id;
    queue_damage(s.store(), d);
}

// The target has to be named before the insertion, which works on that target. After the one tick
// the shield is in place, with the target's blood colour already changed.
EntityPtr shield_on(EnemyScene& s, const EntityPtr& target) {
    EntityPtr shield = s.b.db().create_entity(k_shield);
    shield->modifier->target_id = target->id;
    s.b.stage.sim.queue_insert_entity(shield);
    s.b.ticks(1);
    return shield;
}

struct ShieldCase {
    const char* name;
    std::vector<std::uint32_t> types;  ///< one hit of 10 each, one tick apart, all from one source
    double hp_after;                   ///< of 100
    bool shield_left;
};

// The game's shield takes its count of hits (four): one more lands.
TEST(DemonShield, AbsorbsItsCountedHitsAndLetsBreakersThrough) {
    // The cases below are written for exactly four hits, so another balance value must stop the
    // test here instead of failing each case.
    ASSERT_EQ(enemy_test::balance("enemies.demons.demon_lord.shield.ignore_hits"), 4);
    // Hits one to four wear the shield out and the fifth takes 10 of 100 health, leaving 90.
    const std::vector<std::uint32_t> five_plain(5, DAMAGE_TRUE);
    // Four hits would be enough to end the shield if each counted. Marked this way and coming from
    // one source they use up a single hit of the four, so all are absorbed and the shield stays.
    const std::vector<std::uint32_t> one_mark(4, DAMAGE_TRUE | DAMAGE_ONE_SHIELD_HIT);
    // In the third case just the last, unmarked hit counts, one of four, yet the three before it
    // are absorbed too. In the fourth the first hit breaks the shield and lands, and the second
    // finds no shield, so 100 - 10 - 10 leaves 80.
    const ShieldCase cases[] = {
        {"four plain hits absorbed, the fifth lands", five_plain, 90, false},
        {"one-hit marks from one source count once", one_mark, 100, true},
        {"no-hit marks never wear it", {DAMAGE_TRUE | DAMAGE_NO_SHIELD_HIT, DAMAGE_TRUE | DAMAGE_NO_SHIELD_HIT,
                                         DAMAGE_TRUE | DAMAGE_NO_SHIELD_HIT, DAMAGE_TRUE}, 100, true},
        {"a shield-ignoring hit ends it and lands", {DAMAGE_TRUE | DAMAGE_IGNORE_SHIELD, DAMAGE_TRUE}, 80, false},
    };
    for (const ShieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr target = s.unit_at("scene_enemy", {300, 300});
        // Gray differs from the red this unit starts with, so getting gray back proves that the
        // shield returns the colour it found and not a default.
        target->unit->blood_color = Name(BLOOD_GRAY);
        EntityPtr shield = shield_on(s, target);
        EXPECT_EQ(target->unit->blood_color, Name(BLOOD_NONE));
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            hit(s, target, 10, c.types[i], 1);
            // A tick after each hit keeps the hits apart, so they are counted one by one.
            s.b.ticks(1);
        }
        s.b.ticks(1);
        EXPECT_EQ(hp(target), c.hp_after);
        EXPECT_EQ(s.b.in_world(shield), c.shield_left);
        EXPECT_EQ(target->unit->blood_color, Name(c.shield_left ? BLOOD_NONE : BLOOD_GRAY));
        // The damage hook on the target must live exactly as long as the shield, and the closing
        // effect on the next line must appear only when the shield has ended.
        EXPECT_EQ(static_cast<bool>(target->health->on_damage), c.shield_left);
        EXPECT_EQ(s.b.made("fx_demon_lord_shield_end").empty(), c.shield_left);
    }
}

TEST(DemonShield, AShieldEndingByItsTimeGivesTheBloodBack) {
    GameEnemyScene s;
    EntityPtr target = s.unit_at("scene_enemy", {300, 300});
    EntityPtr shield = shield_on(s, target);
    const double lasts = shield->modifier->duration.value_or(0);
    // A shield without a positive duration would never end by time, and the two runs below would
    // then measure nothing.
    ASSERT_GT(lasts, 0);
    // Looks at the shield 0.2 s before its end and again about 0.2 s after it.
    s.run(lasts - 0.2);
    EXPECT_TRUE(s.b.in_world(shield));
    s.run(0.4);
    EXPECT_FALSE(s.b.in_world(shield));
    EXPECT_EQ(target->unit->blood_color, Name(BLOOD_RED));
    // With the shield gone its hook must be gone as well, so the full 10 lands: 100 - 10 = 90.
    hit(s, target, 10, DAMAGE_TRUE, 1);
    s.b.ticks(2);
    EXPECT_EQ(hp(target), 90);
}

// The lord shields itself and the allies of its kinds near it, at most its
// count of them; never an enemy of another kind.
TEST(DemonLord, ShieldsAtMostItsCountOfAlliesOfItsKindsAfterItsCast) {
    // One case has one imp more than the count, so the cap decides. The other has two imps, and
    // the lord shields itself too, which makes three.
    const double most = enemy_test::balance("enemies.demons.demon_lord.shield.max_count");
    const struct {
        const char* what;
        int imps;
        double shields;
    } cases[] = {{"more allies than its count", static_cast<int>(most) + 1, most}, {"two imps", 2, 3}};
    for (const auto& c : cases) {
        for (double tick : k_tick_rates) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(tick));
            GameEnemyScene s(2, tick);
            EntityPtr lord = s.enemy_at_node("enemy_demon_lord", 20);
            // A lord that walked on would change its distance to the allies placed around it.
            lord->motion->max_speed = 0;
            const Vec2 at = where(*lord);
            for (int i = 1; i <= c.imps; ++i) s.standing_at("enemy_demon_imp", {at.x + 20.0 * i, at.y});
            // The crow stands 10 units away, nearer than the first imp at 20, so distance alone
            // would not leave it out.
            EntityPtr crow = s.standing_at("enemy_crow", {at.x + 10, at.y});  // not of its kinds
            // The index has to match the difficulty given to the scene above, here 2.
            const double cooldown = enemy_test::balance("enemies.demons.demon_lord.shield.cooldown[2]");
            s.run(cooldown - 0.1);
            EXPECT_TRUE(s.b.made(k_shield).empty());
            s.run(0.3);  // the cooldown has run: the cast starts
            EXPECT_TRUE(s.b.made(k_shield).empty());
            // This is about 0.6 s after the cooldown ran out. No shield was out at 0.2 s, so the
            // shields must appear between the two.
            s.run(0.4);
            const std::vector<EntityPtr> shields = s.b.made(k_shield);
            EXPECT_EQ(static_cast<double>(shields.size()), c.shields);
            for (const EntityPtr& m : shields) {
                EXPECT_EQ(m->modifier->source_id, lord->id);
                EXPECT_NE(m->modifier->target_id, crow->id);
            }
        }
    }
}

TEST(DemonLord, WithNobodyToShieldItTriesAgainHalfASecondLater) {
    EnemyScene s({&unbound_templates});
    EntityPtr lord = s.enemy_at_node("t_demon_lord", 20);
    const Ref<Attack> shield = first_timed_attack(*lord);
    const double first = shield->ts;
    // The failed search shows itself by moving the attack's timestamp. The limit of 3 s leaves
    // room beyond the 2 s cooldown. With that cooldown, 0.5 s left to wait means the timestamp was
    // set 1.5 s into the past.
    s.b.ticks_until([&] { return shield->ts != first; }, s.ticks_of(3));
    // Ready again 0.5 s after the failed search, not a full cooldown.
    EXPECT_NEAR(shield->ts + *shield->cooldown - s.b.now(), 0.5, 1e-5);
    // The cast must not have started: the search comes before the animation, so a lord with no
    // target never plays it.
    EXPECT_NE(lord->render->sprites[0]->name, Name("shield"));
}

TEST(RandomReach, OnlyAttacksWithAVarianceGetUpToItAddedOnce) {
    EnemyScene s({&unbound_templates});
    std::set<double> seen;
    std::vector<std::pair<EntityPtr, double>> archers;
    for (int i = 0; i < 12; ++i) {
        EntityPtr archer = s.enemy_at_node("t_archer", 10 + i);
        const double reach = *archer->ranged->attacks[0]->max_range;
        EXPECT_GE(reach, 100);
        EXPECT_LE(reach, 120);
        EXPECT_EQ(reach, static_cast<int>(reach));
        EXPECT_EQ(*archer->ranged->attacks[1]->max_range, 80);
        seen.insert(reach);
        archers.emplace_back(archer, reach);
    }
    // Twelve archers with the same reach would mean that the variance is not drawn for each enemy.
    EXPECT_GT(seen.size(), 1u);
    s.run(0.5);
    // The updates of the last half second must leave the reach alone; a variance added again on a
    // later tick would show here.
    for (const auto& [archer, reach] : archers) EXPECT_EQ(*archer->ranged->attacks[0]->max_range, reach);
}

TEST(ConfigurableDps, DealsTheDamageOfItsLevelAtOnceThenEveryPeriod) {
    for (double level : {1.0, 3.0}) {
        SCOPED_TRACE(level);
        EnemyScene s({&unbound_templates});
        EntityPtr target = s.unit_at("scene_enemy", {300, 300});
        EntityPtr burn = s.b.db().create_entity("t_burn");
        burn->modifier->target_id = target->id;
        burn->modifier->level = level;
        s.b.stage.sim.queue_insert_entity(burn);
        // Leaves time for the insertion and the first hit, which comes at once and not after a
        // full period.
        s.b.ticks(2);
        const double each = level == 1 ? 2 : 9;
        EXPECT_EQ(burn->dps->damage_min, each);
        EXPECT_EQ(hp(target), 100 - each);
        // One more period brings one more hit: 100 - 4 = 96 at level 1, 100 - 18 = 82 at level 3.
        s.run(0.5);
        EXPECT_EQ(hp(target), 100 - 2 * each);
    }
}

TEST(ShadowBlade, VanishesInSmokeOnThePathWithoutGoldOrLivesUnlessNearTheGoal) {
    // Counts from the lane's 100 nodes. Three nodes past this one, the blade has fewer nodes left
    // than the smoke bomb asks for.
    const double near_goal = 100 - enemy_test::balance("enemies.shadow_order.shadow_blades.smokebomb.min_nodes_to_exit");
    const std::pair<const char*, int> cases[] = {{"far from the goal", 20},
                                                 {"near the goal", static_cast<int>(near_goal) + 3}};
    for (const auto& [name, node] : cases) {
        SCOPED_TRACE(name);
        GameEnemyScene s(3);
        EntityPtr blade = s.enemy_at_node("enemy_shadow_blades", node);
        // The blade has to stay on its node, which decides the case and later gives the place to
        // compare the smoke with.
        blade->motion->max_speed = 0;
        const double gold = s.store().player_gold;
        const double lives = s.store().lives;
        // One point under the threshold, set directly, so no hit is needed to set the vanishing
        // off.
        blade->health->hp =
            blade->health->hp_max * enemy_test::balance("enemies.shadow_order.shadow_blades.smokebomb.hp_threshold") - 1;
        s.run(1.0);
        const bool far = node == 20;
        EXPECT_EQ(s.b.in_world(blade), !far);
        EXPECT_EQ(s.store().player_gold, gold);
        EXPECT_EQ(s.store().lives, lives);
        // Vanishing is a removal and not a death: the blade leaves the world with its dead flag
        // unset, and neither gold nor lives move.
        EXPECT_FALSE(blade->health->dead);
        ASSERT_EQ(s.b.made(k_smoke).size(), far ? 1u : 0u);
        // Near the goal there is no smoke to look at. For the far case the assertion above has
        // made sure that element 0 exists.
        if (!far) continue;
        EntityPtr smoke = s.b.made(k_smoke)[0];
        EXPECT_EQ(smoke->aura->source_id, blade->id);
        EXPECT_EQ(smoke->aura->duration, enemy_test::balance("enemies.shadow_order.shadow_blades.smokebomb.duration[3]"));
        EXPECT_EQ(s.b.made(k_puff).size(), 7u);
        const Vec2 on_lane = *s.b.path_db.node_pos({1, 1, static_cast<int>(blade->nav_path->ni)});
        // The smoke may lie up to 6.1 to either side of the node but must share its height
        // exactly.
        EXPECT_NEAR(smoke->pos->x, on_lane.x, 6.1);
        EXPECT_DOUBLE_EQ(smoke->pos->y, on_lane.y);
    }
}

TEST(ShadowBladeSmoke, PuffsNearThePathStartAreClampedAndFadeWithTheSmoke) {
    GameEnemyScene s;
    EntityPtr smoke = s.b.spawn_at(k_smoke, *s.b.path_db.node_pos({1, 1, 1}));
    s.b.ticks(1);
    std::set<double> xs;
    // The set is ordered, so its first element is the leftmost puff, the one that would lie before
    // the path's start without the clamp.
    for (const EntityPtr& puff : s.b.made(k_puff)) xs.insert(puff->pos->x);
    ASSERT_FALSE(xs.empty());
    const Vec2 first = *s.b.path_db.node_pos({1, 1, 1});
    EXPECT_EQ(*xs.begin(), first.x);  // node -3 is the first node
    // Once the smoke has ended, its puffs must be set to play their tween backwards and to be
    // removed with it.
    s.run(smoke->aura->duration + 0.2);
    EXPECT_FALSE(s.b.in_world(smoke));
    for (const EntityPtr& puff : s.b.made(k_puff)) {
        EXPECT_TRUE(puff->tween->reverse);
        EXPECT_TRUE(puff->tween->remove);
    }
}

// The cover is the blade's side's: the enemies in it dodge, a soldier does not.
TEST(ShadowBladeSmoke, UnitsInsideDodgeEverythingUntilTheirOwnDodgeComesBack) {
    GameEnemyScene s;
    const Vec2 at = *s.b.path_db.node_pos({1, 1, 30});
    EntityPtr ally = s.unit_at("scene_enemy", {at.x + 10, at.y});
    // One unit brings its own dodge and the other has none, so both ways back are covered:
    // restoring a dodge and clearing one.
    Ref<Dodge> own = Ref<Dodge>::make();
    own->chance = 0.2;
    ally->dodge = own;
    EntityPtr bare = s.unit_at("scene_enemy", {at.x - 10, at.y});
    EntityPtr soldier = s.unit_at("scene_soldier", {at.x, at.y + 5});
    EntityPtr smoke = s.b.spawn_at(k_smoke, at);
    s.b.ticks(2);
    ASSERT_TRUE(bare->dodge);
    for (const EntityPtr& u : {ally, bare}) {
        EXPECT_EQ(u->dodge->chance, 1);
        EXPECT_TRUE(u->dodge->ranged);
        EXPECT_TRUE(u->dodge->silent);
    }
    EXPECT_FALSE(soldier->dodge);
    s.run(smoke->aura->duration + 1);  // the smoke and its last modifiers end
    // Compares the objects and not their chances: the unit must get the very dodge it had before,
    // not an equal copy.
    EXPECT_EQ(ally->dodge.get(), own.get());
    EXPECT_FALSE(bare->dodge);
}

// The crows of one summon, once there, stand where they came: walking on
// they would leave at the goal and free their count group.
std::vector<EntityPtr> crows_after_a_summon(GameEnemyScene& s, std::size_t before, double wait) {
    s.b.ticks_until([&] { return s.b.made("enemy_crow").size() > before; }, s.ticks_of(wait));
    s.b.ticks(1);
    std::vector<EntityPtr> crows = s.b.made("enemy_crow");
    for (const EntityPtr& crow : crows) crow->motion->max_speed = 0;
    return crows;
}

TEST(CrowCaller, SummonsOnThreeLanesWithoutGoldAndHoldsItsCountGroupCap) {
    const double count = enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.count");
    const double cap = enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.max_crows");
    const double cooldown = enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.cooldown[2]");
    // The checks below expect three crows on three different lanes, so the count is pinned first.
    ASSERT_EQ(count, 3);
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr caller = s.enemy_at_node("enemy_crowcaller", 20);
        caller->motion->max_speed = 0;
        // The two seconds on top of the cooldown leave room for the cast.
        const std::vector<EntityPtr> crows = crows_after_a_summon(s, 0, cooldown + 2);
        ASSERT_EQ(crows.size(), 3u);
        std::set<int> lanes;
        for (const EntityPtr& crow : crows) {
            lanes.insert(static_cast<int>(crow->nav_path->spi));
            // The caller stands on node 20, so its crows come in 4 to 8 nodes ahead of it.
            EXPECT_GE(crow->nav_path->ni, 24);
            EXPECT_LE(crow->nav_path->ni, 28);
            EXPECT_EQ(crow->enemy->gold, 0);
            EXPECT_EQ(crow->extra.get("source_id").as_number(), caller->id);
        }
        EXPECT_EQ(lanes.size(), 3u);
        // Summons up to the cap, then the cap holds.
        while (static_cast<double>(s.b.made("enemy_crow").size()) < cap)
            ASSERT_GT(crows_after_a_summon(s, s.b.made("enemy_crow").size(), cooldown + 2).size(), 0u);
        // Another summon would fall due in this time, so an unchanged number of crows shows that
        // the cap held it back.
        s.run(cooldown + 2);
        EXPECT_EQ(static_cast<double>(s.b.made("enemy_crow").size()), cap);
        EXPECT_EQ(s.store().count_groups[std::string(COUNT_GROUP_CONCURRENT)]["crowcaller_crows"], cap);
        // Killed crows pay nothing and, once removed, free the count group
        // for the next summon.
        const double gold = s.store().player_gold;
        for (const EntityPtr& crow : s.b.made("enemy_crow")) hit(s, crow, 1000, DAMAGE_TRUE, 1);
        // Goes by the dead flag and not by the size of the list, which may still hold fallen
        // crows.
        const auto living = [&] {
            std::size_t n = 0;
            for (const EntityPtr& crow : s.b.made("enemy_crow")) n += !crow->health->dead;
            return n;
        };
        s.b.ticks(2);
        ASSERT_EQ(living(), 0u);
        // At the cap the caller could not summon, so new living crows prove that the dead ones
        // have left the count group.
        s.b.ticks_until([&] { return living() > 0; }, s.ticks_of(cooldown + 2));
        EXPECT_EQ(s.store().player_gold, gold);
        EXPECT_EQ(living(), 3u);
    }
}

// Within its node limit of the goal the game's crowcaller never calls.
TEST(CrowCaller, TheGamesCrowcallerNeverSummonsNearTheGoal) {
    GameEnemyScene s;
    const double limit = enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.node_limit");
    // Its limit of nodes from the end of the lane: the crows would still find nodes ahead.
    EntityPtr caller = s.enemy_at_node("enemy_crowcaller", 100 - static_cast<int>(limit));
    caller->motion->max_speed = 0;
    // The same wait within which the test above gets its first summon, so the node limit is what
    // keeps the crows away.
    s.run(enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.cooldown[2]") + 2);
    EXPECT_TRUE(s.b.made("enemy_crow").empty());
}

// The game's crow walks its path; its shadow goes with its death.
TEST(Crow, TheGamesCrowWalksItsPathAndHidesItsShadowWhenItDies) {
    GameEnemyScene s;
    EntityPtr crow = s.enemy_at_node("enemy_crow", 10);
    s.run(1.5);
    EXPECT_GT(crow->nav_path->ni, 12);
    // The shadow shows while the crow lives, so its hiding below can be put down to the death.
    EXPECT_FALSE(crow->render->sprites[1]->hidden);
    hit(s, crow, 1000, DAMAGE_TRUE, 1);
    s.run(0.2);
    EXPECT_TRUE(crow->render->sprites[1]->hidden);
}

struct InstakillCase {
    const char* name;
    double hp;
    std::uint32_t target_flags;
    bool can;
};

// The game's headhunter's killing blow, by its threshold at normal.
TEST(Headhunter, InstakillsOnlyTargetsAtItsThresholdAndNotBanned) {
    GameEnemyScene s;
    const double threshold = enemy_test::balance("enemies.shadow_order.headhunter.instakill.hp_threshold[2]");
    // The first two cases sit on either side of the limit: exactly at the threshold counts, one
    // point of 100 above it does not. The third is refused for its hero flag.
    const InstakillCase cases[] = {
        {"at the threshold", 100 * threshold, 0, true},
        {"above it", 100 * threshold + 1, 0, false},
        {"banned kind", 10, F_HERO, false},
    };
    EntityPtr headhunter = s.enemy_at_node("enemy_headhunter", 20);
    // The killing blow is the second melee attack, the one that carries the threshold.
    const Ref<Attack> attack = headhunter->melee->attacks[1];
    for (const InstakillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is never put into the world; the test of the blow needs just its health and
        // its flags.
        EntityPtr target = s.b.db().create_entity("scene_soldier");
        target->health->hp_max = 100;
        target->health->hp = c.hp;
        target->vis->flags = c.target_flags;
        EXPECT_EQ(can_instakill(headhunter, s.store(), attack, target), c.can);
    }
}

// The game's demon lord blasts the soldiers around it as it falls, by its
// balance record: 90-120 within 60 units.
TEST(DemonLord, TheGamesLordHurtsTheSoldiersAroundItAsItFalls) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_demon_lord", 100);
    // The blast is in the world for the one tick it strikes in.
    s.b.ticks_until([&] { return !s.b.made("aura_demon_lord_death_explosion").empty(); }, s.ticks_of(1));
    EXPECT_EQ(s.b.made("aura_demon_lord_death_explosion").size(), 1u);
    s.run(0.5);
    // Health that is still unset reads as the full 1000, so an unhurt soldier would show a loss of
    // 0 and fail the lower bound.
    const double lost = 1000 - near->health->hp.value_or(1000);
    EXPECT_GE(lost, 90);
    EXPECT_LE(lost, 120);
    // The far soldier stands outside the blast and must lose nothing, which shows that the reach
    // is limited.
    EXPECT_DOUBLE_EQ(far->health->hp.value_or(1000), 1000);
}

}  // namespace
}  // namespace zq::game
