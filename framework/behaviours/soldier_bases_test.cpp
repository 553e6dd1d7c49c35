/*
 * Runs the barrack soldier, reinforcement, mercenary and hero hooks on a small simulated stage and
 * checks what they leave in the entity's components. A test spawns or creates units, edits their
 * fields before the first tick so that insertion already sees the edits, steps the clock and then
 * reads health, bans, sprites, targets or made bullets. The info hooks are plain functions and are
 * called directly on an entity. Tests that loop over settings which change a routine build a new
 * stage per pass, so no unit or clock carries over. The ban probe is the exception to this
 * separation, as its state is static.
 */
#include "framework/behaviours/soldier_bases.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/soldiers_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::behaviour_test {
namespace {

// Records, in its own update, the bans of the entity it watches. An entity
// of lower id updates first, so it sees a soldier inserted in the same tick
// before the soldier's own first update.
struct BanProbe {
    // Static because the update hook is a plain function without an object to hold state. The
    // values outlive a stage, so a test sets `watched` and clears `seen` before it counts samples.
    static inline EntityId watched = 0;
    static inline std::vector<std::uint32_t> seen;
    // Takes at most one sample per tick. While the watched entity is missing or has no `vis`,
    // nothing is added, so the length of `seen` counts the ticks on which it was really there.
    static Task<> update(EntityPtr, Store& store, Ref<MainScript>) {
        while (true) {
            if (EntityPtr e = find_entity(store, watched); e && e->vis) seen.push_back(e->vis->bans);
            co_await next_tick();
        }
    }
};

// The soldier templates go in first, then the probe, whose update is set as a function pointer,
// and a militia turned into a reinforcement, whose hooks are bound by name.
void register_probe(EntityDb& db) {
    register_soldier_test_templates(db);
    EntityPtr probe = db.register_t("test_probe");
    db.add_comps(probe, {"main_script"});
    probe->main_script->update = &BanProbe::update;
    Catalogue c(db, TemplateOptions{});
    c.t("test_reinforcement", "soldier_militia")
        .comps({"reinforcement"})
        .set([](Entity& e) { e.reinforcement->fade = false; })
        .info_fn("soldier_reinforcement.get_info")
        .main_script({"soldier_reinforcement.insert", "soldier_reinforcement.update"});
}

// A bow for the unit: an arrow every half second, at up to 200.
void give_bow(BehaviourStage& stage, const EntityPtr& unit) {
    // The attack is a clone, so the changes below stay with this unit and don't reach other users
    // of `bullet_attack`. Both callers add the bow between spawning and the first tick, so it is
    // in place when the unit is inserted.
    stage.db().add_comps(unit, {"ranged"});
    Ref<Attack> bow = stage.db().clone_c<Attack>("bullet_attack");
    bow->max_range = 200;
    bow->bullet = Name("arrow");
    bow->cooldown = 0.5;
    bow->shoot_time = 0.1;
    unit->ranged->attacks = {bow};
}

// GoogleTest builds a new fixture, and so a new stage, for each test. Starting it is left to the
// test because the timing tests need their own tick length.
struct Soldiers : ::testing::Test {
    BehaviourStage b{{&register_soldier_behaviours}, {&register_probe}};

    // A soldier standing on its own rally point, so it has nowhere to walk.
    EntityPtr soldier_at(std::string_view name, Vec2 at) {
        EntityPtr s = b.spawn_at(name, at);
        s->nav_rally->pos = pos_record(at.x, at.y);
        s->nav_rally->center = at;
        return s;
    }
};

// The probe gets a tick to itself first, so it has the lower id and is already running when the
// soldier arrives. The next two ticks then give one sample from before the soldier's first update
// and one from after it.
TEST_F(Soldiers, ABarrackSoldierIsUnpickableUntilItsFirstUpdate) {
    b.start();
    b.spawn_at("test_probe", {0, 0});
    b.ticks(1);
    EntityPtr s = soldier_at("test_soldier", {200, 200});
    // A value other than zero or F_ALL, so restoring the template's bans can be told from merely
    // clearing them.
    set_bans(*s->vis, F_CLIFF);
    BanProbe::watched = s->id;
    BanProbe::seen.clear();
    b.ticks(2);
    ASSERT_EQ(BanProbe::seen.size(), 2u);
    EXPECT_EQ(BanProbe::seen[0], F_ALL);    // inserted, its routine not yet run
    EXPECT_EQ(BanProbe::seen[1], F_CLIFF);  // its template's bans again
    EXPECT_EQ(s->vis->bans, F_CLIFF);
    // Equal bans alone would not show that the ban put on at insertion was also taken off the
    // stack.
    EXPECT_FALSE(BanStack(*s->vis).stacked());
}

// A step is worth 10 health here: level 3 at insertion gives 50 + 3 * 10 = 80. Raising the level
// from 3 to 5 with `changed` set adds a single step, 90 and not 100, because a change counts once
// whatever the jump in level.
TEST_F(Soldiers, PowersGiveOneStepPerLevelAtInsertionAndOneStepPerChange) {
    b.start();
    EntityPtr s = soldier_at("test_soldier", {200, 200});
    s->powers->extra.set("p", Table::make_record({{"level", 3.0}}));
    b.ticks(1);
    EXPECT_EQ(s->health->hp_max, 80);
    Table& p = *s->powers->extra.get("p").as_table();
    p.set("level", 5.0);
    p.set("changed", true);
    b.ticks(1);
    EXPECT_EQ(s->health->hp_max, 90);
    EXPECT_FALSE(p.get("changed").truthy());
    // The flag is cleared when the step is given. Further ticks would add 10 each if it were still
    // read as set.
    b.ticks(3);
    EXPECT_EQ(s->health->hp_max, 90);
}

TEST_F(Soldiers, TheRandomNameIsAKeyOfTheFormat) {
    b.start();
    EntityPtr s = soldier_at("soldier_militia", {200, 200});
    b.ticks(1);
    ASSERT_TRUE(s->info->i18n_key);
    const std::string& key = *s->info->i18n_key;
    ASSERT_EQ(key.rfind("SOLDIER_RANDOM_", 0), 0u) << key;
    // The prefix is 15 characters long, so the number starts at index 15. The check above is an
    // ASSERT because `std::stoi` throws when it finds no digits.
    const int n = std::stoi(key.substr(15));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 40);
}

// Follows the cloak through idle, walk and idle again. Flags, bans and alpha have to come and go
// together, and the second idle shows that the cloak is put back on after a walk.
TEST_F(Soldiers, ACloakHoldsOnlyWhileTheSoldierIdles) {
    b.start();
    EntityPtr s = soldier_at("test_soldier", {200, 200});
    b.db().add_comps(s, {"cloak"});
    s->cloak->flags = F_CUSTOM;
    s->cloak->bans = F_RANGED;
    s->cloak->alpha = 100.0;
    b.ticks(2);
    EXPECT_TRUE(flag_has(s->vis->flags, F_CUSTOM));
    EXPECT_TRUE(flag_has(s->vis->bans, F_RANGED));
    EXPECT_EQ(s->render->sprites[0]->alpha, 100);

    // Walking to a new rally point it is seen (the walk itself bans all).
    s->nav_rally->pos = pos_record(260, 200);
    s->nav_rally->new_ = true;
    b.ticks(2);
    EXPECT_FALSE(flag_has(s->vis->flags, F_CUSTOM));
    EXPECT_EQ(s->render->sprites[0]->alpha, 255);
    // The walk covers 60 units and ends exactly on the rally point, which is why x can be compared
    // for equality.
    b.ticks_until([&] { return s->pos->x == 260; }, 120);
    b.ticks(2);
    EXPECT_TRUE(flag_has(s->vis->flags, F_CUSTOM));
    // Compared as a whole and not as a flag: the walk bans everything, so F_RANGED would also be
    // found set if the walk's bans had been left behind.
    EXPECT_EQ(s->vis->bans, F_RANGED);
    EXPECT_EQ(s->render->sprites[0]->alpha, 100);
}

TEST_F(Soldiers, ADodgeCounterAttacksOnlyWithItsPowerBought) {
    struct Case {
        double power_level;
        bool pending;
        const char* sprite_name;
    };
    // At level 0 the soldier plays its dodge animation. At level 1 the counter attack is left
    // pending and the sprite is still idle on that tick.
    const Case cases[] = {{0, false, "dodge"}, {1, true, "idle"}};
    for (const Case& c : cases) {
        BehaviourStage stage{{&register_soldier_behaviours}, {&register_probe}};
        stage.start();
        SignalLog dodged{stage.stage.signals, "soldier-dodge"};
        EntityPtr s = stage.spawn_at("test_soldier", {200, 200});
        s->nav_rally->pos = pos_record(200, 200);
        stage.db().add_comps(s, {"dodge"});
        s->dodge->animation = Name("dodge");
        s->dodge->counter_attack = stage.db().clone_c<Attack>("melee_attack");
        // Ties the counter attack to the entry of the same name in `powers`, whose level decides
        // whether it may be used.
        s->dodge->counter_attack->extra.set("power_name", "counter");
        s->powers->extra.set("counter", Table::make_record({{"level", c.power_level}}));
        stage.ticks(2);
        s->dodge->active = true;
        // Earlier than the current time, so finding `ts` equal to now proves that the dodge wrote
        // it.
        s->dodge->ts = -1;
        stage.ticks(1);
        EXPECT_FALSE(s->dodge->active);
        EXPECT_EQ(s->dodge->ts, stage.now()) << "the dodge cooldown starts";
        EXPECT_EQ(s->dodge->counter_attack_pending, c.pending) << c.power_level;
        EXPECT_EQ(s->render->sprites[0]->name.str(), c.sprite_name) << c.power_level;
        stage.ticks(11);  // the signal comes after the dodge animation
        ASSERT_EQ(dodged.calls.size(), 1u);
        EXPECT_EQ(dodged.calls[0], std::vector<Value>{Value(double(s->id))});
    }
}

TEST_F(Soldiers, ASoldierBlocksAndHitsAnEnemyNearItsRallyPoint) {
    b.start();
    EntityPtr enemy = b.spawn_at("enemy", {230, 300});
    // Enough health to outlast the first blow, so the enemy still stands, blocked, when target and
    // blockers are compared.
    enemy->health->hp_max = 1000;
    EntityPtr s = soldier_at("test_soldier", {200, 300});
    // `hp` is optional and may be unset before the enemy is inserted. An unset value counts as
    // full health here, so the wait can't end early.
    b.ticks_until([&] { return enemy->health->hp.value_or(1000) < 1000; }, 200);
    EXPECT_EQ(s->soldier->target_id, enemy->id);
    EXPECT_EQ(enemy->enemy->blockers, std::vector<EntityId>{s->id});
}

// The soldier starts 40 below its rally point and about 155 from the enemy, inside the bow's 200.
// With walking back allowed it closes the 40 in the pauses between shots and ends at y 300;
// otherwise it stays at 340 and keeps shooting.
TEST_F(Soldiers, ABarrackSoldierOffItsPlaceShootsAndWalksBackBetweenShotsOnlyWhenAllowed) {
    for (const bool walks_back : {false, true}) {
        BehaviourStage stage{{&register_soldier_behaviours}, {&register_probe}};
        stage.start();
        // On path node 51: 150 from the rally point, beyond the melee guard.
        EntityPtr enemy = stage.spawn_at("enemy", {400, 300});
        enemy->health->hp_max = 10000;
        enemy->nav_path->ni = 51;
        EntityPtr s = stage.spawn_at("test_soldier", {250, 340});
        s->nav_rally->pos = pos_record(250, 300);
        s->nav_rally->center = Vec2{250, 300};
        give_bow(stage, s);
        s->ranged->go_back_during_cooldown = walks_back;
        stage.ticks(150);
        EXPECT_GE(stage.made("arrow").size(), 2u) << walks_back;
        EXPECT_EQ(s->pos->y, walks_back ? 300 : 340) << walks_back;
        // No melee target was taken, so a blocking walk can't be the cause of the final position.
        EXPECT_EQ(s->soldier->target_id, std::nullopt) << walks_back;
    }
}

TEST_F(Soldiers, ADeadBarrackSoldierEndsItsRoutineAndIsRemoved) {
    b.start();
    EntityPtr s = soldier_at("test_soldier", {200, 200});
    b.ticks(2);
    s->health->hp = 0;
    b.ticks(1);
    EXPECT_TRUE(s->health->dead);
    b.ticks_until([&] { return !b.in_world(s); }, 60);
    // Removal alone would not reveal an error logged by the routine while it was ending.
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST_F(Soldiers, AReinforcementTimesOutAfterItsDurationKeepingItsHealth) {
    // A quarter second is exact in binary, so adding it up hits `start + 21` precisely, 84 ticks
    // later. With an inexact step the equality below could be missed and the wait would run to its
    // limit.
    b.start(0.25);  // exact tick times
    EntityPtr r = soldier_at("test_reinforcement", {200, 200});
    // Puts regeneration out of reach, so the health of 37 set below is still 37 at the timeout.
    r->regen->cooldown = 1e99;
    b.ticks(1);
    const double start = b.now();
    EXPECT_EQ(r->reinforcement->extra.get("ts"), Value(start));
    r->health->hp = 37;
    b.ticks_until([&] { return b.now() == start + 21; }, 100);
    EXPECT_EQ(r->health->hp, 37);
    // Still alive at 21 s and dead one tick later, at 21.25 s. The health is saved before it is
    // set to 0 in that same tick; in the other order the saved value would be 0.
    EXPECT_FALSE(r->reinforcement->hp_before_timeout);
    b.ticks(1);
    EXPECT_EQ(r->reinforcement->hp_before_timeout, 37);
    EXPECT_EQ(r->health->hp, 0);
    EXPECT_TRUE(r->health->dead);
}

TEST_F(Soldiers, RenewingTheReinforcementsStartExtendsItsLife) {
    b.start(0.25);
    EntityPtr r = soldier_at("test_reinforcement", {200, 200});
    r->regen->cooldown = 1e99;
    b.ticks(1);
    // The new start is 10 s after the first, which moves the end from 21.25 s to 31.25 s. The
    // check at 31 s would fail if the routine had kept its own copy of the first start.
    const double renewed = b.now() + 10;
    b.ticks_until([&] { return b.now() == renewed; }, 100);
    r->reinforcement->extra.set("ts", renewed);
    b.ticks_until([&] { return b.now() == renewed + 21; }, 100);
    EXPECT_FALSE(r->health->dead) << "21 s from the renewed start, not from the first";
    b.ticks(1);
    EXPECT_TRUE(r->health->dead);
}

TEST_F(Soldiers, AReinforcementShootsBetweenItsBlowsOnlyWithContinueInCooldown) {
    for (const bool go_on : {true, false}) {
        BehaviourStage stage{{&register_soldier_behaviours}, {&register_probe}};
        stage.start();
        // Enemies on path nodes 31 and 51: (280, 300) and (400, 300).
        std::vector<EntityPtr> enemies;
        for (const double node : {31.0, 51.0}) {
            EntityPtr e = stage.spawn_at("enemy", {100 + 6 * (node - 1), 300});
            // Node 31 gives 100 + 6 * 30 = 280, which is 30 from the soldier and near enough to
            // block. Node 51 gives 400, which is 150 away and only in reach of the bow.
            e->health->hp_max = 10000;
            e->nav_path->ni = node;
            enemies.push_back(e);
        }
        EntityPtr r = stage.spawn_at("test_reinforcement", {250, 300});
        r->nav_rally->pos = pos_record(250, 300);
        r->nav_rally->center = Vec2{250, 300};
        r->melee->continue_in_cooldown = go_on;
        // A long pause between blows against the bow's half second, so there is ample time for
        // arrows when they are allowed.
        r->melee->attacks[0]->cooldown = 3.0;
        give_bow(stage, r);
        stage.ticks(150);
        EXPECT_EQ(r->soldier->target_id, enemies[0]->id) << go_on;
        EXPECT_EQ(stage.made("arrow").empty(), !go_on) << go_on;
    }
}

TEST_F(Soldiers, ARaiseHidesTheHealthBarUntilItEnds) {
    b.start();
    EntityPtr s = soldier_at("test_soldier", {200, 200});
    // Set before insertion, so the routine finds the raise already running on its first update.
    s->render->sprites[0]->name = Name("raise");
    b.ticks(2);
    EXPECT_TRUE(s->health_bar->hidden);
    EXPECT_EQ(s->render->sprites[0]->name.str(), "raise");
    b.ticks(12);
    EXPECT_FALSE(s->health_bar->hidden);
    EXPECT_NE(s->render->sprites[0]->name.str(), "raise");
}

TEST_F(Soldiers, InfoRecordsOfSoldiers) {
    b.start();
    EntityPtr s = soldier_at("soldier_militia", {200, 200});
    // The factor makes 1.5 to 4.5 of the militia's 1 to 3. The three soldier hooks show whole
    // numbers, 2 and 5, while the hero's melee hook gives the product as it is.
    s->unit->damage_factor = 1.5;  // militia blows 1..3
    s->health->hp = 20;
    s->info->damage_icon = Name("sword");
    b.ticks(1);
    struct Case {
        const char* name;
        InfoHook fn;
        Value min, max, respawn;
    };
    // An empty Value stands for a nil `respawn`: reinforcements and mercenaries report no respawn
    // time, barrack soldiers and heroes do.
    const Case cases[] = {
        {"barrack", &soldier_barrack_get_info, 2.0, 5.0, 10.0},
        {"reinforcement", &soldier_reinforcement_get_info, 2.0, 5.0, Value()},
        {"mercenary", &soldier_mercenary_get_info, 2.0, 5.0, Value()},
        {"hero melee, unrounded", &hero_basic_get_info_melee, 1.5, 4.5, 10.0},
    };
    for (const Case& c : cases) {
        const TablePtr info = c.fn(s, b.store());
        EXPECT_EQ(info->get("type"), Value(STATS_TYPE_SOLDIER)) << c.name;
        EXPECT_EQ(info->get("damage_min"), c.min) << c.name;
        EXPECT_EQ(info->get("damage_max"), c.max) << c.name;
        EXPECT_EQ(info->get("respawn"), c.respawn) << c.name;
        EXPECT_EQ(info->get("hp"), Value(20.0)) << c.name;
        EXPECT_EQ(info->get("hp_max"), Value(50.0)) << c.name;
        EXPECT_EQ(info->get("damage_icon"), Value("sword")) << c.name;
    }

    // Without a melee attack the damage fields are nil and not 0, so a reader has to allow for
    // their absence.
    s->melee->attacks.clear();
    const TablePtr none = soldier_barrack_get_info(s, b.store());
    EXPECT_TRUE(none->get("damage_min").is_nil());
    EXPECT_TRUE(none->get("damage_max").is_nil());
}

TEST_F(Soldiers, HeroRangedInfoReadsItsBulletTemplate) {
    b.start();
    EntityPtr hero = b.db().create_entity("hero");
    b.db().add_comps(hero, {"ranged"});
    Ref<Attack> shot = b.db().clone_c<Attack>("bullet_attack");
    shot->bullet = Name("arrow_legionnaire");  // 15 to 30, physical
    hero->ranged->attacks = {shot};
    hero->unit->damage_factor = 1.25;
    hero->health->magic_armor = 0.3;
    hero->pos->x = 200;
    struct Case {
        const char* name;
        InfoHook fn;
        double min, max;
        bool magic_armor;
    };
    // The factor of 1.25 turns 15 and 30 into 18.75 and 37.5, shown as 19 and 38. The plain hook
    // ignores the factor, and only the last one reports magic armour.
    const Case cases[] = {
        {"plain", &hero_basic_get_info_ranged, 15, 30, false},
        {"factor", &hero_basic_get_info_ranged_with_damage_factor, 19, 38, false},
        {"factor and magic armour", &hero_basic_get_info_ranged_with_damage_factor_and_magic_armor, 19, 38, true},
    };
    auto expect_all = [&](const char* when) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(when) + ", " + c.name);
            const TablePtr info = c.fn(hero, b.store());
            EXPECT_EQ(info->get("damage_min"), Value(c.min));
            EXPECT_EQ(info->get("damage_max"), Value(c.max));
            EXPECT_EQ(info->get("damage_type"), Value(double(DAMAGE_PHYSICAL)));
            EXPECT_EQ(info->get("respawn"), Value(hero->health->dead_lifetime));
            EXPECT_EQ(info->get("magic_armor").is_nil(), !c.magic_armor);
        }
    };
    // The encyclopedia asks of heroes that never entered a stage.
    expect_all("never inserted");
    b.stage.sim.queue_insert_entity(hero);
    b.ticks(1);
    ASSERT_TRUE(b.in_world(hero));
    expect_all("in the world");

    // A level-up that swaps the bullet shows the new one at once.
    shot->bullet = Name("bomb");  // 8 to 15, explosion
    const TablePtr info = hero_basic_get_info_ranged(hero, b.store());
    EXPECT_EQ(info->get("damage_min"), Value(8.0));
    EXPECT_EQ(info->get("damage_max"), Value(15.0));
    EXPECT_EQ(info->get("damage_type"), Value(double(DAMAGE_EXPLOSION)));
}

// Hero and enemy panels read a bullet's damage by level the same way: the
// entry at the bullet template's level, as its hits draw it.
TEST_F(Soldiers, HeroRangedInfoShowsTheBulletsLevelOfADamageList) {
    b.start();
    EntityPtr arrow = b.db().register_t("arrow_levels", "arrow_legionnaire");
    arrow->bullet->damage_min = Value(Table::make({2, 4, 6}));
    arrow->bullet->damage_max = Value(Table::make({3, 5, 7}));
    // Levels count from 1, so level 2 picks the middle entries, 4 and 5. The lists hold different
    // numbers throughout, so a wrong index would show.
    arrow->bullet->level = 2;
    EntityPtr hero = b.db().create_entity("hero");
    b.db().add_comps(hero, {"ranged"});
    Ref<Attack> shot = b.db().clone_c<Attack>("bullet_attack");
    shot->bullet = Name("arrow_levels");
    hero->ranged->attacks = {shot};
    const TablePtr info = hero_basic_get_info_ranged(hero, b.store());
    EXPECT_EQ(info->get("damage_min"), Value(4.0));
    EXPECT_EQ(info->get("damage_max"), Value(5.0));
}

void level_up_probe(const EntityPtr& hero, Store&, bool initial) {
    hero->extra.set("levelled", initial);
    // The orders are computed after the level-up: a new attack here is ordered.
    hero->melee->attacks.push_back(hero->melee->attacks[0].deep_copy());
    hero->melee->attacks[1]->cooldown = 9.0;
}

TEST_F(Soldiers, HeroInsertLevelsUpBeforeOrderingTheAttacks) {
    b.start();
    EntityPtr hero = b.db().create_entity("hero");
    b.db().add_comps(hero, {"melee"});
    Ref<Attack> blow = b.db().clone_c<Attack>("melee_attack");
    blow->cooldown = 1.0;
    hero->melee->attacks = {blow};
    EXPECT_TRUE(hero_basic_insert_with(hero, b.store(), &level_up_probe));
    EXPECT_EQ(hero->extra.get("levelled"), Value(true));
    // Orders hold 1-based indices with the longer cooldown first: attack 2 with 9 s, then attack 1
    // with 1 s. Had they been computed before the level-up, the list would hold one entry.
    EXPECT_EQ(hero->melee->order, (std::vector<std::int64_t>{2, 1}));
}

// Through the bound hero_basic.insert: the hero's own level-up function, and
// without one the stats of its level.
TEST_F(Soldiers, AHeroInsertedThroughItsBoundHookTakesItsLevelsStats) {
    b.start();
    EntityPtr plain = b.db().create_entity("hero");
    plain->hero->level = 3;
    // One value per level: level 3 reads the third entry, 300. Current health is expected to be
    // 300 as well, so the hero enters with the full health of its level.
    plain->hero->level_stats = Value(Table::make_record({{"hp_max", Value(Table::make({100, 200, 300}))}}));
    EntityPtr own = b.db().create_entity("hero");
    own->hero->fn_level_up = &level_up_probe;
    // `level_up_probe` copies the first melee attack, so this hero needs a melee list with at
    // least one entry before it is inserted.
    b.db().add_comps(own, {"melee"});
    own->melee->attacks = {b.db().clone_c<Attack>("melee_attack")};
    b.stage.sim.queue_insert_entity(plain);
    b.stage.sim.queue_insert_entity(own);
    b.ticks(1);
    ASSERT_TRUE(b.in_world(plain));
    EXPECT_EQ(plain->health->hp_max, 300);
    EXPECT_EQ(plain->health->hp, 300);
    ASSERT_TRUE(b.in_world(own));
    EXPECT_EQ(own->extra.get("levelled"), Value(true));
}

}  // namespace
}  // namespace zq::behaviour_test
