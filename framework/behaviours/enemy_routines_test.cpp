/*
 * Runs enemies made from the test templates on a BehaviourStage and checks the position, clocks,
 * health, sprites and info that the enemy records give them. Most tests start the stage, queue an
 * enemy, change its fields and only then tick, because insertion happens inside the next tick and
 * reads those fields. A spawn at (0, 0) asks to be placed on the path, so the node index set
 * afterwards decides where the enemy begins. The info tests call the hook directly on entities
 * that were never inserted. Distances follow from the walker's 2 units a tick, 30 ticks a second
 * and nodes 6 units apart.
 */
#include "framework/behaviours/enemy_routines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "framework/behaviours/enemies_test_stage.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/script/step_kit.hpp"

namespace zq {
namespace {

using behaviour_test::BehaviourStage;
using enemy_records_test::blocking_soldier;
using enemy_records_test::register_test_templates;

// One straight lane, given as first node, step between nodes and node count, with the heading its
// direction must produce.
struct Placement {
    const char* name;
    behaviour_test::Lane lane;
    // In radians and compared modulo a full turn, so pi and -pi both pass for the backwards lane.
    double expected_angle;
};

TEST(EnemyBasic, EnemyQueuedAtOriginIsPlacedOnItsNodeFacingTheNext) {
    const Placement cases[] = {
        {"along x", {{100, 300}, {6, 0}, 100}, 0},
        {"along y", {{300, 100}, {0, 6}, 100}, std::numbers::pi / 2},
        {"backwards", {{700, 300}, {-6, 0}, 100}, std::numbers::pi},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates}, {c.lane});
        b.start();
        EntityPtr e = b.spawn_at("enemy_walker", {0, 0});
        // Set before the first tick, since insertion looks up the next node from this index. On
        // the first lane node 5 lies at x = 100 + 4 * 6 = 124 and node 6 at 130.
        e->nav_path->ni = 5;
        b.ticks(1);
        ASSERT_TRUE(b.in_world(e));
        const Vec2 node = *b.path_db.node_pos({1, 1, 5});
        // Placed at insertion, before its first step.
        EXPECT_NEAR(std::abs(std::remainder(e->heading->angle - c.expected_angle, 2 * std::numbers::pi)), 0, 1e-9);
        const Vec2 next = *b.path_db.node_pos({1, 1, 6});
        // The destination is still node 6 after the tick: one step covers 2 of the 6 units, so the
        // walk has not moved on to node 7.
        EXPECT_DOUBLE_EQ(e->motion->dest.x, next.x);
        EXPECT_DOUBLE_EQ(e->motion->dest.y, next.y);
        EXPECT_LE(std::hypot(e->pos->x - node.x, e->pos->y - node.y), 2.0 + 1e-9);  // one step of 2 units at most
    }
}

TEST(EnemyBasic, EnemyWithoutAPositionIsPlacedOnItsNode) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_walker", {0, 0});
    // With the component gone, insertion has to make a new Pos. That one counts as (0, 0), so the
    // usual placement on the path follows.
    e->pos = Ref<Pos>();
    e->nav_path->ni = 5;
    b.ticks(1);
    ASSERT_TRUE(b.in_world(e));
    ASSERT_TRUE(e->pos);
    const Vec2 node = *b.path_db.node_pos({1, 1, 5});
    EXPECT_LE(std::hypot(e->pos->x - node.x, e->pos->y - node.y), 2.0 + 1e-9);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Placement happens only when both coordinates are zero. A spawn at (40, 200) keeps its spot and
// may differ from it only by the single step walked in the tick.
TEST(EnemyBasic, EnemyPlacedElsewhereKeepsItsPosition) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_walker", {40, 200});
    e->nav_path->ni = 5;
    b.ticks(1);
    ASSERT_TRUE(b.in_world(e));
    EXPECT_NEAR(e->pos->x, 40, 2.0 + 1e-9);
    EXPECT_NEAR(e->pos->y, 200, 2.0 + 1e-9);
}

TEST(EnemyBasic, EnemyWithoutNextNodeIsRefusedAndLogged) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_walker", {0, 0});
    // The path lookup yields no node for this index, so the insert hook returns false and the
    // enemy never enters the world.
    e->nav_path->pi = 7;  // no such path
    b.ticks(2);
    EXPECT_FALSE(b.in_world(e));
    const std::vector<std::string> debug = b.logs(LogLevel::debug);
    // The id is part of the expected text, which ties the message to this enemy. It is searched
    // for as a substring, so anything the log puts around it does not matter.
    const std::string line = format("(%d) enemy_walker has no valid next node", e->id);
    EXPECT_NE(std::ranges::find_if(debug, [&](const std::string& l) { return l.find(line) != std::string::npos; }),
              debug.end());
}

// The bag is ceil(gold * 0.3): 1 gold gives 0.3 and so 1, 25 gives 7.5 and so 8, while 0 stays 0.
TEST(EnemyBasic, GoldBagIsThreeTenthsOfTheGoldRoundedUp) {
    const std::pair<double, double> cases[] = {{10, 3}, {1, 1}, {0, 0}, {25, 8}};
    for (const auto& [gold, bag] : cases) {
        BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
        b.start();
        EntityPtr e = b.spawn_at("enemy_walker", {0, 0});
        // Must come before the tick, because the bag is computed from the gold at insertion.
        e->enemy->gold = gold;
        b.ticks(1);
        EXPECT_EQ(e->enemy->gold_bag, bag) << "gold " << gold;
    }
}

TEST(EnemyBasic, InsertionTimesSpritesAttacksAndAuras) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    // Moves the clock away from its start, so that the stamps checked below can be told from a
    // time of zero.
    b.ticks(10);
    EntityPtr e = b.db().create_entity("enemy_fighter");
    b.db().add_comps(e, {"auras"});
    e->unit->level = 2;
    Ref<Attack> rare = b.db().clone_c<Attack>("melee_attack");
    // The lower chance makes this blow the rarer one. It is appended second, so a correct order
    // has to differ from the list order.
    rare->chance = 0.2;
    e->melee->attacks.push_back(rare);
    // Cooldown 0 asks for the aura to be created together with the enemy; with 5 the entry only
    // has its clock started.
    for (double cooldown : {0.0, 5.0}) {
        Ref<AuraEntry> entry(std::make_shared<AuraEntry>());
        entry->name = "aura_test";
        entry->cooldown = cooldown;
        e->auras->list.push_back(entry);
    }
    b.stage.sim.queue_insert_entity(e);
    const double inserted = b.now();  // insertions come before the clock moves
    b.ticks(1);
    ASSERT_TRUE(b.in_world(e));
    // The order holds positions counted from 1, so 2 stands for the appended blow.
    EXPECT_EQ(e->melee->order, (std::vector<std::int64_t>{2, 1}));  // the rare blow first
    for (const Ref<Attack>& a : e->melee->attacks) EXPECT_DOUBLE_EQ(a->ts, inserted);
    for (const Ref<AuraEntry>& a : e->auras->list) EXPECT_DOUBLE_EQ(a->ts, inserted);
    EXPECT_DOUBLE_EQ(e->render->sprites[0]->ts, inserted);
    // Only the aura without a cooldown comes with the enemy.
    const std::vector<EntityPtr> auras = b.made("aura_test");
    ASSERT_EQ(auras.size(), 1u);
    EXPECT_EQ(auras[0]->aura->source_id, e->id);
    // The aura takes over the level set on the enemy's unit above.
    EXPECT_EQ(auras[0]->aura->level, 2);
    EXPECT_DOUBLE_EQ(auras[0]->aura->ts, inserted);
}

// A row of enemy settings and the info values they must give. An empty Value means that the key is
// absent from the record.
struct InfoCase {
    const char* name;
    std::uint32_t immune_to;
    bool melee_damage;  ///< a melee blow with damage 1.2..2.5, else one without damage
    bool ranged;        ///< a ranged attack shooting arrow_test
    Value armor, magic_armor, immune, damage_min, damage_max;
};

TEST(EnemyBasic, InfoShowsArmourImmunityAndDamage) {
    // Melee damage is doubled by the unit's factor and then rounded up: 1.2 gives 2.4 and shows 3,
    // 2.5 gives 5. The bullet's 2.2 and 4.1 are only rounded up, to 3 and 5; doubled, they would
    // show 5 and 9. Each armour shows 1 when its own damage type is in the immunity mask, but
    // `immune` needs the whole mask.
    const InfoCase cases[] = {
        {"plain melee", 0, true, false, 0.25, 0.5, false, 3.0, 5.0},
        {"immune to physical", DAMAGE_PHYSICAL, true, false, 1.0, 0.5, false, 3.0, 5.0},
        {"immune to magic", DAMAGE_MAGICAL, true, false, 0.25, 1.0, false, 3.0, 5.0},
        {"immune to all", DAMAGE_ALL_TYPES, true, false, 1.0, 1.0, true, 3.0, 5.0},
        {"melee without damage hides the ranged", 0, false, true, 0.25, 0.5, false, {}, {}},
        {"ranged from its bullet", 0, false, false, 0.25, 0.5, false, 3.0, 5.0},
    };
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row is recognised by its text, so this string and the row's name have to change
        // together. Its enemy must have no melee component, because a melee attack list that is
        // not empty keeps the ranged attacks from being looked at.
        const bool ranged_only = std::string_view(c.name) == "ranged from its bullet";
        EntityPtr e = b.db().create_entity(ranged_only ? "enemy_walker" : "enemy_fighter");
        e->health->armor = 0.25;
        e->health->magic_armor = 0.5;
        e->health->immune_to = c.immune_to;
        e->unit->damage_factor = 2;
        e->enemy->lives_cost = 2;
        if (e->melee) {
            // Without a minimum the blow is skipped and no damage is shown, even if the enemy also
            // has a ranged attack.
            e->melee->attacks[0]->damage_min = c.melee_damage ? std::optional<double>(1.2) : std::nullopt;
            e->melee->attacks[0]->damage_max = c.melee_damage ? std::optional<double>(2.5) : std::nullopt;
        }
        if (c.ranged || ranged_only) {
            b.db().add_comps(e, {"ranged"});
            Ref<Attack> shot = b.db().clone_c<Attack>("bullet_attack");
            shot->bullet = "arrow_test";
            e->ranged->attacks = {shot};
        }
        // Through the bound hook, of an enemy never inserted.
        ASSERT_EQ(e->info->fn, &enemy_basic_get_info);
        const TablePtr info = e->info->fn(e, b.store());
        EXPECT_EQ(info->get("type"), Value(STATS_TYPE_ENEMY));
        // The record falls back on hp_max while the enemy has no current hp.
        EXPECT_EQ(info->get("hp"), Value(e->health->hp_max));
        EXPECT_EQ(info->get("armor"), c.armor);
        EXPECT_EQ(info->get("magic_armor"), c.magic_armor);
        EXPECT_EQ(info->get("immune"), c.immune);
        EXPECT_EQ(info->get("lives"), Value(2.0));
        EXPECT_EQ(info->get("damage_min"), c.damage_min);
        EXPECT_EQ(info->get("damage_max"), c.damage_max);
        if (ranged_only) {
            EXPECT_EQ(info->get("damage_type"), Value(static_cast<double>(DAMAGE_MAGICAL)));
        }
    }
}

// A bullet whose damage is a list by level shows the entry at its level,
// as the hero panels and the hits themselves read it.
TEST(EnemyBasic, InfoShowsTheBulletsLevelOfADamageList) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    EntityPtr arrow = b.db().register_t("arrow_levels", "arrow_test");
    arrow->bullet->damage_min = Value(Table::make({2, 4, 6}));
    arrow->bullet->damage_max = Value(Table::make({3, 5, 7}));
    // Levels count from 1, so level 2 picks the second entry of each list, 4 and 5.
    arrow->bullet->level = 2;
    EntityPtr e = b.db().create_entity("enemy_walker");
    b.db().add_comps(e, {"ranged"});
    Ref<Attack> shot = b.db().clone_c<Attack>("bullet_attack");
    shot->bullet = "arrow_levels";
    e->ranged->attacks = {shot};
    const TablePtr info = enemy_basic_get_info(e, b.store());
    EXPECT_EQ(info->get("damage_min"), Value(4.0));
    EXPECT_EQ(info->get("damage_max"), Value(5.0));
}

TEST(EnemyMixed, BaseEnemyWalksItsPathToTheGoal) {
    const char* names[] = {"enemy", "enemy_walker"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates}, {{{100, 300}, {6, 0}, 30}});
        b.start();
        EntityPtr e = b.spawn_at(name, {0, 0});
        // At 3 units a tick the 29 gaps of 6 units, 174 in all, take about 58 ticks, well within
        // the limit of 200.
        e->motion->max_speed = 90;
        e->enemy->lives_cost = 3;
        // A queued enemy is not in the world yet either. The id and time conditions keep the wait
        // from ending before it has been inserted.
        b.ticks_until([&] { return e->id != 0 && !b.in_world(e) && b.now() > 0.1; }, 200);
        // The stage starts with 20 lives and this enemy costs 3.
        EXPECT_EQ(b.store().lives, 17);
        // Node 28 lies at x = 262 and the last one, node 30, at 274, so the enemy has left near
        // the end of the lane.
        EXPECT_GT(e->pos->x, 100 + 6 * 27);
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(EnemyMixed, BlockedEnemyStopsAndFightsItsBlocker) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_fighter", {0, 0});
    e->nav_path->ni = 10;
    b.ticks(5);
    EntityPtr s = blocking_soldier(b, e, {pos_of(*e).x + 20, 300});
    // Gives the enemy time to notice the block and stop before its position is recorded.
    b.ticks(2);
    const Vec2 held = pos_of(*e);
    b.ticks(60);  // two seconds: the blow's cooldown of 1 s has passed
    EXPECT_DOUBLE_EQ(e->pos->x, held.x);
    EXPECT_LT(*s->health->hp, s->health->hp_max);
    // Released, it walks on.
    unblock_target(b.store(), *s);
    // Ten ticks allow up to 20 units, so asking for more than 10 leaves room for the routine to
    // resume.
    b.ticks(10);
    EXPECT_GT(e->pos->x, held.x + 10);
}

// The walker has no melee component, so the pass has to treat its melee step as done without
// reading an attack list. The empty error log shows that the routine kept running.
TEST(EnemyMixed, EnemyWithoutMeleeStandsBeforeItsBlocker) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_walker", {0, 0});
    e->nav_path->ni = 10;
    b.ticks(5);
    blocking_soldier(b, e, {pos_of(*e).x + 20, 300});
    b.ticks(2);
    const Vec2 held = pos_of(*e);
    b.ticks(30);
    EXPECT_DOUBLE_EQ(e->pos->x, held.x);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(EnemyMixed, RaiseHidesTheHealthBarAndPlaysItsSoundFirst) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.db().create_entity("enemy_walker");
    // The routine decides on a raise by the name of the first sprite, so this must be set before
    // insertion starts it.
    e->render->sprites[0]->name = "raise";
    e->sound_events->extra.set("raise", "RaiseSound");
    // Queued directly, as the entity was built by hand to have its sprite and sound ready first.
    b.stage.sim.queue_insert_entity(e);
    b.ticks(2);
    const Vec2 start = pos_of(*e);
    // The bar stays hidden until the animation is over, and is shown again only if the enemy is
    // still alive.
    EXPECT_TRUE(e->health_bar->hidden);
    EXPECT_EQ(e->render->sprites[0]->name, Name("raise"));
    ASSERT_FALSE(b.sounds.requests.empty());
    EXPECT_EQ(b.sounds.requests.front().id, "RaiseSound");
    b.ticks(12);  // the raise lasts 1/3 s
    EXPECT_FALSE(e->health_bar->hidden);
    EXPECT_GT(e->pos->x, start.x);
}

struct StunCase {
    const char* template_name;
    bool expect_flip;
};

// The lane runs towards smaller x, so an enemy facing its way is flipped. The standard routine
// turns a stunned enemy that way, while the water and cliff forms start the idle animation without
// a flip and leave the sprite as it was.
TEST(EnemyMixed, StunnedEnemyFacesLeftOnlyInTheStandardRoutine) {
    const StunCase cases[] = {{"enemy_walker", true}, {"enemy_swimmer", false}, {"enemy_climber", false}};
    for (const StunCase& c : cases) {
        SCOPED_TRACE(c.template_name);
        BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates}, {{{700, 300}, {-6, 0}, 100}});
        b.start();
        EntityPtr e = b.spawn_at(c.template_name, {0, 0});
        e->nav_path->ni = 5;
        b.ticks(5);
        // Clears the flip left by walking, so that a flip seen later can only come from the
        // stunned ticks.
        for (Ref<Sprite>& s : e->render->sprites) s->flip_x = false;
        e->unit->is_stunned = true;
        const Vec2 held = pos_of(*e);
        b.ticks(3);
        EXPECT_EQ(e->render->sprites[0]->name, Name("idle"));
        EXPECT_EQ(e->render->sprites[0]->flip_x, c.expect_flip);
        EXPECT_DOUBLE_EQ(e->pos->x, held.x);
    }
}

TEST(EnemyMixedWater, SwimmerPassesSoldiersInWaterAndStopsOnLand) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    // Water cells from x = 192 to 368 across the path.
    for (double x = 192; x < 384; x += 16) {
        // Cells are 16 units apart. The twelve columns and six rows, y = 256 to 336, cover the
        // lane at y = 300.
        for (double y = 256; y < 352; y += 16) b.grid.set_cell_type(x, y, TERRAIN_WATER);
    }
    b.start();
    EntityPtr e = b.spawn_at("enemy_swimmer", {0, 0});
    e->nav_path->ni = 20;  // x = 214, in the water
    b.ticks(3);
    // The routine creates the trail once, when it starts, and afterwards only switches its
    // emission on and off.
    ASSERT_EQ(b.made("ps_water_trail").size(), 1u);
    const EntityPtr trail = b.made("ps_water_trail")[0];
    EXPECT_EQ(trail->particle_system->track_id, e->id);
    EntityPtr s = blocking_soldier(b, e, {pos_of(*e).x + 20, 300});
    const double in_water = pos_of(*e).x;
    b.ticks(10);
    EXPECT_GT(e->pos->x, in_water + 10);  // ignores the blocker
    EXPECT_TRUE(trail->particle_system->emit);
    // The block stays in place while the enemy swims on, so it takes effect as soon as a pass
    // begins on land.
    b.ticks_until([&] { return b.grid.cell_type(e->pos->x, e->pos->y).value == TERRAIN_LAND; }, 200);
    b.ticks(30);
    const Vec2 held = pos_of(*e);
    b.ticks(10);
    EXPECT_DOUBLE_EQ(e->pos->x, held.x);  // on land the blocker holds it
    EXPECT_LT(e->pos->x, 400);
    // The first pass on land passes false to the form hook, which stops the trail.
    EXPECT_FALSE(trail->particle_system->emit);
    EXPECT_TRUE(b.in_world(s));
}

// The idler inherits the fighter's blow, so the soldier's full health shows that the passive
// routine does not use it, rather than that there was nothing to use.
TEST(EnemyPassive, BlockedPassiveEnemyStandsAndNeverAttacks) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_idler", {0, 0});
    e->nav_path->ni = 10;
    b.ticks(5);
    EntityPtr s = blocking_soldier(b, e, {pos_of(*e).x + 20, 300});
    b.ticks(2);
    const Vec2 held = pos_of(*e);
    // Three seconds, three times the blow's cooldown of 1 s, so a routine that fought would have
    // struck by now.
    b.ticks(90);
    EXPECT_DOUBLE_EQ(e->pos->x, held.x);
    EXPECT_EQ(s->health->hp.value_or(s->health->hp_max), s->health->hp_max);
    unblock_target(b.store(), *s);
    b.ticks(10);
    EXPECT_GT(e->pos->x, held.x + 10);
}

TEST(EnemyMixed, DeadEnemyEndsItsRoutineAndIsRemoved) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_test_templates});
    b.start();
    EntityPtr e = b.spawn_at("enemy_walker", {0, 0});
    e->nav_path->ni = 10;
    b.ticks(5);
    // Only the hp is set here; the dead flag checked below has to be raised by the simulation.
    e->health->hp = 0;
    b.ticks(3);
    EXPECT_TRUE(e->health->dead);
    const double x = e->pos->x;
    // The body stays in the world for a while after death and must not move until it is removed.
    b.ticks_until([&] { return !b.in_world(e); }, 200);
    EXPECT_DOUBLE_EQ(e->pos->x, x);
    // Lives are lost at the goal and not by a death on the way, so all 20 remain.
    EXPECT_EQ(b.store().lives, 20);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
