#include "game/enemies/frost.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/balance/data_fault_test_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

// The caller's icicles fall in 4 rows 5 nodes apart, 1.2 s for the whole
// pattern; they strike every soldier within 8 units.
void frost_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_icecaller", "enemy")
        .comps({"melee", "timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 20;
            auto a = Ref<Attack>::make();
            a->cooldown = 10;
            a->ts = -100;
            a->min_range = 20;
            a->max_range = 150;
            a->animation = Name("cast");
            a->cast_time = 0.3;
            a->extra.set("icicle_t", "t_icicle");
            a->extra.set("icicle_rows", 4);
            a->extra.set("icicle_row_spread", 5);
            a->extra.set("icicles_row_anticipation", 3);
            a->extra.set("icicles_per_row", 3);
            a->duration = 1.2;
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_frost_icecaller.update"});
    c.t("t_icicle", "decal")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.extra.set("damage_delay", 0.2);
            e.extra.set("damage_radius", 8);
            e.extra.set("damage_min", 10);
            e.extra.set("damage_max", 20);
            e.extra.set("damage_type", DAMAGE_TRUE);
        })
        .main_script({"decal_frost_icecaller_icicle.update"});
    c.t("t_baiter", "enemy")
        .comps({"melee", "bullet"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 30;
            e.render->sprites.push_back(Ref<Sprite>::make());
            e.bullet->flight_time = 0.8;
            e.bullet->g = -600;
            e.extra.set("bait_cooldown", 30);
            e.extra.set("bait_max_nodes_to_exit", 20);
            e.extra.set("decoy_t", "t_decoy");
            e.extra.set("min_jump_distance", 12);
            e.extra.set("max_jump_distance", 12);
            e.extra.set("node_water_tolerance", 2);
        })
        .main_script({"enemy_frost_baiter.insert", "enemy_frost_baiter.update"});
    c.t("t_decoy", "enemy")
        .set([](Entity& e) {
            e.health->hp_max = 40;
            e.render->sprites.front()->prefix = Name("decoy");
            e.extra.set("duration", 2);
        })
        .main_script({"enemy_frost_baiter_decoy.insert", "enemy_frost_baiter_decoy.update"});
    c.t("t_baiter_jumper", "t_baiter")
        .set([](Entity& e) {
            TablePtr gap = Table::make({25, 35});
            TablePtr jump = Table::make({20, 40, false});
            jump->push(Value(gap));
            TablePtr points = Table::make();
            points->push(Value(jump));
            e.extra.set("jump_points", Value(points));
        })
        .main_script({"enemy_frost_baiter.insert", "enemy_frost_baiter_jumper.update"});
    c.t("decal_stage_10_well", "decal");
    c.t("t_magma", "enemy")
        .comps({"melee"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.enemy->gold = 7;
            e.extra.set("spawn_loop_time", 0.5);
        })
        .main_script({"enemy_magma_elemental.insert", "enemy_magma_elemental.update"});
}

// The brute breathes at more than one soldier in front of it within 100
// units; its armour changes take one animation run (1/3 s).
void brute_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_brute", "enemy")
        .comps({"melee", "timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 1000;
            e.health->armor = 0.6;
            e.motion->max_speed = 0;
            e.melee->attacks.front()->cooldown = 1;
            e.melee->attacks.front()->damage_min = 1;
            e.melee->attacks.front()->damage_max = 1;
            auto a = Ref<Attack>::make();
            a->cooldown = 1;
            a->animation = Name("breath");
            a->sound = Name("BruteBreath");
            a->extra.set("trigger_radius", 100);
            a->extra.set("ignore_offset_y", 30);
            a->extra.set("min_targets", 1);
            a->extra.set("aura", "t_breath_aura");
            a->extra.set("aura_time", 0.2);
            a->extra.set("fx", "t_breath_fx");
            a->extra.set("offset", Value(Table::make_record({{"x", 20}, {"y", 10}})));
            e.timed_attacks->list.push_back(a);
            e.extra.set("animation_start_combat", "disarm");
            e.extra.set("animation_end_combat", "rearm");
        })
        .main_script({"enemy_basic.insert", "enemy_frost_brute.update"});
    c.t("t_breath_aura", "aura").set([](Entity& e) {
        e.aura->radius = 60;
        e.aura->duration = 5;
    });
    c.t("t_breath_fx", "decal");
}

std::vector<EntityPtr> icicles(const EnemyScene& s) {
    return s.b.made("t_icicle");
}

// Every icicle made over `seconds`, in order, with the time each appeared.
struct Fallen {
    std::vector<EntityPtr> icicles;
    std::vector<double> at;
};
Fallen watch_icicles(EnemyScene& s, double seconds, const std::function<void(double)>& each_tick = {}) {
    Fallen f;
    std::set<EntityId> seen;
    const double start = s.b.now();
    for (int t = 0; t < s.ticks_of(seconds); ++t) {
        s.b.ticks(1);
        if (each_tick) each_tick(s.b.now() - start);
        for (const EntityPtr& i : icicles(s)) {
            if (!seen.insert(i->id).second) continue;
            f.icicles.push_back(i);
            f.at.push_back(s.b.now());
        }
    }
    return f;
}

TEST(FrostIcecaller, RainsRowsOfIciclesOnLanesTwoOneThreeEvenlySpaced) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&frost_templates}, tick);
        EntityPtr caller = s.enemy_at_node("t_icecaller", 20);
        // The soldier stands at node 35 of lane 1.
        EntityPtr soldier = s.unit_at("scene_soldier", {100 + 35 * 6, 300});
        const Fallen f = watch_icicles(s, 3);
        const std::vector<EntityPtr>& all = f.icicles;
        const std::vector<double>& made_at = f.at;
        ASSERT_EQ(all.size(), 12u);
        for (std::size_t k = 0; k < all.size(); ++k) {
            SCOPED_TRACE(k);
            // Lane 2 lies 10 units above lane 1, lane 3 10 below.
            const double lane_y[] = {310, 300, 290};
            EXPECT_DOUBLE_EQ(all[k]->pos->y, lane_y[k % 3]);
            // Rows from 3 nodes short of the target on, away from the caller.
            const int row_node = 35 - 3 + static_cast<int>(k / 3) * 5;
            EXPECT_NEAR(all[k]->pos->x, 100 + row_node * 6, 1e-6);
            if (k > 0) {
                EXPECT_NEAR(made_at[k] - made_at[k - 1], 0.1, tick + 1e-9);
            }
        }
        // The soldier stands between two rows, out of every icicle's reach.
        EXPECT_DOUBLE_EQ(soldier->health->hp.value_or(soldier->health->hp_max), soldier->health->hp_max);
        EXPECT_GT(caller->timed_attacks->list[0]->ts, 0);
    }
}

TEST(FrostIcecaller, OneLaneARowIsDrawnOutOfTheOrder) {
    // With one icicle a row, two draws take lanes out of 2, 1, 3: lane 2 is
    // left unless drawn (4 in 9), then lane 1 (3 in 9), then lane 3.
    EnemyScene s({&frost_templates});
    EntityPtr caller = s.b.db().create_entity("t_icecaller");
    caller->timed_attacks->list[0]->extra.set("icicles_per_row", 1);
    caller->timed_attacks->list[0]->extra.set("icicle_rows", 90);
    caller->timed_attacks->list[0]->extra.set("icicle_row_spread", 0);
    caller->timed_attacks->list[0]->duration = 9;
    caller->nav_path->ni = 20;
    caller->pos->x = 100 + 20 * 6;
    caller->pos->y = 300;
    s.store().services.simulation->queue_insert_entity(caller);
    s.unit_at("scene_soldier", {100 + 35 * 6, 300});
    const Fallen f = watch_icicles(s, 10);
    std::map<double, int> by_y;
    for (const EntityPtr& i : f.icicles) ++by_y[i->pos->y];
    ASSERT_EQ(f.icicles.size(), 90u);
    EXPECT_NEAR(by_y[310], 40, 15);
    EXPECT_NEAR(by_y[300], 30, 15);
    EXPECT_NEAR(by_y[290], 20, 15);
}

TEST(FrostIcecaller, CastsOnlyWhenFreeAndLetsThePatternFallWhenKilled) {
    struct Case {
        const char* name;
        bool blocked;
        double kill_after;  ///< seconds after the cast wait; < 0: never
        bool behind;        ///< the soldier stands behind the caller
        std::size_t icicles;
    };
    const Case cases[] = {
        {"free", false, -1, false, 12},
        {"blocked by a soldier", true, -1, false, 0},
        {"killed once the pattern began", false, 0.4, false, 12},
        {"target behind: rows run back", false, -1, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&frost_templates});
        EntityPtr caller = s.enemy_at_node("t_icecaller", 50);
        const double target_x = c.behind ? 100 + 30 * 6 : 100 + 70 * 6;
        if (c.blocked) {
            caller->motion->max_speed = 0;
            EntityPtr b = s.unit_at("scene_soldier", {caller->pos->x + 10, 300});
            block_enemy(s.store(), *b, *caller);
        }
        s.unit_at("scene_soldier", {target_x, 300});
        const Fallen f = watch_icicles(s, 3, [&](double t) {
            if (c.kill_after >= 0 && t >= 0.3 + c.kill_after) caller->health->hp = 0;
        });
        const std::vector<EntityPtr>& all = f.icicles;
        EXPECT_EQ(all.size(), c.icicles);
        if (c.behind && all.size() == c.icicles) {
            const double first = all.front()->pos->x;
            EXPECT_GT(all.back()->pos->x, 0);
            EXPECT_LT(all.back()->pos->x, first);
            EXPECT_NEAR(first, target_x + 3 * 6, 1e-6);
        }
    }
}

TEST(FrostIcicle, HitsEachSoldierUnderItOnceWithItsOwnDamage) {
    EnemyScene s({&frost_templates});
    EntityPtr a = s.unit_at("scene_soldier", {300, 300});
    EntityPtr b = s.unit_at("scene_soldier", {304, 300});
    EntityPtr far = s.unit_at("scene_soldier", {330, 300});
    s.b.spawn_at("t_icicle", {302, 300});
    s.b.spawn_at("t_icicle", {298, 300});
    s.run(1);
    const auto lost = [](const EntityPtr& e) { return 1000 - e->health->hp.value_or(1000); };
    // a stands under both icicles, b under both too; each hit is 10 to 20.
    EXPECT_GE(lost(a), 20);
    EXPECT_LE(lost(a), 40);
    EXPECT_GE(lost(b), 20);
    EXPECT_EQ(lost(far), 0);
    s.run(3);
    EXPECT_TRUE(icicles(s).empty() || !s.b.in_world(icicles(s).front()));
}

TEST(FrostBaiter, LeavesItsBlockersToADecoyAndLeapsAheadUnlessNearTheGoal) {
    struct Case {
        const char* name;
        int node;
        bool well;
        bool baits;
    };
    const Case cases[] = {
        {"far from the goal", 20, false, true},
        {"a well ahead within reach", 20, true, true},
        {"near the goal", 85, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&frost_templates});
        EntityPtr baiter = s.enemy_at_node("t_baiter", c.node);
        EntityPtr well;
        if (c.well) well = s.unit_at("decal_stage_10_well", {100.0 + (c.node + 8) * 6, 305});
        baiter->motion->max_speed = 0;
        EntityPtr one = s.unit_at("scene_soldier", {baiter->pos->x + 10, 300});
        EntityPtr two = s.unit_at("scene_soldier", {baiter->pos->x + 12, 300});
        block_enemy(s.store(), *one, *baiter);
        block_enemy(s.store(), *two, *baiter);
        const int start = static_cast<int>(baiter->nav_path->ni);
        bool flew = false;
        bool blockable_in_air = false;
        for (int t = 0; t < s.ticks_of(1.5); ++t) {
            s.b.ticks(1);
            if (free_field(*baiter, "_flying").truthy()) {
                flew = true;
                blockable_in_air = blockable_in_air || !(baiter->vis->bans & F_BLOCK);
            }
        }
        const std::vector<EntityPtr> decoys = s.b.made("t_decoy");
        EXPECT_EQ(flew, c.baits);
        EXPECT_FALSE(blockable_in_air);
        if (!c.baits) {
            EXPECT_TRUE(decoys.empty());
            EXPECT_EQ(baiter->enemy->blockers.size(), 2u);
            continue;
        }
        ASSERT_EQ(decoys.size(), 1u);
        EXPECT_TRUE(baiter->enemy->blockers.empty() ||
                    std::find(baiter->enemy->blockers.begin(), baiter->enemy->blockers.end(), one->id) ==
                        baiter->enemy->blockers.end());
        EXPECT_EQ(decoys[0]->enemy->blockers.size(), 2u);
        EXPECT_EQ(baiter->nav_path->ni, start + 12);
        const Vec2 aim = c.well ? where(*well) : *s.b.path_db.node_pos({1, 1, start + 12});
        EXPECT_NEAR(baiter->pos->x, aim.x, 15);
        EXPECT_NEAR(baiter->pos->y, aim.y, 15);
    }
}

TEST(FrostBaiterJumper, CrossesItsJumpPointThenGoesOnAsABaiter) {
    for (bool other_path : {false, true}) {
        SCOPED_TRACE(other_path ? "on another path than its first" : "on its first path");
        EnemyScene s({&frost_templates}, 1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 500}}});
        EntityPtr j = s.b.db().create_entity("t_baiter_jumper");
        if (other_path) j->extra.set("_jump_pi", 1);
        j->nav_path->pi = other_path ? 2 : 1;
        j->nav_path->ni = 10;
        const Vec2 at = *s.b.path_db.node_pos({other_path ? 2 : 1, 1, 10});
        j->pos->x = at.x;
        j->pos->y = at.y;
        s.store().services.simulation->queue_insert_entity(j);
        bool flew = false;
        bool stunnable_in_air = false;
        for (int t = 0; t < s.ticks_of(3.5); ++t) {
            s.b.ticks(1);
            if (free_field(*j, "_flying").truthy()) {
                flew = true;
                stunnable_in_air = stunnable_in_air || !(j->vis->bans & F_STUN);
            }
        }
        EXPECT_EQ(flew, !other_path);
        EXPECT_FALSE(stunnable_in_air);
        if (!other_path) {
            EXPECT_GE(j->nav_path->ni, 40);
            EXPECT_FALSE(j->vis->flags & F_BLOCK);
        }
    }
}

TEST(FrostBaiterDecoy, PicksOneOfEightImagesAndDiesAtTheEndOfItsTime) {
    std::set<std::string> names;
    for (int round = 0; round < 6; ++round) {
        EnemyScene s({&frost_templates});
        EntityPtr d = s.unit_at("t_decoy", {300, 300});
        const std::string name(d->render->sprites.front()->name.view());
        names.insert(name);
        ASSERT_EQ(name.size(), std::string("decoy_0001").size());
        EXPECT_EQ(name.substr(0, 8), "decoy_00");
        EXPECT_GE(name.back(), '1');
        EXPECT_LE(name.back(), '8');
        s.run(1.5);
        EXPECT_FALSE(d->health->dead);
        s.run(1);
        EXPECT_TRUE(d->health->dead || !s.b.in_world(d));
        s.run(1);
        EXPECT_FALSE(s.b.in_world(d));
    }
}

TEST(MagmaElemental, SpawnedToDieIsUntouchableUntilItsShowEndsThenDiesForItsGold) {
    EnemyScene s({&frost_templates});
    EntityPtr m = s.b.db().create_entity("t_magma");
    m->extra.set("play_spawn_animation", true);
    m->extra.set("die_after_spawn", true);
    m->nav_path->ni = 20;
    m->pos->x = 220;
    m->pos->y = 300;
    const double gold = s.store().player_gold;
    s.store().services.simulation->queue_insert_entity(m);
    s.run(0.3);
    EXPECT_EQ(m->vis->bans, F_ALL);
    EXPECT_TRUE(m->health->ignore_damage);
    EXPECT_TRUE(m->health_bar->hidden);
    EXPECT_FALSE(m->health->dead);
    s.run(1.5);
    EXPECT_TRUE(m->health->dead);
    EXPECT_EQ(s.store().player_gold, gold + 7);
    EXPECT_FALSE(m->health->ignore_damage);
}

// The game's brute breathes, once its cooldown is over, only at more soldiers
// in front of it than its count, each free to be frozen; its breath lies
// half its radius in front, its effect at the record's offset.
TEST(FrostBrute, TheGamesBruteBreathesOnlyAtMoreThanItsCountOfSoldiersInFrontFreeToFreeze) {
    struct Soldier {
        double dx;
        bool stunned = false;
        bool stun_immune = false;
    };
    struct Case {
        const char* name;
        std::vector<Soldier> soldiers;
        bool breathes;
    };
    const Case cases[] = {
        {"two in front", {{40}, {60}}, true},
        {"one in front: not more than its count", {{40}}, false},
        {"one in front, one behind", {{40}, {-40}}, false},
        {"one of two stunned", {{40}, {60, true}}, false},
        {"one of two never stunned", {{40}, {60, false, true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enemy_test::GameEnemyScene s;
        EntityPtr brute = s.enemy_at_node("enemy_frost_brute", 30);
        brute->motion->max_speed = 0;
        const Attack& breath = *brute->timed_attacks->list[0];
        ASSERT_EQ(breath.extra.get("min_targets").as_number(), 1);
        const Vec2 offset = *point_of(breath.extra.get("offset"));
        for (const Soldier& sd : c.soldiers) {
            EntityPtr u = s.unit_at("scene_soldier", where(*brute) + Vec2{sd.dx, 5});
            u->unit->is_stunned = sd.stunned;
            u->unit->ignore_stun = sd.stun_immune;
        }
        s.run(breath.cooldown.value_or(0) - 0.5);
        for (int t = 0; t < s.ticks_of(1.5) && s.b.made("aura_frost_brute_breath").empty(); ++t) s.b.ticks(1);
        const std::vector<EntityPtr> auras = s.b.made("aura_frost_brute_breath");
        ASSERT_EQ(auras.size(), c.breathes ? 1u : 0u);
        if (!c.breathes) continue;
        EXPECT_NEAR(auras[0]->pos->x, brute->pos->x + auras[0]->aura->radius / 2, 1);
        const std::vector<EntityPtr> fx = s.b.made("fx_frost_brute_breath");
        ASSERT_EQ(fx.size(), 1u);
        EXPECT_NEAR(fx[0]->pos->x, brute->pos->x + offset.x, 1e-6);
        EXPECT_NEAR(fx[0]->pos->y, brute->pos->y + offset.y, 1e-6);
    }
}

TEST(FrostBrute, FightsUnarmouredAndRearmsOnlyWhenTheLastBlockerIsGone) {
    for (int blockers : {1, 2}) {
        SCOPED_TRACE(blockers);
        EnemyScene s({&brute_templates});
        EntityPtr brute = s.enemy_at_node("t_brute", 30);
        brute->timed_attacks->list[0]->cooldown = 1000;
        std::vector<EntityPtr> held;
        // Both hold it from the start.
        for (int i = 0; i < blockers; ++i) held.push_back(s.b.spawn_at("scene_soldier", where(*brute) + Vec2{10.0 + i, 0}));
        s.b.ticks(1);
        for (const EntityPtr& h : held) block_enemy(s.store(), *h, *brute);
        EXPECT_DOUBLE_EQ(brute->health->armor, 0.6);
        s.run(0.5);
        EXPECT_DOUBLE_EQ(brute->health->armor, 0);
        EXPECT_EQ(brute->render->sprites[0]->prefix, Name("frost_brute_creep_combat"));
        // The first blocker falls and, as a soldier's death does, lets go.
        held[0]->health->hp = 0;
        unblock_target(s.store(), *held[0]);
        bool rearmed = false;
        for (int t = 0; t < s.ticks_of(1); ++t) {
            s.b.ticks(1);
            rearmed = rearmed || brute->health->armor > 0;
        }
        EXPECT_EQ(rearmed, blockers == 1);
        if (blockers == 1) {
            EXPECT_DOUBLE_EQ(brute->health->armor, 0.6);
        }
    }
}

// The game's brute leaves a patch of frost where it dies: for 16 s a soldier
// on it walks at half speed, an enemy on it at its own.
TEST(FrostBrute, TheGamesBruteLeavesAPatchOfFrostThatSlowsSoldiersOnIt) {
    enemy_test::GameEnemyScene s;
    EntityPtr brute = s.enemy_at_node("enemy_frost_brute", 30);
    EntityPtr soldier = s.unit_at("scene_soldier", where(*brute) + Vec2{0, 30});
    soldier->motion->max_speed = 40;
    EntityPtr ally = s.unit_at("scene_enemy", where(*brute) + Vec2{20, 0});
    ally->motion->max_speed = 20;
    brute->health->hp = 0;
    s.run(1);
    ASSERT_EQ(s.b.made("aura_frost_brute_death").size(), 1u);
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, 20);
    EXPECT_DOUBLE_EQ(ally->motion->max_speed, 20);
    s.run(14);
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, 20);
    s.run(2.5);
    EXPECT_TRUE(s.b.made("aura_frost_brute_death").empty());
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, 40);
}

// The game's frost enemies as they die: the ice caller leaves a frost that
// slows the soldiers in it while it lasts, the baiter's burst stuns those
// beside it for a second; soldiers beyond the reach of either keep going.
// The ice caller's half, as a check the fault table below runs again: the
// soldiers walk (a halved 0 would still be 0), the near one at half speed
// while the frost lasts.
bool the_ice_callers_frost_slows_the_soldier_beside_it() {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_frost_icecaller", 90);
    constexpr double speed = 40;
    near->motion->max_speed = speed;
    far->motion->max_speed = speed;
    s.run(1);
    const bool slowed = near->motion->max_speed == speed * 0.5 && far->motion->max_speed == speed;
    // Still there late in its 16 s, gone after.
    s.run(13);
    const bool lasts = near->motion->max_speed == speed * 0.5;
    s.run(4);
    return slowed && lasts && near->motion->max_speed == speed;
}

const zq::game_test::DataFault k_frost_faults[] = {
    {"icecaller_no_death", "templates/enemies/frost.tbl",
     "            [\"death_spawns.name\"] = \"aura_frost_icecaller_death\",\n", ""},
    {"icecaller_renamed_death", "templates/enemies/frost.tbl",
     "[\"death_spawns.name\"] = \"aura_frost_icecaller_death\"",
     "[\"death_spawns.name\"] = \"fx_frost_icecaller_hit\""},
};

TEST(FrostDeaths, TheIceCallersFrostIsMissedWithEachKnownFaultPutBack) {
    for (const zq::game_test::DataFault& f : k_frost_faults) {
        SCOPED_TRACE(f.name);
        const zq::game_test::FaultyData data(f);
        ASSERT_TRUE(data.applied);
        EXPECT_FALSE(the_ice_callers_frost_slows_the_soldier_beside_it());
    }
}

TEST(FrostDeaths, TheGamesIceCallerSlowsAndItsBaiterStunsTheSoldiersNearWhereTheyFall) {
    EXPECT_TRUE(the_ice_callers_frost_slows_the_soldier_beside_it());
    {
        EnemyScene s({&enemy_test::register_game_enemy_data});
        enemy_test::on_game_data(s);
        const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_frost_baiter", 80);
        s.run(0.3);
        EXPECT_TRUE(near->unit->is_stunned);
        EXPECT_FALSE(far->unit->is_stunned);
        s.run(1);
        EXPECT_FALSE(near->unit->is_stunned);
    }
}

}  // namespace
}  // namespace zq::game
