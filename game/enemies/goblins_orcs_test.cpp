#include "game/enemies/goblins_orcs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <string_view>

#include <vector>

#include "framework/core/constants.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_warrior = "enemy_orc_warrior";
constexpr const char* k_rage = "mod_orc_warrior_rage";
constexpr const char* k_rage_check = "aura_orc_warrior_rage_check";
constexpr const char* k_wildling = "enemy_orc_wildling";
constexpr const char* k_worg_speed = "mod_orc_wildling_worg_speed";

double rage_lasts() { return enemy_test::balance("enemies.orcs.orc_warrior.rage.duration"); }

void fall(const EntityPtr& ally) {
    ally->health->dead_lifetime = 30;
    ally->health->hp = 0;
    ally->health->dead = true;
}

double hp(const EntityPtr& e) {
    return e->health->hp.value_or(e->health->hp_max);
}

constexpr const char* k_shaman = "enemy_orc_shaman";
constexpr const char* k_heal = "aura_orc_shaman_heal";

double shaman_heal(std::string_view key) {
    return enemy_test::balance(std::string("enemies.orcs.orc_shaman.heal.") + std::string(key));
}

// The game's shaman on the road, standing and not shooting: only its heal acts.
EntityPtr still_shaman(EnemyScene& s) {
    EntityPtr shaman = s.enemy_at_node(k_shaman, 20);
    shaman->motion->max_speed = 0;
    shaman->ranged->attacks[0]->disabled = true;
    return shaman;
}

// The game's shaman, its clock not reset at start, casts its first heal once
// its cooldown is over: the hurt ally beside it gets back the heal's health
// over its time, the shaman at full health nothing.
TEST(OrcShaman, TheGamesShamanHealsAHurtAllyAfterItsCastAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr shaman = still_shaman(s);
        EntityPtr ally = s.unit_at("scene_enemy", {shaman->pos->x + 30, shaman->pos->y});
        ally->health->hp = 40;
        const double cooldown = shaman_heal("cooldown[2]");
        s.run(cooldown - 0.5);
        EXPECT_TRUE(s.b.made(k_heal).empty());
        s.run(1.0);
        ASSERT_EQ(s.b.made(k_heal).size(), 1u);
        EXPECT_EQ(s.b.made(k_heal)[0]->aura->source_id, shaman->id);
        const EntityPtr mod = s.b.db().find_template("mod_orc_shaman_heal");
        const double lasts = mod->modifier->duration.value_or(0);
        s.run(lasts + 0.5);
        // From 10 to 20 a second at normal over its time, a heal every quarter second.
        EXPECT_GE(hp(ally), 40 + 10 * lasts);
        EXPECT_LE(hp(ally), 40 + 20 * (lasts + 0.25));
        EXPECT_EQ(hp(shaman), shaman->health->hp_max);
    }
}

TEST(OrcShaman, TheGamesShamanLeavesAHealthyCrowdButHealsItselfWhenHurt) {
    GameEnemyScene s;
    EntityPtr shaman = s.enemy_at_node(k_shaman, 20);
    shaman->motion->max_speed = 0;
    s.unit_at("scene_enemy", {shaman->pos->x + 30, shaman->pos->y});
    s.run(shaman_heal("cooldown[2]") + 1);
    EXPECT_TRUE(s.b.made(k_heal).empty());
    shaman->health->hp = shaman->health->hp_max / 2;
    s.run(1);
    EXPECT_EQ(s.b.made(k_heal).size(), 1u);
}

// With two targets wanted, every hurt ally in its range counts, wherever it
// stands among the healthy and the distant ones.
TEST(OrcShaman, TheGamesShamanCountsEveryHurtAllyInRangeTowardItsTargets) {
    struct Case {
        const char* what;
        std::vector<const char*> allies;  // h healthy, n hurt near, f hurt beyond its range
        bool heals;
    };
    const Case cases[] = {
        {"two hurt among the healthy", {"h", "n", "h", "n", "h"}, true},
        {"two hurt side by side", {"n", "n"}, true},
        {"one hurt near, one beyond the range", {"n", "f", "h"}, false},
        {"one hurt after the healthy", {"h", "h", "n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameEnemyScene s;
        EntityPtr shaman = s.enemy_at_node(k_shaman, 20);
        shaman->motion->max_speed = 0;
        shaman->timed_attacks->list[0]->extra.set("min_targets", 2);
        double step = 0;
        for (const char* kind : c.allies) {
            const bool far = kind[0] == 'f';
            step += 10;
            EntityPtr ally =
                s.unit_at("scene_enemy", {shaman->pos->x + (far ? shaman_heal("radius") + 50 : step), shaman->pos->y});
            if (kind[0] != 'h') ally->health->hp = 40;
        }
        s.run(shaman_heal("cooldown[2]") + 1);
        EXPECT_EQ(s.b.made(k_heal).size(), c.heals ? 1u : 0u);
    }
}

struct RageCase {
    const char* name;
    bool stun_during_cast;
};

TEST(OrcWarrior, RagesWhenAnAllyFallsNearAndNeverTwiceAtOnce) {
    for (const RageCase& c : {RageCase{"plain", false}, RageCase{"stunned in the cast", true}}) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr warrior = s.enemy_at_node(k_warrior, 20);
        warrior->motion->max_speed = 0;
        ASSERT_EQ(s.b.made(k_rage_check).size(), 1u);
        s.run(0.5);
        EXPECT_FALSE(warrior->extra.get("trigger_rage").truthy());
        fall(s.unit_at("scene_enemy", {warrior->pos->x + 20, warrior->pos->y}));
        s.run(0.3);  // a check, then the cast starts
        if (c.stun_during_cast) {
            stun_inc(warrior);
            s.run(0.5);
            EXPECT_TRUE(s.b.made(k_rage).empty());
            stun_dec(warrior);
        }
        s.run(0.8);
        ASSERT_EQ(s.b.made(k_rage).size(), 1u);
        EntityPtr rage = s.b.made(k_rage)[0];
        EXPECT_EQ(rage->modifier->target_id, warrior->id);
        // While the rage lasts there is no second one; the fallen ally
        // still lying there sets off the next after it.
        const double from = rage->modifier->ts;
        std::size_t most = 0;
        s.b.ticks_until(
            [&] {
                most = std::max(most, s.b.made(k_rage).size());
                return !s.b.in_world(rage);
            },
            s.ticks_of(rage_lasts() + 2));
        EXPECT_FALSE(s.b.in_world(rage));
        EXPECT_GE(s.b.now() - from, rage_lasts());
        EXPECT_EQ(most, 1u);
        s.run(1.0);
        ASSERT_EQ(s.b.made(k_rage).size(), 1u);
        EXPECT_NE(s.b.made(k_rage)[0]->id, rage->id);
    }
}

// A fallen ally sets off the rage only inside the aura, wherever it stands
// among the standing allies and the fallen ones beyond it.
TEST(OrcWarrior, RagesForAFallenAllyInsideItsAuraWhereverItStands) {
    struct Case {
        const char* what;
        std::vector<const char*> allies;  // by id: s standing near, n fallen near, f fallen far
        bool rages;
    };
    const Case cases[] = {
        {"one fallen among the standing", {"s", "n", "s"}, true},
        {"the fallen far, the standing near", {"s", "f", "s"}, false},
        {"a fallen near after a fallen far", {"f", "s", "n"}, true},
        {"only fallen far ones", {"f", "f"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
        EntityPtr warrior = s.enemy_at_node("enemy_orc_warrior", 20);
        double step = 0;
        for (const char* kind : c.allies) {
            step += 10;
            const bool far = kind[0] == 'f';
            EntityPtr ally = s.unit_at("scene_enemy", {warrior->pos->x + (far ? 300 : step), warrior->pos->y});
            if (kind[0] == 's') continue;
            ally->health->dead_lifetime = 30;
            ally->health->hp = 0;
            ally->health->dead = true;
        }
        s.run(1.5);
        EXPECT_EQ(s.b.made("mod_orc_warrior_rage").size(), c.rages ? 1u : 0u);
    }
}

// An aura that requires magic looks for fallen allies only while its warrior
// can do magic, and looks on the first tick the magic is back.
TEST(OrcWarrior, ItsAuraLooksOnlyWhileItsWarriorCanDoMagic) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    EntityPtr warrior = s.enemy_at_node("enemy_orc_warrior", 20);
    ASSERT_EQ(s.b.made("aura_orc_warrior_rage_check").size(), 1u);
    warrior->enemy->can_do_magic = false;
    EntityPtr ally = s.unit_at("scene_enemy", {warrior->pos->x + 20, warrior->pos->y});
    ally->health->dead_lifetime = 30;
    ally->health->hp = 0;
    ally->health->dead = true;
    s.run(1.0);
    EXPECT_FALSE(warrior->extra.get("trigger_rage").truthy());
    warrior->enemy->can_do_magic = true;
    s.b.ticks(1);
    EXPECT_TRUE(warrior->extra.get("trigger_rage").truthy()) << "the check was due all along";
}

// A swap of an ally's health record, made by a routine that runs between
// two warriors' checks in one tick, is seen by the second check that tick.
struct HealthSwap {
    EntityPtr ally;
    Ref<Health> fallen;
    bool now = false;
};
HealthSwap g_swap;

Task<> swap_health_update(EntityPtr /*self*/, Store& /*store*/, Ref<MainScript> /*script*/) {
    for (;;) {
        if (g_swap.now) {
            g_swap.ally->health = g_swap.fallen;
            g_swap.now = false;
        }
        co_await next_tick();
    }
}

void swapper_template(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_health_swapper", "scene_tower").set([](Entity& e) { e.main_script->update = &swap_health_update; });
}

TEST(OrcWarrior, AHealthRecordSwappedWithinATickIsSeenByTheLaterCheck) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}}, {&swapper_template});
    EntityPtr first = s.enemy_at_node(k_warrior, 20);
    EntityPtr swapper = s.unit_at("t_health_swapper", {first->pos->x, first->pos->y + 300});
    EntityPtr second = s.enemy_at_node(k_warrior, 20);
    ASSERT_LT(first->id, swapper->id);
    ASSERT_LT(swapper->id, second->id);
    ASSERT_EQ(s.b.made(k_rage_check).size(), 2u);
    for (const EntityPtr& check : s.b.made(k_rage_check)) check->aura->cycle_time = 0;
    EntityPtr ally = s.unit_at("scene_enemy", {first->pos->x + 20, first->pos->y});
    s.run(0.2);
    ASSERT_FALSE(first->extra.get("trigger_rage").truthy());
    ASSERT_FALSE(second->extra.get("trigger_rage").truthy());
    // The old record stays alive, so a check that kept it reads it and not freed memory.
    const Ref<Health> before = ally->health;
    Ref<Health> fallen = before.deep_copy();
    fallen->dead_lifetime = 30;
    fallen->hp = 0;
    fallen->dead = true;
    g_swap = HealthSwap{ally, fallen, true};
    // Cleared however the test ends, so no later test meets the swap.
    struct Cleared {
        ~Cleared() { g_swap = HealthSwap{}; }
    } cleared;
    s.b.ticks(1);
    EXPECT_FALSE(first->extra.get("trigger_rage").truthy()) << "its check ran before the swap";
    EXPECT_TRUE(second->extra.get("trigger_rage").truthy()) << "its check ran after the swap";
}

// Only a rage of its own, by name and by target, holds off the warrior's next one.
TEST(OrcWarrior, OnlyARageOfItsOwnHoldsOffTheNext) {
    struct Case {
        const char* what;
        const char* mod;
        bool on_warrior;
        bool rages;
    };
    const Case cases[] = {
        {"its own rage", "mod_orc_warrior_rage", true, false},
        {"a rage on another unit", "mod_orc_warrior_rage", false, true},
        {"another modifier on it", "mod_orc_wildling_worg_speed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
        EntityPtr warrior = s.enemy_at_node("enemy_orc_warrior", 20);
        const Vec2 at{warrior->pos->x, warrior->pos->y};
        EntityPtr other = s.unit_at("scene_enemy", {at.x + 300, at.y});
        EntityPtr held = s.b.spawn_at(c.mod, at);
        held->modifier->target_id = (c.on_warrior ? warrior : other)->id;
        held->modifier->duration = 30;
        s.run(0.2);
        EntityPtr ally = s.unit_at("scene_enemy", {at.x + 20, at.y});
        ally->health->dead_lifetime = 30;
        ally->health->hp = 0;
        ally->health->dead = true;
        s.run(1.5);
        std::size_t raged = 0;
        for (const EntityPtr& r : s.b.made("mod_orc_warrior_rage")) raged += r != held && r->modifier->target_id == warrior->id;
        EXPECT_EQ(raged, c.rages ? 1u : 0u);
    }
}

// A rage lasts its whole duration on a warrior that stays, and fades out at
// once when its warrior dies or leaves, while other entities come and go.
TEST(OrcWarrior, ItsRageEndsWithTheWarrior) {
    enum class End { stays, dies, leaves };
    const std::pair<const char*, End> cases[] = {{"stays", End::stays}, {"dies", End::dies}, {"leaves", End::leaves}};
    for (const auto& [what, end] : cases) {
        SCOPED_TRACE(what);
        GameEnemyScene s;
        EntityPtr warrior = s.enemy_at_node(k_warrior, 20);
        warrior->motion->max_speed = 0;
        EntityPtr rage = s.b.spawn_at(k_rage, {warrior->pos->x, warrior->pos->y});
        rage->modifier->target_id = warrior->id;
        s.run(0.5);
        ASSERT_TRUE(s.b.in_world(rage));
        // Others arrive and leave around it, moving the world's slots.
        EntityPtr passer = s.unit_at("scene_enemy", {warrior->pos->x + 300, warrior->pos->y});
        s.run(0.2);
        s.b.stage.sim.queue_remove_entity(passer);
        if (end == End::dies) warrior->health->dead = true;
        if (end == End::leaves) s.b.stage.sim.queue_remove_entity(warrior);
        s.run(0.4);  // the glow's fade
        EXPECT_EQ(s.b.in_world(rage), end == End::stays);
        s.run(rage_lasts());
        EXPECT_FALSE(s.b.in_world(rage));
    }
}

TEST(OrcWarrior, ItsAuraEndsWithTheWarrior) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    EntityPtr warrior = s.enemy_at_node("enemy_orc_warrior", 20);
    EntityPtr aura = s.b.made("aura_orc_warrior_rage_check")[0];
    s.run(0.2);
    EXPECT_TRUE(s.b.in_world(aura));
    EXPECT_EQ(aura->pos.get(), warrior->pos.get());
    s.b.stage.sim.queue_remove_entity(warrior);
    s.run(0.2);
    EXPECT_FALSE(s.b.in_world(aura));
}

TEST(OrcWildling, MountsNearAWorgWithTheStageFactorAndDismountsPastTheWiderRange) {
    GameEnemyScene s(3);
    EntityPtr wildling = s.enemy_at_node(k_wildling, 10);
    const Value mode = wildling->extra.get("worg_mode");
    const double range = num(rec(mode, "range"));
    s.run(0.5);
    EXPECT_TRUE(s.b.made(k_worg_speed).empty());
    EntityPtr worg = s.standing_at("enemy_worg", {wildling->pos->x + range / 2, wildling->pos->y});
    s.run(0.4);
    ASSERT_EQ(s.b.made(k_worg_speed).size(), 1u);
    EntityPtr mod = s.b.made(k_worg_speed)[0];
    EXPECT_DOUBLE_EQ(mod->slow->factor, num(rec(mode, "speed").as_table()->at(3)));
    EXPECT_GT(mod->slow->factor, 1);
    const Value walk = wildling->render->sprites[0]->angles.as_table()->get("walk");
    EXPECT_EQ(walk.as_table()->at(1).as_string(), "run_side");
    // Past the range but within 1.2 times it: still mounted.
    wildling->motion->max_speed = 0;
    worg->pos->x = wildling->pos->x + range * 1.1;
    worg->pos->y = wildling->pos->y;
    s.run(0.5);
    EXPECT_TRUE(s.b.in_world(mod));
    worg->pos->x = wildling->pos->x + range * 1.3;
    s.run(0.5);
    EXPECT_FALSE(s.b.in_world(mod));
    const Value back = wildling->render->sprites[0]->angles.as_table()->get("walk");
    EXPECT_EQ(back.as_table()->at(1).as_string(), "walk");
}

// The scans share what they gather within a tick: two worlds at the same
// tick, ticked in turn, must each see only their own units.
TEST(OrcScans, TwoWorldsTickedInTurnSeeOnlyTheirOwnUnits) {
    GameEnemyScene with;
    GameEnemyScene without;
    std::vector<EntityPtr> warriors;
    std::vector<EntityPtr> wildlings;
    for (GameEnemyScene* s : {&with, &without}) {
        warriors.push_back(s->enemy_at_node(k_warrior, 20));
        warriors.back()->motion->max_speed = 0;
        wildlings.push_back(s->enemy_at_node(k_wildling, 5));
        wildlings.back()->motion->max_speed = 0;
    }
    // The same number of units in each, so only their kinds tell the worlds apart.
    fall(with.unit_at("scene_enemy", {warriors[0]->pos->x + 20, warriors[0]->pos->y}));
    with.standing_at("enemy_worg", {wildlings[0]->pos->x + 40, wildlings[0]->pos->y});
    without.unit_at("scene_enemy", {warriors[1]->pos->x + 20, warriors[1]->pos->y});
    without.unit_at("scene_enemy", {wildlings[1]->pos->x + 40, wildlings[1]->pos->y});
    for (int i = 0; i < 30; ++i) {
        with.run(1.0 / 30);
        without.run(1.0 / 30);
    }
    EXPECT_EQ(with.b.made(k_rage).size(), 1u);
    EXPECT_EQ(with.b.made(k_worg_speed).size(), 1u);
    EXPECT_TRUE(without.b.made(k_rage).empty());
    EXPECT_TRUE(without.b.made(k_worg_speed).empty());
}

TEST(Goblin, ALandedGoblinFallsThenJoinsTheNearestNodeOfItsPath) {
    const std::pair<const char*, bool> cases[] = {{"thrown", true}, {"walking", false}};
    for (const auto& [name, thrown] : cases) {
        SCOPED_TRACE(name);
        GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 500}, {6, 0}, 100}});
        EntityPtr g = s.b.db().create_entity("enemy_goblin");
        const Vec2 landing = *s.b.path_db.node_pos({1, 2, 40});
        g->pos->x = landing.x + 1;
        g->pos->y = landing.y + 1;
        g->nav_path->ni = 3;
        if (thrown) {
            g->extra.set("spawn_from_bullet", true);
            g->extra.set("path_to_spawn", 1);
            g->extra.set("start_flipped", true);
        }
        s.b.stage.sim.queue_insert_entity(g);
        s.b.ticks(2);
        if (thrown) {
            EXPECT_TRUE(g->render->sprites[0]->flip_x);
            EXPECT_EQ(g->render->sprites[0]->name, Name("fall"));
            s.run(0.4);
            EXPECT_EQ(g->nav_path->pi, 1);
            EXPECT_EQ(g->nav_path->spi, 2);
            EXPECT_NEAR(g->nav_path->ni, 41, 1);
        } else {
            EXPECT_NE(g->render->sprites[0]->name, Name("fall"));
            EXPECT_LT(g->nav_path->ni, 10);
        }
    }
}

TEST(Goblin, LandingByAnInactivePathTakesAValidNodeOfAnActiveOne) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 340}, {6, 0}, 100}});
    s.b.path_db.deactivate_path(1);
    EntityPtr g = s.b.db().create_entity("enemy_goblin");
    const Vec2 landing = *s.b.path_db.node_pos({1, 1, 30});
    g->pos->x = landing.x;
    g->pos->y = landing.y;
    g->nav_path->pi = 2;
    g->extra.set("spawn_from_bullet", true);
    g->extra.set("path_to_spawn", 1);
    s.b.stage.sim.queue_insert_entity(g);
    s.run(0.6);
    EXPECT_EQ(g->nav_path->pi, 2);
}

// ---------------------------------------------------------------------------
// The game's own orcs

// The warrior's rage makes it faster and harder-hitting by the numbers of its
// balance record, shown by a glow that fades in; the effect stays through the
// fade-out at its end and is gone after it.
TEST(OrcWarrior, TheGamesRageSpeedsAndStrengthensTheWarriorUntilItHasFadedOut) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    EntityPtr warrior = s.enemy_at_node("enemy_orc_warrior", 20);
    const double speed = warrior->motion->max_speed;
    EntityPtr fallen = s.unit_at("scene_enemy", where(*warrior) + Vec2{20, 0});
    fallen->health->hp = 0;
    fallen->health->dead = true;
    s.b.ticks_until([&] { return !s.b.made("mod_orc_warrior_rage").empty(); }, s.ticks_of(2));
    ASSERT_EQ(s.b.made("mod_orc_warrior_rage").size(), 1u);
    const EntityPtr rage = s.b.made("mod_orc_warrior_rage")[0];
    s.run(0.1);
    const Value* record = balance_find(*shared_game_balance("rage test")->root, "enemies.orcs.orc_warrior.rage");
    ASSERT_TRUE(record);
    const double faster = num(rec(*record, "speed_factor"));
    const double harder = num(rec(*record, "dmg_factor"));
    EXPECT_GT(faster, 1);
    EXPECT_GT(harder, 1);
    EXPECT_DOUBLE_EQ(warrior->motion->max_speed, speed * faster);
    EXPECT_DOUBLE_EQ(warrior->unit->damage_factor, harder);
    ASSERT_EQ(rage->render->sprites.size(), 2u);
    s.run(0.3);
    EXPECT_EQ(rage->render->sprites[0]->alpha, 255);
    EXPECT_EQ(rage->render->sprites[1]->alpha, 255);
    // Its seconds from its start over, it fades back out, raging until it is clear.
    s.run(num(rec(*record, "duration")) - 0.3);
    EXPECT_TRUE(s.b.in_world(rage));
    EXPECT_LT(rage->render->sprites[0]->alpha, 255);
    EXPECT_DOUBLE_EQ(warrior->unit->damage_factor, harder);
    s.run(0.5);
    EXPECT_FALSE(s.b.in_world(rage));
    EXPECT_DOUBLE_EQ(warrior->motion->max_speed, speed);
    EXPECT_DOUBLE_EQ(warrior->unit->damage_factor, 1);
}

// The game's shaman heals what its circle reaches at each pulse, and each
// unit it reached goes on healing for the heal's own time after the last
// pulse that found it: a unit standing in the circle through both pulses
// heals half a second longer than one that walks out after the first, with
// one steady heal every quarter second; a unit beyond the circle never heals.
TEST(OrcShaman, EachUnitHealsForTheHealsTimeAfterTheLastPulseThatReachedIt) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr shaman = still_shaman(s);
        const double radius = shaman_heal("radius");
        const Vec2 at = where(*shaman);
        EntityPtr stays = s.unit_at("scene_enemy", at + Vec2{radius * 0.4, 0});
        EntityPtr leaves = s.unit_at("scene_enemy", at - Vec2{radius * 0.4, 0});
        EntityPtr beyond = s.unit_at("scene_enemy", at + Vec2{radius * 1.5, 0});
        const std::vector<EntityPtr> units = {stays, leaves, beyond};
        for (const EntityPtr& u : units) u->health->hp = 5;

        // The first pulse: the heal lands on the unit that will leave.
        const auto heal_on = [&](const EntityPtr& u) -> EntityPtr {
            for (const EntityPtr& m : s.b.made("mod_orc_shaman_heal"))
                if (s.b.in_world(m) && m->modifier->target_id == u->id) return m;
            return nullptr;
        };
        s.b.ticks_until([&] { return heal_on(leaves) != nullptr; }, s.ticks_of(shaman_heal("cooldown[2]") + 2));
        const EntityPtr first = heal_on(leaves);
        ASSERT_TRUE(first);
        const double first_pulse = first->modifier->ts;
        leaves->pos->x = at.x - radius * 1.5;

        const EntityPtr mod = s.b.db().find_template("mod_orc_shaman_heal");
        const double lasts = mod->modifier->duration.value_or(0);
        const double every = mod->hps->heal_every;
        const auto per_second = [&](const char* key) {
            return mod->hps->extra.get(key).if_table()->at(2).as_number();
        };
        // Heals of each unit: when, and how much.
        std::vector<std::vector<std::pair<double, double>>> heals(units.size());
        std::vector<double> before;
        for (const EntityPtr& u : units) before.push_back(hp(u));
        std::vector<EntityId> auras;
        for (int i = 0; i < s.ticks_of(lasts + 2); ++i) {
            for (const EntityPtr& a : s.b.made(k_heal))
                if (std::find(auras.begin(), auras.end(), a->id) == auras.end()) auras.push_back(a->id);
            s.b.ticks(1);
            for (std::size_t k = 0; k < units.size(); ++k) {
                const double now = hp(units[k]);
                if (now != before[k]) heals[k].emplace_back(s.store().tick_ts, now - before[k]);
                before[k] = now;
            }
        }
        EXPECT_EQ(auras.size(), 1u);
        EXPECT_TRUE(heals[2].empty()) << "a unit beyond the circle healed";
        ASSERT_FALSE(heals[0].empty());
        ASSERT_FALSE(heals[1].empty());
        const double cycle = s.b.db().find_template(k_heal)->aura->cycle_time;
        // The leaver: healed until the heal's time after the first pulse is over.
        EXPECT_GT(heals[1].back().first, first_pulse + lasts - every - tick / 2);
        EXPECT_LE(heals[1].back().first, first_pulse + lasts + tick / 2);
        // The stayer: the second pulse renewed its heal, half a second later.
        EXPECT_GT(heals[0].back().first, first_pulse + cycle + lasts - every - tick / 2);
        EXPECT_LE(heals[0].back().first, first_pulse + cycle + lasts + tick / 2);
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "stays" : "leaves");
            for (std::size_t h = 0; h < heals[k].size(); ++h) {
                EXPECT_GE(heals[k][h].second, std::floor(per_second("heal_per_second_min") * every));
                EXPECT_LE(heals[k][h].second, std::ceil(per_second("heal_per_second_max") * every));
                if (h > 0) {
                    EXPECT_NEAR(heals[k][h].first - heals[k][h - 1].first, every, tick / 2 + 1e-9);
                }
            }
        }
    }
}

// The heal shows: the circle under the shaman and on each healed unit
// comes in, then idles; the healed unit also sparkles.
TEST(OrcShaman, TheGamesHealIsDrawnUnderTheShamanAndOnEachHealedUnit) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    EntityPtr shaman = s.enemy_at_node("enemy_orc_shaman", 20);
    shaman->motion->max_speed = 0;
    EntityPtr ally = s.unit_at("scene_enemy", where(*shaman) + Vec2{30, 0});
    ally->health->hp = 40;
    // The heal that took on the ally (the shaman, at full health, refuses its own).
    EntityPtr heal;
    s.b.ticks_until(
        [&] {
            for (const EntityPtr& m : s.b.made("mod_orc_shaman_heal"))
                if (s.b.in_world(m) && m->modifier->target_id == ally->id) heal = m;
            return heal != nullptr;
        },
        s.ticks_of(10));
    ASSERT_TRUE(heal);
    ASSERT_FALSE(s.b.made("aura_orc_shaman_heal").empty());
    const EntityPtr aura = s.b.made("aura_orc_shaman_heal")[0];
    ASSERT_TRUE(aura->render && heal->render && heal->render->sprites.size() == 2);
    EXPECT_EQ(aura->render->sprites[0]->prefix, Name("orc_shaman_heal_decal"));
    EXPECT_EQ(heal->render->sprites[0]->name, Name("orc_shaman_heal_fx"));
    s.run(0.5);
    EXPECT_EQ(aura->render->sprites[0]->name, Name("Idle"));
    EXPECT_EQ(heal->render->sprites[1]->name, Name("Idle"));
    EXPECT_GT(hp(ally), 40);
}

}  // namespace
}  // namespace zq::game
